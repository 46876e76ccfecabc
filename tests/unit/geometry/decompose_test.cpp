// Affine decomposition: the polar decomposition and its parts against Eigen's SVD
// and eigen-solver, the simple-transform decomposition against GLM's and against
// the matrices it was built from, and the library's row-vector wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <glm/gtx/matrix_decompose.hpp>

#include "oracle.h"

namespace {

using namespace geomtest;

// The fourth row and column are dropped here, so a test that cares about them has to check them on
// the HMatrix itself.
Eigen::Matrix3d Upper(const HMatrix H) {
  Eigen::Matrix3d R;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) R(r, c) = H[r][c];
  return R;
}

// Pads A with the fourth row and column of the identity, which gives an affine matrix without
// translation.
void ToH(const Eigen::Matrix3d& A, HMatrix H) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) H[r][c] = (r < 3 && c < 3) ? A(r, c) : (r == c ? 1.0 : 0.0);
}

// Draws one number per element, row by row. Changing that order would change every seeded case
// built on it.
Eigen::Matrix3d RandomMatrix3(Random& rnd, double lo, double hi) {
  Eigen::Matrix3d A;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) A(r, c) = rnd.uniform(lo, hi);
  return A;
}

// Eigen's constructor takes w first. Normalising hides a quaternion of the wrong length, so the
// tests that care about unit length measure it separately.
Eigen::Matrix3d Rot(const Quat& q) { return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized().toRotationMatrix(); }

// The column-vector matrix of parts: T F R U K U^T.
Eigen::Matrix4d Rebuild(const HAFFINEPARTS& p) {
  // The sign f multiplies only the 3x3 block, never the translation. H is in column-vector form,
  // with t in the last column.
  const Eigen::Matrix3d U = Rot(p.u);
  const Eigen::Matrix3d A = p.f * Rot(p.q) * U * Eigen::Vector3d(p.k.x, p.k.y, p.k.z).asDiagonal() * U.transpose();
  Eigen::Matrix4d H = Eigen::Matrix4d::Identity();
  H.topLeftCorner<3, 3>() = A;
  H.topRightCorner<3, 1>() = Eigen::Vector3d(p.t.x, p.t.y, p.t.z);
  return H;
}

// Puts three factors in ascending order, because the decompositions may return them in an order
// that differs from the reference.
std::array<double, 3> Sorted(double a, double b, double c) {
  std::array<double, 3> v = {a, b, c};
  std::sort(v.begin(), v.end());
  return v;
}

// The polar factors from the SVD A = W S V^T: Q = W V^T, S = V S V^T.
void PolarBySvd(const Eigen::Matrix3d& A, Eigen::Matrix3d& Q, Eigen::Matrix3d& S) {
  // Both factors are needed in full, as Q and S are built from complete 3x3 orthogonal matrices.
  // For a singular A the factor Q is not unique, so this reference suits matrices of full rank.
  Eigen::JacobiSVD<Eigen::Matrix3d> svd(A, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Q = svd.matrixU() * svd.matrixV().transpose();
  S = svd.matrixV() * svd.singularValues().asDiagonal() * svd.matrixV().transpose();
}

TEST(PolarDecomposition, AgainstSvd) {
  Random rnd(51);
  for (int i = 0; i < 300; ++i) {
    // Scales spread over many decades: the factors do not depend on them.
    const double scale = std::pow(10.0, rnd.uniform(-8, 8));
    const Eigen::Matrix3d A = scale * RandomMatrix3(rnd, -2, 2);
    HMatrix H, Q, S;
    ToH(A, H);
    const double det = polar_decomp(H, Q, S);
    Eigen::Matrix3d Qs, Ss;
    PolarBySvd(A, Qs, Ss);
    // The elements of Q never exceed 1 in size, so an absolute bound fits. S grows with the scale,
    // from about 1e-8 to 1e8, so its bound is multiplied by its norm.
    EXPECT_LT((Upper(Q) - Qs).cwiseAbs().maxCoeff(), 1e-9) << "seed 51 case " << i;
    EXPECT_LT((Upper(S) - Ss).cwiseAbs().maxCoeff(), 1e-9 * Ss.norm());
    // Only the sign of the returned determinant is compared, not its value.
    EXPECT_EQ(det < 0, A.determinant() < 0);
    // Symmetry must hold exactly, bit for bit, not merely within a tolerance.
    EXPECT_EQ(Upper(S), Upper(S).transpose());
    for (int k = 0; k < 3; ++k) {
      // The padding has to come out exact as well: zeros in column 3 of Q and row 3 of S, and a 1
      // in the corner of Q.
      EXPECT_EQ(Q[k][3], 0.0);
      EXPECT_EQ(S[3][k], 0.0);
    }
    EXPECT_EQ(Q[3][3], 1.0);
    EXPECT_EQ(matrix_sign(H), A.determinant() < 0 ? -1.0 : 1.0);
  }
}

// With rank below 3 the orthogonal factor is not unique, so comparing with the SVD would prove
// nothing. The test checks the defining properties instead: Q orthogonal, S positive semidefinite,
// and Q S equal to the input.
TEST(PolarDecomposition, RankDeficientMatrices) {
  struct Case {
    const char* what;
    Eigen::Matrix3d A;
  };
  Eigen::Matrix3d rank2, rank1, rank2b;
  rank2 << 1, 2, 3, 4, 5, 6, 7, 8, 9;  // row 3 = 2 row 2 - row 1, exactly
  // The rows are 1, 2 and -1 times (1, 2, 3), so every 2x2 minor is exactly zero.
  rank1 << 1, 2, 3, 2, 4, 6, -1, -2, -3;
  rank2b << 2, 0, 0, 0, 3, 0, 0, 0, 0;
  // Products of random vectors: of rank 1 and 2 only up to rounding.
  const Eigen::Vector3d a(0.31, -1.7, 0.93), b(-0.45, 0.66, 1.21), c(1.3, 0.2, -0.8), d(0.7, -0.9, 0.35);
  // One outer product has rank 1 and the sum of two has rank 2. Rounding of the elements leaves
  // tiny minors that are not exactly zero, unlike the integer matrices below.
  const Eigen::Matrix3d outer1 = a * b.transpose(), outer2 = a * b.transpose() + c * d.transpose();
  const Case cases[] = {
      {"rounded rank 1", outer1},
      {"rounded rank 2", outer2},
      {"rank 2", rank2},
      {"rank 1", rank1},
      {"diagonal rank 2", rank2b},
      {"rank 0", Eigen::Matrix3d::Zero()},
  };
  for (const Case& c : cases) {
    HMatrix H, Q, S;
    ToH(c.A, H);
    polar_decomp(H, Q, S);
    const Eigen::Matrix3d q = Upper(Q), s = Upper(S);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        // Stops at the first bad element, because Eigen's maxCoeff and eigen-solver give no
        // meaningful answer on NaN.
        ASSERT_TRUE(std::isfinite(Q[r][k])) << c.what;
        ASSERT_TRUE(std::isfinite(S[r][k])) << c.what;
      }
    // This accepts a reflection as well as a rotation, since the determinant of Q is not tested.
    EXPECT_LT((q * q.transpose() - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-12) << c.what;
    EXPECT_LT((q * s - c.A).cwiseAbs().maxCoeff(), 1e-12) << c.what;
    const Eigen::Vector3d ev = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(s).eigenvalues();
    // An eigenvalue that is zero in exact arithmetic may come out slightly negative, hence the
    // small allowance below zero.
    EXPECT_GT(ev.minCoeff(), -1e-12) << c.what << ": the stretch must be positive semidefinite";
  }
}

TEST(PolarDecomposition, SpectralAgainstEigenSolver) {
  Random rnd(52);
  for (int i = 0; i < 200; ++i) {
    const Eigen::Matrix3d B = RandomMatrix3(rnd, -2, 2);
    // B B^T has no negative eigenvalues. Odd cases subtract 1.5 from each of them, so 0.5 becomes
    // -1, which brings in indefinite matrices too.
    const Eigen::Matrix3d S = B * B.transpose() - (i % 2 ? 1.5 : 0) * Eigen::Matrix3d::Identity();
    HMatrix H, U;
    ToH(S, H);
    const HVect k = spect_decomp(H, U);
    const Eigen::Vector3d peer = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(S).eigenvalues();
    // Eigen returns its eigenvalues in ascending order, so ours are sorted before the two lists
    // are compared by index.
    const auto ours = Sorted(k.x, k.y, k.z);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(ours[j], peer(j), 1e-12 * (1 + S.norm())) << "seed 52 case " << i;
    const Eigen::Matrix3d u = Upper(U);
    // The eigenvectors must form a proper rotation, not a reflection, or no quaternion could
    // represent U.
    EXPECT_NEAR(u.determinant(), 1.0, 1e-12);
    // Sorting above lost which factor belongs to which column of U. Rebuilding S from the unsorted
    // k checks that pairing.
    EXPECT_LT((u * Eigen::Vector3d(k.x, k.y, k.z).asDiagonal() * u.transpose() - S).cwiseAbs().maxCoeff(),
              1e-12 * (1 + S.norm()));
  }
}

TEST(AffineParts, RebuildTheMatrix) {
  Random rnd(53);
  for (int i = 0; i < 300; ++i) {
    Eigen::Matrix4d A = Eigen::Matrix4d::Identity();
    A.topLeftCorner<3, 3>() = RandomMatrix3(rnd, -2, 2);
    A.topRightCorner<3, 1>() = Eigen::Vector3d(rnd.uniform(-9, 9), rnd.uniform(-9, 9), rnd.uniform(-9, 9));
    HMatrix H;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) H[r][c] = A(r, c);
    HAFFINEPARTS p;
    decomp_affine(H, &p);
    EXPECT_LT((Rebuild(p) - A).cwiseAbs().maxCoeff(), 1e-9) << "seed 53 case " << i;
    const double detA = A.topLeftCorner<3, 3>().determinant();
    EXPECT_EQ(p.f, detA < 0 ? -1.0 : 1.0);
    // The stretch factors are the singular values.
    const Eigen::Vector3d sv = Eigen::JacobiSVD<Eigen::Matrix3d>(A.topLeftCorner<3, 3>()).singularValues();
    // Our factors are sorted upwards while Eigen lists singular values downwards, so k[0] is
    // compared with sv(2), the smallest of both.
    const auto k = Sorted(p.k.x, p.k.y, p.k.z);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(k[j], sv(2 - j), 1e-9);
    // Snuggling leaves the stretch rotation as near the identity as the cube's
    // 24 turns allow: within 62.8 degrees, so |w| >= cos(31.4 degrees).
    EXPECT_GE(std::fabs(p.u.w), 0.853) << "u = (" << p.u.x << ", " << p.u.y << ", " << p.u.z << ", " << p.u.w << ")";
    // The inverse in parts.
    HAFFINEPARTS inv;
    // The inverse contains factors 1/k, which magnify rounding when a stretch is small, and the
    // bound below is looser than the one for the rebuild.
    invert_affine(&p, &inv);
    EXPECT_LT((Rebuild(inv) * A - Eigen::Matrix4d::Identity()).cwiseAbs().maxCoeff(), 1e-8);
  }
}

TEST(AffineParts, RankDeficientMatricesStillRebuild) {
  // No sign of their own; the rotation must still be a proper one (a unit
  // quaternion) and the parts must rebuild the matrix.
  Random rnd(61);
  for (int i = 0; i < 400; ++i) {
    Eigen::Vector3d a, b, c, d;
    for (int k = 0; k < 3; ++k) a(k) = rnd.uniform(-2, 2), b(k) = rnd.uniform(-2, 2), c(k) = rnd.uniform(-2, 2), d(k) = rnd.uniform(-2, 2);
    Eigen::Matrix4d A = Eigen::Matrix4d::Identity();
    // Odd cases have rank 1 and even cases rank 2. The explicit Matrix3d gives both branches of
    // the conditional a common type, which Eigen's expression types do not have by themselves.
    A.topLeftCorner<3, 3>() = a * b.transpose() + (i % 2 ? Eigen::Matrix3d::Zero() : Eigen::Matrix3d(c * d.transpose()));
    A.topRightCorner<3, 1>() = Eigen::Vector3d(rnd.uniform(-9, 9), rnd.uniform(-9, 9), rnd.uniform(-9, 9));
    HMatrix H;
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) H[r][k] = A(r, k);
    HAFFINEPARTS p;
    decomp_affine(H, &p);
    // Rebuild normalises its quaternions, so it would not notice a q of the wrong length. The
    // length is measured here on its own.
    const double n = p.q.x * p.q.x + p.q.y * p.q.y + p.q.z * p.q.z + p.q.w * p.q.w;
    EXPECT_NEAR(n, 1.0, 1e-9) << (i % 2 ? "rank 1" : "rank 2") << " case " << i;
    EXPECT_LT((Rebuild(p) - A).cwiseAbs().maxCoeff(), 1e-8) << (i % 2 ? "rank 1" : "rank 2") << " case " << i;
  }
}

TEST(AffineParts, RepeatedStretchFactors) {
  // Equal factors come out of the polar step equal only up to rounding, so the
  // decomposition treats them as distinct; it must still rebuild the matrix.
  Random rnd(54);
  for (int i = 0; i < 100; ++i) {
    const Eigen::Matrix3d V = rnd.rotation().toRotationMatrix(), R = rnd.rotation().toRotationMatrix();
    // Even cases stretch by (2, 2, 5). Odd cases stretch by 2 in every direction, which makes A
    // twice a rotation, up to rounding.
    const Eigen::Vector3d k(2, 2, i % 2 ? 2 : 5);
    Eigen::Matrix4d A = Eigen::Matrix4d::Identity();
    A.topLeftCorner<3, 3>() = R * V * k.asDiagonal() * V.transpose();
    HMatrix H;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) H[r][c] = A(r, c);
    HAFFINEPARTS p;
    decomp_affine(H, &p);
    EXPECT_LT((Rebuild(p) - A).cwiseAbs().maxCoeff(), 1e-9) << "case " << i;
    // Only the general bound for distinct factors applies, not the tighter 0.887 that exactly
    // equal pairs allow.
    EXPECT_GE(std::fabs(p.u.w), 0.853);
  }
}

TEST(AffineParts, SnuggleUsesTheFreedomOfEqualFactors) {
  // Exactly equal factors: with three, any turn keeps U K U^T, so U can become
  // the identity; with two, a turn about the odd axis is free, which brings U to
  // within 54.7 degrees of the identity (|w| >= cos 27.4 degrees).
  Random rnd(60);
  struct Case {
    const char* what;
    HVect k;
    double bound;
  };
  // The fourth argument of Qt_ is only a filler here, since a stretch has three factors. Each
  // bound is the smallest |w| accepted for the snuggled rotation.
  const Case cases[] = {
      {"three equal", Qt_(3, 3, 3, 0), 1.0},
      {"x and y equal", Qt_(2, 2, 5, 0), 0.887},
      {"x and z equal", Qt_(2, 5, 2, 0), 0.887},
      {"y and z equal", Qt_(5, 2, 2, 0), 0.887},
      {"distinct", Qt_(1, 2, 3, 0), 0.853},
  };
  for (const Case& c : cases)
    for (int i = 0; i < 100; ++i) {
      const Eigen::Quaterniond e = rnd.rotation();
      // Qt_ takes w last, whereas Eigen's own constructor takes it first.
      const Quat u = Qt_(e.x(), e.y(), e.z(), e.w());
      // snuggle reorders the factors in place, so it gets a fresh copy and c.k stays available for
      // the comparison and for the next round.
      HVect k = c.k;
      const Quat p = snuggle(u, &k);
      const Quat up = Qt_Mul(u, p);
      // The turn p and the reordering of k must cancel out: U K U^T built from u and the old
      // factors has to equal the one built from u p and the new factors.
      const Eigen::Matrix3d before = Rot(u) * Eigen::Vector3d(c.k.x, c.k.y, c.k.z).asDiagonal() * Rot(u).transpose();
      const Eigen::Matrix3d after = Rot(up) * Eigen::Vector3d(k.x, k.y, k.z).asDiagonal() * Rot(up).transpose();
      EXPECT_LT((after - before).cwiseAbs().maxCoeff(), 1e-12) << c.what << " case " << i;
      EXPECT_NEAR(std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z + up.w * up.w), 1.0, 1e-12);
      EXPECT_GE(std::fabs(up.w), c.bound - 1e-12) << c.what << " case " << i;
      // The factors are only permuted, not recalculated, so they are compared exactly.
      EXPECT_EQ(Sorted(k.x, k.y, k.z), Sorted(c.k.x, c.k.y, c.k.z)) << c.what;
    }
}

TEST(AffineParts, SignOfTheMatrix) {
  struct Case {
    const char* what;
    MATRIX3D m;
    float sign;
  };
  MATRIX3D mirror, rotMirror, rot, singular;
  mirror.SetScale(POINT3D(1, 1, -1));
  rot.SetRotate(POINT3D(0.3f, 0.4f, 0.5f));
  rotMirror = rot;
  // One negative factor among three makes the determinant -24, and the rotation does not alter
  // that sign.
  rotMirror.Scale(POINT3D(-2, 3, 4));
  // The determinant is 0, and the case expects +1 for it rather than 0.
  singular.SetScale(POINT3D(1, 0, 2));
  const Case cases[] = {
      {"identity", Identity(), 1},         {"mirror in z", mirror, -1},      {"rotation", rot, 1},
      {"rotated mirror", rotMirror, -1},   {"singular", singular, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.m.Sign(), c.sign) << c.what;
}

TEST(AffineDecompose, RotationAndTranslation) {
  for (double a : {0.0, 0.5, -2.0, 3.0}) {
    MATRIX3D m;
    m.SetRotateZ(a);
    m.Offset(POINT3D(1, -2, 3));
    AFFINEPARTS p;
    m.AffineDecompose(p);
    EXPECT_NEAR(p.t.x, 1, 1e-6);
    EXPECT_NEAR(p.t.y, -2, 1e-6);
    EXPECT_NEAR(p.t.z, 3, 1e-6);
    EXPECT_EQ(p.f, 1.0f);
    EXPECT_NEAR(p.k.x, 1, 1e-6);
    EXPECT_NEAR(p.k.y, 1, 1e-6);
    EXPECT_NEAR(p.k.z, 1, 1e-6);
    MATRIX3D r, z;
    // Matrices are compared instead of quaternions, because q and -q describe the same rotation.
    r.SetRotate(p.q);
    z.SetRotateZ(a);
    EXPECT_TRUE(Near(r, z, 1e-6)) << a;
    QUAT got;
    m.GetRotate(got);
    // GetRotate must return the same bits as the rotation part of AffineDecompose, so even zeros
    // of different sign would fail.
    EXPECT_EQ(std::memcmp(&got, &p.q, sizeof got), 0);
  }
  MATRIX3D mirror;
  mirror.SetScale(POINT3D(1, 1, -1));
  AFFINEPARTS p;
  mirror.AffineDecompose(p);
  EXPECT_EQ(p.f, -1.0f);
}

TEST(AffineDecompose, RotationAgainstSvd) {
  Random rnd(55);
  for (int i = 0; i < 200; ++i) {
    const MATRIX3D M = rnd.affine();
    QUAT q;
    M.GetRotate(q);
    Eigen::Matrix3d Q, S;
    PolarBySvd(ColumnRotation(M), Q, S);
    // Negating a 3x3 matrix flips the sign of its determinant. With A = f R S and f = -1, the
    // proper rotation is therefore R = -Q.
    if (Q.determinant() < 0) Q = -Q;
    MATRIX3D r;
    r.SetRotate(q);
    EXPECT_TRUE(Near(r, FromColumnRotation(Q), 2e-6)) << "seed 55 case " << i;
  }
}

TEST(AffineDecompose, ComposeRebuildsScaleRotateTranslate) {
  Random rnd(56);
  for (int i = 0; i < 200; ++i) {
    const bool mirrored = i % 3 == 0;
    // The three ranges do not overlap, so k.x < k.y < k.z and no two factors are equal. Equal
    // factors would leave the stretch axes undetermined, and the expected order of k would no
    // longer be certain.
    const POINT3D k(float(rnd.uniform(0.5, 1.5)), float(rnd.uniform(1.6, 2.5)), float(rnd.uniform(2.6, 4)));
    MATRIX3D M;
    // Only z is negated, yet the expected k stays positive. The sign moves into f and the rest
    // into the rotation: diag(1, 1, -1) is -1 times diag(-1, -1, 1), a half turn about z.
    M.SetScale(POINT3D(k.x, k.y, mirrored ? -k.z : k.z));
    M.Rotate(F(rnd.vector(-3, 3)));
    M.Offset(F(rnd.vector(-10, 10)));
    AFFINEPARTS p;
    M.AffineDecompose(p);
    EXPECT_EQ(p.f, mirrored ? -1.0f : 1.0f);
    // An axis-aligned stretch: u is the identity and k the scales in order.
    EXPECT_NEAR(std::fabs(p.u.w), 1.0, 1e-5) << "case " << i;
    EXPECT_NEAR(p.k.x, k.x, 1e-5);
    EXPECT_NEAR(p.k.y, k.y, 1e-5);
    EXPECT_NEAR(p.k.z, k.z, 1e-5);
    MATRIX3D back;
    back.AffineCompose(p);
    EXPECT_TRUE(Near(back, M, 2e-5)) << "case " << i;
  }
}

TEST(AffineDecompose, ConvertBetweenPrecisions) {
  HAFFINEPARTS h;
  // The w of t and k is set to 9 to show that it is not carried over: it must read 0 after the way
  // back.
  h.t = Qt_(1.1, 2.2, 3.3, 9);
  // The squares add up to 0.95, so this is not a unit quaternion. A conversion that normalised it
  // would fail the check for 0.9f.
  h.q = Qt_(0.1, 0.2, 0.3, 0.9);
  h.u = Qt_(0.5, 0.5, 0.5, 0.5);
  h.k = Qt_(4, 5, 6, 9);
  h.f = -1;
  AFFINEPARTS a;
  Convert(h, a);
  EXPECT_EQ(a.t.x, 1.1f);
  EXPECT_EQ(a.q.w, 0.9f);
  EXPECT_EQ(a.u.x, 0.5f);
  EXPECT_EQ(a.k.z, 6.0f);
  EXPECT_EQ(a.f, -1.0f);
  HAFFINEPARTS back;
  // Starting from 7 proves that Convert writes the zeros itself.
  back.t.w = back.k.w = 7;
  Convert(a, back);
  // The trip through float is not undone: the result is the double value of 1.1f, which differs
  // from 1.1.
  EXPECT_EQ(back.t.x, double(1.1f));
  EXPECT_EQ(back.t.w, 0.0);
  EXPECT_EQ(back.k.w, 0.0);
  EXPECT_EQ(back.q.z, double(0.3f));
  EXPECT_EQ(back.f, -1.0);
}

// Row-vector parts: M = diag(scale) x shear x SetRotate(rotate), row 3 the
// translation, column 3 the perspective partition times the affine part.
MATRIX3D Build(_point3d t, _point3d r, _point3d s, _point3d sh, _point4d persp) {
  MATRIX3D scale, shear = Identity(), rot, m;
  // SetScale takes floats, so it only lays down the zeros and the corner 1. The diagonal is then
  // written directly, which keeps the scales in double precision.
  scale.SetScale(POINT3D(0, 0, 0));
  scale.m[0] = s.x, scale.m[5] = s.y, scale.m[10] = s.z;
  // The shear is lower triangular. After scaling, row 1 is s.y times (sh.x, 1, 0) and row 2 is s.z
  // times (sh.y, sh.z, 1).
  shear.m[4] = sh.x, shear.m[8] = sh.y, shear.m[9] = sh.z;
  rot.SetRotate(r);
  m.SetMul(scale, shear);
  m.Transform(rot);
  m.m[12] = t.x, m.m[13] = t.y, m.m[14] = t.z;
  // The translation must already be in place, because the last element is t.p + w. With persp =
  // (0, 0, 0, 1) the product is the old column 3 and nothing changes.
  const Eigen::Vector4d column = ToEigen(m) * Eigen::Vector4d(persp.x, persp.y, persp.z, persp.w);
  m.m[3] = column(0), m.m[7] = column(1), m.m[11] = column(2), m.m[15] = column(3);
  return m;
}

struct Parts {
  _point3d t, r, s, sh;
  _point4d p;
};

// Compares all sixteen numbers and names the one that differs. The ASSERT leaves only this helper,
// so the calling test goes on after a failed decomposition.
void ExpectParts(const MATRIX3D& m, const Parts& want, double tol, const char* what) {
  Parts got;
  ASSERT_EQ(m.Decompose(&got.t, &got.r, &got.s, &got.sh, &got.p), 1) << what;
  const double g[16] = {got.t.x, got.t.y, got.t.z, got.r.x, got.r.y, got.r.z, got.s.x, got.s.y,
                        got.s.z, got.sh.x, got.sh.y, got.sh.z, got.p.x, got.p.y, got.p.z, got.p.w};
  const double w[16] = {want.t.x, want.t.y, want.t.z, want.r.x, want.r.y, want.r.z, want.s.x, want.s.y,
                        want.s.z, want.sh.x, want.sh.y, want.sh.z, want.p.x, want.p.y, want.p.z, want.p.w};
  static const char* names[16] = {"tx", "ty", "tz", "rx", "ry", "rz", "sx", "sy",
                                  "sz", "shxy", "shxz", "shyz", "px", "py", "pz", "pw"};
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(g[k], w[k], tol) << what << " " << names[k];
}

TEST(SimpleTransforms, WorkedCases) {
  MATRIX3D m;
  m.SetScale(POINT3D(2, 3, 4));
  m.Rotate(POINT3D(0.3f, 0.2f, 0.1f));
  m.Offset(POINT3D(5, 6, 7));
  // Without perspective the partition is reported as four zeros, not as (0, 0, 0, 1).
  ExpectParts(m, {{5, 6, 7}, {0.3, 0.2, 0.1}, {2, 3, 4}, {0, 0, 0}, {0, 0, 0, 0}}, 1e-6, "scale rotate move");

  MATRIX3D w = Identity();
  // Every element is divided by m(3,3) = 2 first, so the diagonal becomes 1 and the translation
  // (1, 2, 3) becomes (0.5, 1, 1.5).
  for (int k : {0, 5, 10, 15}) w.m[k] = 2;
  w.m[12] = 1, w.m[13] = 2, w.m[14] = 3;
  ExpectParts(w, {{0.5, 1, 1.5}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0, 0}}, 0, "weighted");

  MATRIX3D p = Identity();
  // The affine part is the identity, so the partition equals column 3 as it stands, including the
  // 1 in the corner.
  p.m[3] = 0.5, p.m[7] = 0.25, p.m[11] = 0.125;
  ExpectParts(p, {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0.5, 0.25, 0.125, 1}}, 0, "perspective");

  MATRIX3D x;
  x.SetRotateX(0.5);
  EXPECT_EQ(x.GetScale().x, 1.0f);
  POINT3D rx;
  x.GetRotate(rx);
  EXPECT_NEAR(rx.x, 0.5, 1e-7);
  EXPECT_NEAR(rx.y, 0, 1e-7);
  MATRIX3D s;
  s.SetScale(POINT3D(2, 3, 4));
  const POINT3D scale = s.GetScale();
  EXPECT_EQ(scale.x, 2.0f);
  EXPECT_EQ(scale.y, 3.0f);
  EXPECT_EQ(scale.z, 4.0f);
}

TEST(SimpleTransforms, SingularMatricesWriteNothing) {
  struct Case {
    const char* what;
    MATRIX3D m;
  };
  MATRIX3D flat, noWeight = Identity(), zero;
  flat.SetScale(POINT3D(1, 0, 2));
  noWeight.m[15] = 0;
  zero.SetScale(POINT3D(0, 0, 0));
  zero.m[15] = 1;
  const Case cases[] = {{"a zero scale", flat}, {"m(3,3) = 0", noWeight}, {"all zero", zero}};
  for (const Case& c : cases) {
    // The nines mark untouched outputs: a failing Decompose must return 0 and leave them as they
    // are, in the double and the float form alike.
    _point3d t{9, 9, 9}, r{9, 9, 9}, s{9, 9, 9}, sh{9, 9, 9};
    _point4d p{9, 9, 9, 9};
    EXPECT_EQ(c.m.Decompose(&t, &r, &s, &sh, &p), 0) << c.what;
    for (double v : {t.x, t.z, r.y, s.x, sh.z, p.w}) EXPECT_EQ(v, 9.0) << c.what;
    POINT3D ft{9, 9, 9};
    POINT4D fp{9, 9, 9, 9};
    EXPECT_EQ(c.m.Decompose(&ft, nullptr, nullptr, nullptr, &fp), 0);
    EXPECT_EQ(ft.x, 9.0f);
    EXPECT_EQ(fp.w, 9.0f);
    // The getters give zero there.
    const POINT3D gs = c.m.GetScale();
    EXPECT_EQ(gs.x, 0.0f);
    POINT3D gr{9, 9, 9};
    c.m.GetRotate(gr);
    EXPECT_EQ(gr.x, 0.0f);
  }
  MATRIX3D ok = Identity();
  // Each output pointer may be null. The cast picks the double overload, since a bare nullptr
  // would fit both forms.
  EXPECT_EQ(ok.Decompose(static_cast<_point3d*>(nullptr), nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(SimpleTransforms, RoundTripOfRandomParts) {
  Random rnd(57);
  for (int i = 0; i < 300; ++i) {
    Parts want;
    want.t = rnd.vector(-10, 10);
    // The y angle stays within pi/2 (about 1.571) and the others within pi (about 3.142). Outside
    // these ranges the same rotation would come back as a different set of angles.
    want.r = {rnd.uniform(-3.1, 3.1), rnd.uniform(-1.5, 1.5), rnd.uniform(-3.1, 3.1)};
    want.s = {rnd.uniform(0.2, 4), rnd.uniform(0.2, 4), rnd.uniform(0.2, 4)};
    // Signs can be shifted between the scales and the rotation, so a mirror has several
    // descriptions. The one expected from Decompose has all three scales negative.
    if (i % 4 == 0) want.s = {-want.s.x, -want.s.y, -want.s.z};  // a mirror: all three negative
    want.sh = rnd.vector(-1, 1);
    want.p = {0, 0, 0, 0};
    _point4d persp = {0, 0, 0, 1};
    if (i % 2) {
      want.p = {rnd.uniform(-0.5, 0.5), rnd.uniform(-0.5, 0.5), rnd.uniform(-0.5, 0.5), 0};
      // The weight that leaves m(3,3) = 1 after the affine part is applied.
      want.p.w = 1 - (want.t.x * want.p.x + want.t.y * want.p.y + want.t.z * want.p.z);
      persp = want.p;
    }
    MATRIX3D m = Build(want.t, want.r, want.s, want.sh, persp);
    ExpectParts(m, want, 1e-9, ("seed 57 case " + std::to_string(i)).c_str());
    // An overall weight changes nothing.
    for (double& e : m.m) e *= -3;
    // The corner was 1 and is now -3, so dividing by it restores every element, signs included.
    ExpectParts(m, want, 1e-9, "weighted by -3");
  }
}

TEST(SimpleTransforms, AgainstGlm) {
  Random rnd(58);
  for (int i = 0; i < 200; ++i) {
    const _point3d t = rnd.vector(-10, 10), s = {rnd.uniform(0.2, 4), rnd.uniform(0.2, 4), rnd.uniform(0.2, 4)};
    const _point3d r = rnd.vector(-3, 3), sh = rnd.vector(-1, 1);
    // Here w is simply 1, so m(3,3) is generally not 1 and both libraries have to divide by it.
    // That is harmless because the results are compared with each other, not with the inputs.
    const _point4d persp = i % 2 ? _point4d{rnd.uniform(-0.3, 0.3), rnd.uniform(-0.3, 0.3), rnd.uniform(-0.3, 0.3), 1}
                                 : _point4d{0, 0, 0, 1};
    const MATRIX3D m = Build(t, r, s, sh, persp);
    glm::dvec3 gs, gt, gk;
    glm::dquat gq;
    glm::dvec4 gp;
    ASSERT_TRUE(glm::decompose(ColumnGlm(m), gs, gq, gt, gk, gp));
    _point3d ot, orr, os, osh;
    _point4d op;
    ASSERT_EQ(m.Decompose(&ot, &orr, &os, &osh, &op), 1);
    EXPECT_NEAR(ot.x, gt.x, 1e-9);
    EXPECT_NEAR(ot.y, gt.y, 1e-9);
    EXPECT_NEAR(ot.z, gt.z, 1e-9);
    EXPECT_NEAR(os.x, gs.x, 1e-9);
    EXPECT_NEAR(os.y, gs.y, 1e-9);
    EXPECT_NEAR(os.z, gs.z, 1e-9);
    // GLM stores the shears the other way round: z is xy, x is yz.
    EXPECT_NEAR(osh.x, gk.z, 1e-9);
    EXPECT_NEAR(osh.y, gk.y, 1e-9);
    EXPECT_NEAR(osh.z, gk.x, 1e-9);
    // The partition is compared only when there is a perspective. Without one GLM reports (0, 0,
    // 0, 1), while ours is all zeros.
    if (i % 2) {
      EXPECT_NEAR(op.x, gp.x, 1e-9);
      EXPECT_NEAR(op.y, gp.y, 1e-9);
      EXPECT_NEAR(op.z, gp.z, 1e-9);
      EXPECT_NEAR(op.w, gp.w, 1e-9);
    }
    // The rotation: GLM's quaternion turns column vectors as our angles turn
    // row vectors.
    MATRIX3D ours;
    // The input angles may put y beyond pi/2, where another triple describes the same rotation.
    // The rotations are compared as matrices for that reason.
    ours.SetRotate(orr);
    const Eigen::Matrix3d R = Eigen::Quaterniond(gq.w, gq.x, gq.y, gq.z).toRotationMatrix();
    EXPECT_TRUE(Near(ours, FromColumnRotation(R), 1e-9)) << "seed 58 case " << i;
  }
}

TEST(SimpleTransforms, LockedYAngle) {
  // At ry = +-pi/2 the x and z turns share an axis; the z angle is read as 0
  // and the x angle must carry the whole turn, for both signs.
  struct Case {
    double rx, ry, rz;
  };
  const Case cases[] = {{0.7, kPi / 2, 0}, {0.7, -kPi / 2, 0}, {-2.5, kPi / 2, 0.4}, {1.1, -kPi / 2, -0.9}};
  for (const Case& c : cases) {
    MATRIX3D m;
    m.SetRotate(_point3d{c.rx, c.ry, c.rz});
    _point3d r;
    ASSERT_EQ(m.Decompose(nullptr, &r, nullptr, nullptr, nullptr), 1);
    // The sine is flat at pi/2: a change of 1e-16 in it corresponds to about 1.4e-8 in the angle,
    // so a bound of 1e-9 could not be relied on here.
    EXPECT_NEAR(r.y, c.ry, 1e-7);
    EXPECT_EQ(r.z, 0.0);
    // With rz = 0 the x angle returns unchanged. Otherwise it also holds the z turn, and only the
    // rebuilt matrix below can be compared.
    if (c.rz == 0) {
      EXPECT_NEAR(r.x, c.rx, 1e-7) << c.rx << " " << c.ry;
    }
    MATRIX3D back;
    back.SetRotate(r);
    EXPECT_TRUE(Near(back, m, 1e-7)) << c.rx << " " << c.ry << " " << c.rz;
  }
}

TEST(SimpleTransforms, FloatTwinAndQuaternionAngles) {
  Random rnd(59);
  for (int i = 0; i < 50; ++i) {
    const MATRIX3D m = Build(rnd.vector(-5, 5), {rnd.uniform(-3, 3), rnd.uniform(-1.5, 1.5), rnd.uniform(-3, 3)},
                             {rnd.uniform(0.5, 2), rnd.uniform(0.5, 2), rnd.uniform(0.5, 2)}, rnd.vector(-1, 1),
                             {0, 0, 0, 1});
    _point3d t, r, s, sh;
    _point4d p;
    POINT3D ft, fr, fs, fsh;
    POINT4D fp;
    ASSERT_EQ(m.Decompose(&t, &r, &s, &sh, &p), 1);
    ASSERT_EQ(m.Decompose(&ft, &fr, &fs, &fsh, &fp), 1);
    // The float form must give the double results rounded once, so the comparisons are exact. One
    // component is sampled from each part.
    EXPECT_EQ(ft.x, float(t.x));
    EXPECT_EQ(fr.y, float(r.y));
    EXPECT_EQ(fs.z, float(s.z));
    EXPECT_EQ(fsh.x, float(sh.x));
    EXPECT_EQ(fp.w, float(p.w));
    const POINT3D gs = m.GetScale();
    EXPECT_EQ(gs.y, float(s.y));
    _point3d gr;
    m.GetRotate(gr);
    EXPECT_EQ(gr.z, r.z);

    // POINT3D(q): the angles found in the matrix of q.
    const QUAT q = QUAT(F(rnd.vector(-3, 3)));
    MATRIX3D qm;
    qm.SetRotate(q);
    POINT3D want;
    qm.GetRotate(want);
    const POINT3D got(q);
    // Both paths must agree to the last bit, so the constructor and the route through the matrix
    // have to do the same arithmetic.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
  }
}

}  // namespace

namespace {

using namespace geomtest;

TEST(DegenerateMatrices, GiveNumbersNotNaN) {
  struct Case {
    const char* what;
    MATRIX3D m;
  };
  MATRIX3D zero, flat, line, noWeight = Identity();
  zero.SetScale(POINT3D(0, 0, 0));
  flat.SetScale(POINT3D(1, 2, 0));
  // The 3x3 rows are 1, 2 and -1 times (1, 2, 3), so the matrix flattens space onto a line. The
  // translation (5, 6, 7) is ordinary.
  line = FromRows({1, 2, 3, 0, 2, 4, 6, 0, -1, -2, -3, 0, 5, 6, 7, 1});
  noWeight.m[15] = 0;
  const Case cases[] = {{"zero", zero}, {"flat", flat}, {"rank 1", line}, {"m(3,3) = 0", noWeight}};
  for (const Case& c : cases) {
    AFFINEPARTS p;
    c.m.AffineDecompose(p);
    const float v[] = {p.t.x, p.t.y, p.t.z, p.q.x, p.q.y, p.q.z, p.q.w, p.u.x, p.u.y,
                       p.u.z, p.u.w, p.k.x, p.k.y, p.k.z, p.f};
    // isfinite rejects infinities as well as NaN, so a division by a zero stretch would show
    // either way.
    for (float e : v) EXPECT_TRUE(std::isfinite(e)) << c.what;
    EXPECT_TRUE(std::isfinite(c.m.Sign())) << c.what;
    QUAT q;
    c.m.GetRotate(q);
    MATRIX3D r;
    r.SetRotate(q);
    // Finite numbers are not enough here: even the zero matrix must yield a quaternion that
    // describes a real rotation.
    EXPECT_TRUE(IsRotation(r, 1e-5)) << c.what;
    const POINT3D e = c.m.GetEulerAngles(0);
    EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z)) << c.what;
    const QUAT direct(c.m);
    EXPECT_TRUE(std::isfinite(direct.x) && std::isfinite(direct.w)) << c.what;
    const ANGLEAXIS aa(c.m);
    EXPECT_TRUE(std::isfinite(aa.angle)) << c.what;
    MATRIX3D inv;
    // The first three matrices have no inverse. The last one does, since its affine part is the
    // identity and the affine inverse ignores column 3.
    inv.Invert(c.m);
    EXPECT_TRUE(AllFinite(inv)) << c.what;
  }
}

}  // namespace
