// A small guarded frame for the rasterizer tests, installed as the raster state,
// and a picture of what the frame should hold, compared cell by cell and shown as
// character maps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "charmap.h"
#include "guarded_frame.h"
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

class Canvas : public GuardedFrame {
 public:
  Canvas(int w, int h) : GuardedFrame(w, h, 0xA5) {
    Clear({0, 0, 0}, kFar);
    Install();
  }

  void Clear(RColor c, int32_t depth) { Fill(c.b, c.g, c.r, depth); }
  void Load(const Picture& p) {
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) {
        std::memcpy(Pixel(x, y), &p.bgr[3 * (y * width() + x)], 3);
        SetDepth(x, y, p.z[y * width() + x]);
      }
  }
  RColor ColourAt(int x, int y) {
    const uint8_t* p = Pixel(x, y);
    return RColor{p[2], p[1], p[0]};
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
