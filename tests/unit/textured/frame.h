// A small frame for the textured-fill tests: colour and depth buffers laid out as
// the driver lays them out (bottom-up colour rows padded to four bytes, top-down
// depth rows), guard bytes before and after both and in the row padding, installed
// as the raster state; polygon helpers; character maps on failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "charmap.h"
#include "paint/records.h"
#include "raster/raster.h"

namespace textest {

constexpr int32_t kPx = 256;  // one pixel in 24.8
constexpr int32_t kFar = 0x7FFFFFFF;

struct Bgr {
  uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};

inline std::string Show(const Bgr& c) {
  std::string text = "(";
  text += std::to_string(c.b) + ", " + std::to_string(c.g) + ", " + std::to_string(c.r) + ")";
  return text;
}

class Frame {
 public:
  static constexpr size_t kGuard = 256;
  static constexpr uint8_t kGuardByte = 0x5A;

  Frame(int w, int h, Bgr background = {0, 0, 0}, int32_t depth = kFar) : width_(w), height_(h) {
    pitch_ = static_cast<size_t>(ScanBytes(w, 24));
    colour_.assign(2 * kGuard + pitch_ * h, kGuardByte);
    depth_.assign(2 * kGuard + 4 * static_cast<size_t>(w) * h, kGuardByte);
    Clear(background, depth);
    Install();
  }

  // The frame becomes the drawing target of ps; every other field is zero.
  void Install() {
    ps = POLYGONstruct{};
    SetFrame(ps, colour_.data() + kGuard, reinterpret_cast<int32_t*>(depth_.data() + kGuard),
             width_, height_);
    ps.opacity = 255;
  }

  void Clear(Bgr c, int32_t depth) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        uint8_t* p = Pixel(x, y);
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        SetDepth(x, y, depth);
      }
  }

  int width() const { return width_; }
  int height() const { return height_; }
  uint8_t* Pixel(int x, int y) {
    return colour_.data() + kGuard + (height_ - 1 - y) * pitch_ + 3 * static_cast<size_t>(x);
  }
  Bgr At(int x, int y) {
    const uint8_t* p = Pixel(x, y);
    return Bgr{p[0], p[1], p[2]};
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
  std::vector<uint8_t> Colours() const { return colour_; }
  std::vector<uint8_t> Depths() const { return depth_; }

  // Nothing written before or after either buffer, nor into the row padding.
  ::testing::AssertionResult GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (colour_[i] != kGuardByte || colour_[colour_.size() - 1 - i] != kGuardByte)
        return ::testing::AssertionFailure() << "colour guard byte " << i << " from an end written";
      if (depth_[i] != kGuardByte || depth_[depth_.size() - 1 - i] != kGuardByte)
        return ::testing::AssertionFailure() << "depth guard byte " << i << " from an end written";
    }
    for (int row = 0; row < height_; ++row)
      for (size_t i = 3 * static_cast<size_t>(width_); i < pitch_; ++i)
        if (colour_[kGuard + row * pitch_ + i] != kGuardByte)
          return ::testing::AssertionFailure() << "padding of memory row " << row << " written";
    return ::testing::AssertionSuccess();
  }

 private:
  int width_, height_;
  size_t pitch_;
  std::vector<uint8_t> colour_, depth_;
};

// A colour/depth picture of what a frame should hold, top-down, without padding.
struct Expected {
  int width, height;
  std::vector<uint8_t> bgr;
  std::vector<int32_t> z;

  explicit Expected(Frame& f) : width(f.width()), height(f.height()) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        Bgr c = f.At(x, y);
        bgr.insert(bgr.end(), {c.b, c.g, c.r});
        z.push_back(f.DepthAt(x, y));
      }
  }
  void Set(int x, int y, Bgr c, int32_t depth) {
    uint8_t* p = &bgr[3 * (static_cast<size_t>(y) * width + x)];
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    z[static_cast<size_t>(y) * width + x] = depth;
  }
  charmap::Colour ColourView() const {
    return {bgr.data(), width, height, 3 * static_cast<size_t>(width), false};
  }
  charmap::Depth DepthView() const { return {z.data(), width, height, static_cast<size_t>(width)}; }
};

inline ::testing::AssertionResult Holds(const Frame& f, const Expected& e) {
  auto colours = charmap::Same(f.ColourView(), e.ColourView());
  if (!colours) return ::testing::AssertionFailure() << "colours:\n" << colours.message();
  auto depths = charmap::Same(f.DepthView(), e.DepthView());
  if (!depths) return ::testing::AssertionFailure() << "depths:\n" << depths.message();
  return ::testing::AssertionSuccess();
}

// A polygon of up to eight vertices, installed as ps.vertices.
struct Polygon {
  RVertex v[8];
  RVertex* p[8];
  int count = 0;

  Polygon() {
    std::memset(static_cast<void*>(v), 0, sizeof v);
    for (int i = 0; i < 8; ++i) p[i] = &v[i];
  }
  // A vertex at (x, y) in 24.8 with depth z, texture-space s, t (whole repeats),
  // mesh u, v and colour r, g, b.
  RVertex& Add(int32_t x, int32_t y, int32_t z = 100) {
    RVertex& a = v[count++];
    a.x = x;
    a.y = y;
    a.z = z;
    a.r = a.g = a.b = 255;
    return a;
  }
  // The axis-aligned rectangle of pixels x0..x1-1, y0..y1-1 (the bottom row and the
  // right column of the outline are not drawn), corners clockwise from the top
  // left, s and t running from s0, t0 to s1, t1 across it.
  static Polygon Rect(int x0, int y0, int x1, int y1, float s0, float t0, float s1, float t1,
                      int32_t z = 100) {
    Polygon q;
    Corner(q.Add(x0 * kPx, y0 * kPx, z), s0, t0);
    Corner(q.Add(x1 * kPx, y0 * kPx, z), s1, t0);
    Corner(q.Add(x1 * kPx, y1 * kPx, z), s1, t1);
    Corner(q.Add(x0 * kPx, y1 * kPx, z), s0, t1);
    return q;
  }
  void Colour(uint8_t r, uint8_t g, uint8_t b) {
    for (int i = 0; i < count; ++i) {
      v[i].r = r;
      v[i].g = g;
      v[i].b = b;
    }
  }
  void Install() {
    ps.vertices = p;
    ps.vertexCount = count;
  }

 private:
  static void Corner(RVertex& a, float s, float t) {
    a.s = s;
    a.t = t;
    a.u = s;
    a.v = t;
  }
};

// A material whose layer-0 matrix takes mesh (u, v) straight to texture space
// (s, t) = (u, v): t is the negated second column, so that column holds -1.
inline MATERIAL3D IdentityMaterial() {
  MATERIAL3D m{};
  const float matrix[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
  std::memcpy(m.layers[0].layerMatrix, matrix, sizeof matrix);
  return m;
}

}  // namespace textest
