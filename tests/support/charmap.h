// Character maps of small buffers for test failures: one character per cell,
// screen rows from the top, the actual buffer beside the expected one, rows that
// differ marked, and a legend naming each character's value.
//
//   charmap::Colour view{bits, width, height, pitch, bottomUp};   // 3 bytes a pixel
//   charmap::Depth  cells{zbits, width, height, pitchInCells};    // int32 a cell
//   EXPECT_TRUE(charmap::Same(view, expectedView));
//
// Any two views of the same kind compare; the value 0 (black, depth 0) is always '.'
// and other values are named a, b, c... in the order they are first met.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace charmap {

// A 24-bit blue-green-red frame; memory row 0 is the bottom of the screen when
// bottomUp is set.
struct Colour {
  const uint8_t* bits;
  int width, height;
  size_t pitch;
  bool bottomUp;

  uint64_t At(int x, int y) const {
    const int row = bottomUp ? height - 1 - y : y;
    const uint8_t* p = bits + static_cast<size_t>(row) * pitch + 3 * static_cast<size_t>(x);
    return uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16;
  }
  static std::string Name(uint64_t v) {
    char s[40];
    std::snprintf(s, sizeof s, "b g r = %3u %3u %3u", unsigned(v & 0xff), unsigned(v >> 8 & 0xff),
                  unsigned(v >> 16 & 0xff));
    return s;
  }
};

// A top-down int32 depth buffer.
struct Depth {
  const int32_t* cells;
  int width, height;
  size_t pitch;  // in cells

  uint64_t At(int x, int y) const {
    return static_cast<uint32_t>(cells[static_cast<size_t>(y) * pitch + x]);
  }
  static std::string Name(uint64_t v) {
    return "depth " + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v)));
  }
};

// Both maps side by side with a legend.
template <class View>
std::string SideBySide(const View& actual, const View& expected) {
  std::map<uint64_t, char> names{{0, '.'}};
  static const char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  auto name = [&](uint64_t v) {
    auto it = names.find(v);
    if (it != names.end()) return it->second;
    const size_t k = names.size() - 1;
    const char c = k < sizeof kAlphabet - 1 ? kAlphabet[k] : '?';
    names.emplace(v, c);
    return c;
  };
  std::ostringstream out;
  out << "actual";
  for (int x = 6; x < actual.width; ++x) out << ' ';
  out << " | expected\n";
  for (int y = 0; y < expected.height; ++y) {
    std::string e, a;
    for (int x = 0; x < expected.width; ++x) e += name(expected.At(x, y));
    for (int x = 0; x < actual.width; ++x) a += name(actual.At(x, y));
    out << a;
    for (int x = actual.width; x < 6; ++x) out << ' ';
    out << " | " << e << (a != e ? "   <- row " + std::to_string(y) : "") << "\n";
  }
  for (const auto& [v, c] : names) out << "  " << c << "  " << View::Name(v) << "\n";
  return out.str();
}

// Equal cell by cell; on a difference the first one and both maps.
template <class View>
::testing::AssertionResult Same(const View& actual, const View& expected) {
  if (actual.width != expected.width || actual.height != expected.height)
    return ::testing::AssertionFailure() << "sizes differ: " << actual.width << "x"
                                         << actual.height << " against " << expected.width
                                         << "x" << expected.height;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x)
      if (actual.At(x, y) != expected.At(x, y))
        return ::testing::AssertionFailure()
               << "first difference at column " << x << ", row " << y << ": "
               << View::Name(actual.At(x, y)) << " instead of " << View::Name(expected.At(x, y))
               << "\n"
               << SideBySide(actual, expected);
  return ::testing::AssertionSuccess();
}

}  // namespace charmap
