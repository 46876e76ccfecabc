// Comparing 24-bit frames and showing a mismatch as character maps: one character
// per pixel, screen rows from the top, with a legend naming each character's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// A frame as the driver stores it: three bytes per pixel, rows `pitch` bytes apart,
// memory row 0 at the bottom of the screen when bottomUp is set.
struct FrameView {
  const uint8_t* bits;
  int width, height;
  size_t pitch;
  bool bottomUp;

  const uint8_t* Pixel(int x, int screenRow) const {
    int m = bottomUp ? height - 1 - screenRow : screenRow;
    return bits + static_cast<size_t>(m) * pitch + 3 * static_cast<size_t>(x);
  }
};

inline std::string FrameMaps(const FrameView& actual, const FrameView& expected) {
  std::map<uint32_t, char> names;
  const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  auto name = [&](const uint8_t* p) {
    uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
    auto it = names.find(key);
    if (it != names.end()) return it->second;
    char c = names.size() < sizeof alphabet - 1 ? alphabet[names.size()] : '?';
    names[key] = c;
    return c;
  };
  std::ostringstream out;
  out << "actual | expected (screen rows from the top)\n";
  for (int y = 0; y < expected.height; ++y) {
    std::string a, e;
    for (int x = 0; x < expected.width; ++x) {
      a += name(actual.Pixel(x, y));
      e += name(expected.Pixel(x, y));
    }
    out << a << " | " << e << (a != e ? "  <" : "") << "\n";
  }
  for (const auto& [key, c] : names) {
    char line[48];
    std::snprintf(line, sizeof line, "%c = %02x %02x %02x\n", c, key & 0xff, (key >> 8) & 0xff,
                  key >> 16);
    out << line;
  }
  return out.str();
}

// The pixel bytes of both frames must be equal; padding is not compared.
inline ::testing::AssertionResult FramesEqual(const FrameView& actual, const FrameView& expected) {
  if (actual.width != expected.width || actual.height != expected.height)
    return ::testing::AssertionFailure() << "frame sizes differ";
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x)
      for (int k = 0; k < 3; ++k)
        if (actual.Pixel(x, y)[k] != expected.Pixel(x, y)[k])
          return ::testing::AssertionFailure()
                 << "first difference at (" << x << ", " << y << ") byte " << k << "\n"
                 << FrameMaps(actual, expected);
  return ::testing::AssertionSuccess();
}

// A frame of its own, bottom-up with padded rows like the driver's buffer.
struct Frame {
  int width, height;
  size_t pitch;
  std::vector<uint8_t> bytes;

  Frame(int w, int h) : width(w), height(h), pitch(((w * 3 + 3) / 4) * 4), bytes(pitch * h, 0) {}
  uint8_t* Pixel(int x, int screenRow) {
    return bytes.data() + static_cast<size_t>(height - 1 - screenRow) * pitch + 3 * x;
  }
  void Set(int x, int screenRow, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = Pixel(x, screenRow);
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
  FrameView View() const { return {bytes.data(), width, height, pitch, true}; }
};
