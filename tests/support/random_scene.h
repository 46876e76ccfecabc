// Seeded random primitives for the frame drawn in bands: polygons of every count,
// small triangles across band borders, textured polygons over textures of every
// texel depth, the fills called straight, lines of every kind and points, with the
// raster state changing between them, drawn through the raster state of ps.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "contract/records.h"
#include "raster/raster.h"
#include "raster/texel.h"
#include "raster/textured.h"

namespace bands {

// A texture of one texel depth: header (with an 8-bit texture's palette) and rows.
struct Texture {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
  int width, height, depth;

  Texture(int w, int h, int bitsPerTexel, std::mt19937& rng)
      : width(w), height(h), depth(bitsPerTexel) {
    info.assign(texel::kInfoHeaderBytes + 256 * 4, 0);
    for (size_t i = texel::kInfoHeaderBytes; i < info.size(); ++i) info[i] = static_cast<uint8_t>(rng());
    bits.resize(static_cast<size_t>(Pitch()) * h);
    for (auto& b : bits) b = static_cast<uint8_t>(rng());
    if (depth == 32)
      // Alpha 0, 255 and between, so that skipped, opaque and blended texels all occur.
      for (size_t i = 3; i < bits.size(); i += 4) bits[i] = static_cast<uint8_t>(bits[i] < 64 ? 0 : bits[i] > 192 ? 255 : bits[i]);
  }
  uint32_t Pitch() const { return static_cast<uint32_t>(ScanBytes(width, depth)); }
  void Select(MATERIAL3D& material) const {
    ps.material = &material;
    ps.texInfo = reinterpret_cast<tagBITMAPINFOHEADER*>(const_cast<uint8_t*>(info.data()));
    ps.texBits = const_cast<uint8_t*>(bits.data());
    ps.texWidth = static_cast<uint32_t>(width);
    ps.texHeight = static_cast<uint32_t>(height);
    ps.texMaxU = static_cast<uint32_t>(width - 1);
    ps.texMaxV = static_cast<uint32_t>(height - 1);
    ps.texPitch = Pitch();
    ps.texHasAlpha = depth == 32;
    ps.getPixel = depth == 8 ? GetPIXEL_8 : depth == 24 ? GetPIXEL_24 : GetPIXEL_32;
  }
};


// Draws `count` random primitives into the installed frame and keeps every answer
// and every vertex the calls left behind.
class RandomScene {
 public:
  // Coordinates mostly on a frame of width x height pixels or near it.
  RandomScene(uint32_t seed, int width, int height) : rng_(seed), width_(width), height_(height) {
    textures_.emplace_back(16, 16, 24, rng_);
    textures_.emplace_back(13, 7, 8, rng_);
    textures_.emplace_back(8, 32, 32, rng_);
    textures_.emplace_back(5, 11, 24, rng_);
    const float m[9] = {1.5f, 0.25f, 0, -0.5f, -2, 0, 0.125f, 3, 1};
    std::memcpy(material_.layers[0].layerMatrix, m, sizeof m);
  }

  void Draw(int count) {
    for (int i = 0; i < count; ++i) {
      ChangeState();
      switch (Pick(10)) {
        case 0: case 1: case 2: Polygon(); break;
        case 3: SmallTriangle(); break;
        case 4: case 5: Textured(); break;
        case 6: case 7: Line(); break;
        case 8: Point(); break;
        default: Leaf(); break;
      }
    }
  }

  std::vector<int32_t> answers;    // every return value, in order
  std::vector<RVertex> leftBehind;  // every vertex after its call

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  int32_t Range(int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(rng_() % static_cast<uint32_t>(int64_t{hi} - lo + 1));
  }

  // A coordinate in 24.8: mostly on the frame or near it, at times far off.
  int32_t Coordinate(int size) {
    if (Pick(40) == 0) return Range(-(1 << 30), 1 << 30);
    return Range(-40 * 256, (size + 40) * 256);
  }
  int32_t Depth() {
    if (Pick(20) == 0) return static_cast<int32_t>(rng_());
    return Range(0, 1 << 24);
  }
  RVertex Vertex(int32_t x, int32_t y) {
    RVertex v{};
    v.x = x;
    v.y = y;
    v.z = Depth();
    v.r = static_cast<uint8_t>(rng_());
    v.g = static_cast<uint8_t>(rng_());
    v.b = static_cast<uint8_t>(rng_());
    v.u = static_cast<float>(Range(-3000, 3000)) / 256.0f;
    v.v = static_cast<float>(Range(-3000, 3000)) / 256.0f;
    return v;
  }

  void ChangeState() {
    if (Pick(8) == 0) ps.opacity = Pick(3) == 0 ? 255 : Range(0, 255);
    if (Pick(30) == 0) ps.zOverride = !ps.zOverride;
    if (Pick(20) == 0) ps.zOffset = Pick(2) ? 0 : Range(-(1 << 20), 1 << 20);
    if (Pick(25) == 0) ps.doubleCoords = !ps.doubleCoords;
    if (Pick(25) == 0) ps.scaledOutput = !ps.scaledOutput;
    if (Pick(6) == 0) {
      ps.flatRed = static_cast<uint8_t>(rng_());
      ps.flatGreen = static_cast<uint8_t>(rng_());
      ps.flatBlue = static_cast<uint8_t>(rng_());
    }
    if (Pick(10) == 0) ps.lineWidth = static_cast<float>(Range(0, 40)) / 4.0f;
    if (Pick(12) == 0) textures_[static_cast<size_t>(Pick(static_cast<int>(textures_.size())))].Select(material_);
  }

  // The polygon of n vertices in ps, drawn by `draw`; its answer and vertices kept.
  template <class Draw>
  void WithPolygon(std::vector<RVertex>& v, Draw draw) {
    RVertex* list[9];
    for (size_t i = 0; i < v.size(); ++i) list[i] = &v[i];
    ps.vertices = list;
    answers.push_back(draw(static_cast<int>(v.size())));
    leftBehind.insert(leftBehind.end(), v.begin(), v.end());
  }

  std::vector<RVertex> RandomPolygon() {
    int n = Range(3, 8);
    if (Pick(30) == 0) n = Range(1, 9);  // counts the fills reject, and one or two
    std::vector<RVertex> v;
    for (int i = 0; i < n; ++i) v.push_back(Vertex(Coordinate(width_), Coordinate(height_)));
    if (Pick(15) == 0)
      for (auto& p : v) p.y = v[0].y;  // one pixel row
    return v;
  }

  void Polygon() {
    std::vector<RVertex> v = RandomPolygon();
    const auto flags = static_cast<unsigned char>(Pick(4));
    if (Pick(5) == 0)
      for (auto& p : v) {
        p.r = v[0].r;
        p.g = v[0].g;
        p.b = v[0].b;
      }
    WithPolygon(v, [flags](int n) { return DrawPolygon(static_cast<short>(n), flags); });
  }

  // Small triangles take their own path; many lie across a band's border.
  void SmallTriangle() {
    const int32_t x = Range(-4, width_ + 4) * 256 + Range(0, 255);
    const int32_t y = Range(-4, height_ + 4) * 256 + Range(0, 255);
    std::vector<RVertex> v;
    for (int i = 0; i < 3; ++i) v.push_back(Vertex(x + Range(-16 * 256, 16 * 256), y + Range(-16 * 256, 16 * 256)));
    const auto flags = static_cast<unsigned char>(Pick(4));
    WithPolygon(v, [flags](int n) { return DrawPolygon(static_cast<short>(n), flags); });
  }

  void Textured() {
    std::vector<RVertex> v = Pick(2) ? RandomPolygon() : std::vector<RVertex>{};
    if (v.empty()) {
      const int32_t x = Coordinate(width_), y = Coordinate(height_);
      for (int i = 0; i < 3; ++i) v.push_back(Vertex(x + Range(-20 * 256, 20 * 256), y + Range(-20 * 256, 20 * 256)));
    }
    const auto flags = static_cast<unsigned char>(Pick(4));
    WithPolygon(v, [flags](int n) { return tDrawSolidPolygon(static_cast<short>(n), flags); });
  }

  // The fills called straight, as the painters' immediate primitives do.
  void Leaf() {
    static int (*const leaves[])() = {DrawSolidPolygon,   DrawShadedPolygon,   DrawSolidTransparentPolygon,
                                      DrawShadedTransparentPolygon, tSubDraw, tSubDraw1, tSubDraw_t,
                                      tSubDraw1_t,        tSubDraw_Alpha_Flat, tSubDraw_Alpha_Shaded};
    std::vector<RVertex> v = RandomPolygon();
    for (auto& p : v) {
      p.s = static_cast<float>(Range(0, 4000)) / 1000.0f;
      p.t = static_cast<float>(Range(0, 4000)) / 1000.0f;
    }
    int (*const leaf)() = leaves[Pick(10)];
    WithPolygon(v, [leaf](int n) {
      ps.vertexCount = n;
      return leaf();
    });
  }

  void Line() {
    RVert a = Vertex(Coordinate(width_), Coordinate(height_));
    RVert b = Pick(3) ? RVert(Vertex(a.x + Range(-30 * 256, 30 * 256), a.y + Range(-30 * 256, 30 * 256)))
                      : RVert(Vertex(Coordinate(width_), Coordinate(height_)));
    const RColor c{static_cast<uint8_t>(rng_()), static_cast<uint8_t>(rng_()), static_cast<uint8_t>(rng_())};
    switch (Pick(4)) {
      case 0: DrawSolidLine(&a, &b, c); break;
      case 1: DrawSolidLineR(&a, &b, Pick(2) ? 256 : 128, c); break;
      case 2: DrawCoplanarLine(&a, &b, c); break;
      default: DrawWidthLine(&a, &b, c); break;
    }
  }

  void Point() {
    const RVert p = Vertex(Coordinate(width_), Coordinate(height_));
    ZbPutPixel(&p, RColor{static_cast<uint8_t>(rng_()), static_cast<uint8_t>(rng_()), static_cast<uint8_t>(rng_())});
  }

  std::mt19937 rng_;
  int width_, height_;
  std::vector<Texture> textures_;
  MATERIAL3D material_{};
};

}  // namespace bands
