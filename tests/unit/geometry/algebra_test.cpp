// Matrix algebra: construction from arrays, products and relative matrices, the
// affine inverse with its relative singularity bound, determinants, transposition,
// the y/z flip, comparisons and row normalisation. Products, inverses and
// determinants are checked against Eigen on seeded random matrices.
#include <gtest/gtest.h>

#include <cstring>

#include "oracle.h"

namespace {

using namespace geomtest;

// Every element distinct, so a transposed or shifted index shows.
MATRIX3D Sample() {
  const double e[16] = {2, 3, 5, 0.5, 7, 11, 13, 0.25, 17, 19, 23, 0.125, 29, 31, 37, 1};
  return MATRIX3D(e, 16);
}

MATRIX3D Scale(float x, float y, float z) {
  MATRIX3D m;
  m.SetScale(POINT3D(x, y, z));
  return m;
}

MATRIX3D Translate(float x, float y, float z) {
  MATRIX3D m;
  m.SetTranslate(POINT3D(x, y, z));
  return m;
}

TEST(MatrixConstruction, FromArrays) {
  const float f16[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const MATRIX3D a(f16, 16);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(a.m[k], k + 1.0);

  // Four rows of three: columns 0..2 of rows 0..3, a 4x3 affine matrix.
  const double d12[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const MATRIX3D b(d12, 12);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(b.at(r, c), 3.0 * r + c + 1) << r << "," << c;
  // What these constructors leave of column 3 is ours to choose: the identity's.
  EXPECT_EQ(b.at(0, 3), 0.0);
  EXPECT_EQ(b.at(3, 3), 1.0);

  // The float form widens exactly, so 0.1f keeps its float value.
  const float tenth[16] = {0.1f};
  EXPECT_EQ(MATRIX3D(tenth, 16).m[0], double(0.1f));

  const double any[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_TRUE(MATRIX3D(any, 15).IsIdentity(0));
}

TEST(MatrixConstruction, BuildersAndTranslationEdits) {
  MATRIX3D m = Sample();
  m.SetTranslate(POINT3D(1, 2, 3));
  EXPECT_TRUE(Near(m, FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}), 0));
  m.SetTranslate(_point3d{0.1, 0.2, 0.3});
  EXPECT_EQ(m.at(3, 0), 0.1);  // no detour through float

  m = Sample();
  m.SetScale(POINT3D(2, 3, 4));
  EXPECT_TRUE(Near(m, FromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}), 0));

  // Row 3 only; the 3x3 part and column 3 stay.
  m = Sample();
  m.MoveTo(POINT3D(-1, -2, -3));
  EXPECT_TRUE(Near(m, FromRows({2, 3, 5, 0.5, 7, 11, 13, 0.25, 17, 19, 23, 0.125, -1, -2, -3, 1}), 0));
  m.Offset(POINT3D(1, 1, 1));
  EXPECT_TRUE(Near(m, FromRows({2, 3, 5, 0.5, 7, 11, 13, 0.25, 17, 19, 23, 0.125, 0, -1, -2, 1}), 0));
  m.NoTranslate();
  EXPECT_TRUE(Near(m, FromRows({2, 3, 5, 0.5, 7, 11, 13, 0.25, 17, 19, 23, 0.125, 0, 0, 0, 1}), 0));
  const MATRIX3D before = m;
  m.NoRotate();
  EXPECT_TRUE(m.Equal(before, 0));
}

TEST(MatrixProducts, AgainstEigen) {
  Random rnd(11);
  for (int i = 0; i < 200; ++i) {
    const MATRIX3D A = rnd.matrix(-3, 3), B = rnd.matrix(-3, 3);
    MATRIX3D P;
    P.SetMul(A, B);
    EXPECT_TRUE(Near(P, FromEigen(ToEigen(A) * ToEigen(B)), 1e-12)) << "seed 11 case " << i;

    // Transform appends: this := this x M, also when M is this.
    MATRIX3D T = A;
    T.Transform(B);
    EXPECT_TRUE(T.Equal(P, 0));
    MATRIX3D S = A;
    S.Transform(S);
    EXPECT_TRUE(Near(S, FromEigen(ToEigen(A) * ToEigen(A)), 1e-12));
  }
}

TEST(MatrixProducts, RowVectorsApplyTheLeftFactorFirst) {
  const MATRIX3D scale = Scale(2, 2, 2), move = Translate(1, 0, 0);
  MATRIX3D scaleThenMove;
  scaleThenMove.SetMul(scale, move);
  const _point3d p = Apply(scaleThenMove, _point3d{1, 1, 1});
  EXPECT_EQ(p.x, 3.0);
  EXPECT_EQ(p.y, 2.0);

  // Identity on either side, and translations add.
  const MATRIX3D M = Sample(), I = Identity();
  MATRIX3D r;
  r.SetMul(I, M);
  EXPECT_TRUE(r.Equal(M, 0));
  r.SetMul(M, I);
  EXPECT_TRUE(r.Equal(M, 0));
  MATRIX3D t = Translate(1, 2, 3);
  t.Transform(Translate(10, 20, 30));
  EXPECT_TRUE(t.Equal(Translate(11, 22, 33), 0));
}

TEST(MatrixProducts, ScaleAppendsAndUnitScaleChangesNothing) {
  const MATRIX3D M = Sample();
  MATRIX3D m = M;
  m.Scale(POINT3D(1, 1, 1));
  EXPECT_EQ(std::memcmp(&m, &M, sizeof m), 0);
  m.Scale(POINT3D(2, 3, 4));
  MATRIX3D expected;
  expected.SetMul(M, Scale(2, 3, 4));
  EXPECT_TRUE(m.Equal(expected, 0));
}

TEST(MatrixInverse, AffineAgainstEigen) {
  Random rnd(12);
  for (int i = 0; i < 300; ++i) {
    const MATRIX3D A = rnd.affine();
    MATRIX3D inv;
    inv.Invert(A);
    EXPECT_TRUE(Near(inv, FromEigen(ToEigen(A).inverse()), 1e-9)) << "seed 12 case " << i;
    MATRIX3D self = A;
    self.Invert();
    EXPECT_TRUE(self.Equal(inv, 0));
  }
}

TEST(MatrixInverse, IgnoresColumnThree) {
  // The inverse is that of the affine part; column 3 comes out (0, 0, 0, 1).
  MATRIX3D A = Translate(1, 2, 3);
  A.m[3] = 0.5, A.m[7] = 0.25, A.m[15] = 7;
  MATRIX3D inv;
  inv.Invert(A);
  EXPECT_TRUE(inv.Equal(Translate(-1, -2, -3), 0));
}

TEST(MatrixInverse, SingularityBoundIsRelative) {
  struct Case {
    const char* what;
    MATRIX3D m;
    bool singular;
  };
  MATRIX3D zeroRow = Translate(4, 5, 6);
  zeroRow.m[4] = zeroRow.m[5] = zeroRow.m[6] = 0;
  // Rows 0 and 1 equal up to 1e-14 of their size: the determinant is about
  // 1e-14 of its terms, below the bound.
  MATRIX3D nearlyDependent = FromRows({1, 2, 3, 0, 1, 2, 3 + 3e-14, 0, 0, 1, 7, 0, 0, 0, 0, 1});
  // The same lean at 1e-9 of the terms is still invertible.
  MATRIX3D leaning = FromRows({1, 2, 3, 0, 1, 2, 3 + 3e-9, 0, 0, 1, 7, 0, 0, 0, 0, 1});
  const Case cases[] = {
      {"zero row", zeroRow, true},
      {"all zero", Scale(0, 0, 0), true},
      {"nearly dependent rows", nearlyDependent, true},
      {"tiny scale 1e-6", Scale(1e-6f, 1e-6f, 1e-6f), false},
      {"huge scale 1e12", Scale(1e12f, 1e12f, 1e12f), false},
      {"leaning rows", leaning, false},
  };
  for (const Case& c : cases) {
    MATRIX3D inv = Sample();
    inv.Invert(c.m);
    if (c.singular) {
      EXPECT_TRUE(inv.IsIdentity(0)) << c.what << Show(inv);
    } else {
      MATRIX3D p;
      p.SetMul(c.m, inv);
      EXPECT_TRUE(p.IsIdentity(1e-6)) << c.what << Show(p);
    }
  }
  MATRIX3D half;
  half.Invert(Scale(2, 2, 2));
  EXPECT_TRUE(Near(half, Scale(0.5f, 0.5f, 0.5f), 0));
}

TEST(MatrixInverse, RelativeMatrices) {
  Random rnd(13);
  for (int i = 0; i < 100; ++i) {
    const MATRIX3D A = rnd.affine(), B = rnd.affine();
    const Eigen::Matrix4d a = ToEigen(A), b = ToEigen(B);
    MATRIX3D r;
    MT_MF1(A, r, B);
    EXPECT_TRUE(Near(r, FromEigen(a * b.inverse()), 1e-9));
    MT_MF2(A, B, r);
    EXPECT_TRUE(Near(r, FromEigen(b.inverse() * a), 1e-9));
    r.SetM1(A, B);
    EXPECT_TRUE(Near(r, FromEigen(a * b.inverse()), 1e-9));
    r.SetM2(A, B);
    EXPECT_TRUE(Near(r, FromEigen(b.inverse() * a), 1e-9));
    // The local matrix L satisfies L x A = B.
    r.SetLocalMatrix(A, B);
    MATRIX3D back;
    back.SetMul(r, A);
    EXPECT_TRUE(Near(back, B, 1e-9));

    // An operand may be the destination.
    MATRIX3D alias = A;
    alias.SetM1(alias, B);
    EXPECT_TRUE(Near(alias, FromEigen(a * b.inverse()), 1e-9));
    alias = B;
    alias.SetM2(A, alias);
    EXPECT_TRUE(Near(alias, FromEigen(b.inverse() * a), 1e-9));
    alias = A;
    MT_MF1(alias, alias, B);
    EXPECT_TRUE(Near(alias, FromEigen(a * b.inverse()), 1e-9));
  }
}

TEST(MatrixDeterminant, AgainstEigen) {
  Random rnd(14);
  for (int i = 0; i < 200; ++i) {
    const MATRIX3D M = rnd.matrix(-2, 2);
    const double expected = ToEigen(M).determinant();
    EXPECT_NEAR(M.Det(), expected, 1e-12 * (1 + std::fabs(expected))) << "seed 14 case " << i;
  }
  // Column 3 counts: an affine matrix with m(3,3) = 2 doubles the determinant.
  MATRIX3D m = Scale(2, 3, 4);
  m.m[15] = 2;
  EXPECT_EQ(m.Det(), 48.0);
  EXPECT_EQ(det2x2(1, 2, 3, 4), -2.0);
  EXPECT_EQ(det3x3(2, 0, 0, 0, 3, 0, 0, 0, 4), 24.0);
  EXPECT_EQ(det3x3(1, 2, 3, 4, 5, 6, 7, 8, 10), -3.0);
}

TEST(MatrixTranspose, SwapsEveryPair) {
  MATRIX3D t = Sample();
  t.Transpose();
  EXPECT_TRUE(Near(t, FromEigen(ToEigen(Sample()).transpose()), 0));
}

TEST(MatrixFlip, SameTransformWithYAndZExchanged) {
  Random rnd(15);
  auto swapYZ = [](_point3d p) { return _point3d{p.x, p.z, p.y}; };
  for (int i = 0; i < 50; ++i) {
    const MATRIX3D M = rnd.matrix(-3, 3);
    MATRIX3D f = M;
    f.Flip();
    for (int j = 0; j < 4; ++j) {
      const _point3d p = rnd.vector(-5, 5);
      EXPECT_LT(Dist(Apply(f, swapYZ(p)), swapYZ(Apply(M, p))), 1e-12);
    }
    // Column 3 is not part of the transform and stays as it was.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(f.at(r, 3), M.at(r, 3));
    f.Flip();
    EXPECT_TRUE(f.Equal(M, 0));
  }
}

TEST(MatrixFlip, IsFlippedReadsTheHandedness) {
  struct Case {
    const char* what;
    MATRIX3D m;
    bool flipped;
  };
  MATRIX3D mirrored = Sample();
  mirrored.Flip();  // a y/z exchange of a matrix keeps its determinant
  MATRIX3D rotated;
  rotated.SetRotate(POINT3D(0.3f, -1.2f, 2.5f));
  const Case cases[] = {
      {"identity", Identity(), false},
      {"mirror in z", Scale(1, 1, -1), true},
      {"mirror in all three", Scale(-1, -1, -1), true},
      {"two mirrors", Scale(-1, -1, 1), false},
      {"rotation", rotated, false},
      {"sample (det < 0)", Sample(), ToEigen(Sample()).topLeftCorner<3, 3>().determinant() < 0},
      {"flipped sample", mirrored, ToEigen(Sample()).topLeftCorner<3, 3>().determinant() < 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.m.IsFlipped(), c.flipped) << c.what;
}

TEST(MatrixCompare, EqualAndIsIdentityTolerances) {
  const MATRIX3D M = Sample();
  MATRIX3D off = M;
  off.m[6] = std::nextafter(off.m[6], 100.0);
  EXPECT_FALSE(M.Equal(off, 0));
  EXPECT_TRUE(M.Equal(off, 1e-9));
  MATRIX3D small = Identity(), smaller = Identity();
  small.m[1] = 1e-300;
  smaller.m[1] = 0;
  EXPECT_FALSE(small.Equal(smaller, 0));
  EXPECT_TRUE(small.Equal(smaller, 1e-9));
  MATRIX3D far = M;
  far.m[15] += 2e-9;
  EXPECT_FALSE(M.Equal(far, 1e-9));

  struct Case {
    double offDiagonal, eps;
    bool identity;
  };
  const Case cases[] = {
      {0, 0, true},       {1e-21, 0, true},   {1e-19, 0, false},
      {1e-7, 1e-6, true}, {1e-5, 1e-6, false}, {-1e-5, 1e-6, false},
  };
  for (const Case& c : cases) {
    MATRIX3D m = Identity();
    m.m[9] = c.offDiagonal;
    EXPECT_EQ(m.IsIdentity(c.eps), c.identity) << c.offDiagonal << " eps " << c.eps;
    if (std::fabs(c.offDiagonal) < 1e-15) continue;  // 1 + it would round to 1
    m = Identity();
    m.m[15] = 1 + c.offDiagonal;
    EXPECT_EQ(m.IsIdentity(c.eps), c.identity) << "diagonal " << c.offDiagonal << " eps " << c.eps;
  }
}

TEST(MatrixNoScale, RowsBecomeUnitVectorsInFloat) {
  MATRIX3D m = Scale(2, 3, 4);
  m.MoveTo(POINT3D(5, 6, 7));
  m.m[3] = 0.5;
  m.NoScale();
  EXPECT_TRUE(Near(m, FromRows({1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}), 0));

  // A zero row becomes +z; a row already of unit length still passes through
  // float.
  MATRIX3D z = Identity();
  z.m[0] = 0;
  z.m[4] = 0.1;
  z.m[5] = std::sqrt(1 - 0.01);
  z.NoScale();
  EXPECT_EQ(z.at(0, 2), 1.0);
  EXPECT_EQ(z.at(1, 0), double(float(z.at(1, 0))));
  EXPECT_NE(z.at(1, 0), 0.1);
  EXPECT_NEAR(z.at(1, 0), 0.1, 1e-7);

  Random rnd(16);
  for (int i = 0; i < 50; ++i) {
    MATRIX3D r = rnd.matrix(-5, 5);
    r.NoScale();
    for (int row = 0; row < 3; ++row) {
      const double len = std::sqrt(r.at(row, 0) * r.at(row, 0) + r.at(row, 1) * r.at(row, 1) +
                                   r.at(row, 2) * r.at(row, 2));
      EXPECT_NEAR(len, 1.0, 1e-6);
    }
  }
}

}  // namespace
