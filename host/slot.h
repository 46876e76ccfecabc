// Calls a slot of a plug-in object by its position in the object's table of
// virtual functions, as a host compiled apart from the plug-in does. A virtual
// call through the C++ class would do the same, but it makes the compiler (and
// the undefined-behaviour sanitizer's type checks) want the class's type
// information, which lives in the plug-in alone.
#pragma once

#include <cstddef>

namespace w5host {

template <typename R, typename... A>
R CallSlot(const void* object, std::size_t n, A... args) {
  using Fn = R (*)(const void*, A...);
  void* const* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<Fn>(table[n])(object, args...);
}

}  // namespace w5host
