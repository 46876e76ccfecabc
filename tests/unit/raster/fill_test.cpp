// The untextured fills: which pixels a polygon covers, the depth of each, the
// colour each filler makes, and the choice DrawPolygon makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "canvas.h"
#include "reference.h"

using namespace rastertest;

namespace {

constexpr RColor kInk{200, 100, 50};
constexpr RColor kBlack{0, 0, 0};

struct CoverCase {
  const char* what;
  std::vector<RVertex> v;
  std::function<bool(int x, int y)> inside;
};

class Fills : public ::testing::Test {
 protected:
  Canvas canvas{12, 12};

  void SetUp() override {
    ps.flatRed = kInk.r;
    ps.flatGreen = kInk.g;
    ps.flatBlue = kInk.b;
  }
  Picture Expect(const std::function<bool(int, int)>& inside, RColor c, int32_t z) {
    Picture p(canvas.width(), canvas.height());
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (inside(x, y)) p.Set(x, y, c, z);
    return p;
  }
};

TEST_F(Fills, CoverTheirPixelsByTheRowAndSpanRules) {
  const CoverCase cases[] = {
      {"a square leaves out its bottom row and right column",
       {At(0, 0), At(10, 0), At(10, 10), At(0, 10)},
       [](int x, int y) { return x < 10 && y < 10; }},
      {"the same square from another corner and the other way round",
       {At(10, 10), At(10, 0), At(0, 0), At(0, 10)},
       [](int x, int y) { return x < 10 && y < 10; }},
      {"a triangle with a horizontal top edge",
       {At(0, 0), At(10, 0), At(0, 10)},
       [](int x, int y) { return y < 10 && x <= 9 - y; }},
      {"a triangle pointing down loses the row of its tip",
       {At(0, 0), At(8, 0), At(4, 8)},
       [](int x, int y) { return y < 8 && x >= y / 2 && x < 8 - (y + 1) / 2; }},
      {"a rectangle of five vertices keeps its bottom row",
       {At(0, 0), At(10, 0), At(10, 5), At(10, 10), At(0, 10)},
       [](int x, int y) { return x < 10 && y <= 10; }},
      {"spans clipped at the right edge",
       {At(5, 2), At(20, 2), At(20, 6), At(5, 6)},
       [](int x, int y) { return x >= 5 && y >= 2 && y < 6; }},
      {"spans clipped at column 0",
       {At(-5, 2), At(4, 2), At(4, 6), At(-5, 6)},
       [](int x, int y) { return x < 4 && y >= 2 && y < 6; }},
      {"rows above the screen are not drawn",
       {At(2, -5), At(6, -5), At(6, 3), At(2, 3)},
       [](int x, int y) { return x >= 2 && x < 6 && y < 3; }},
      {"the walk stops at the last row",
       {At(1, 9), At(3, 9), At(3, 30), At(1, 30)},
       [](int x, int y) { return x >= 1 && x < 3 && y >= 9; }},
      {"fractional vertices take the floor of their row and the edge's x",
       {At(1.5, 1.75), At(6.9, 1.2), At(6.9, 4.5), At(1.5, 4.99)},
       [](int x, int y) { return x >= 1 && x < 6 && y >= 1 && y < 4; }},
  };
  for (const auto& c : cases) {
    canvas.Clear(kBlack, kFar);
    Poly p(c.v);
    p.Use();
    EXPECT_EQ(DrawSolidPolygon(), 1) << c.what;
    EXPECT_TRUE(canvas.Holds(Expect(c.inside, kInk, 0))) << c.what;
  }
}

TEST_F(Fills, RejectPolygonsWithoutTwoEdges) {
  struct Case {
    const char* what;
    std::vector<RVertex> v;
  } cases[] = {
      {"no vertices", {}},
      {"nine vertices",
       {At(0, 0), At(4, 0), At(8, 1), At(9, 4), At(8, 8), At(4, 9), At(1, 8), At(0, 5), At(0, 2)}},
      {"all in one pixel row", {At(0, 3), At(9, 3.5), At(5, 3.9)}},
      {"a single vertex", {At(3, 3)}},
  };
  for (auto& c : cases) {
    for (auto fill : {DrawSolidPolygon, DrawShadedPolygon, DrawSolidTransparentPolygon,
                      DrawShadedTransparentPolygon}) {
      canvas.Clear(kBlack, kFar);
      Poly p(c.v);
      p.Use();
      EXPECT_EQ(fill(), 0) << c.what;
      EXPECT_TRUE(canvas.Holds(Picture(12, 12))) << c.what;
    }
  }
  // DrawPolygon reports success whatever its filler did, and reads no vertex of a
  // polygon it cannot draw.
  ps.vertices = nullptr;
  EXPECT_EQ(DrawPolygon(0, 0), 1);
  EXPECT_EQ(DrawPolygon(9, 2), 1);
  EXPECT_EQ(ps.vertexCount, 9);
}

TEST_F(Fills, TwoTrianglesSharingAnEdgeDrawItOnce) {
  struct Case {
    const char* what;
    std::vector<RVertex> first, second;
  } cases[] = {
      {"a diagonal", {At(0, 0), At(10, 0), At(10, 10)}, {At(0, 0), At(10, 10), At(0, 10)}},
      {"a horizontal edge", {At(5, 0), At(10, 5), At(0, 5)}, {At(0, 5), At(10, 5), At(5, 10)}},
      {"a steep edge", {At(3.3, 0.2), At(6.7, 11.6), At(0, 6)}, {At(3.3, 0.2), At(11, 5), At(6.7, 11.6)}},
  };
  for (auto& c : cases) {
    Canvas one(12, 12), two(12, 12);
    int both = 0, any = 0;
    one.Install();
    ps.flatRed = 255;
    Poly p(c.first);
    p.Use();
    DrawSolidPolygon();
    two.Install();
    ps.flatRed = 255;
    Poly q(c.second);
    q.Use();
    DrawSolidPolygon();
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool a = one.ColourAt(x, y).r, b = two.ColourAt(x, y).r;
        both += a && b;
        any += a || b;
      }
    EXPECT_EQ(both, 0) << c.what << "\n" << charmap::SideBySide(one.ColourView(), two.ColourView());
    EXPECT_GT(any, 20) << c.what;
  }
  // Of the horizontal pair the lower triangle draws the shared row.
  Canvas upper(12, 12);
  Poly top{At(5, 0), At(10, 5), At(0, 5)};
  top.Use();
  ps.flatRed = 255;
  DrawSolidPolygon();
  for (int x = 0; x < 12; ++x) EXPECT_EQ(upper.ColourAt(x, 5).r, 0) << x;
}

TEST_F(Fills, DepthFollowsTheExactStepsAlongEdgesAndSpans) {
  // Depth 10 at the left, 0 at the right over a width of 3: 10, 6, 3 (floor).
  Poly p{At(0, 0, 10), At(3, 0, 0), At(3, 2, 0), At(0, 2, 10)};
  p.Use();
  DrawSolidPolygon();
  Picture want(12, 12);
  for (int y = 0; y < 2; ++y) {
    want.Set(0, y, kInk, 10);
    want.Set(1, y, kInk, 6);
    want.Set(2, y, kInk, 3);
  }
  EXPECT_TRUE(canvas.Holds(want));

  // Down an edge: depth 0 to 9 over 3 rows, and the offset applied to every vertex.
  canvas.Clear(kBlack, kFar);
  ps.zOffset = -100;
  Poly q{At(0, 0, 0), At(4, 0, 0), At(4, 3, 9), At(0, 3, 9)};
  q.Use();
  DrawSolidPolygon();
  Picture down(12, 12);
  down.Fill(0, 0, 4, 1, kInk, -100);
  down.Fill(0, 1, 4, 2, kInk, -97);
  down.Fill(0, 2, 4, 3, kInk, -94);
  EXPECT_TRUE(canvas.Holds(down));
}

TEST_F(Fills, ClippedSpansAndRowsKeepTheValuesOfTheWholePolygon) {
  // A shaded band from x = -4 (red 0, depth 0) to x = 8 (red 240, depth 120),
  // starting 6 rows above the screen: the visible part has the unclipped values.
  Canvas small(4, 3);
  Poly p{At(-4, -6, 0, {0, 0, 0}), At(8, -6, 120, {240, 0, 0}), At(8, 3, 120, {240, 0, 0}),
         At(-4, 3, 0, {0, 0, 0})};
  p.Use();
  DrawShadedPolygon();
  Picture want(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const int k = x + 4;  // pixels from the left edge
      want.Set(x, y, RColor{static_cast<uint8_t>(20 * k), 0, 0}, 10 * k);
    }
  EXPECT_TRUE(small.Holds(want));
}

TEST_F(Fills, DepthRuleLetsEqualAndNearerPassAndOverrideDrawsAll) {
  struct Case {
    const char* what;
    int32_t stored, drawn;
    uint8_t zOverride;
    bool drawnWins;
  } cases[] = {
      {"equal depth passes", 50, 50, 0, true},
      {"nearer passes", 50, 49, 0, true},
      {"one farther fails", 50, 51, 0, false},
      {"override draws farther and stores its depth", 50, 1000, 1, true},
      {"signed comparison", 5, -5, 0, true},
  };
  for (auto& c : cases)
    for (auto fill : {DrawSolidPolygon, DrawShadedPolygon, DrawSolidTransparentPolygon,
                      DrawShadedTransparentPolygon}) {
      canvas.Clear(RColor{1, 2, 3}, c.stored);
      ps.zOverride = c.zOverride;
      ps.opacity = 255;
      Poly p{At(2, 2, c.drawn, kInk), At(6, 2, c.drawn, kInk), At(6, 5, c.drawn, kInk),
             At(2, 5, c.drawn, kInk)};
      p.Use();
      fill();
      const RColor got = canvas.ColourAt(3, 3);
      EXPECT_EQ(canvas.DepthAt(3, 3), c.drawnWins ? c.drawn : c.stored) << c.what;
      EXPECT_EQ(got.r != 1, c.drawnWins) << c.what;
      EXPECT_EQ(canvas.DepthAt(0, 0), c.stored) << c.what;
    }
}

// Rows of one depth go four pixels at a time for the flat fills, with the groups
// that mix passing and failing pixels and the pixels after the last group taken
// one by one; spans of one pixel have their own path. The rule is the same in each.
TEST_F(Fills, DepthRuleHoldsInEveryGroupOfASpan) {
  struct Case {
    const char* what;
    std::vector<int32_t> stored;  // stored depth minus the drawn one, per pixel
  } cases[] = {
      {"one pixel at equal depth", {0}},
      {"one pixel behind", {-1}},
      {"two: equal, then behind", {0, -1}},
      {"three: behind between equals", {0, -1, 0}},
      {"five: a group passing with equals, an equal pixel after it", {0, 0, 1, 0, 0}},
      {"five: a mixed group with equals, then one behind", {0, -1, 0, 1, -1}},
      {"seven: a group behind, then equals", {-1, -1, -1, -1, 0, 0, 0}},
      {"seven: a mixed group, then a mixed tail", {1, 0, -1, 0, 0, -1, 0}},
      {"nine: passing, mixed, equal", {0, 0, 0, 0, 0, -1, 0, -1, 0}},
  };
  constexpr int32_t kDrawn = 50;
  constexpr RColor kUnder{1, 2, 3};
  using F = int (*)();
  const struct {
    F fill;
    RColor ink;  // with opacity 255 a blend keeps (c x 255) >> 8 of a channel
  } fillers[] = {{DrawSolidPolygon, kInk},
                 {DrawShadedPolygon, kInk},
                 {DrawSolidTransparentPolygon, {199, 99, 49}},
                 {DrawShadedTransparentPolygon, {199, 99, 49}}};
  for (const auto& c : cases)
    for (const auto& f : fillers)
      for (uint8_t zo : {0, 1}) {
        const int w = static_cast<int>(c.stored.size());
        Picture start(12, 12, kUnder, kFar);
        for (int y = 2; y < 4; ++y)
          for (int k = 0; k < w; ++k) start.Set(1 + k, y, kUnder, kDrawn + c.stored[k]);
        Picture want = start;
        for (int y = 2; y < 4; ++y)
          for (int k = 0; k < w; ++k)
            if (c.stored[k] >= 0 || zo) want.Set(1 + k, y, f.ink, kDrawn);
        canvas.Load(start);
        ps.zOverride = zo;
        ps.opacity = 255;
        Poly p{At(1, 2, kDrawn, kInk), At(1 + w, 2, kDrawn, kInk), At(1 + w, 4, kDrawn, kInk),
               At(1, 4, kDrawn, kInk)};
        p.Use();
        f.fill();
        EXPECT_TRUE(canvas.Holds(want)) << c.what << (zo ? ", override" : "");
      }
}

TEST_F(Fills, EachFillerMakesItsChannelsAsSpecifiedDividingBlendsBy256) {
  using F = int (*)();
  struct Case {
    const char* what;
    F fill;
    RColor ink;  // flat colour, or the colour of every vertex
    int32_t opacity;
    RColor under;
    RColor want;
  } cases[] = {
      {"flat", DrawSolidPolygon, {10, 20, 30}, 0, {9, 9, 9}, {10, 20, 30}},
      {"shaded of one colour", DrawShadedPolygon, {10, 20, 30}, 0, {9, 9, 9}, {10, 20, 30}},
      {"opaque blend of white over black is 254", DrawSolidTransparentPolygon,
       {255, 255, 255}, 255, {0, 0, 0}, {254, 254, 254}},
      {"half blend of black over white is 126", DrawSolidTransparentPolygon, {0, 0, 0}, 128,
       {255, 255, 255}, {126, 126, 126}},
      {"opacity 0 lowers every non-zero channel by one", DrawSolidTransparentPolygon,
       {200, 200, 200}, 0, {100, 0, 255}, {99, 0, 254}},
      {"a blend per channel", DrawSolidTransparentPolygon, {255, 128, 0}, 100,
       {0, 255, 60}, {(255 * 100 + 0) >> 8, (128 * 100 + 155 * 255) >> 8, (155 * 60) >> 8}},
      {"shaded opaque blend of white over black is 254", DrawShadedTransparentPolygon,
       {255, 255, 255}, 255, {0, 0, 0}, {254, 254, 254}},
      {"shaded half blend of black over white is 126", DrawShadedTransparentPolygon,
       {0, 0, 0}, 128, {255, 255, 255}, {126, 126, 126}},
      {"shaded blend per channel", DrawShadedTransparentPolygon, {255, 128, 0}, 100,
       {0, 255, 60}, {(255 * 100 + 0) >> 8, (128 * 100 + 155 * 255) >> 8, (155 * 60) >> 8}},
  };
  // Rows of every width from 1 to 9 starting at every column 0 to 3: whole groups of
  // four pixels, the pixels after them, and spans shorter than a group.
  for (auto& c : cases)
    for (int x0 = 0; x0 < 4; ++x0)
      for (int w = 1; w <= 9; ++w) {
        canvas.Clear(c.under, kFar);
        ps.flatRed = c.ink.r;
        ps.flatGreen = c.ink.g;
        ps.flatBlue = c.ink.b;
        ps.opacity = c.opacity;
        Poly p{At(x0, 1, 7, c.ink), At(x0 + w, 1, 7, c.ink), At(x0 + w, 4, 7, c.ink),
               At(x0, 4, 7, c.ink)};
        p.Use();
        c.fill();
        Picture want(12, 12, c.under, kFar);
        want.Fill(x0, 1, x0 + w, 4, c.want, 7);
        EXPECT_TRUE(canvas.Holds(want)) << c.what << ": " << w << " pixels from column " << x0;
      }
  // The translucent fillers keep the transparency they used.
  EXPECT_EQ(ps.transparency, 155);
}

TEST_F(Fills, ShadedTranslucentFillsInterpolateThePremultipliedColour) {
  // Opaque blend of a triangle from pure red at its top to black, over black: the
  // red vertex gives 254, the rows below fall off toward 0.
  Canvas tall(8, 6);
  ps.opacity = 255;
  Poly p{At(0, 0, 0, {255, 0, 0}), At(8, 0, 0, {255, 0, 0}), At(0, 5, 0, {0, 0, 0})};
  p.Use();
  DrawShadedTransparentPolygon();
  EXPECT_EQ(tall.ColourAt(0, 0).r, 254);
  // Row k: red = 255 x 255 x (5 - k) / 5 in 16.16, >> 16, then >> 8.
  for (int k = 0; k < 5; ++k) {
    const uint32_t premultiplied = (255u * 255 * 65536 - k * (255u * 255 * 65536 / 5)) >> 16;
    EXPECT_EQ(tall.ColourAt(0, k).r, premultiplied >> 8) << "row " << k;
  }
  EXPECT_EQ(tall.ColourAt(0, 5).r, 0);
}

TEST_F(Fills, DrawPolygonPicksTheFillerByFlagsAndColours) {
  struct Case {
    const char* what;
    RColor v0, v1;
    unsigned char flags;
    RColor wantAt00, wantFlat;
  } cases[] = {
      {"one colour is drawn flat and stays in the state", {9, 8, 7}, {9, 8, 7}, 0, {9, 8, 7},
       {9, 8, 7}},
      {"two colours are shaded", {240, 0, 0}, {0, 0, 0}, 0, {240, 0, 0}, kInk},
      {"colours differing in green only are shaded", {9, 8, 7}, {9, 80, 7}, 0, {9, 8, 7}, kInk},
      {"colours differing in blue only are shaded", {9, 8, 7}, {9, 8, 70}, 0, {9, 8, 7}, kInk},
      {"flag 1 uses the state's flat colour", {240, 0, 0}, {0, 0, 0}, 1, kInk, kInk},
      {"flags 3 blend the flat colour", {240, 0, 0}, {0, 0, 0}, 3,
       {(200 * 128 + 127 * 100) >> 8, (100 * 128 + 127 * 100) >> 8, (50 * 128 + 127 * 100) >> 8},
       kInk},
      {"flag 2 blends the shaded colour", {240, 0, 0}, {0, 0, 0}, 2,
       {((240u * 128 * 65536 >> 16) + 127 * 100) >> 8, (127 * 100) >> 8, (127 * 100) >> 8},
       kInk},
      {"other bits are ignored", {9, 8, 7}, {9, 8, 7}, 0xF0, {9, 8, 7}, {9, 8, 7}},
  };
  for (auto& c : cases) {
    canvas.Clear(RColor{100, 100, 100}, kFar);
    ps.flatRed = kInk.r;
    ps.flatGreen = kInk.g;
    ps.flatBlue = kInk.b;
    ps.opacity = 128;
    Poly p{At(0, 0, 0, c.v0), At(8, 0, 0, c.v1), At(8, 4, 0, c.v1), At(0, 4, 0, c.v0)};
    p.Use();
    EXPECT_EQ(DrawPolygon(4, c.flags), 1);
    const RColor got = canvas.ColourAt(0, 0);
    EXPECT_EQ(got.r, c.wantAt00.r) << c.what;
    EXPECT_EQ(got.g, c.wantAt00.g) << c.what;
    EXPECT_EQ(got.b, c.wantAt00.b) << c.what;
    EXPECT_EQ(ps.flatRed, c.wantFlat.r) << c.what;
    EXPECT_EQ(ps.flatGreen, c.wantFlat.g) << c.what;
    EXPECT_EQ(ps.flatBlue, c.wantFlat.b) << c.what;
    // A shaded row runs toward the second colour; a flat one keeps the first.
    const RColor end = canvas.ColourAt(7, 0);
    const bool shaded = end.r != got.r || end.g != got.g || end.b != got.b;
    EXPECT_EQ(shaded, (c.flags & 1) == 0 && (c.v0.r != c.v1.r || c.v0.g != c.v1.g ||
                                             c.v0.b != c.v1.b))
        << c.what;
    EXPECT_EQ(ps.vertexCount, 4);
  }
}

TEST_F(Fills, DoubleCoordsDrawHalfPixelCoordinatesAtTwiceTheSize) {
  ps.doubleCoords = 1;
  Poly p{At(1, 1), At(4, 1), At(4, 3), At(1, 3)};
  p.Use();
  DrawSolidPolygon();
  Picture want(12, 12);
  want.Fill(2, 2, 8, 6, kInk, 0);
  EXPECT_TRUE(canvas.Holds(want));
  EXPECT_EQ(int32_t{p.v[0].x}, 512) << "the vertices stay doubled";
}

// The convex hull (Andrew's monotone chain), counter-clockwise on the screen.
std::vector<RVertex> Hull(std::vector<RVertex> p) {
  std::sort(p.begin(), p.end(),
            [](const RVertex& a, const RVertex& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (p.size() < 3) return p;
  auto cross = [](const RVertex& o, const RVertex& a, const RVertex& b) {
    return int64_t{a.x - o.x} * (b.y - o.y) - int64_t{a.y - o.y} * (b.x - o.x);
  };
  std::vector<RVertex> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  h.resize(k - 1);
  return h;
}

// Random convex polygons in the normal range against the plain model: every byte and
// depth cell equal, for each filler, with random backgrounds, offsets, opacities
// and the override.
TEST_F(Fills, MatchThePlainModelOnRandomPolygons) {
  std::mt19937 rng(20260);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const Fill kinds[] = {Fill::kFlat, Fill::kShaded, Fill::kFlatBlend, Fill::kShadedBlend};
  int (*const fills[])() = {DrawSolidPolygon, DrawShadedPolygon, DrawSolidTransparentPolygon,
                            DrawShadedTransparentPolygon};
  const int W = 23, H = 17;
  for (int round = 0; round < 3000; ++round) {
    const int kind = round % 4;
    // A convex polygon (the walk's domain): the hull of a few random points, in
    // either direction, with at most 8 vertices.
    const bool near = uni(0, 3) != 0;
    std::vector<RVertex> pts(uni(1, 12));
    for (auto& x : pts) {
      x = RVertex{};
      x.x = near ? uni(-8 * 256, (W + 8) * 256) : uni(-300 * 256, 300 * 256);
      x.y = near ? uni(-8 * 256, (H + 8) * 256) : uni(-300 * 256, 300 * 256);
      if (uni(0, 4) == 0) x.y &= ~255;
      if (uni(0, 4) == 0) x.x &= ~255;
      x.z = uni(-1 << 24, 1 << 24);
      x.r = static_cast<uint8_t>(uni(0, 255));
      x.g = static_cast<uint8_t>(uni(0, 255));
      x.b = static_cast<uint8_t>(uni(0, 255));
    }
    // Often one depth for the whole polygon, as flat scenery has.
    if (uni(0, 2) == 0)
      for (auto& x : pts) x.z = pts[0].z;
    std::vector<RVertex> v = Hull(pts);
    if (v.size() > 8) v.resize(8);
    if (uni(0, 1)) std::reverse(v.begin(), v.end());
    const int n = static_cast<int>(v.size());
    Picture start(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        start.Set(x, y,
                  RColor{static_cast<uint8_t>(uni(0, 255)), static_cast<uint8_t>(uni(0, 255)),
                         static_cast<uint8_t>(uni(0, 255))},
                  uni(0, 3) == 0 ? pts[0].z : uni(-1 << 24, 1 << 24));
    const uint8_t zo = uni(0, 5) == 0;
    const int32_t opacity = uni(0, 255), offset = uni(-1000, 1000);
    const RColor flat{static_cast<uint8_t>(uni(0, 255)), static_cast<uint8_t>(uni(0, 255)),
                      static_cast<uint8_t>(uni(0, 255))};
    auto prepare = [&](Canvas& c) {
      c.Load(start);
      c.Install();
      ps.zOverride = zo;
      ps.opacity = opacity;
      ps.zOffset = offset;
      ps.flatRed = flat.r, ps.flatGreen = flat.g, ps.flatBlue = flat.b;
    };

    Canvas mine(W, H), model(W, H);
    std::vector<RVertex> v1 = v, v2 = v;
    std::vector<RVertex*> p1, p2;
    for (int i = 0; i < n; ++i) p1.push_back(&v1[i]), p2.push_back(&v2[i]);

    prepare(model);
    ps.vertices = p2.data();
    ps.vertexCount = n;
    const int want = model::Draw(kinds[kind]);
    prepare(mine);
    ps.vertices = p1.data();
    ps.vertexCount = n;
    const int got = fills[kind]();
    ASSERT_EQ(got, want) << "round " << round;
    auto colours = charmap::Same(mine.ColourView(), model.ColourView());
    ASSERT_TRUE(colours) << "round " << round << " filler " << kind << "\n" << colours.message();
    auto depths = charmap::Same(mine.DepthView(), model.DepthView());
    ASSERT_TRUE(depths) << "round " << round << " filler " << kind << "\n" << depths.message();
  }
}

}  // namespace

namespace {

// Small triangles (their own path) against the plain model: the first vertex at
// every one of the 256 x 256 sub-pixel positions, the others within 16 pixels of
// it, each filler in turn; some lie on the right and bottom border, some a little
// past it or past the top-left corner, and some a pixel too large, so that the
// general walk takes them.
TEST_F(Fills, SmallTrianglesMatchThePlainModelAtEverySubPixelPosition) {
  std::mt19937 rng(4242);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const Fill kinds[] = {Fill::kFlat, Fill::kShaded, Fill::kFlatBlend, Fill::kShadedBlend};
  int (*const fills[])() = {DrawSolidPolygon, DrawShadedPolygon, DrawSolidTransparentPolygon,
                            DrawShadedTransparentPolygon};
  const int W = 21, H = 19;
  Canvas mine(W, H), model(W, H);
  const Picture start(W, H, RColor{10, 20, 30}, 1 << 20);
  for (int round = 0; round < 256 * 256; ++round) {
    const int kind = round % 4;
    const int span = uni(0, 7) == 0 ? 17 : uni(1, 16);  // pixels the vertices may spread over
    const int ox = uni(-2, W - span + 2), oy = uni(-2, H - span + 2);
    RVertex v[3] = {};
    for (int k = 0; k < 3; ++k) {
      const int fx = k == 0 ? round & 255 : uni(0, 255), fy = k == 0 ? round >> 8 : uni(0, 255);
      v[k].x = (ox + uni(0, span - 1)) * 256 + fx;
      v[k].y = (oy + uni(0, span - 1)) * 256 + fy;
      // On or just past the right or bottom border.
      if (uni(0, 7) == 0) v[k].x = (W + uni(0, 1)) * 256 + fx;
      if (uni(0, 7) == 0) v[k].y = (H + uni(0, 1)) * 256 + fy;
      if (uni(0, 5) == 0) v[k].y = v[0].y;  // a horizontal edge, exactly or in the same row
      if (uni(0, 9) == 0) v[k].y = v[0].y + uni(-64, 64);
      v[k].z = uni(-1 << 20, 1 << 20);
      v[k].r = static_cast<uint8_t>(uni(0, 255));
      v[k].g = static_cast<uint8_t>(uni(0, 255));
      v[k].b = static_cast<uint8_t>(uni(0, 255));
    }
    const uint8_t zo = uni(0, 7) == 0;
    const int32_t opacity = uni(0, 255), offset = uni(0, 3) == 0 ? 0 : uni(-1000, 1000);
    // Each side draws its own copy: the fills may write into the vertices.
    auto draw = [&](Canvas& c, const std::function<int()>& fill) {
      c.Load(start);
      c.Install();
      ps.zOverride = zo;
      ps.opacity = opacity;
      ps.zOffset = offset;
      RVertex copy[3] = {v[0], v[1], v[2]};
      RVertex* p[3] = {&copy[0], &copy[1], &copy[2]};
      ps.vertices = p;
      ps.vertexCount = 3;
      return fill();
    };
    const int wanted = draw(model, [&] { return model::Draw(kinds[kind]); });
    const int got = draw(mine, fills[kind]);
    ASSERT_EQ(got, wanted) << "round " << round;
    auto colours = charmap::Same(mine.ColourView(), model.ColourView());
    ASSERT_TRUE(colours) << "round " << round << " filler " << kind << "\n" << colours.message();
    auto depths = charmap::Same(mine.DepthView(), model.DepthView());
    ASSERT_TRUE(depths) << "round " << round << " filler " << kind << "\n" << depths.message();
  }
}

}  // namespace
