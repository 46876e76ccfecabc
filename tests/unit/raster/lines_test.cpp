// Lines: the pixels of the one-pixel walk and its depths, the two-pixel form, the
// coplanar and the wide line, clipping and the depth rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "canvas.h"

using namespace rastertest;

namespace {

constexpr RColor kInk{10, 20, 30};

struct Px {
  int x, y;
  int32_t z;
};

// The walk written plainly from its rules, one pixel at a time in screen
// coordinates: the clipped ends, the Bresenham error, the truncated depth step with
// its signed remainder, the depth rule at each pixel and, for the two-pixel form,
// the neighbour below (x-major) or to the right (y-major) while it is on the area.
// The drawing routines must leave exactly its bytes and depths.
void ReferenceLine(Picture& p, const RVert& a, const RVert& b, int32_t unitsPerPixel, bool thick,
                   RColor c) {
  int32_t x0 = a.x / unitsPerPixel, y0 = a.y / unitsPerPixel, z0 = a.z;
  int32_t x1 = b.x / unitsPerPixel, y1 = b.y / unitsPerPixel, z1 = b.z;
  if (Clip2D(x0, y0, z0, x1, y1, z1)) return;
  const int32_t dx = x1 - x0, dy = y1 - y0;
  if (dx == 0 && dy == 0) return;
  auto offset = [](int32_t z) {
    return static_cast<int64_t>(std::clamp<int64_t>(int64_t{z} + ps.zOffset, INT32_MIN, INT32_MAX));
  };
  const int64_t za = offset(z0), zb = offset(z1);
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const int64_t n = xMajor ? std::abs(dx) : std::abs(dy);
  const int64_t m = xMajor ? std::abs(dy) : std::abs(dx);
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const int64_t dz = (zb - za) / n, rz = (zb - za) % n;
  int64_t z = za, e = 0, err = -n;
  int x = x0, y = y0;
  auto plot = [&](int px, int py) {
    if (z <= p.z[py * p.width + px] || ps.zOverride) p.Set(px, py, c, static_cast<int32_t>(z));
  };
  for (int64_t i = 0; i < n; ++i) {
    err += 2 * m;
    plot(x, y);
    if (thick && xMajor && y < static_cast<int>(ps.lastRow)) plot(x, y + 1);
    if (thick && !xMajor && x < ps.clipRight) plot(x + 1, y);
    if (err > 0) {
      (xMajor ? y : x) += xMajor ? sy : sx;
      err -= 2 * n;
    }
    (xMajor ? x : y) += xMajor ? sx : sy;
    z += dz;
    e += rz;
    if (e >= n) {
      z += 1;
      e -= n;
    } else if (e < 0) {
      z -= 1;
      e += n;
    }
  }
}

class Lines : public ::testing::Test {
 protected:
  Canvas canvas{24, 16};

  Picture With(const std::vector<Px>& pixels) {
    Picture p(canvas.width(), canvas.height());
    for (auto& q : pixels) p.Set(q.x, q.y, kInk, q.z);
    return p;
  }
  // Rows y of columns [x0, x1), all at depth z.
  Picture Runs(const std::vector<std::pair<int, std::pair<int, int>>>& runs, int32_t z = 0) {
    Picture p(canvas.width(), canvas.height());
    for (auto& [y, r] : runs) p.Fill(r.first, y, r.second, y + 1, kInk, z);
    return p;
  }
};

TEST_F(Lines, OnePixelWalkDrawsTheFirstEndAndNotTheLast) {
  struct Case {
    const char* what;
    RVert a, b;
    std::vector<Px> want;
  } cases[] = {
      {"horizontal", Pt(0, 0, 0), Pt(5, 0, 0), {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}},
      {"shallow with depths 0 to 10", Pt(0, 0, 0), Pt(4, 2, 10),
       {{0, 0, 0}, {1, 0, 2}, {2, 1, 5}, {3, 1, 7}}},
      {"steep, up and to the left", Pt(3, 7, 70), Pt(1, 0, 0),
       {{3, 7, 70}, {3, 6, 60}, {2, 5, 50}, {2, 4, 40}, {2, 3, 30}, {2, 2, 20}, {1, 1, 10}}},
      {"depth falling with a remainder", Pt(5, 3, 10), Pt(2, 3, 0), {{5, 3, 10}, {4, 3, 6}, {3, 3, 3}}},
      {"half a pixel left of column 0 starts at column 0", Pt(-0.5, 2), Pt(3, 2),
       {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}}},
      {"both ends in one pixel", Pt(1.2, 1.2), Pt(1.7, 1.9), {}},
      {"clipped at both sides, depths of the clipped ends", Pt(-10, 5, 0), Pt(30, 5, 400),
       {{0, 5, 100},  {1, 5, 110},  {2, 5, 120},  {3, 5, 130},  {4, 5, 140},  {5, 5, 150},
        {6, 5, 160},  {7, 5, 170},  {8, 5, 180},  {9, 5, 190},  {10, 5, 200}, {11, 5, 210},
        {12, 5, 220}, {13, 5, 230}, {14, 5, 240}, {15, 5, 250}, {16, 5, 260}, {17, 5, 270},
        {18, 5, 280}, {19, 5, 290}, {20, 5, 300}, {21, 5, 310}, {22, 5, 320}}},
      {"outside the area", Pt(-5, 0), Pt(-1, 10), {}},
  };
  for (auto& c : cases) {
    canvas.Clear({0, 0, 0}, kFar);
    RVert a = c.a, b = c.b;
    DrawSolidLine(&a, &b, kInk);
    EXPECT_TRUE(canvas.Holds(With(c.want))) << c.what;
    EXPECT_EQ(int32_t{a.x}, int32_t{c.a.x});
    EXPECT_EQ(int32_t{b.y}, int32_t{c.b.y});
  }
}

TEST_F(Lines, DepthRuleAndOffsetApplyToEveryPixel) {
  struct Case {
    const char* what;
    int32_t stored, z, offset;
    uint8_t zOverride;
    bool drawn;
  } cases[] = {
      {"equal passes", 40, 40, 0, 0, true},
      {"one farther fails", 40, 41, 0, 0, false},
      {"the offset brings it nearer", 40, 41, -1, 0, true},
      {"override draws farther", 40, 1000, 0, 1, true},
  };
  for (auto& c : cases) {
    canvas.Clear({1, 1, 1}, c.stored);
    ps.zOffset = c.offset;
    ps.zOverride = c.zOverride;
    RVert a = Pt(2, 2, c.z), b = Pt(6, 2, c.z);
    DrawSolidLine(&a, &b, kInk);
    EXPECT_EQ(canvas.ColourAt(3, 2).r, c.drawn ? kInk.r : 1) << c.what;
    EXPECT_EQ(canvas.DepthAt(3, 2), c.drawn ? c.z + c.offset : c.stored) << c.what;
    // The two-pixel form tests its second pixel against its own cell.
    canvas.Clear({1, 1, 1}, c.stored);
    canvas.SetDepth(3, 3, c.z + c.offset - 1);
    DrawSolidLineR(&a, &b, 256, kInk);
    EXPECT_EQ(canvas.ColourAt(4, 3).r, c.drawn ? kInk.r : 1) << c.what;
    EXPECT_EQ(canvas.ColourAt(3, 3).r, c.zOverride ? kInk.r : 1) << c.what;
  }
}

TEST_F(Lines, TwoPixelLinesThickenDownOrRightAndStayOnTheArea) {
  struct Case {
    const char* what;
    RVert a, b;
    Picture want;
  };
  std::vector<Case> cases;
  cases.push_back({"x-major gains the row below", Pt(2, 3), Pt(6, 3),
                   Runs({{3, {2, 6}}, {4, {2, 6}}})});
  cases.push_back({"y-major gains the column to the right", Pt(5, 1), Pt(5, 4),
                   Runs({{1, {5, 7}}, {2, {5, 7}}, {3, {5, 7}}})});
  cases.push_back({"along the last row no second row", Pt(2, 15), Pt(6, 15),
                   Runs({{15, {2, 6}}})});
  cases.push_back({"along the last column no second column", Pt(23, 1), Pt(23, 4),
                   Runs({{1, {23, 24}}, {2, {23, 24}}, {3, {23, 24}}})});
  for (auto& c : cases) {
    canvas.Clear({0, 0, 0}, kFar);
    DrawSolidLineR(&c.a, &c.b, 256, kInk);
    EXPECT_TRUE(canvas.Holds(c.want)) << c.what;
    EXPECT_TRUE(canvas.GuardsIntact()) << c.what;
  }
}

TEST_F(Lines, ScaledOutputDrawsEveryLineTwoPixelsWide) {
  ps.scaledOutput = 1;
  RVert a = Pt(2, 3), b = Pt(6, 3);
  DrawSolidLine(&a, &b, kInk);
  EXPECT_TRUE(canvas.Holds(Runs({{3, {2, 6}}, {4, {2, 6}}})));

  // With half-pixel coordinates a pixel is 128 units.
  canvas.Clear({0, 0, 0}, kFar);
  ps.doubleCoords = 1;
  DrawSolidLine(&a, &b, kInk);
  EXPECT_TRUE(canvas.Holds(Runs({{6, {4, 12}}, {7, {4, 12}}})));

  // Without scaled output half-pixel coordinates do not change a one-pixel line.
  canvas.Clear({0, 0, 0}, kFar);
  ps.scaledOutput = 0;
  DrawSolidLine(&a, &b, kInk);
  EXPECT_TRUE(canvas.Holds(Runs({{3, {2, 6}}})));
}

TEST_F(Lines, CoplanarLineIsThreeWalksAFractionOfAPixelApart) {
  RVert a = Pt(10, 10, 5), b = Pt(20, 10, 5);
  DrawCoplanarLine(&a, &b, kInk);
  EXPECT_TRUE(canvas.Holds(Runs({{9, {9, 19}}, {10, {9, 20}}}, 5)));
  EXPECT_EQ(int32_t{a.x}, 2560);
  EXPECT_EQ(int32_t{b.y}, 2560);
}

TEST_F(Lines, WideLineIsAHexagonOverTheCoplanarLine) {
  ps.lineWidth = 4.0f;
  ps.flatRed = 99;
  RVertex other = At(0, 0);
  RVertex* mine[1] = {&other};
  ps.vertices = mine;
  ps.vertexCount = 1;
  RVert a = Pt(10, 10), b = Pt(20, 10);
  DrawWidthLine(&a, &b, kInk);
  // The hexagon (10, 8), (8, 10), (10, 12), (20, 12), (22, 10), (20, 8); six
  // vertices keep their bottom row.
  EXPECT_TRUE(canvas.Holds(
      Runs({{8, {10, 20}}, {9, {9, 21}}, {10, {8, 22}}, {11, {9, 21}}, {12, {10, 20}}})));
  EXPECT_EQ(ps.flatRed, kInk.r);
  EXPECT_EQ(ps.vertices, mine) << "the caller's polygon is put back";
  EXPECT_EQ(ps.vertexCount, 1);

  // Vertical and diagonal: the hexagon stays a band of the width around the line.
  struct Case {
    RVert a, b;
    float width;
    int area;  // pixels drawn
  } cases[] = {
      {Pt(12, 2), Pt(12, 12), 4.0f, 48},
      {Pt(4, 4), Pt(14, 12), 2.0f, 0},
  };
  for (auto& c : cases) {
    canvas.Clear({0, 0, 0}, kFar);
    ps.lineWidth = c.width;
    DrawWidthLine(&c.a, &c.b, kInk);
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) drawn += canvas.ColourAt(x, y).r == kInk.r;
    if (c.area) {
      EXPECT_EQ(drawn, c.area) << charmap::SideBySide(canvas.ColourView(), Picture(24, 16).ColourView());
    }
    EXPECT_GT(drawn, 0);
  }

  // A line without length draws nothing and leaves the flat colour.
  canvas.Clear({0, 0, 0}, kFar);
  ps.flatRed = 99;
  RVert p = Pt(5, 5), q = Pt(5, 5);
  DrawWidthLine(&p, &q, kInk);
  EXPECT_TRUE(canvas.Holds(Picture(24, 16)));
  EXPECT_EQ(ps.flatRed, 99);
}

// Random lines over a random background, drawn by the routines and by the plain
// walk above: short and long ones, lines crossing the borders and corners, depths
// over the whole int32 range, depth offsets that saturate, with and without
// zOverride, one and two pixels wide; every byte and depth cell must agree after
// each line.
TEST_F(Lines, EveryLineMatchesThePlainWalk) {
  std::mt19937 rng(51);
  auto uni = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  // Small frames, and long narrow ones for lines of over a thousand pixels.
  struct Frame {
    int w, h, lines;
  } frames[] = {{24, 16, 4000}, {7, 31, 4000}, {1, 9, 1000}, {40, 1, 1000}, {1500, 3, 600},
                {2, 1300, 600}};
  for (const Frame& f : frames) {
    Canvas frame(f.w, f.h);
    Picture want(f.w, f.h);
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w; ++x) {
        const RColor bg{static_cast<uint8_t>(uni(0, 255)), static_cast<uint8_t>(uni(0, 255)),
                        static_cast<uint8_t>(uni(0, 255))};
        want.Set(x, y, bg, static_cast<int32_t>(uni(INT32_MIN, INT32_MAX)));
      }
    frame.Load(want);
    for (int i = 0; i < f.lines; ++i) {
      // Ends on the area, a little beyond it or far beyond it; depths near each
      // other or anywhere.
      const int64_t reach = i % 4 == 0 ? 4000 : i % 4 == 1 ? 0 : 6;
      auto coordinate = [&](int size) {
        return static_cast<int32_t>(uni(-reach * 256, (size + reach) * 256 - 1));
      };
      RVert a{}, b{};
      a.x = coordinate(f.w);
      a.y = coordinate(f.h);
      b.x = i % 8 == 0 ? a.x + static_cast<int32_t>(uni(-300, 300)) : coordinate(f.w);
      b.y = coordinate(f.h);
      a.z = static_cast<int32_t>(uni(INT32_MIN, INT32_MAX));
      b.z = i % 3 == 0 ? static_cast<int32_t>(uni(INT32_MIN, INT32_MAX))
                       : static_cast<int32_t>(std::clamp<int64_t>(a.z + uni(-5000, 5000),
                                                                  INT32_MIN, INT32_MAX));
      ps.zOffset = i % 5 == 0 ? static_cast<int32_t>(uni(INT32_MIN, INT32_MAX))
                              : static_cast<int32_t>(uni(-50, 50));
      ps.zOverride = i % 7 == 0 ? 1 : 0;
      const RColor c{static_cast<uint8_t>(uni(0, 255)), static_cast<uint8_t>(uni(0, 255)),
                     static_cast<uint8_t>(uni(0, 255))};
      const bool thick = i % 3 == 2;
      const RVert a0 = a, b0 = b;
      ReferenceLine(want, a, b, 256, thick, c);
      if (thick)
        DrawSolidLineR(&a, &b, 256, c);
      else
        DrawSolidLine(&a, &b, c);
      ASSERT_TRUE(frame.Holds(want))
          << f.w << "x" << f.h << " line " << i << " from (" << a0.x << ", " << a0.y << ", "
          << a0.z << ") to (" << b0.x << ", " << b0.y << ", " << b0.z << "), zOffset "
          << ps.zOffset << (ps.zOverride ? ", zOverride" : "") << (thick ? ", two pixels" : "");
      ASSERT_TRUE(frame.GuardsIntact());
    }
  }
}

}  // namespace
