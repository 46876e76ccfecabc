// The textured fills: each pixel formula with its divisors and truncations, the
// alpha-0 rule, the depth rule, where the texture coordinates land (clipped spans,
// repeats, every texel depth), and fills without a usable texture.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame.h"
#include "raster/textured.h"
#include "texture_fixture.h"

namespace {

using textest::Bgr;
using textest::Expected;
using textest::Frame;
using textest::Polygon;
using textest::kPx;

struct Fill {
  const char* name;
  TEXFILLPROC fill;
};

const Fill kFills[] = {
    {"tSubDraw", tSubDraw},
    {"tSubDraw1", tSubDraw1},
    {"tSubDraw_t", tSubDraw_t},
    {"tSubDraw1_t", tSubDraw1_t},
    {"tSubDraw_Alpha_Flat", tSubDraw_Alpha_Flat},
    {"tSubDraw_Alpha_Shaded", tSubDraw_Alpha_Shaded},
};

// Draws a 4 x 4 pixel square at (2, 1) over a 8 x 6 frame with one texel colour
// everywhere; every pixel of the square must come out as `expected`, the others as
// the background.
struct FormulaCase {
  const char* rule;
  TEXFILLPROC fill;
  int bits;
  Bgr texel;
  uint8_t alpha;
  Bgr flat;    // flatBlue, flatGreen, flatRed
  Bgr vertex;  // vertex colour
  int opacity;
  Bgr expected;
};

constexpr Bgr kBackground{16, 16, 16};
constexpr Bgr kTexel{10, 10, 200};
constexpr Bgr kWhite{255, 255, 255};
constexpr Bgr kFlat{64, 128, 255};  // red 255, green 128, blue 64

const FormulaCase kFormulas[] = {
    {"opaque flat white: 255/256 of the texel", tSubDraw, 24, kTexel, 0, kWhite, kWhite, 255,
     {9, 9, 199}},
    {"opaque flat white: 255 becomes 254", tSubDraw, 24, kWhite, 0, kWhite, kWhite, 255,
     {254, 254, 254}},
    {"opaque flat colour", tSubDraw, 24, kTexel, 0, kFlat, kWhite, 255, {2, 5, 199}},
    {"opaque shaded by the vertex colour", tSubDraw1, 24, kTexel, 0, kWhite, kFlat, 255,
     {2, 5, 199}},
    {"opaque fills ignore opacity", tSubDraw1, 24, kTexel, 0, kWhite, kWhite, 7, {9, 9, 199}},
    {"translucent flat, opacity 128", tSubDraw_t, 24, kTexel, 0, kFlat, kWhite, 128,
     {9, 10, 108}},
    {"translucent flat, opacity 255: the texel exactly", tSubDraw_t, 24, kTexel, 0, kWhite,
     kWhite, 255, {10, 10, 200}},
    {"translucent flat, opacity 0: the old colour", tSubDraw_t, 24, kTexel, 0, kWhite, kWhite, 0,
     {16, 16, 16}},
    {"translucent shaded, premultiplied white at 128", tSubDraw1_t, 24, kTexel, 0, kWhite,
     kWhite, 128, {12, 12, 108}},
    {"translucent shaded equals flat for the same colour", tSubDraw1_t, 24, kTexel, 0, kWhite,
     kFlat, 128, {9, 10, 108}},
    {"translucent shaded at 255: premultiplied colours past 2^31", tSubDraw1_t, 24, kTexel, 0,
     kWhite, kWhite, 255, {10, 10, 200}},
    {"alpha flat, alpha 255, opacity 128", tSubDraw_Alpha_Flat, 32, kTexel, 255, kWhite, kWhite,
     128, {11, 11, 106}},
    {"alpha flat, alpha 255, opacity 255: the old colour ignored", tSubDraw_Alpha_Flat, 32,
     kTexel, 255, kWhite, kWhite, 255, {9, 9, 199}},
    {"alpha flat, alpha 128, opacity 128", tSubDraw_Alpha_Flat, 32, kTexel, 128, kFlat, kWhite,
     128, {11, 12, 60}},
    {"alpha flat, alpha 1", tSubDraw_Alpha_Flat, 32, kTexel, 1, kWhite, kWhite, 255,
     {15, 15, 15}},
    {"alpha shaded, alpha 128, opacity 128", tSubDraw_Alpha_Shaded, 32, kTexel, 128, kWhite,
     kWhite, 128, {13, 13, 60}},
    {"alpha shaded by plain, not premultiplied, colours", tSubDraw_Alpha_Shaded, 32, kTexel, 255,
     kWhite, kFlat, 128, {8, 9, 106}},
    {"non-alpha fills ignore the texel's alpha", tSubDraw_t, 32, kTexel, 0, kFlat, kWhite, 128,
     {9, 10, 108}},
    {"a palette texel", tSubDraw_t, 8, kTexel, 0, kFlat, kWhite, 128, {9, 10, 108}},
};

TEST(TexturedFill, EachFormulaWithItsDivisors) {
  for (const FormulaCase& c : kFormulas) {
    SCOPED_TRACE(c.rule);
    TestTexture tex(4, 4, c.bits);
    if (c.bits == 8) {
      tex.SetPalette(3, c.texel.b, c.texel.g, c.texel.r, 0xEE);
      for (int v = 0; v < 4; ++v)
        for (int u = 0; u < 4; ++u) tex.SetIndex(u, v, 3);
    } else {
      tex.Fill(c.texel.b, c.texel.g, c.texel.r, c.alpha);
    }
    Frame f(8, 6, kBackground);
    tex.Install(ps);
    ps.flatBlue = c.flat.b;
    ps.flatGreen = c.flat.g;
    ps.flatRed = c.flat.r;
    ps.opacity = c.opacity;
    ps.transparency = 255 - c.opacity;
    Polygon q = Polygon::Rect(2, 1, 6, 5, 0, 0, 1, 1, 1234);
    q.Colour(c.vertex.r, c.vertex.g, c.vertex.b);
    q.Install();
    Expected e(f);
    for (int y = 1; y < 5; ++y)
      for (int x = 2; x < 6; ++x) e.Set(x, y, c.expected, 1234);
    EXPECT_EQ(c.fill(), 1);
    EXPECT_TRUE(Holds(f, e));
    EXPECT_TRUE(f.GuardsIntact());
  }
}

TEST(TexturedFill, AlphaZeroLeavesThePixelWhole) {
  // Columns of alpha 0 and 255 in turn. A pixel whose texel has alpha 0 keeps its
  // colour and its depth although it passed the depth test; opacity 0 with alpha
  // 255 keeps the colour but stores the depth.
  for (TEXFILLPROC fill : {tSubDraw_Alpha_Flat, tSubDraw_Alpha_Shaded}) {
    for (int opacity : {255, 0}) {
      SCOPED_TRACE(std::string(fill == tSubDraw_Alpha_Flat ? "flat" : "shaded") + ", opacity " +
                   std::to_string(opacity));
      TestTexture tex(4, 4, 32);
      for (int v = 0; v < 4; ++v)
        for (int u = 0; u < 4; ++u) tex.Set(u, v, 200, 100, 50, u % 2 ? 0 : 255);
      Frame f(6, 6, kBackground, 5000);
      tex.Install(ps);
      ps.flatBlue = ps.flatGreen = ps.flatRed = 255;
      ps.opacity = opacity;
      ps.transparency = 255 - opacity;
      Polygon q = Polygon::Rect(1, 1, 5, 5, 0, 0, 1, 1, 40);
      q.Install();
      Expected e(f);
      const Bgr drawn = opacity == 255 ? Bgr{199, 99, 49} : kBackground;
      for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 5; ++x)
          if ((x - 1) % 2 == 0) e.Set(x, y, drawn, 40);
      EXPECT_EQ(fill(), 1);
      EXPECT_TRUE(Holds(f, e));
    }
  }
}

TEST(TexturedFill, EveryFillKeepsTheDepthRule) {
  // The left half of the frame holds a nearer depth than the polygon, the right
  // half a farther one; with zOverride every pixel is drawn and stores its depth.
  for (const Fill& fl : kFills) {
    for (uint8_t override : {0, 1}) {
      SCOPED_TRACE(std::string(fl.name) + (override ? ", zOverride" : ""));
      TestTexture tex(2, 2, 32);
      tex.Fill(255, 255, 255, 255);
      Frame f(6, 3, Bgr{0, 0, 0});
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) f.SetDepth(x, y, x < 3 ? 99 : 101);
      tex.Install(ps);
      ps.flatBlue = ps.flatGreen = ps.flatRed = 255;
      ps.zOverride = override;
      Polygon q = Polygon::Rect(0, 0, 6, 3, 0, 0, 1, 1, 100);
      q.Install();
      Expected e(f);
      // White on white: the opaque and alpha fills scale by 255/256, the blends
      // divide by 255 and give the texel back.
      const bool blend = fl.fill == tSubDraw_t || fl.fill == tSubDraw1_t;
      const Bgr drawn = blend ? Bgr{255, 255, 255} : Bgr{254, 254, 254};
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
          if (override || x >= 3) e.Set(x, y, drawn, 100);
      EXPECT_EQ(fl.fill(), 1);
      EXPECT_TRUE(Holds(f, e));
    }
  }
}

// Where each pixel's texel comes from. The texture's texels name their own column
// (blue) and image row (green); red is fixed. Drawn with an opaque white flat fill,
// a pixel shows texel (u, v) as (u x 255 >> 8, v x 255 >> 8, 199).
struct MappingCase {
  const char* rule;
  int x0, x1;     // the rectangle's columns, which may run off the frame
  float s0, s1;   // texture space across them
  float t0, t1;   // and down the rows 0..4
  int (*column)(int x);  // the texel column expected at pixel x
  int (*row)(int y);
};

const MappingCase kMappings[] = {
    {"one texel per pixel", 0, 8, 0, 1, 0, 0.5f, [](int x) { return x; },
     [](int y) { return y; }},
    {"a span clipped at column 0 keeps its coordinates", -3, 8, 0, 11.0f / 8, 0, 0.5f,
     [](int x) { return (x + 3) % 8; }, [](int y) { return y; }},
    {"two texels per pixel", 0, 8, 0, 2, 0, 1, [](int x) { return (2 * x) % 8; },
     [](int y) { return 2 * y; }},
    {"repeats far out wrap", 0, 8, 100, 101, 37, 37.5f, [](int x) { return x; },
     [](int y) { return y; }},
    {"right to left", 0, 8, 1, 0, 0.5f, 0, [](int x) { return 8 - x; },
     [](int y) { return 4 - y; }},
};

TEST(TexturedFill, TexelsLandWhereTheCoordinatesSayAtEveryDepth) {
  for (int bits : {8, 24, 32}) {
    for (const MappingCase& c : kMappings) {
      SCOPED_TRACE(std::to_string(bits) + "-bit: " + c.rule);
      TestTexture tex(8, 8, bits);
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          if (bits == 8) {
            tex.SetIndex(u, v, static_cast<uint8_t>(8 * v + u));
            tex.SetPalette(8 * v + u, static_cast<uint8_t>(32 * u), static_cast<uint8_t>(32 * v),
                           200);
          } else {
            tex.Set(u, v, static_cast<uint8_t>(32 * u), static_cast<uint8_t>(32 * v), 200);
          }
        }
      Frame f(8, 4);
      tex.Install(ps);
      ps.flatBlue = ps.flatGreen = ps.flatRed = 255;
      Polygon q = Polygon::Rect(c.x0, 0, c.x1, 4, c.s0, c.t0, c.s1, c.t1);
      q.Install();
      Expected e(f);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
          const int u = c.column(x) % 8, v = c.row(y) % 8;
          e.Set(x, y,
                Bgr{static_cast<uint8_t>(32 * u * 255 >> 8), static_cast<uint8_t>(32 * v * 255 >> 8),
                    199},
                100);
        }
      EXPECT_EQ(tSubDraw(), 1);
      EXPECT_TRUE(Holds(f, e));
    }
  }
}

TEST(TexturedFill, ShadedModulationFollowsTheVertexColours) {
  // Red runs from 0 at the left edge to 255 at the right over 5 pixels: 16.16 steps
  // of 51, and a white texel keeps (51 k x 255) >> 8.
  TestTexture tex(2, 2, 24);
  tex.Fill(255, 255, 255);
  Frame f(5, 1);
  tex.Install(ps);
  Polygon q;
  q.Add(0, 0).r = 0;
  q.Add(5 * kPx, 0).r = 255;
  q.Add(5 * kPx, 2 * kPx).r = 255;
  q.Add(0, 2 * kPx).r = 0;
  q.Install();
  EXPECT_EQ(tSubDraw1(), 1);
  for (int x = 0; x < 5; ++x)
    EXPECT_EQ(f.At(x, 0), (Bgr{254, 254, static_cast<uint8_t>((51 * x * 255) >> 8)}))
        << "column " << x << ": " << textest::Show(f.At(x, 0));
}

TEST(TexturedFill, NoUsableTextureDrawsNothing) {
  // A fill asked for without a texture, or with one of no size, returns 0 and
  // touches neither the frame nor the vertices (not even to double them).
  struct Case {
    const char* rule;
    void (*spoil)(POLYGONstruct&);
  } cases[] = {
      {"no fetch", [](POLYGONstruct& p) { p.getPixel = nullptr; }},
      {"width 0", [](POLYGONstruct& p) { p.texWidth = 0; }},
      {"height 0", [](POLYGONstruct& p) { p.texHeight = 0; }},
      {"no texel rows", [](POLYGONstruct& p) { p.texBits = nullptr; }},
      {"a palette texture without its header", [](POLYGONstruct& p) { p.texInfo = nullptr; }},
  };
  for (const Case& c : cases) {
    for (const Fill& fl : kFills) {
      SCOPED_TRACE(std::string(c.rule) + ": " + fl.name);
      TestTexture tex(4, 4, 8);
      Frame f(6, 6, kBackground);
      tex.Install(ps);
      c.spoil(ps);
      ps.doubleCoords = 1;
      Polygon q = Polygon::Rect(0, 0, 3, 3, 0, 0, 1, 1);
      q.Install();
      const std::vector<uint8_t> colours = f.Colours(), depths = f.Depths();
      EXPECT_EQ(fl.fill(), 0);
      EXPECT_EQ(f.Colours(), colours);
      EXPECT_EQ(f.Depths(), depths);
      EXPECT_EQ(int32_t{q.v[2].x}, 3 * kPx);
    }
  }
}

TEST(TexturedFill, RejectsPolygonsTheSetupCannotTake) {
  TestTexture tex(4, 4, 24);
  Frame f(6, 6, kBackground);
  tex.Install(ps);
  Polygon q = Polygon::Rect(0, 0, 3, 3, 0, 0, 1, 1);
  q.Install();
  const std::vector<uint8_t> colours = f.Colours();
  for (int count : {0, 9, -1}) {
    ps.vertexCount = count;
    for (const Fill& fl : kFills) EXPECT_EQ(fl.fill(), 0) << fl.name << ", " << count;
  }
  // All vertices in one pixel row: no edge crosses a row.
  Polygon flat;
  flat.Add(0, 10);
  flat.Add(5 * kPx, 100);
  flat.Add(2 * kPx, 200);
  flat.Install();
  for (const Fill& fl : kFills) EXPECT_EQ(fl.fill(), 0) << fl.name;
  EXPECT_EQ(f.Colours(), colours);
}

}  // namespace

namespace {

// Opaque shaded spans whose colours and texel coordinates allow it step them in
// pairs; the same triangles moved four whole repeats into negative coordinates,
// which the pairs do not take, land on the same texels and must give the same
// bytes: colours rising and falling along spans, texels stepping either way.
TEST(TexturedFill, PairedSpanSteppingMatchesSingleValuesAcrossSigns) {
  std::mt19937 rng(16);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  TestTexture tex(16, 16, 24);
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u)
      tex.Set(u, v, static_cast<uint8_t>(16 * u + v), static_cast<uint8_t>(16 * v + u),
              static_cast<uint8_t>(255 - 16 * u));
  const int W = 26, H = 21;
  int drawn = 0;
  for (int round = 0; round < 3000; ++round) {
    Polygon q;
    const int spread = uni(0, 1) ? 16 : W + 6;
    const int ox = uni(-3, W - 4), oy = uni(-3, H - 4);
    for (int k = 0; k < 3; ++k) {
      RVertex& a = q.Add((ox + uni(0, spread)) * kPx + uni(0, kPx - 1),
                         (oy + uni(0, spread)) * kPx + uni(0, kPx - 1), uni(0, 1 << 20));
      a.r = static_cast<uint8_t>(uni(0, 255));
      a.g = static_cast<uint8_t>(uni(0, 255));
      a.b = static_cast<uint8_t>(uni(0, 255));
      // Multiples of 1 / 256 repeat: exact in float, also four repeats lower.
      a.s = static_cast<float>(uni(0, 3 * 256)) / 256.0f;
      a.t = static_cast<float>(uni(0, 3 * 256)) / 256.0f;
    }
    Polygon lower = q;
    for (int k = 0; k < 3; ++k) {
      lower.p[k] = &lower.v[k];
      lower.v[k].s -= 4.0f;
      lower.v[k].t -= 4.0f;
    }
    auto draw = [&](Frame& f, Polygon& p) {
      f.Install();
      tex.Install(ps);
      ps.doubleCoords = 0;
      ps.zOverride = 0;
      ps.zOffset = 0;
      p.Install();
      return tSubDraw1();
    };
    Frame paired(W, H, Bgr{1, 2, 3}, 1 << 19), single(W, H, Bgr{1, 2, 3}, 1 << 19);
    ASSERT_EQ(draw(paired, q), draw(single, lower)) << "round " << round;
    ASSERT_EQ(paired.Colours(), single.Colours()) << "round " << round;
    ASSERT_EQ(paired.Depths(), single.Depths()) << "round " << round;
    if (paired.Colours() != Frame(W, H, Bgr{1, 2, 3}, 1 << 19).Colours()) ++drawn;
  }
  // Many triangles cover pixels; the comparison must not pass on empty frames.
  EXPECT_GT(drawn, 1000);
}

}  // namespace
