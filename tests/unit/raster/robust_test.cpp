// Whatever the vertices, the fills and lines stay inside their buffers: random
// polygons and lines over the whole int32 range, near the +-32767-pixel limit of
// the edge x and near the frame, with random depths, offsets and modes, drawn into
// frames with guard bytes around them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "canvas.h"

using namespace rastertest;

namespace {

class Random {
 public:
  explicit Random(uint32_t seed) : rng_(seed) {}
  int32_t Int(int64_t lo, int64_t hi) {
    return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(lo, hi)(rng_));
  }
  bool OneIn(int n) { return Int(0, n - 1) == 0; }

  // A coordinate in 24.8: anywhere, near the edge-x limit, or near a frame of the
  // given size.
  int32_t Coordinate(int size) {
    switch (Int(0, 3)) {
      case 0:
        return Int(INT32_MIN, INT32_MAX);
      case 1: {
        const int64_t limit = int64_t{32767} * 256;
        return Int(OneIn(2) ? limit - 4096 : -limit - 4096, OneIn(2) ? limit + 4096 : -limit + 4096);
      }
      case 2:
        return Int(-int64_t{1} << 24, int64_t{1} << 24);
      default:
        return Int(-8 * 256, (size + 8) * 256);
    }
  }
  int32_t Depth() {
    return OneIn(2) ? Int(INT32_MIN, INT32_MAX) : Int(INT32_MAX - 1000, INT32_MAX);
  }
  int32_t Offset() {
    switch (Int(0, 2)) {
      case 0:
        return 0;
      case 1:
        return Int(INT32_MIN, INT32_MAX);
      default:
        return -65536 * Int(0, 100);
    }
  }
  float Width() {
    switch (Int(0, 4)) {
      case 0:
        return std::numeric_limits<float>::infinity();
      case 1:
        return std::numeric_limits<float>::quiet_NaN();
      case 2:
        return 1e30f;
      default:
        return static_cast<float>(Int(0, 4000)) / 100.0f;
    }
  }

 private:
  std::mt19937 rng_;
};

// A random raster state over a fresh canvas.
void RandomState(Random& r) {
  ps.zOffset = r.Offset();
  ps.zOverride = r.OneIn(3);
  ps.doubleCoords = r.OneIn(4);
  ps.scaledOutput = r.OneIn(4);
  ps.opacity = r.Int(0, 255);
  ps.flatRed = static_cast<uint8_t>(r.Int(0, 255));
  ps.lineWidth = r.Width();
}

TEST(Robustness, FillsStayInsideTheirBuffers) {
  Random r(1234);
  int (*const fills[])() = {DrawSolidPolygon, DrawShadedPolygon, DrawSolidTransparentPolygon,
                            DrawShadedTransparentPolygon};
  for (int round = 0; round < 40000; ++round) {
    const int w = r.Int(1, 33), h = r.Int(1, 21);
    Canvas canvas(w, h);
    if (r.OneIn(2)) canvas.Clear({0, 0, 0}, r.Depth());
    RandomState(r);
    const int n = r.Int(0, 9);
    std::vector<RVertex> v(n);
    std::vector<RVertex*> p(n);
    for (int i = 0; i < n; ++i) {
      v[i] = RVertex{};
      v[i].x = r.Coordinate(w);
      v[i].y = r.OneIn(5) && i > 0 ? v[i - 1].y : r.Coordinate(h);
      v[i].z = r.Depth();
      v[i].r = static_cast<uint8_t>(r.Int(0, 255));
      v[i].g = static_cast<uint8_t>(r.Int(0, 255));
      p[i] = &v[i];
    }
    ps.vertices = p.data();
    ps.vertexCount = n;
    if (round % 5 == 4)
      DrawPolygon(static_cast<short>(n), static_cast<unsigned char>(r.Int(0, 3)));
    else
      fills[round % 5]();
    ASSERT_TRUE(canvas.GuardsIntact()) << "round " << round;
  }
}

TEST(Robustness, LinesStayInsideTheirBuffers) {
  Random r(4321);
  void (*const lines[])(RVert*, RVert*, RColor) = {DrawSolidLine, DrawCoplanarLine,
                                                   DrawWidthLine};
  for (int round = 0; round < 40000; ++round) {
    const int w = r.Int(1, 33), h = r.Int(1, 21);
    Canvas canvas(w, h);
    RandomState(r);
    RVert a{r.Coordinate(w), r.Coordinate(h), r.Depth(), 0};
    RVert b{r.Coordinate(w), r.Coordinate(h), r.Depth(), 0};
    if (r.OneIn(4)) b.y = a.y;
    if (r.OneIn(4)) b.x = a.x;
    const int kind = round % 4;
    if (kind == 3)
      DrawSolidLineR(&a, &b, r.OneIn(2) ? r.Int(1, 512) : 128, RColor{1, 2, 3});
    else
      lines[kind](&a, &b, RColor{1, 2, 3});
    ASSERT_TRUE(canvas.GuardsIntact()) << "round " << round;
  }
}

}  // namespace

// Deactivation leaves the raster state all zero: no buffers, sides of 0, but a
// clip corner at (0, 0). Nothing may be drawn into it, not even the corner pixel.
// The buffers here are real and filled with a sentinel, so that a write shows as
// a changed byte rather than a fault.
TEST(Robustness, StateOfNoFrameDrawsNothing) {
  std::vector<uint8_t> colour(64, 0xC3);
  std::vector<int32_t> depth(16, 0x7FFFFFFF);
  RVertex v[4]{};
  const int32_t corners[4][2] = {{-256, -256}, {-256, 1024}, {1024, 1024}, {1024, -256}};
  for (int i = 0; i < 4; ++i) {
    v[i].x = corners[i][0];
    v[i].y = corners[i][1];
    v[i].r = static_cast<uint8_t>(40 * i);
  }
  RVertex* p[4] = {&v[0], &v[1], &v[2], &v[3]};
  const struct {
    const char* what;
    void (*draw)(RVertex**);
  } cases[] = {
      {"flat polygon", [](RVertex** q) { ps.vertices = q, ps.vertexCount = 4; DrawSolidPolygon(); }},
      {"shaded polygon", [](RVertex** q) { ps.vertices = q, ps.vertexCount = 4; DrawPolygon(4, 0); }},
      {"translucent polygon",
       [](RVertex** q) { ps.vertices = q, ps.vertexCount = 4; DrawPolygon(4, 3); }},
      {"small triangle at the clip corner",
       [](RVertex**) {
         // Over the corner pixel, which an area of one pixel would draw.
         static RVertex t[3]{};
         t[1].x = 256, t[2].y = 383;
         static RVertex* tp[3] = {&t[0], &t[1], &t[2]};
         ps.vertices = tp;
         DrawPolygon(3, 0);
       }},
      {"line", [](RVertex** q) { DrawSolidLine(q[0], q[2], RColor{1, 2, 3}); }},
      {"two-pixel line", [](RVertex** q) { DrawSolidLineR(q[0], q[2], 256, RColor{1, 2, 3}); }},
      {"coplanar line", [](RVertex** q) { DrawCoplanarLine(q[0], q[2], RColor{1, 2, 3}); }},
      {"wide line", [](RVertex** q) { ps.lineWidth = 3, DrawWidthLine(q[0], q[2], RColor{1, 2, 3}); }},
      {"point", [](RVertex**) {
         const RVert corner{0, 0, 0, 0};
         ZbPutPixel(&corner, RColor{1, 2, 3});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ps = POLYGONstruct{};
    ps.colorBits = colour.data();
    ps.zBits = depth.data();
    ps.opacity = 255;
    c.draw(p);
    for (uint8_t b : colour) ASSERT_EQ(b, 0xC3);
    for (int32_t z : depth) ASSERT_EQ(z, 0x7FFFFFFF);
  }
  ps = POLYGONstruct{};
}
