// The textured polygon entry: texture-space coordinates from the layer-0 matrix,
// the shift into the first repeat, the fill each flag combination picks, and the
// half-pixel vertices given back their own values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frame.h"
#include "raster/textured.h"
#include "texture_fixture.h"

namespace {

using textest::Bgr;
using textest::Expected;
using textest::Frame;
using textest::Polygon;
using textest::kPx;

TEST(TexturedEntry, MapsMeshCoordinatesThroughTheLayerZeroMatrix) {
  // (u, v, 1) x M with rows (a, b, -), (c, d, -), (e, f, -): s = u a + v c + e and
  // t = -(u b + v d + f). Chosen to stay in the first repeat, so nothing shifts.
  MATERIAL3D m{};
  const float matrix[9] = {0.5f, -0.25f, 99, 0.125f, -0.5f, 99, 0.0625f, -0.0625f, 99};
  std::memcpy(m.layers[0].layerMatrix, matrix, sizeof matrix);
  // Another layer's matrix plays no part.
  const float other[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  std::memcpy(m.layers[3].layerMatrix, other, sizeof other);

  TestTexture tex(4, 4, 24);
  Frame f(8, 8);
  tex.Install(ps);
  ps.material = &m;
  Polygon q = Polygon::Rect(0, 0, 4, 4, 0, 0, 1, 1);
  q.v[2].u = 0.75f;
  q.v[2].v = 1.0f;
  q.Install();
  EXPECT_EQ(tDrawSolidPolygon(4, 1), 0);
  for (int i = 0; i < 4; ++i) {
    const float u = q.v[i].u, v = q.v[i].v;
    EXPECT_EQ(float{q.v[i].s}, (u * 0.5f + v * 0.125f) + 0.0625f) << "vertex " << i;
    EXPECT_EQ(float{q.v[i].t}, -((u * -0.25f + v * -0.5f) + -0.0625f)) << "vertex " << i;
  }
  EXPECT_EQ(ps.vertexCount, 4);
}

TEST(TexturedEntry, ShiftsThePolygonIntoTheFirstRepeat) {
  struct Case {
    float minS, minT;
    float shiftS, shiftT;
  } cases[] = {
      {2.3f, 0.4f, 2, 0},       // both shift when one is out
      {-0.5f, 0.5f, -1, 0},     //
      {-1.0f, 0.5f, -2, 0},     // a negative whole number goes to 1, not 0
      {0.2f, 0.9f, 0, 0},       // inside: untouched
      {0.0f, 0.0f, 0, 0},       //
      {0.5f, 1.0f, 0, 1},       // 1 is outside already
      {0.5f, -3.25f, 0, -4},    //
      {-2.0f, -2.0f, -3, -3},   //
      {1000.75f, 7.5f, 1000, 7},
  };
  MATERIAL3D m = textest::IdentityMaterial();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.minS) + ", " + std::to_string(c.minT));
    TestTexture tex(4, 4, 24);
    Frame f(8, 8);
    tex.Install(ps);
    ps.material = &m;
    // The smallest s and t sit at different vertices.
    Polygon q;
    q.Add(0, 0);
    q.Add(4 * kPx, 0);
    q.Add(0, 4 * kPx);
    const float u[3] = {c.minS + 0.5f, c.minS, c.minS + 0.25f};
    const float v[3] = {c.minT, c.minT + 0.75f, c.minT + 0.5f};
    for (int i = 0; i < 3; ++i) {
      q.v[i].u = u[i];
      q.v[i].v = v[i];
    }
    q.Install();
    tDrawSolidPolygon(3, 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(float{q.v[i].s}, u[i] - c.shiftS) << "vertex " << i;
      EXPECT_EQ(float{q.v[i].t}, v[i] - c.shiftT) << "vertex " << i;
    }
  }
}

TEST(TexturedEntry, DrawsWithTheChosenFill) {
  // The same 2 x 2 square over (16, 16, 16), texel (10, 10, 200), flat colour red
  // 255, green 128, blue 64, white vertices, opacity 128; the 32-bit texture's
  // alpha is 128, which only the alpha fills weigh.
  struct Case {
    unsigned char flags;
    int bits;
    Bgr expected;
  } cases[] = {
      {0, 24, {9, 9, 199}},    {0, 32, {9, 9, 199}},   // tSubDraw1
      {1, 24, {2, 5, 199}},    {1, 32, {2, 5, 199}},   // tSubDraw
      {2, 24, {12, 12, 108}},                          // tSubDraw1_t
      {2, 32, {13, 13, 60}},                           // tSubDraw_Alpha_Shaded
      {3, 24, {9, 10, 108}},                           // tSubDraw_t
      {3, 32, {11, 12, 60}},                           // tSubDraw_Alpha_Flat
  };
  MATERIAL3D m = textest::IdentityMaterial();
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + ", " + std::to_string(c.bits) + " bits");
    TestTexture tex(2, 2, c.bits);
    tex.Fill(10, 10, 200, 128);
    Frame f(4, 4, Bgr{16, 16, 16});
    tex.Install(ps);
    ps.material = &m;
    ps.flatRed = 255;
    ps.flatGreen = 128;
    ps.flatBlue = 64;
    ps.opacity = 128;
    ps.transparency = 0;  // the entry sets it for translucent fills
    Polygon q = Polygon::Rect(1, 1, 3, 3, 0, 0, 1, 1, 50);
    q.Install();
    Expected e(f);
    for (int y = 1; y < 3; ++y)
      for (int x = 1; x < 3; ++x) e.Set(x, y, c.expected, 50);
    tDrawSolidPolygon(4, c.flags);
    EXPECT_TRUE(Holds(f, e));
    if (c.flags & 2) {
      EXPECT_EQ(ps.transparency, 127);
    }
  }
}

TEST(TexturedEntry, HalfPixelVerticesGetTheirOwnValuesBack) {
  // In doubleCoords mode the setup doubles x and y in place; the entry halves them
  // after the fill.
  MATERIAL3D m = textest::IdentityMaterial();
  TestTexture tex(2, 2, 24);
  tex.Fill(255, 255, 255);
  Frame f(6, 6);
  tex.Install(ps);
  ps.material = &m;
  ps.flatBlue = ps.flatGreen = ps.flatRed = 255;
  ps.doubleCoords = 1;
  Polygon q = Polygon::Rect(0, 0, 2, 2, 0, 0, 1, 1);
  q.v[0].x = -3;
  q.v[0].y = -1;
  q.Install();
  const RVertex before[4] = {q.v[0], q.v[1], q.v[2], q.v[3]};
  tDrawSolidPolygon(4, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(int32_t{q.v[i].x}, int32_t{before[i].x}) << "vertex " << i;
    EXPECT_EQ(int32_t{q.v[i].y}, int32_t{before[i].y}) << "vertex " << i;
  }
  // Drawn at twice the size: pixels 0..3 of rows 0..3.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(f.At(x, y).b, x < 4 && y < 4 ? 254 : 0) << x << "," << y;
}

TEST(TexturedEntry, WithoutMaterialOrTextureNothingIsDrawnOrChanged) {
  MATERIAL3D m = textest::IdentityMaterial();
  TestTexture tex(2, 2, 24);
  for (int missing = 0; missing < 2; ++missing) {
    Frame f(6, 6, Bgr{1, 2, 3});
    tex.Install(ps);
    ps.material = &m;
    if (missing == 0) ps.material = nullptr;
    if (missing == 1) ps.getPixel = nullptr;
    ps.doubleCoords = 1;
    Polygon q = Polygon::Rect(0, 0, 3, 3, 0, 0, 1, 1);
    q.v[1].x = 3 * kPx + 1;
    q.Install();
    const std::vector<uint8_t> colours = f.Colours();
    EXPECT_EQ(tDrawSolidPolygon(4, 3), 0);
    EXPECT_EQ(f.Colours(), colours) << missing;
    EXPECT_EQ(int32_t{q.v[1].x}, 3 * kPx + 1) << "no halving without the doubling";
  }
}

}  // namespace
