// The point records, the matrix record's transforms and their precisions, and the
// planar angles.
// GLib comes first on purpose: its function-like ABS macro must not hide the
// point members of that name.
#include <glib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "geometry/matrix.h"
#include "geometry/point.h"

namespace {

// Checks point, vector and matrix routines against literal values, sums written out by hand, or a
// second call that must agree. Most inputs are small integers or binary fractions, so results are
// exact and can be compared with EXPECT_EQ; the FLOAT_EQ and DOUBLE_EQ forms mostly appear where a
// square root, division or pi brings in rounding. Points are row vectors multiplied from the left,
// so elements 12 to 14 of a matrix hold the translation. Each test builds its own data and depends
// on no other.
constexpr double kPi = std::numbers::pi;

MATRIX3D Identity() {
  MATRIX3D m;
  m.IdentityMatrix();
  return m;
}

// A matrix with every element distinct, rows as given, so a transposed index shows.
MATRIX3D Sample() {
  const double e[16] = {2, 3, 5, 0.5, 7, 11, 13, 0.25, 17, 19, 23, 0.125, 29, 31, 37, 1};
  return MATRIX3D(e, 16);
}

TEST(PointMembers, NormalizeRule) {
  struct Case { POINT3D in, out; };
  // A zero vector becomes +z instead of dividing by its zero length; (0, 3, 4) has length 5 and
  // gives (0, 0.6, 0.8).
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 1}},
      {{0, 3, 4}, {0, 0.6f, 0.8f}},
      {{-2, 0, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    POINT3D p = c.in;
    p.Normalize();
    EXPECT_FLOAT_EQ(p.x, c.out.x);
    EXPECT_FLOAT_EQ(p.y, c.out.y);
    EXPECT_FLOAT_EQ(p.z, c.out.z);
  }
  _point3d d{0, 0, 0};
  d.Normalize();
  EXPECT_EQ(d.z, 1.0);
  _point3d e{0, 3, 4};
  e.Normalize();
  EXPECT_DOUBLE_EQ(e.y, 0.6);
  EXPECT_DOUBLE_EQ(e.z, 0.8);
}

TEST(PointMembers, LimitRoundAbs) {
  POINT3D p(-0.5f, 0.5f, 2.0f);
  p.Limit(0, 1);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 0.5f);
  EXPECT_EQ(p.z, 1.0f);

  POINT3D n(NAN, -3, 3);
  // NaN has to pass through the clamp unchanged, not turn into one of the bounds.
  n.Limit(0, 1);
  EXPECT_TRUE(std::isnan(n.x));

  struct Case { float step, in, out; };
  // Values go to the nearest multiple of the step, with halves away from zero: 1.25 / 0.5 = 2.5
  // becomes 3 steps, 1.5, and -1.25 becomes -1.5. A zero or negative step leaves the value as it
  // is.
  const Case rounds[] = {
      {0.5f, 1.25f, 1.5f}, {0.5f, -1.25f, -1.5f}, {0.5f, 0.2f, 0.0f},
      {0.0f, 1.25f, 1.25f}, {-1.0f, 1.25f, 1.25f}, {0.1f, 0.26f, 0.3f},
  };
  for (const Case& c : rounds) {
    // z takes the negated input, so each row also checks that rounding is symmetric about zero.
    POINT3D r(c.in, c.in, -c.in);
    r.Round(c.step);
    EXPECT_FLOAT_EQ(r.x, c.out) << "step " << c.step << " value " << c.in;
    EXPECT_FLOAT_EQ(r.z, -c.out) << "step " << c.step << " value " << -c.in;
    float v = c.in;
    _round(v, c.step);
    EXPECT_FLOAT_EQ(v, c.out);
  }
  _point3d dr{1.25, -1.25, 0.2};
  dr.Round(0.5);
  EXPECT_EQ(dr.x, 1.5);
  EXPECT_EQ(dr.y, -1.5);
  EXPECT_EQ(dr.z, 0.0);

  // The parentheses around the member name in the call below keep a function-like macro from
  // expanding, since it does so only when its name is directly followed by an opening parenthesis.
  POINT3D a(-1, 2, -3);
  (a.ABS)();
  EXPECT_EQ(a.x, 1);
  EXPECT_EQ(a.y, 2);
  EXPECT_EQ(a.z, 3);
}

TEST(PointMembers, LengthPrecisions) {
  EXPECT_FLOAT_EQ((POINT3D{3, 0, 4}).Length(), 5.0f);
  EXPECT_DOUBLE_EQ((_point3d{1, 2, 2}).Length(), 3.0);
  EXPECT_FLOAT_EQ((POINT2D{3, 4}).Length(), 5.0f);
}

TEST(VectorFunctions, ScaleCombineCross) {
  Vector3 zero{0, 0, 0};
  // There is no direction to scale, so a zero vector must stay zero rather than become NaN.
  V3Scale(&zero, 10);
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.y, 0);
  EXPECT_EQ(zero.z, 0);
  Vector3 v{3, 0, 4};
  // The second argument is the new length, not a factor: (3, 0, 4) has length 5, so a length of 10
  // doubles it. The call returns its own argument.
  EXPECT_EQ(V3Scale(&v, 10), &v);
  EXPECT_DOUBLE_EQ(v.x, 6);
  EXPECT_DOUBLE_EQ(v.z, 8);

  Vector3 a{1, 2, 3}, b{4, 5, 6}, r;
  // 2a - b = (2 - 4, 4 - 5, 6 - 6).
  V3Combine(&a, &b, &r, 2, -1);
  EXPECT_EQ(r.x, -2);
  EXPECT_EQ(r.y, -1);
  EXPECT_EQ(r.z, 0);
  V3Cross(&a, &b, &r);
  EXPECT_EQ(r.x, -3);
  EXPECT_EQ(r.y, 6);
  EXPECT_EQ(r.z, -3);
  EXPECT_EQ(V3Dot(&a, &b), 32);
  EXPECT_EQ(V3SquaredLength(&a), 14);

  const double x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
  double c[3];
  vcross(x, y, c);
  EXPECT_EQ(c[0], -3);
  EXPECT_EQ(c[1], 6);
  EXPECT_EQ(c[2], -3);
  EXPECT_EQ(vdot(x, y), 32);
}

TEST(VectorFunctions, ArrayMatrixBlocks) {
  double A[4][4], B[4][4], AB[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      A[i][j] = 1 + i * 4 + j;
      B[i][j] = (i == j) ? 2 : (i + j) % 3;
      // No product of these non-negative entries can be -99, so an element still holding it was
      // not written.
      AB[i][j] = -99;
    }
  mat_mult(A, B, AB);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += A[i][k] * B[k][j];
      EXPECT_EQ(AB[i][j], s);
    }
  // Only the upper-left block is written.
  EXPECT_EQ(AB[0][3], -99);
  EXPECT_EQ(AB[3][0], -99);
  EXPECT_EQ(AB[3][3], -99);

  // Row i of the result is the cross product of the other two rows in cyclic order; swapping the
  // operands would flip the sign. Row 0 is (5, 6, 7) x (9, 10, 11) = (-4, 8, -4).
  double adj[4][4];
  adjoint_transpose(A, adj);
  double cross[3];
  vcross(A[1], A[2], cross);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(adj[0][j], cross[j]);
  vcross(A[2], A[0], cross);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(adj[1][j], cross[j]);
  vcross(A[0], A[1], cross);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(adj[2][j], cross[j]);
}

TEST(VectorFunctions, PointByFullMatrix) {
  MATRIX3D m = Sample();
  // With w = 4, row 3 counts four times, and column 3 produces out.w, here 5.375.
  Vector4 in{1, 2, 3, 4}, out;
  V4MulPointByMatrix(&in, &m, &out);
  EXPECT_EQ(out.x, 1 * 2 + 2 * 7 + 3 * 17 + 4 * 29);
  EXPECT_EQ(out.y, 1 * 3 + 2 * 11 + 3 * 19 + 4 * 31);
  EXPECT_EQ(out.w, 1 * 0.5 + 2 * 0.25 + 3 * 0.125 + 4 * 1);
}

TEST(MatrixTransforms, RowVectorConvention) {
  MATRIX3D m = Sample();
  POINT3D out;
  // A point has an implied w of 1, so row 3 is added: x = 2 + 14 + 51 + 29 = 96. Column 3 would
  // give a weight of 2.375, but no division by it takes place.
  m.p_Transform(POINT3D{1, 2, 3}, out);
  EXPECT_EQ(out.x, 1 * 2 + 2 * 7 + 3 * 17 + 29);
  EXPECT_EQ(out.y, 1 * 3 + 2 * 11 + 3 * 19 + 31);
  EXPECT_EQ(out.z, 1 * 5 + 2 * 13 + 3 * 23 + 37);
  // A vector leaves row 3 out, so x is 67.
  m.v_Transform(POINT3D{1, 2, 3}, out);
  EXPECT_EQ(out.x, 1 * 2 + 2 * 7 + 3 * 17);
  EXPECT_EQ(out.z, 1 * 5 + 2 * 13 + 3 * 23);

  _point3d d = m.PointTransform(_point3d{1, 2, 3});
  EXPECT_EQ(d.y, 1 * 3 + 2 * 11 + 3 * 19 + 31);
  d = m.VectorTransform(_point3d{1, 2, 3});
  EXPECT_EQ(d.y, 1 * 3 + 2 * 11 + 3 * 19);

  matrix3d f(m);
  f.p_Transform(POINT3D{1, 2, 3}, out);
  EXPECT_EQ(out.x, 1 * 2 + 2 * 7 + 3 * 17 + 29);
}

TEST(MatrixTransforms, IdentityTranslationAndColumnThree) {
  MATRIX3D id = Identity();
  // Indices 0, 5, 10 and 15 are the diagonal.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(id.m[i], (i % 5 == 0) ? 1.0 : 0.0) << i;

  MATRIX3D t = Identity();
  t.m[12] = 10;
  t.m[13] = -20;
  t.m[14] = 30;
  // Column 3 never takes part.
  t.m[3] = 5;
  t.m[7] = -6;
  t.m[11] = 7;
  t.m[15] = 9;
  // Dividing by column 3 would use 5 - 12 + 21 + 9 = 23 and spoil these whole numbers.
  POINT3D p = t.PointTransform(POINT3D{1, 2, 3});
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, -18);
  EXPECT_EQ(p.z, 33);
  POINT3D v = t.VectorTransform(POINT3D{1, 2, 3});
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.y, 2);
  EXPECT_EQ(v.z, 3);
}

TEST(MatrixTransforms, ArrayFormsInPlaceMatchSeparate) {
  MATRIX3D m = Sample();
  POINT3D src[3] = {{1, 2, 3}, {-4, 0.5f, 6}, {0, 0, 0}};
  POINT3D sep[3], same[3], inplace[3];
  std::memcpy(same, src, sizeof src);
  std::memcpy(inplace, src, sizeof src);
  m.TransformPoints(src, sep, 3);
  // With source and destination the same, a point's three coordinates must all be read before any
  // is overwritten. The memcmp checks ask for identical bits, not just close values.
  m.TransformPoints(same, same, 3);
  m.TransformPoints(inplace, 3);
  EXPECT_EQ(std::memcmp(sep, same, sizeof sep), 0);
  EXPECT_EQ(std::memcmp(sep, inplace, sizeof sep), 0);
  for (int i = 0; i < 3; ++i) {
    POINT3D one;
    m.p_Transform(src[i], one);
    EXPECT_EQ(std::memcmp(&one, &sep[i], sizeof one), 0);
  }

  std::memcpy(same, src, sizeof src);
  m.TransformVectors(src, sep, 3);
  m.TransformVectors(same, same, 3);
  EXPECT_EQ(std::memcmp(sep, same, sizeof sep), 0);
  EXPECT_EQ(sep[0].x, 1 * 2 + 2 * 7 + 3 * 17);

  _point3d dsrc[2] = {{1, 2, 3}, {4, 5, 6}};
  _point3d dsep[2], dsame[2];
  std::memcpy(dsame, dsrc, sizeof dsrc);
  m.TransformPoints(dsrc, dsep, 2);
  m.TransformPoints(dsame, dsame, 2);
  EXPECT_EQ(std::memcmp(dsep, dsame, sizeof dsep), 0);
}

// The double matrix on float points sums in double and rounds once; the float
// matrix rounds every step. 1 + 2^-24 + 2^-24 tells them apart: in float each
// addition ties back to 1, in double the sum is 1 + 2^-23, which a float holds.
TEST(MatrixTransforms, TwinPrecisions) {
  MATRIX3D m = Identity();
  m.m[4] = 1;  // y contributes to x'
  m.m[8] = 1;  // z contributes to x'
  const float tiny = std::ldexp(1.0f, -24);
  POINT3D in(1.0f, tiny, tiny);
  POINT3D wide, narrow;
  m.p_Transform(in, wide);
  matrix3d(m).p_Transform(in, narrow);
  EXPECT_EQ(wide.x, 1.0f + std::ldexp(1.0f, -23));
  EXPECT_EQ(narrow.x, 1.0f);

  // The array form must round at every step too, just like the single-point form.
  POINT3D narrowArray[1];
  matrix3d(m).TransformPoints(&in, narrowArray, 1);
  EXPECT_EQ(narrowArray[0].x, 1.0f);
}

// The records sit at any address inside a host record.
TEST(MatrixTransforms, UnalignedRecords) {
  // The alignas makes raw + 1 certain to be misaligned; without it the buffer could start at an
  // odd address and the test would prove nothing. There is room for the matrix, the input point
  // and the output point.
  alignas(8) unsigned char raw[1 + sizeof(MATRIX3D) + sizeof(_point3d) * 2];
  MATRIX3D m = Sample();
  std::memcpy(raw + 1, &m, sizeof m);
  _point3d p{1, 2, 3};
  std::memcpy(raw + 1 + sizeof m, &p, sizeof p);
  auto* um = reinterpret_cast<MATRIX3D*>(raw + 1);
  auto* up = reinterpret_cast<_point3d*>(raw + 1 + sizeof m);
  auto* uo = up + 1;
  um->p_Transform(*up, *uo);
  _point3d out;
  std::memcpy(&out, uo, sizeof out);
  EXPECT_EQ(out.x, 1 * 2 + 2 * 7 + 3 * 17 + 29);
}

TEST(PlanarAngles, Quadrants) {
  struct Case { double x, y, angle, positive; };
  // The first angle runs from -pi/2 up to below 3pi/2, so (-1, -1) gives 5pi/4 but (1, -1) gives
  // -pi/4. The second adds 2pi to the negative ones. On the positive x axis it gives 2pi, not 0,
  // while the origin gives 0 in both.
  const Case cases[] = {
      {1, 1, kPi / 4, kPi / 4},
      {-1, 1, 3 * kPi / 4, 3 * kPi / 4},
      {-1, -1, 5 * kPi / 4, 5 * kPi / 4},
      {1, -1, -kPi / 4, 7 * kPi / 4},
      {-1, 0, kPi, kPi},
      {0, 1, kPi / 2, kPi / 2},
      {0, -1, -kPi / 2, 3 * kPi / 2},
      {1, 0, 0, 2 * kPi},
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(GetAngleByXY(c.x, c.y), c.angle) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(p_GetAngleByXY(c.x, c.y), c.positive) << c.x << "," << c.y;
  }
  // The result is negative zero, which the table cannot show because EXPECT_DOUBLE_EQ treats both
  // zeros as equal.
  EXPECT_TRUE(std::signbit(GetAngleByXY(1, 0)));
}

}  // namespace
