// Winding and segment clipping.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "canvas.h"

using namespace rastertest;

namespace {

// Checks the winding test PVisible and the segment clipper Clip2D on fixed tables, and the clipper
// on random segments as well. PVisible gets each polygon twice, through the two vertex types, and
// must give the same answer both times. Clip2D takes the size of the area from the shared state
// ps, so width and height are set there before each call. It trims the endpoints in place and
// returns 0 when something remains.
TEST(Winding, FrontFacesRunCounterClockwiseOnTheScreen) {
  struct Case {
    const char* what;
    std::vector<RVert> v;
    // 1 for counter-clockwise and also for no area at all, 0 for clockwise. With y running down,
    // (0, 0), (10, 0), (0, 10) has the cross product 10 x 10 - 0 x 0 = 100, which is clockwise.
    int visible;
  } cases[] = {
      {"clockwise on the screen faces away", {Pt(0, 0), Pt(10, 0), Pt(0, 10)}, 0},
      {"counter-clockwise faces the viewer", {Pt(0, 0), Pt(0, 10), Pt(10, 0)}, 1},
      {"collinear points have no area", {Pt(0, 0), Pt(5, 5), Pt(10, 10)}, 1},
      {"a single vertex", {Pt(3, 4)}, 1},
      {"a clockwise quadrilateral", {Pt(0, 0), Pt(4, 0), Pt(4, 4), Pt(0, 4)}, 0},
      {"fractional coordinates", {RVert{0, 0, 0, 0}, RVert{1, 0, 0, 0}, RVert{0, 1, 0, 0}}, 0},
      // Twice the area is about 2^64 here: the sum must not wrap to the other sign.
      {"clockwise across the whole coordinate range",
       {RVert{INT32_MIN, INT32_MIN, 0, 0}, RVert{INT32_MAX, INT32_MIN, 0, 0},
        RVert{INT32_MIN, INT32_MAX, 0, 0}},
       0},
      {"counter-clockwise across the whole coordinate range",
       {RVert{INT32_MIN, INT32_MIN, 0, 0}, RVert{INT32_MIN, INT32_MAX, 0, 0},
        RVert{INT32_MAX, INT32_MAX, 0, 0}, RVert{INT32_MAX, INT32_MIN, 0, 0}},
       1},
  };
  for (auto& c : cases) {
    std::vector<RVert*> p;
    for (auto& v : c.v) p.push_back(&v);
    EXPECT_EQ(PVisible(p.data(), static_cast<int>(p.size())), c.visible) << c.what;
    // The same through polygon vertices.
    std::vector<RVertex> full(c.v.size());
    std::vector<RVertex*> q;
    for (size_t i = 0; i < c.v.size(); ++i) {
      full[i] = RVertex{};
      full[i].x = c.v[i].x;
      full[i].y = c.v[i].y;
      // The vector already has its final size, so these addresses stay valid until the call.
      q.push_back(&full[i]);
    }
    EXPECT_EQ(PVisible(q.data(), static_cast<int>(q.size())), c.visible) << c.what;
  }
}

struct Seg {
  int32_t x0, y0, z0, x1, y1, z1;
  bool operator==(const Seg&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Seg& s) {
  return o << "(" << s.x0 << ", " << s.y0 << ", " << s.z0 << ") to (" << s.x1 << ", " << s.y1
           << ", " << s.z1 << ")";
}

TEST(Clipping, TrimsSegmentsToTheDrawableArea) {
  struct Case {
    const char* what;
    int w, h;
    Seg in;
    int result;
    // Depth is cut in proportion: in the first case x = 0 lies 10/20 along the segment, giving z =
    // 50, and the last column, 7, lies 17/20 along, giving 85.
    Seg out;
  } cases[] = {
      {"across both sides", 8, 8, {-10, 5, 0, 10, 5, 100}, 0, {0, 5, 50, 7, 5, 85}},
      {"inside is unchanged", 100, 100, {3, 3, 7, 3, 3, 7}, 0, {3, 3, 7, 3, 3, 7}},
      {"left of the area", 100, 100, {-5, 0, 1, -1, 10, 2}, 1, {-5, 0, 1, -1, 10, 2}},
      {"past the top-left corner", 100, 100, {-10, 5, 0, 5, -10, 0}, 1, {}},
      {"below the area", 10, 10, {2, 10, 0, 8, 12, 0}, 1, {2, 10, 0, 8, 12, 0}},
      {"down through the top and bottom rows", 10, 10, {4, -10, 0, 4, 30, 400}, 0,
       {4, 0, 100, 4, 9, 190}},
      {"diagonal through a corner", 10, 10, {-5, -5, 0, 5, 5, 100}, 0, {0, 0, 50, 5, 5, 100}},
      {"the end at x = width is moved onto the last column", 10, 10, {0, 0, 0, 10, 10, 10}, 0,
       {0, 0, 0, 9, 9, 9}},
      // Depths at the two ends of the int32 range: the differences need 33 bits.
      {"depths across the whole range", 10, 10, {-10, 0, INT32_MIN, 10, 0, INT32_MAX}, 0,
       {0, 0, 0, 9, 0, 1932735282}},
  };
  Canvas canvas(1, 1);
  for (auto& c : cases) {
    ps.width = c.w;
    ps.height = c.h;
    Seg s = c.in;
    EXPECT_EQ(Clip2D(s.x0, s.y0, s.z0, s.x1, s.y1, s.z1), c.result) << c.what;
    // An all-zero expected segment on a rejected case leaves the endpoints unchecked; the other
    // rejected cases must come back unchanged.
    if (c.result == 0 || c.out != Seg{}) {
      EXPECT_EQ(s, c.out) << c.what;
    }
  }
}

TEST(Clipping, WhatRemainsAlwaysLiesInTheArea) {
  std::mt19937 rng(7);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Canvas canvas(1, 1);
  for (int i = 0; i < 200000; ++i) {
    const int w = uni(1, 40), h = uni(1, 40);
    ps.width = w;
    ps.height = h;
    // Every third round takes far endpoints to stress the arithmetic; the rest stay within a few
    // widths of the area, so that many segments cross its border.
    const int range = i % 3 == 0 ? 8388608 : 3 * (w + h);
    Seg s{uni(-range, range), uni(-range, range), uni(INT32_MIN, INT32_MAX),
          uni(-range, range), uni(-range, range), uni(INT32_MIN, INT32_MAX)};
    // The clipper overwrites s, so the failure message needs this copy of the input.
    const Seg in = s;
    if (Clip2D(s.x0, s.y0, s.z0, s.x1, s.y1, s.z1)) continue;
    ASSERT_TRUE(s.x0 >= 0 && s.x0 < w && s.y0 >= 0 && s.y0 < h && s.x1 >= 0 && s.x1 < w &&
                s.y1 >= 0 && s.y1 < h)
        << in << " in " << w << "x" << h << " became " << s;
  }
}

}  // namespace
