// The benchmark scenes as data: the small Gouraud triangles (S1), the stacked
// full-screen flat quads (S2, and S4 with alpha 128), the textured grid (S3) and
// the short lines (S5),
// generated from one 32-bit LCG per scene exactly as their definitions say, in
// float pixels and [0, 1) depths, plus their conversion to this driver's screen
// vertices (24.8 coordinates, depth round(d x 2147483647)).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace scenes {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// The frame a scene is made for. Each scene keeps its density at other sizes: the
// cells of S1 and S3 keep their size, S5 has as many lines per pixel.
struct Size {
  int width = kWidth, height = kHeight;
};
constexpr Size kFullHd{1920, 1080};

class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 24); }
  float Unit() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }
  float Depth() { return 0.1f + 0.8f * Unit(); }

 private:
  uint32_t state_;
};

struct Vertex {
  float x, y, d;
  uint8_t r, g, b, a;
};

// S1: 256 x 192 cells of 4 x 4 pixels (at 1024 x 768), two triangles each, on
// shared vertices.
struct SmallTriangles {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  // three per triangle
};

inline SmallTriangles MakeSmallTriangles(Size size = {}) {
  SmallTriangles s;
  Lcg rng(1);
  const uint32_t across = static_cast<uint32_t>(size.width / 4), down = static_cast<uint32_t>(size.height / 4);
  for (uint32_t j = 0; j <= down; ++j)
    for (uint32_t i = 0; i <= across; ++i) {
      Vertex v;
      v.r = rng.Byte();
      v.g = rng.Byte();
      v.b = rng.Byte();
      v.a = 255;
      v.d = rng.Depth();
      v.x = static_cast<float>(4 * i);
      v.y = static_cast<float>(4 * j);
      s.vertices.push_back(v);
    }
  for (uint32_t j = 0; j < down; ++j)
    for (uint32_t i = 0; i < across; ++i) {
      const uint32_t v00 = j * (across + 1) + i, v10 = v00 + 1, v01 = v00 + across + 1, v11 = v01 + 1;
      s.indices.insert(s.indices.end(), {v00, v10, v11, v00, v11, v01});
    }
  return s;
}

// S3: 64 x 96 cells of 16 x 8 pixels (at 1024 x 768), two triangles each, on shared vertices with
// texture coordinates at one texel per pixel (the 256-texel texture repeats 4 x 3
// times), vertex colours in 128..255.
struct TexturedGrid {
  std::vector<Vertex> vertices;
  std::vector<float> uv;           // u, v per vertex
  std::vector<uint32_t> indices;  // three per triangle
};

inline TexturedGrid MakeTexturedGrid(Size size = {}) {
  TexturedGrid g;
  Lcg rng(3);
  const uint32_t across = static_cast<uint32_t>(size.width / 16), down = static_cast<uint32_t>(size.height / 8);
  for (uint32_t j = 0; j <= down; ++j)
    for (uint32_t i = 0; i <= across; ++i) {
      Vertex v;
      v.r = static_cast<uint8_t>(128 + (rng.Byte() >> 1));
      v.g = static_cast<uint8_t>(128 + (rng.Byte() >> 1));
      v.b = static_cast<uint8_t>(128 + (rng.Byte() >> 1));
      v.a = 255;
      v.d = rng.Depth();
      v.x = static_cast<float>(16 * i);
      v.y = static_cast<float>(8 * j);
      g.vertices.push_back(v);
      g.uv.push_back(static_cast<float>(16 * i) / 256.0f);
      g.uv.push_back(static_cast<float>(8 * j) / 256.0f);
    }
  for (uint32_t j = 0; j < down; ++j)
    for (uint32_t i = 0; i < across; ++i) {
      const uint32_t v00 = j * (across + 1) + i, v10 = v00 + 1, v01 = v00 + across + 1, v11 = v01 + 1;
      g.indices.insert(g.indices.end(), {v00, v10, v11, v00, v11, v01});
    }
  return g;
}

// The grid's texture: 256 x 256, texel (s, t) = (red s, green t, blue s ^ t).
constexpr int kTextureSize = 256;
inline void GridTexel(int s, int t, uint8_t& r, uint8_t& g, uint8_t& b) {
  r = static_cast<uint8_t>(s);
  g = static_cast<uint8_t>(t);
  b = static_cast<uint8_t>(s ^ t);
}

// S2 and S4: 16 full-screen layers, layer k at depth (k + 1) / 17, two triangles
// each; layer 0 is the nearest.
struct Layers {
  uint8_t r[16], g[16], b[16];
  float d[16];
};

inline Layers MakeLayers() {
  Layers l;
  Lcg rng(2);
  for (int k = 0; k < 16; ++k) {
    l.r[k] = rng.Byte();
    l.g[k] = rng.Byte();
    l.b[k] = rng.Byte();
    l.d[k] = static_cast<float>(k + 1) / 17.0f;
  }
  return l;
}

// S5: 100,000 lines (at 1024 x 768) of about 20 pixels in 16 directions, from
// pixel centres.
struct Line {
  Vertex a, b;
};

inline std::vector<Line> MakeLines(Size size = {}) {
  static const int kDir[16][2] = {{20, 0},   {18, 8},    {14, 14},  {8, 18},  {0, 20},  {-8, 18},
                                  {-14, 14}, {-18, 8},   {-20, 0},  {-18, -8}, {-14, -14},
                                  {-8, -18}, {0, -20},   {8, -18},  {14, -14}, {18, -8}};
  std::vector<Line> lines;
  const int count = static_cast<int>(int64_t{100000} * size.width * size.height / (int64_t{kWidth} * kHeight));
  lines.reserve(static_cast<size_t>(count));
  Lcg rng(5);
  for (int n = 0; n < count; ++n) {
    const int x0 = static_cast<int>((rng.Next() >> 16) % static_cast<uint32_t>(size.width));
    const int y0 = static_cast<int>((rng.Next() >> 16) % static_cast<uint32_t>(size.height));
    const int k = static_cast<int>(rng.Next() >> 28);
    Line l;
    l.a.r = rng.Byte();
    l.a.g = rng.Byte();
    l.a.b = rng.Byte();
    l.b.r = rng.Byte();
    l.b.g = rng.Byte();
    l.b.b = rng.Byte();
    l.a.a = l.b.a = 255;
    l.a.d = rng.Depth();
    l.b.d = rng.Depth();
    l.a.x = static_cast<float>(x0) + 0.5f;
    l.a.y = static_cast<float>(y0) + 0.5f;
    l.b.x = static_cast<float>(x0 + kDir[k][0]) + 0.5f;
    l.b.y = static_cast<float>(y0 + kDir[k][1]) + 0.5f;
    lines.push_back(l);
  }
  return lines;
}

// A depth in [0, 1] in this driver's int32 depth range.
inline int32_t DriverDepth(float d) {
  return static_cast<int32_t>(std::lround(static_cast<double>(d) * 2147483647.0));
}

// A float pixel coordinate in 24.8.
inline int32_t DriverCoordinate(float v) {
  return static_cast<int32_t>(std::lround(static_cast<double>(v) * 256.0));
}

}  // namespace scenes
