// Axis, angle-triple, angle-axis and quaternion rotations, quaternion arithmetic
// and interpolation, checked against GLM and Eigen. This library's matrices take
// row vectors, so each is compared with the transpose of the peer's matrix, and
// its QUAT, made from the stored elements as they are, is the conjugate of the
// peer's quaternion of the same rotation.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "oracle.h"

namespace {

using namespace geomtest;

MATRIX3D RotX(double a) {
  MATRIX3D m;
  m.SetRotateX(a);
  return m;
}
MATRIX3D RotY(double a) {
  MATRIX3D m;
  m.SetRotateY(a);
  return m;
}
MATRIX3D RotZ(double a) {
  MATRIX3D m;
  m.SetRotateZ(a);
  return m;
}

glm::dquat Glm(const QUAT& q) { return glm::dquat(q.w, q.x, q.y, q.z); }
Eigen::Quaterniond EigenQ(const QUAT& q) { return Eigen::Quaterniond(q.w, q.x, q.y, q.z); }
QUAT FromEigenQ(const Eigen::Quaterniond& q) { return QUAT(float(q.x()), float(q.y()), float(q.z()), float(q.w())); }

// Equal as rotations: q or -q.
::testing::AssertionResult SameRotation(const QUAT& a, const Eigen::Quaterniond& b, double tol) {
  const double plus = std::fmax(std::fmax(std::fabs(a.x - b.x()), std::fabs(a.y - b.y())),
                                std::fmax(std::fabs(a.z - b.z()), std::fabs(a.w - b.w())));
  const double minus = std::fmax(std::fmax(std::fabs(a.x + b.x()), std::fabs(a.y + b.y())),
                                 std::fmax(std::fabs(a.z + b.z()), std::fabs(a.w + b.w())));
  if (std::fmin(plus, minus) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                       << b.x() << ", " << b.y() << ", " << b.z() << ", " << b.w() << ")";
}

TEST(AxisRotations, TurnTheNextAxisTowardTheOneAfter) {
  struct Case {
    const char* what;
    MATRIX3D m;
    _point3d in, out;
  };
  const double h = kPi / 2;
  const Case cases[] = {
      {"z turns x toward y", RotZ(h), {1, 0, 0}, {0, 1, 0}},
      {"x turns y toward z", RotX(h), {0, 1, 0}, {0, 0, 1}},
      {"y turns z toward x", RotY(h), {0, 0, 1}, {1, 0, 0}},
      {"negative z", RotZ(-h), {1, 0, 0}, {0, -1, 0}},
  };
  for (const Case& c : cases) EXPECT_LT(Dist(Apply(c.m, c.in), c.out), 1e-15) << c.what;
}

TEST(AxisRotations, AgainstGlm) {
  Random rnd(21);
  const glm::dvec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 50; ++i) {
    const double a = rnd.uniform(-7, 7);
    const MATRIX3D ours[3] = {RotX(a), RotY(a), RotZ(a)};
    for (int n = 0; n < 3; ++n)
      EXPECT_TRUE(Near(ours[n], FromColumnGlm(glm::rotate(glm::dmat4(1), a, axes[n])), 1e-15)) << n;
  }
}

TEST(AngleTriples, XFirstThenYThenZ) {
  Random rnd(22);
  for (int i = 0; i < 50; ++i) {
    const _point3d e = rnd.vector(-4, 4);
    MATRIX3D expected;
    expected.SetMul(RotX(e.x), RotY(e.y));
    expected.Transform(RotZ(e.z));
    MATRIX3D m;
    m.SetRotate(e);
    EXPECT_TRUE(Near(m, expected, 1e-15));
    MATRIX3D f;
    f.SetRotate(F(e));
    EXPECT_TRUE(Near(f, expected, 1e-6));

    // Appending: Rotate(e) = this x SetRotate(e); RotateX(a) = Rotate((a, 0, 0)).
    const MATRIX3D base = rnd.affine();
    MATRIX3D r = base;
    r.Rotate(e);
    MATRIX3D want;
    want.SetMul(base, expected);
    EXPECT_TRUE(Near(r, want, 1e-14));
    r = base;
    r.RotateX(e.x);
    r.RotateY(e.y);
    r.RotateZ(e.z);
    EXPECT_TRUE(Near(r, want, 1e-14));
  }
}

TEST(AngleAxis, AgainstGlm) {
  Random rnd(23);
  for (int i = 0; i < 200; ++i) {
    const _point3d axis = rnd.vector(-3, 3);
    const double angle = rnd.uniform(-7, 7);
    const glm::dvec3 unit = glm::normalize(glm::dvec3(axis.x, axis.y, axis.z));
    const MATRIX3D expected = FromColumnGlm(glm::rotate(glm::dmat4(1), angle, unit));
    MATRIX3D m;
    m.SetRotate(axis, angle);
    EXPECT_TRUE(Near(m, expected, 1e-14)) << "seed 23 case " << i;
    m.SetRotate(ANGLEAXIS(F(axis), float(angle)));
    EXPECT_TRUE(Near(m, FromColumnGlm(glm::rotate(glm::dmat4(1), double(float(angle)), unit)), 2e-6));
  }
}

TEST(AngleAxis, AxisLengthDoesNotMatterAndZeroMeansZ) {
  for (double a : {0.0, 0.7, -2.5, kPi}) {
    MATRIX3D m;
    m.SetRotate(ANGLEAXIS(0, 0, 2, float(a)));
    EXPECT_TRUE(Near(m, RotZ(float(a)), 1e-7)) << a;
    m.SetRotate(ANGLEAXIS(0, 0, 0, float(a)));
    EXPECT_TRUE(Near(m, RotZ(float(a)), 1e-7)) << a;
    m.SetRotate(_point3d{0, 0, 0}, a);
    EXPECT_TRUE(Near(m, RotZ(a), 1e-15)) << a;
    m.SetRotate(_point3d{5, 0, 0}, a);
    EXPECT_TRUE(Near(m, RotX(a), 1e-15)) << a;
  }
}

TEST(AngleAxis, AboutACentreKeepsTheCentre) {
  MATRIX3D m;
  m.SetRotate(ANGLEAXISex{POINT3D(1, 0, 0), POINT3D(0, 0, 1), float(kPi)});
  EXPECT_LT(Dist(Apply(m, _point3d{1, 0, 0}), _point3d{1, 0, 0}), 1e-6);
  EXPECT_LT(Dist(Apply(m, _point3d{0, 0, 0}), _point3d{2, 0, 0}), 1e-6);
  // A zero centre leaves row 3 that of the identity.
  m.SetRotate(ANGLEAXISex{POINT3D(0, 0, 0), POINT3D(1, 1, 0), 0.5f});
  EXPECT_EQ(m.at(3, 0), 0.0);
  EXPECT_EQ(m.at(3, 1), 0.0);
  EXPECT_EQ(m.at(3, 2), 0.0);

  Random rnd(24);
  for (int i = 0; i < 50; ++i) {
    const _point3d c = rnd.vector(-10, 10), axis = rnd.vector(-1, 1), p = rnd.vector(-10, 10);
    const double angle = rnd.uniform(-3, 3);
    MATRIX3D r;
    r.SetRotate(c, axis, angle);
    EXPECT_LT(Dist(Apply(r, c), c), 1e-12);
    // Any other point turns about the centre as the plain rotation turns it
    // about the origin.
    MATRIX3D plain;
    plain.SetRotate(axis, angle);
    const _point3d rel = plain.VectorTransform(_point3d{p.x - c.x, p.y - c.y, p.z - c.z});
    EXPECT_LT(Dist(Apply(r, p), _point3d{c.x + rel.x, c.y + rel.y, c.z + rel.z}), 1e-12);

    // Rotate appends the same matrix.
    const MATRIX3D base = rnd.affine();
    MATRIX3D appended = base, want, single;
    const ANGLEAXISex ex{F(c), F(axis), float(angle)};
    appended.Rotate(ex);
    single.SetRotate(ex);
    want.SetMul(base, single);
    EXPECT_TRUE(Near(appended, want, 1e-12));
    appended = base;
    appended.Rotate(ANGLEAXIS(F(axis), float(angle)));
    single.SetRotate(ANGLEAXIS(F(axis), float(angle)));
    want.SetMul(base, single);
    EXPECT_TRUE(Near(appended, want, 1e-12));
  }
}

TEST(Quaternions, FromMatrixIsTheConjugateOfThePeers) {
  // Turns up to 2pi/3 keep the trace non-negative, where the sign is that of w.
  for (double a : {0.0, 0.4, -1.3, 2.0}) {
    const QUAT q(RotZ(a));
    EXPECT_NEAR(q.x, 0, 1e-7);
    EXPECT_NEAR(q.y, 0, 1e-7);
    EXPECT_NEAR(q.z, -std::sin(a / 2), 1e-7);
    EXPECT_NEAR(q.w, std::cos(a / 2), 1e-7);
  }
  Random rnd(25);
  for (int i = 0; i < 300; ++i) {
    const Eigen::Quaterniond peer = rnd.rotation();
    const MATRIX3D M = FromColumnRotation(peer.toRotationMatrix());
    EXPECT_TRUE(SameRotation(QUAT(M), peer.conjugate(), 2e-7)) << "seed 25 case " << i;
    // And back: the matrix of QUAT(M) is M's rotation.
    MATRIX3D back;
    back.SetRotate(QUAT(M));
    EXPECT_TRUE(Near(back, M, 1e-6));
  }
}

TEST(Quaternions, EveryBranchOfTheTraceMethod) {
  // Half turns have trace -1, so the largest diagonal element picks the branch.
  struct Case {
    const char* what;
    _point3d axis;
    double angle;
  };
  const Case cases[] = {
      {"positive trace", {1, 2, 3}, 0.5},   {"x largest", {1, 0.1, 0.2}, 3.0},
      {"y largest", {0.1, 1, -0.2}, 3.0},   {"z largest", {-0.2, 0.1, 1}, 3.0},
      {"half turn on x+y", {1, 1, 0}, kPi}, {"half turn on z", {0, 0, 1}, kPi},
  };
  for (const Case& c : cases) {
    MATRIX3D M;
    M.SetRotate(c.axis, c.angle);
    const Eigen::Quaterniond peer(ColumnRotation(M));
    EXPECT_TRUE(SameRotation(QUAT(M), peer.conjugate(), 2e-7)) << c.what;
    const Quat h = [&] {
      HMatrix H;
      MtoH(&M, H);
      return Qt_FromMatrix(H);
    }();
    EXPECT_TRUE(SameRotation(QUAT(float(h.x), float(h.y), float(h.z), float(h.w)), peer, 2e-7)) << c.what;
  }
}

TEST(Quaternions, WeightOfTheMatrix) {
  // m(3,3) = 4 scales the result by 1/2: r = sqrt(3 + 4) for the identity.
  MATRIX3D m = Identity();
  m.m[15] = 4;
  EXPECT_NEAR(QUAT(m).w, std::sqrt(7.0) / 4, 1e-7);
  // A weight that cannot scale a rotation (0 or negative) is read as 1.
  for (double w : {0.0, -2.0}) {
    m.m[15] = w;
    const QUAT q(m);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
  }
}

TEST(Quaternions, MatrixAgainstGlm) {
  Random rnd(26);
  for (int i = 0; i < 200; ++i) {
    const Eigen::Quaterniond e = rnd.rotation();
    const QUAT q = FromEigenQ(e);
    MATRIX3D m;
    m.SetRotate(q);
    // The peer's formula lands in the stored elements as they are, so as a
    // row-vector transform the matrix turns by the conjugate.
    const glm::dmat3 g = glm::mat3_cast(Glm(q));
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.at(r, c), g[c][r], 1e-14);
    const Eigen::Matrix3d turned = EigenQ(q).conjugate().toRotationMatrix();
    EXPECT_TRUE(Near(m, FromColumnRotation(turned), 1e-6));
    for (int k = 12; k < 16; ++k) EXPECT_EQ(m.m[k], k == 15 ? 1.0 : 0.0);
    for (int k : {3, 7, 11}) EXPECT_EQ(m.m[k], 0.0);

    const MATRIX3D base = rnd.affine();
    MATRIX3D appended = base, want;
    appended.Rotate(q);
    want.SetMul(base, m);
    EXPECT_TRUE(Near(appended, want, 1e-14));
  }
}

TEST(Quaternions, ArithmeticAgainstGlm) {
  Random rnd(27);
  for (int i = 0; i < 200; ++i) {
    const QUAT a = FromEigenQ(rnd.rotation()), b = Qt_Scale(FromEigenQ(rnd.rotation()), rnd.uniform(0.5, 2));
    const glm::dquat ga = Glm(a), gb = Glm(b);

    const QUAT p = a * b;
    const glm::dquat gp = ga * gb;
    EXPECT_NEAR(p.x, gp.x, 1e-6);
    EXPECT_NEAR(p.y, gp.y, 1e-6);
    EXPECT_NEAR(p.z, gp.z, 1e-6);
    EXPECT_NEAR(p.w, gp.w, 1e-6);

    const QUAT d = a / b;
    const glm::dquat gd = glm::normalize(ga * glm::inverse(gb));
    EXPECT_NEAR(d.x, gd.x, 1e-6);
    EXPECT_NEAR(d.y, gd.y, 1e-6);
    EXPECT_NEAR(d.z, gd.z, 1e-6);
    EXPECT_NEAR(d.w, gd.w, 1e-6);
    EXPECT_NEAR(d.Length(), 1.0, 1e-6);

    QUAT inv = b;
    inv.Invert();
    const glm::dquat gi = glm::inverse(gb);
    EXPECT_NEAR(inv.x, gi.x, 1e-6);
    EXPECT_NEAR(inv.y, gi.y, 1e-6);
    EXPECT_NEAR(inv.z, gi.z, 1e-6);
    EXPECT_NEAR(inv.w, gi.w, 1e-6);

    EXPECT_NEAR(b.Length(), glm::length(gb), 1e-6);
    QUAT n = b;
    n.Normalize();
    EXPECT_NEAR(n.Length(), 1.0, 1e-6);
    EXPECT_NEAR(n.w, b.w / glm::length(gb), 1e-6);

    // The double twins.
    const Quat da{a.x, a.y, a.z, a.w}, db{b.x, b.y, b.z, b.w};
    const Quat dp = Qt_Mul(da, db);
    const glm::dquat exact = ga * gb;
    EXPECT_NEAR(dp.x, exact.x, 1e-15);
    EXPECT_NEAR(dp.w, exact.w, 1e-15);
    const Quat c = Qt_Conj(da);
    EXPECT_EQ(c.x, -da.x);
    EXPECT_EQ(c.w, da.w);
  }
  // Zero quaternions are left as they are.
  QUAT zero(0, 0, 0, 0);
  zero.Invert();
  zero.Normalize();
  EXPECT_EQ(zero.w, 0.0f);
  EXPECT_FALSE(std::isnan(zero.x));
  const QUAT s = Qt_Scale(QUAT(1, 2, 3, 4), 0.5);
  EXPECT_EQ(s.x, 0.5f);
  EXPECT_EQ(s.w, 2.0f);
  const Quat ds = Qt_Scale(Qt_(1, 2, 3, 4), -2);
  EXPECT_EQ(ds.z, -6.0);
}

TEST(Quaternions, AngleAxisAgainstEigen) {
  Random rnd(28);
  for (int i = 0; i < 200; ++i) {
    const Eigen::Quaterniond e = rnd.rotation();
    const QUAT q = FromEigenQ(e);
    const ANGLEAXIS aa(q);
    // The peer keeps the angle within [0, pi]; 2 acos(w) runs to 2pi, the same
    // rotation about the opposite axis.
    const Eigen::AngleAxisd peer(e);
    const double flip = aa.angle > kPi ? -1 : 1;
    EXPECT_NEAR(flip > 0 ? aa.angle : 2 * kPi - aa.angle, peer.angle(), 1e-5);
    EXPECT_NEAR(flip * aa.x, peer.axis().x(), 1e-5);
    EXPECT_NEAR(flip * aa.y, peer.axis().y(), 1e-5);
    EXPECT_NEAR(flip * aa.z, peer.axis().z(), 1e-5);

    // Matrix and angle-triple forms go through the same quaternion, whose
    // vector part is the axis as it stands. QUAT(M) is the conjugate of the
    // column-vector quaternion, so the pair read from M is the angle-axis form
    // of M's inverse: SetRotate of it gives transpose(M).
    MATRIX3D M;
    M.SetRotate(q);
    ANGLEAXIS fromM(M), got;
    M.GetRotate(got);
    EXPECT_EQ(std::memcmp(&fromM, &got, sizeof got), 0);
    MATRIX3D back, inverse = M;
    inverse.Transpose();
    back.SetRotate(fromM);
    EXPECT_TRUE(Near(back, inverse, 2e-6));
    const POINT3D angles = F(rnd.vector(-3, 3));
    MATRIX3D fromAngles;
    fromAngles.SetRotate(angles);
    fromAngles.Transpose();
    back.SetRotate(ANGLEAXIS(angles));
    EXPECT_TRUE(Near(back, fromAngles, 2e-6));
    fromAngles.Transpose();
    // And QUAT of an angle-axis pair is that of its matrix.
    MATRIX3D aaM;
    aaM.SetRotate(aa);
    const QUAT qa(aa), qm(aaM);
    EXPECT_EQ(std::memcmp(&qa, &qm, sizeof qa), 0);
    const QUAT qe(angles), qf(fromAngles);
    EXPECT_EQ(std::memcmp(&qe, &qf, sizeof qe), 0);
  }
  // QUAT(SetRotateZ(a)) turns about -z, the conjugate's axis.
  const ANGLEAXIS z(QUAT(RotZ(0.8)));
  EXPECT_NEAR(z.z, -1, 1e-6);
  EXPECT_NEAR(z.angle, 0.8, 1e-6);
  // No vector part: axis x and angle 0, also for w beyond 1.
  for (const QUAT q : {QUAT(0, 0, 0, 1), QUAT(0, 0, 0, 1.5f), QUAT(0, 0, 0, -1)}) {
    const ANGLEAXIS a(q);
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(a.angle, 0.0f);
  }
  // A w just beyond 1 with a vector part is clamped, not taken to acos's NaN.
  EXPECT_EQ(ANGLEAXIS(QUAT(1e-4f, 0, 0, 1.0001f)).angle, 0.0f);
}

TEST(Quaternions, FlipExchangesYAndZ) {
  Random rnd(29);
  for (int i = 0; i < 50; ++i) {
    QUAT q = FromEigenQ(rnd.rotation());
    MATRIX3D want;
    want.SetRotate(q);
    want.Flip();
    q.Flip();
    MATRIX3D got;
    got.SetRotate(q);
    EXPECT_TRUE(Near(got, want, 2e-6));
  }
}

TEST(Slerp, AgainstGlmTheShortWay) {
  Random rnd(30);
  for (int i = 0; i < 300; ++i) {
    QUAT a = FromEigenQ(rnd.rotation()), b = FromEigenQ(rnd.rotation());
    const float t = float(rnd.uniform(0, 1));
    const QUAT s(t, a, b, 0);
    const glm::dquat g = glm::slerp(Glm(a), Glm(b), double(t));
    EXPECT_NEAR(s.x, g.x, 2e-6) << "seed 30 case " << i;
    EXPECT_NEAR(s.y, g.y, 2e-6);
    EXPECT_NEAR(s.z, g.z, 2e-6);
    EXPECT_NEAR(s.w, g.w, 2e-6);
  }
}

TEST(Slerp, EndsAndTheNegatedQuaternion) {
  Random rnd(31);
  for (int i = 0; i < 50; ++i) {
    QUAT a = FromEigenQ(rnd.rotation()), b = FromEigenQ(rnd.rotation());
    EXPECT_TRUE(SameRotation(QUAT(0, a, b, 0), EigenQ(a), 1e-6));
    EXPECT_TRUE(SameRotation(QUAT(1, a, b, 0), EigenQ(b), 1e-6));
    // q and -q are the same rotation: every point of the way is that rotation.
    QUAT neg(-a.x, -a.y, -a.z, -a.w);
    for (float t : {0.25f, 0.5f, 0.9f}) EXPECT_TRUE(SameRotation(QUAT(t, a, neg, 0), EigenQ(a), 1e-6)) << t;
    // Nearly equal ends interpolate straight.
    QUAT near(a.x + 1e-4f, a.y, a.z, a.w);
    const QUAT mid(0.5f, a, near, 0);
    EXPECT_NEAR(mid.x, a.x + 0.5e-4f, 1e-6);
  }
}

TEST(Slerp, ExtraSpinsAgainstGlm) {
  Random rnd(32);
  for (int i = 0; i < 100; ++i) {
    QUAT a = FromEigenQ(rnd.rotation()), b = FromEigenQ(rnd.rotation());
    // GLM takes the short way by negating its second argument beforehand.
    const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    const glm::dquat gb = dot < 0 ? -Glm(b) : Glm(b);
    for (int spin : {1, 2}) {
      const float t = float(rnd.uniform(0, 1));
      const QUAT s(t, a, b, spin);
      const glm::dquat g = glm::slerp(Glm(a), gb, double(t), spin);
      EXPECT_TRUE(SameRotation(s, Eigen::Quaterniond(g.w, g.x, g.y, g.z), 2e-5)) << "spin " << spin << " t " << t;
      EXPECT_NEAR(s.Length(), 1.0, 1e-5);
    }
  }
}

TEST(ColumnQuaternions, FromAndToMatricesAgainstEigen) {
  Random rnd(33);
  for (int i = 0; i < 200; ++i) {
    const Eigen::Quaterniond e = rnd.rotation();
    HMatrix H;
    Qt_ToMatrix(Qt_(e.x(), e.y(), e.z(), e.w()), H);
    const Eigen::Matrix3d R = e.toRotationMatrix();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(H[r][c], R(r, c), 1e-14);
    const Quat q = Qt_FromMatrix(H);
    const double sign = q.w * e.w() + q.x * e.x() + q.y * e.y() + q.z * e.z() < 0 ? -1 : 1;
    EXPECT_NEAR(q.x, sign * e.x(), 1e-14);
    EXPECT_NEAR(q.y, sign * e.y(), 1e-14);
    EXPECT_NEAR(q.z, sign * e.z(), 1e-14);
    EXPECT_NEAR(q.w, sign * e.w(), 1e-14);
  }
  // MtoH transposes and HtoM undoes it.
  MATRIX3D M;
  for (int k = 0; k < 16; ++k) M.m[k] = k;
  HMatrix H;
  MtoH(&M, H);
  EXPECT_EQ(H[0][3], 12.0);
  EXPECT_EQ(H[3][0], 3.0);
  MATRIX3D back;
  HtoM(H, &back);
  EXPECT_TRUE(back.Equal(M, 0));
}

}  // namespace
