// Edge setup and stepping: which edges are kept, their steps, their order, the
// exact depth DDA and the premultiplied colours.
#include <gtest/gtest.h>

#include <vector>

#include "canvas.h"
#include "raster/edges.h"

using namespace rastertest;

namespace {

// Checks how the polygon in the shared state ps becomes a list of edges, and how those edges step
// from row to row. A test installs a polygon with Use, sets the ps fields it needs, and calls
// SetupTriangle, which fills the edge array and returns how many edges it kept. The colour and
// texture setups then work on those same edges, so they come after it. Expected values are written
// as fixed-point integers: 24.8 for vertices, 16.16 for x and colours, 20.12 for texels.
class Edges : public ::testing::Test {
 protected:
  Canvas canvas{8, 8};
};

TEST_F(Edges, KeepsOnlyEdgesThatCrossAPixelRow) {
  struct Case {
    const char* what;
    std::vector<RVertex> v;
    // An edge counts when its ends lie in different rows, a row being the floor of y: 10 to 10.5
    // stays in row 10, while 10.5 to 20 crosses.
    int edges;
  } cases[] = {
      {"the edge within row 10 is dropped", {At(0, 10), At(5, 10.5), At(0, 20)}, 2},
      {"a horizontal edge is dropped", {At(0, 0), At(10, 0), At(0, 10)}, 2},
      {"a rectangle keeps its two sides", {At(0, 0), At(10, 0), At(10, 10), At(0, 10)}, 2},
      {"all vertices in one row", {At(0, 3), At(5, 3.9), At(9, 3.2)}, 0},
      {"a general triangle", {At(0, 0), At(10, 4), At(3, 9)}, 3},
  };
  for (auto& c : cases) {
    Poly p(c.v);
    p.Use();
    tagEDGE3D e[8];
    EXPECT_EQ(SetupTriangle(e), c.edges) << c.what;
  }
  ps.vertexCount = 0;
  tagEDGE3D e[8];
  EXPECT_EQ(SetupTriangle(e), 0) << "no vertices";
}

TEST_F(Edges, StepsStartAtTheUpperVertexWithoutSubpixelCorrection) {
  Poly p{At(10, 3, 0), At(0, 0, 0), At(0, 6, 0)};
  p.Use();
  ps.zOffset = 7;
  tagEDGE3D e[8];
  ASSERT_EQ(SetupTriangle(e), 3);
  // Edge 0 runs from (0, 0) up to (10, 3): oriented downwards, dy 3, dx 10/3 px.
  EXPECT_EQ(e[0].top, p.p[1]);
  EXPECT_EQ(e[0].bottom, p.p[0]);
  EXPECT_EQ(e[0].dy(), 3);
  // 10 px is 655360 in 16.16; over 3 rows that is 218453, with the fraction dropped.
  EXPECT_EQ(e[0].dx, 218453);
  EXPECT_EQ(e[0].x, 0);
  EXPECT_EQ(e[0].depth.z, 7);

  // A vertex at y = -1.5 px starts its edge on row -2, at exactly its own x.
  Poly q{At(1.75, -1.5), At(4, 2), At(0, 2)};
  q.Use();
  ASSERT_GE(SetupTriangle(e), 2);
  // The shift rounds down: -1.5 px is -384, and -384 >> 8 is -2, where a division would give -1.
  EXPECT_EQ(e[0].top->y >> 8, -2);
  EXPECT_EQ(e[0].dy(), 4);
  // 1.75 px is 448 in 24.8, and the factor 256 takes it to 16.16. Nothing is added for the half
  // row between the vertex and its row.
  EXPECT_EQ(e[0].x, 448 * 256);
}

TEST_F(Edges, DepthStepsExactlyWithItsRemainder) {
  struct Case {
    int32_t from, to, dy;
    // One depth per row, both ends included. From 10 to 0 over 3 rows the changes are floor(-10/3)
    // = -4, floor(-20/3) = -7 and -10, giving 6, 3 and 0.
    std::vector<int32_t> depths;
  } cases[] = {
      {10, 0, 3, {10, 6, 3, 0}},
      {0, 10, 3, {0, 3, 6, 10}},
      {-5, 5, 4, {-5, -3, 0, 2, 5}},
      {100, 100, 2, {100, 100, 100}},
      // The whole int32 range over one step: the step needs 33 bits.
      {INT32_MIN, INT32_MAX, 1, {INT32_MIN, INT32_MAX}},
      {INT32_MAX, INT32_MIN, 2, {INT32_MAX, -1, INT32_MIN}},
  };
  for (auto& c : cases) {
    Poly p{At(0, 0, c.from), At(0, c.dy, c.to), At(5, 0, c.from)};
    p.Use();
    tagEDGE3D e[8];
    ASSERT_GE(SetupTriangle(e), 2);
    tagEDGE3D& edge = e[0];
    ASSERT_EQ(edge.dy(), c.dy);
    std::vector<int32_t> got{edge.depth.z};
    // Taken before the loop, which moves the edge itself, so that both ways start from the same
    // state.
    tagEDGE3D copy = edge;
    for (int k = 0; k < c.dy; ++k) {
      _edge_calc_noshade(&edge);
      got.push_back(edge.depth.z);
    }
    EXPECT_EQ(got, c.depths) << c.from << " to " << c.to << " over " << c.dy;
    // Several steps at once leave what the single steps leave.
    copy.depth.Advance(c.dy);
    EXPECT_EQ(copy.depth.z, edge.depth.z);
    // The error term must agree too, or the two would drift apart on later steps.
    EXPECT_EQ(copy.depth.err, edge.depth.err);
  }
}

TEST_F(Edges, DepthMatchesFloorDivisionOverALongRun) {
  // z(k) = start + floor(k * change / div) for every k, here against a direct
  // evaluation over a long run with an awkward remainder.
  const int32_t div = 1000, change = -123457;
  // -123457 is -124 x 1000 + 543, so each step takes 124 off and carries a remainder of 543. As
  // 543 and 1000 share no factor, the remainder reaches 0 only at the last step.
  DepthDDA d = DepthDDA::Over(5, change, div);
  for (int k = 1; k <= div; ++k) {
    d.Step();
    int64_t num = int64_t{k} * change;
    // Integer division truncates toward zero, so a negative inexact quotient is lowered by one:
    // -123457 / 1000 gives -123, and the floor is -124.
    int64_t fl = num / div - ((num % div) != 0 && num < 0 ? 1 : 0);
    ASSERT_EQ(d.z, 5 + fl) << "step " << k;
  }
}

TEST_F(Edges, ColoursInterpolateIn1616AndPremultipliedExactly) {
  Poly p{At(0, 0, 0, {0, 10, 255}), At(0, 1, 0, {255, 20, 0}), At(4, 0, 0, {0, 10, 255})};
  p.Use();
  tagEDGE3D e[8];
  ASSERT_EQ(SetupTriangle(e), 2);
  SetupShadedTriangle(e, 2);
  EXPECT_EQ(e[0].r, 0u);
  EXPECT_EQ(e[0].dr, 255u << 16);
  EXPECT_EQ(e[0].dg, 10u << 16);
  // Blue falls from 255 to 0, so its step is negative and is compared as a signed value.
  EXPECT_EQ(static_cast<int32_t>(e[0].db), -(255 << 16));

  ps.opacity = 255;
  SetupShadedTriangleA(e, 2);
  _edge_calc(&e[0]);
  // Red from 0 to 255 x 255 over one row: 4261478400, beyond int31, exact.
  EXPECT_EQ(e[0].r, 4261478400u);
  EXPECT_EQ(e[0].g, 20u * 255 << 16);
  EXPECT_EQ(e[0].b, 0u);

  ps.opacity = 128;
  // Setting up again starts the colours afresh from the upper vertex, undoing the step taken
  // above.
  SetupShadedTriangleA(e, 2);
  EXPECT_EQ(e[0].b, 255u * 128 << 16);
  EXPECT_EQ(e[0].dr, 255u * 128 << 16);
}

TEST_F(Edges, ListIsSortedByTopWithLaterEdgesFirstOnTies) {
  RVertex v[6] = {At(0, 5), At(0, 9), At(1, 3), At(1, 9), At(2, 3), At(2, 9)};
  tagEDGE3D e[3] = {};
  for (int i = 0; i < 3; ++i) {
    e[i].top = &v[2 * i];
    e[i].bottom = &v[2 * i + 1];
  }
  // The tops are at rows 5, 3 and 3: edges 1 and 2 tie and the later one leads, so the order is 2,
  // 1, 0.
  tagEDGE3D* head = RefineList(e, 3);
  ASSERT_EQ(head, &e[2]);
  ASSERT_EQ(head->next, &e[1]);
  ASSERT_EQ(head->next->next, &e[0]);
  EXPECT_EQ(e[0].next, nullptr);

  tagEDGE3D one[1] = {};
  one[0].top = &v[0];
  // A leftover link, which a list of one edge must clear.
  one[0].next = &e[0];
  EXPECT_EQ(RefineList(one, 1), &one[0]);
  EXPECT_EQ(one[0].next, nullptr);
}

TEST_F(Edges, TextureCoordinatesBecome2012Texels) {
  struct Case {
    float f;
    int size;
    // The coordinate times the size times 4096: 0.5 x 64 x 4096 = 131072. For 3000 x 1024 the
    // product would not fit an int32, and the result is 2^29.
    int result;
  } cases[] = {
      {0.5f, 64, 131072}, {3000.0f, 1024, 536870912}, {0.0f, 256, 0},
      {1.0f, 1, 4096},    {-0.25f, 16, -16384},
  };
  for (auto& c : cases) EXPECT_EQ(TXTtoTXT(c.f, c.size), c.result) << c.f << " x " << c.size;

  Poly p{At(0, 0), At(0, 4), At(3, 0)};
  p.v[0].s = 0.0f;
  p.v[1].s = 1.0f;
  p.v[0].t = 0.5f;
  p.v[1].t = 0.0f;
  p.Point();
  p.Use();
  ps.texWidth = 64;
  ps.texHeight = 32;
  tagEDGE3D e[8];
  ASSERT_GE(SetupTriangle(e), 2);
  SetupTexturedTriangle(e, 1);
  EXPECT_EQ(e[0].s, 0);
  EXPECT_EQ(e[0].ds, 64 * 4096 / 4);
  EXPECT_EQ(e[0].t, 16 * 4096);
  // t runs from 0.5 x 32 = 16 texels down to 0 over 4 rows, which is -16384 a row.
  EXPECT_EQ(e[0].dt, -16 * 4096 / 4);
}

TEST_F(Edges, DoubleCoordsDoublesTheVerticesInPlace) {
  Poly p{At(1, 1), At(3, 1.5), At(2, -2)};
  p.Use();
  ps.doubleCoords = 1;
  tagEDGE3D e[8];
  SetupTriangle(e);
  // The doubling is written back to the caller's vertices: 1 px, stored as 256, becomes 512.
  EXPECT_EQ(int32_t{p.v[0].x}, 512);
  EXPECT_EQ(int32_t{p.v[1].y}, 768);
  EXPECT_EQ(int32_t{p.v[2].y}, -1024);
}

}  // namespace
