// A small frame laid out as the driver lays its buffers out (bottom-up colour rows
// padded to four bytes, top-down depth rows), with guard bytes before and after
// both buffers and in the row padding, so that a test can show that nothing was
// written outside the drawable area. Install() makes it the raster state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "charmap.h"
#include "raster/raster.h"

class GuardedFrame {
 public:
  static constexpr size_t kGuard = 256;

  GuardedFrame(int w, int h, uint8_t guardByte)
      : width_(w), height_(h), pitch_(static_cast<size_t>(ScanBytes(w, 24))), guard_(guardByte) {
    colour_.assign(2 * kGuard + pitch_ * h, guard_);
    depth_.assign(2 * kGuard + 4 * static_cast<size_t>(w) * h, guard_);
  }

  // The frame becomes the drawing target of ps, opaque, every other field zero.
  void Install() {
    ps = POLYGONstruct{};
    SetFrame(ps, colour_.data() + kGuard, reinterpret_cast<int32_t*>(depth_.data() + kGuard),
             width_, height_);
    ps.opacity = 255;
  }

  // Every pixel in the bytes blue, green, red and the depth.
  void Fill(uint8_t b, uint8_t g, uint8_t r, int32_t depth) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        uint8_t* p = Pixel(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
        SetDepth(x, y, depth);
      }
  }

  int width() const { return width_; }
  int height() const { return height_; }
  uint8_t* Pixel(int x, int y) {
    return colour_.data() + kGuard + (height_ - 1 - y) * pitch_ + 3 * static_cast<size_t>(x);
  }
  int32_t DepthAt(int x, int y) const {
    int32_t v;
    std::memcpy(&v, depth_.data() + kGuard + 4 * (static_cast<size_t>(y) * width_ + x), 4);
    return v;
  }
  void SetDepth(int x, int y, int32_t v) {
    std::memcpy(depth_.data() + kGuard + 4 * (static_cast<size_t>(y) * width_ + x), &v, 4);
  }

  charmap::Colour ColourView() const {
    return {colour_.data() + kGuard, width_, height_, pitch_, true};
  }
  charmap::Depth DepthView() const {
    return {reinterpret_cast<const int32_t*>(depth_.data() + kGuard), width_, height_,
            static_cast<size_t>(width_)};
  }

  // The guard bytes around both buffers and the padding at the end of each colour
  // row are as they were made.
  ::testing::AssertionResult GuardsIntact() const {
    auto firstWritten = [this](const std::vector<uint8_t>& v, size_t body) -> long {
      for (size_t i = 0; i < kGuard; ++i) {
        if (v[i] != guard_) return static_cast<long>(i) - static_cast<long>(kGuard);
        if (v[kGuard + body + i] != guard_) return static_cast<long>(body + i);
      }
      return kIntact;
    };
    const long c = firstWritten(colour_, pitch_ * height_);
    if (c != kIntact)
      return ::testing::AssertionFailure() << "colour buffer written at byte offset " << c;
    const long d = firstWritten(depth_, 4 * static_cast<size_t>(width_) * height_);
    if (d != kIntact)
      return ::testing::AssertionFailure() << "depth buffer written at byte offset " << d;
    for (int y = 0; y < height_; ++y)
      for (size_t i = 3 * static_cast<size_t>(width_); i < pitch_; ++i)
        if (colour_[kGuard + y * pitch_ + i] != guard_)
          return ::testing::AssertionFailure() << "row padding written in memory row " << y;
    return ::testing::AssertionSuccess();
  }

 protected:
  // Whole buffers, guard bytes included.
  const std::vector<uint8_t>& ColourBytes() const { return colour_; }
  const std::vector<uint8_t>& DepthBytes() const { return depth_; }

 private:
  static constexpr long kIntact = -1 - static_cast<long>(kGuard);

  int width_, height_;
  size_t pitch_;
  uint8_t guard_;
  std::vector<uint8_t> colour_, depth_;
};
