// A small frame for the rasterizer tests: colour and depth buffers laid out as the
// driver lays them out (bottom-up padded colour rows, top-down depth rows), with
// guard bytes around both, installed as the raster state; and a picture of what
// the frame should hold, compared cell by cell and shown as character maps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "charmap.h"
#include "raster/raster.h"

namespace rastertest {

constexpr int32_t kFar = 0x7FFFFFFF;

// What a frame should hold: colours top-down without padding, and depths.
struct Picture {
  int width, height;
  std::vector<uint8_t> bgr;
  std::vector<int32_t> z;

  Picture(int w, int h, RColor c = {0, 0, 0}, int32_t depth = kFar)
      : width(w), height(h), bgr(3 * w * h), z(w * h, depth) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, c, depth);
  }
  void Set(int x, int y, RColor c, int32_t depth) {
    SetColour(x, y, c);
    z[y * width + x] = depth;
  }
  void SetColour(int x, int y, RColor c) {
    uint8_t* p = &bgr[3 * (y * width + x)];
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
  // Columns x0..x1 - 1 of rows y0..y1 - 1.
  void Fill(int x0, int y0, int x1, int y1, RColor c, int32_t depth) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c, depth);
  }
  charmap::Colour ColourView() const {
    return {bgr.data(), width, height, 3 * static_cast<size_t>(width), false};
  }
  charmap::Depth DepthView() const { return {z.data(), width, height, static_cast<size_t>(width)}; }
};

class Canvas {
 public:
  static constexpr size_t kGuard = 256;
  static constexpr uint8_t kGuardByte = 0xA5;

  Canvas(int w, int h) : width_(w), height_(h) {
    pitch_ = static_cast<size_t>(ScanBytes(w, 24));
    colour_.assign(2 * kGuard + pitch_ * h, kGuardByte);
    depth_.assign(2 * kGuard + sizeof(int32_t) * w * h, kGuardByte);
    Clear({0, 0, 0}, kFar);
    Install();
  }

  // Makes this frame the active raster state, everything else zero.
  void Install() {
    ps = POLYGONstruct{};
    SetFrame(ps, colour_.data() + kGuard, reinterpret_cast<int32_t*>(depth_.data() + kGuard),
             width_, height_);
    ps.opacity = 255;
  }

  void Clear(RColor c, int32_t depth) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        uint8_t* p = Pixel(x, y);
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        SetDepth(x, y, depth);
      }
  }
  void Load(const Picture& p) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        std::memcpy(Pixel(x, y), &p.bgr[3 * (y * width_ + x)], 3);
        SetDepth(x, y, p.z[y * width_ + x]);
      }
  }

  uint8_t* Pixel(int x, int y) {
    return colour_.data() + kGuard + (height_ - 1 - y) * pitch_ + 3 * x;
  }
  RColor ColourAt(int x, int y) {
    const uint8_t* p = Pixel(x, y);
    return RColor{p[2], p[1], p[0]};
  }
  int32_t DepthAt(int x, int y) const {
    int32_t v;
    std::memcpy(&v, depth_.data() + kGuard + 4 * (y * width_ + x), 4);
    return v;
  }
  void SetDepth(int x, int y, int32_t v) {
    std::memcpy(depth_.data() + kGuard + 4 * (y * width_ + x), &v, 4);
  }

  charmap::Colour ColourView() const {
    return {colour_.data() + kGuard, width_, height_, pitch_, true};
  }
  charmap::Depth DepthView() const {
    return {reinterpret_cast<const int32_t*>(depth_.data() + kGuard), width_, height_,
            static_cast<size_t>(width_)};
  }

  // Colours and depths equal to the picture's.
  ::testing::AssertionResult Holds(const Picture& p) const {
    auto colours = charmap::Same(ColourView(), p.ColourView());
    if (!colours) return ::testing::AssertionFailure() << "colours:\n" << colours.message();
    auto depths = charmap::Same(DepthView(), p.DepthView());
    if (!depths) return ::testing::AssertionFailure() << "depths:\n" << depths.message();
    return ::testing::AssertionSuccess();
  }
  // Colours only.
  ::testing::AssertionResult ShowsColours(const Picture& p) const {
    return charmap::Same(ColourView(), p.ColourView());
  }

  // The guard bytes around both buffers and the padding at the end of each colour
  // row are as they were made.
  ::testing::AssertionResult GuardsIntact() const {
    auto guard = [](const std::vector<uint8_t>& v, size_t body) -> long {
      for (size_t i = 0; i < kGuard; ++i) {
        if (v[i] != kGuardByte) return static_cast<long>(i) - static_cast<long>(kGuard);
        if (v[kGuard + body + i] != kGuardByte) return static_cast<long>(body + i);
      }
      return -1 - static_cast<long>(kGuard);
    };
    const long c = guard(colour_, pitch_ * height_);
    if (c != -1 - static_cast<long>(kGuard))
      return ::testing::AssertionFailure() << "colour buffer written at byte offset " << c;
    const long d = guard(depth_, 4 * static_cast<size_t>(width_) * height_);
    if (d != -1 - static_cast<long>(kGuard))
      return ::testing::AssertionFailure() << "depth buffer written at byte offset " << d;
    for (int y = 0; y < height_; ++y)
      for (size_t i = 3 * static_cast<size_t>(width_); i < pitch_; ++i)
        if (colour_[kGuard + y * pitch_ + i] != kGuardByte)
          return ::testing::AssertionFailure() << "row padding written in memory row " << y;
    return ::testing::AssertionSuccess();
  }

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  size_t pitch_;
  std::vector<uint8_t> colour_;
  std::vector<uint8_t> depth_;
};

// Screen vertices in whole or fractional pixels.
inline RVertex At(double x, double y, int32_t z = 0, RColor c = {0, 0, 0}) {
  RVertex v{};
  v.x = static_cast<int32_t>(x * 256);
  v.y = static_cast<int32_t>(y * 256);
  v.z = z;
  v.r = c.r;
  v.g = c.g;
  v.b = c.b;
  return v;
}

// A polygon held for ps.vertices.
struct Poly {
  std::vector<RVertex> v;
  std::vector<RVertex*> p;

  Poly(std::initializer_list<RVertex> vs) : v(vs) { Point(); }
  explicit Poly(std::vector<RVertex> vs) : v(std::move(vs)) { Point(); }
  void Point() {
    p.clear();
    for (auto& x : v) p.push_back(&x);
  }
  // Installs the polygon in ps.
  void Use() {
    ps.vertices = p.data();
    ps.vertexCount = static_cast<int32_t>(v.size());
  }
};

inline RVert Pt(double x, double y, int32_t z = 0) {
  RVert v{};
  v.x = static_cast<int32_t>(x * 256);
  v.y = static_cast<int32_t>(y * 256);
  v.z = z;
  return v;
}

}  // namespace rastertest
