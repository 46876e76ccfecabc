// The string conversions with arbitrary narrow bytes and arbitrary 32-bit wide
// units, in the UTF-8 and the C locale. Sources and destinations sit flush
// against an inaccessible page, so that reading past a source's terminator or
// writing past the destination the caller gave faults. Every destination with
// room must come back terminated, and in the UTF-8 locale a conversion must
// give back a prefix of its source when converted the other way.
#include <algorithm>
#include <clocale>
#include <climits>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "contract/framework.h"
#include "fuzz_input.h"
#include "texture_fixture.h"

namespace {

enum Call { kAtoW, kWtoA, kAtoWex, kWtoAex, kWidetoUTF8, kWidetoUTF8Count, kQuery, kCalls };

// `n` units of T right before an inaccessible page.
// With n = 0 the pointer is the page's first byte, which nothing may touch.
template <typename T>
struct AtPage {
  explicit AtPage(size_t n) : units(n), region(n == 0 ? sizeof(T) : n * sizeof(T), ::Flush::End) {}
  T* data() const {
    return reinterpret_cast<T*>(region.data() + region.size() - units * sizeof(T));
  }
  size_t units;
  GuardedRegion region;
};

bool Terminated(const char* s, size_t capacity) { return strnlen(s, capacity) < capacity; }
bool Terminated(const wchar_t* s, size_t capacity) { return wcsnlen(s, capacity) < capacity; }

// The narrow text a wide one converts to, whole, in the current locale; as far
// as it converts.
std::string Narrow(const wchar_t* w) {
  std::string out;
  std::mbstate_t state{};
  char piece[MB_LEN_MAX];
  for (; *w != L'\0'; ++w) {
    const size_t n = std::wcrtomb(piece, *w, &state);
    if (n == static_cast<size_t>(-1)) break;
    out.append(piece, n);
  }
  return out;
}

bool IsPrefix(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const Call call = static_cast<Call>(in.In<int>(0, kCalls - 1));
  const bool utf8 = in.Bool();
  std::setlocale(LC_ALL, utf8 ? "C.UTF-8" : "C");
  const int n = in.Bool() ? in.In(-4, 1100) : in.Any<int>();
  const std::vector<uint8_t> rest = in.Rest();

  // The bytes as a narrow string and as wide units, each with its terminator as
  // the last unit before the guard page.
  AtPage<char> narrow(rest.size() + 1);
  if (!rest.empty()) std::memcpy(narrow.data(), rest.data(), rest.size());
  narrow.data()[rest.size()] = '\0';
  const size_t units = rest.size() / sizeof(wchar_t);
  AtPage<wchar_t> wide(units + 1);
  if (units > 0) std::memcpy(wide.data(), rest.data(), units * sizeof(wchar_t));
  wide.data()[units] = L'\0';
  const std::string narrowText(narrow.data());

  switch (call) {
    case kAtoW: {
      AtPage<wchar_t> out(1024);
      AtoW(narrow.data(), out.data());
      FUZZ_CHECK(Terminated(out.data(), 1024), "AtoW left its destination unterminated");
      if (utf8) FUZZ_CHECK(IsPrefix(Narrow(out.data()), narrowText), "AtoW changed the text");
      break;
    }
    case kWtoA: {
      AtPage<char> out(1024);
      WtoA(wide.data(), out.data());
      FUZZ_CHECK(Terminated(out.data(), 1024), "WtoA left its destination unterminated");
      FUZZ_CHECK(IsPrefix(out.data(), Narrow(wide.data())), "WtoA changed the text");
      break;
    }
    case kAtoWex: {
      // The destination is exactly n units long.
      const size_t capacity = n > 0 && n <= 4096 ? static_cast<size_t>(n) : 0;
      const int given = n > 4096 ? 0 : n;
      AtPage<wchar_t> out(capacity);
      const int result = AtoWex(narrow.data(), out.data(), given);
      FUZZ_CHECK(result == (given >= 0 ? 1 : 0), "AtoWex answered %d for n = %d", result, given);
      if (capacity > 0) {
        FUZZ_CHECK(Terminated(out.data(), capacity), "AtoWex left %zu units unterminated", capacity);
        if (utf8) FUZZ_CHECK(IsPrefix(Narrow(out.data()), narrowText), "AtoWex changed the text");
      }
      break;
    }
    case kWtoAex: {
      AtPage<char> out(1024);
      const int result = WtoAex(wide.data(), out.data(), n);
      FUZZ_CHECK(result == (n > 0 ? n : 0), "WtoAex answered %d for n = %d", result, n);
      if (n > 0) {
        FUZZ_CHECK(Terminated(out.data(), 1024), "WtoAex left its destination unterminated");
        FUZZ_CHECK(IsPrefix(out.data(), Narrow(wide.data())), "WtoAex changed the text");
        if (utf8)
          FUZZ_CHECK(wcsnlen(wide.data(), static_cast<size_t>(n)) >= std::mbstowcs(nullptr, out.data(), 0),
                     "WtoAex converted more than %d characters", n);
      }
      break;
    }
    case kWidetoUTF8: {
      // A positive size promises that many bytes; a negative one, the first 1024
      // of them at most.
      const int64_t magnitude = n < 0 ? -int64_t{n} : int64_t{n};
      if (n > 4096) break;
      const size_t capacity = static_cast<size_t>(n < 0 ? std::min<int64_t>(magnitude, 1024) : n);
      AtPage<char> out(capacity);
      if (capacity > 0) std::memset(out.data(), 0x7F, capacity);
      WidetoUTF8String(wide.data(), out.data(), n);
      if (n > 0) {
        FUZZ_CHECK(Terminated(out.data(), capacity), "a destination of %d bytes left unterminated", n);
        FUZZ_CHECK(IsPrefix(out.data(), Narrow(wide.data())), "WidetoUTF8String changed the text");
      }
      break;
    }
    case kWidetoUTF8Count: {
      const int bytes = WidetoUTF8String(wide.data(), nullptr, n);
      FUZZ_CHECK(bytes == static_cast<int>(Narrow(wide.data()).size()),
                 "counted %d bytes of %zu", bytes, Narrow(wide.data()).size());
      break;
    }
    case kQuery:
      FUZZ_CHECK(QueryWtoABufSize(wide.data()) == static_cast<int>(wcslen(wide.data())), "wide length");
      FUZZ_CHECK(QueryAtoWBufSize(narrow.data()) == static_cast<int>(4 * narrowText.size()),
                 "narrow length");
      break;
    case kCalls:
      break;
  }
  return 0;
}
