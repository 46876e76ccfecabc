// Slot positions of virtual functions, for pinning the binary contract.
//
// Under the Itanium C++ ABI a pointer to a virtual member function holds 1 plus the
// byte offset of its slot in the table of virtual functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

template <typename F>
std::ptrdiff_t slot_of(F member) {
  static_assert(sizeof(F) == 2 * sizeof(std::uintptr_t), "Itanium member-function pointer");
  std::uintptr_t words[2];
  std::memcpy(words, &member, sizeof words);
  return static_cast<std::ptrdiff_t>((words[0] - 1) / sizeof(void*));
}

// Calls slot n of an object's table by position, the way a host compiled apart does.
template <typename R, typename... A>
R call_slot(void* object, std::size_t n, A... args) {
  using Fn = R (*)(void*, A...);
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<Fn>(table[n])(object, args...);
}
