// A small guarded frame for the textured-fill tests, installed as the raster state;
// polygon helpers; character maps on failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "charmap.h"
#include "contract/records.h"
#include "guarded_frame.h"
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

class Frame : public GuardedFrame {
 public:
  Frame(int w, int h, Bgr background = {0, 0, 0}, int32_t depth = kFar)
      : GuardedFrame(w, h, 0x5A) {
    Clear(background, depth);
    Install();
  }

  void Clear(Bgr c, int32_t depth) { Fill(c.b, c.g, c.r, depth); }
  Bgr At(int x, int y) {
    const uint8_t* p = Pixel(x, y);
    return Bgr{p[0], p[1], p[2]};
  }
  std::vector<uint8_t> Colours() const { return ColourBytes(); }
  std::vector<uint8_t> Depths() const { return DepthBytes(); }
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
