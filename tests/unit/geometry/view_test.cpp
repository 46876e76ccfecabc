// View and camera frames: the look-at frame against GLM's left-handed look-at,
// the z-up camera, the rotation aligning two vectors against Eigen's, yaw-pitch-
// roll against GLM's, and the degenerate inputs, which must still give a rotation.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>

#include "oracle.h"

namespace {

using namespace geomtest;

MATRIX3D View(POINT3D eye, POINT3D target, POINT3D up) {
  MATRIX3D m;
  m.SetView(eye, target, up);
  return m;
}

_point3d Row(const MATRIX3D& m, int r) { return _point3d{m.at(r, 0), m.at(r, 1), m.at(r, 2)}; }

_point3d Unit(_point3d v) {
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return _point3d{v.x / n, v.y / n, v.z / n};
}

TEST(LookAt, WorkedCases) {
  EXPECT_TRUE(Near(View({0, 0, 0}, {0, 0, 1}, {0, 1, 0}), Identity(), 1e-15));
  MATRIX3D moved = Identity();
  moved.MoveTo(POINT3D(1, 2, 3));
  EXPECT_TRUE(Near(View({1, 2, 3}, {1, 2, 10}, {1, 3, 3}), moved, 1e-15));
  EXPECT_TRUE(Near(View({5, 0, 0}, {0, 0, 0}, {0, 0, 1}),
                   FromRows({0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 5, 0, 0, 1}), 1e-15));
}

TEST(LookAt, AgainstGlmLeftHanded) {
  // Camera x, y, z map to right, up and forward, and the camera origin to the
  // eye: the inverse is the world-to-camera look-at of a left-handed camera.
  Random rnd(61);
  for (int i = 0; i < 300; ++i) {
    const POINT3D eye = F(rnd.vector(-10, 10)), target = F(rnd.vector(-10, 10)), up = F(rnd.vector(-10, 10));
    const MATRIX3D m = View(eye, target, up);
    EXPECT_TRUE(IsRotation(m, 1e-12));
    MATRIX3D inv;
    inv.Invert(m);
    const glm::dvec3 e(eye.x, eye.y, eye.z);
    const glm::dmat4 peer = glm::lookAtLH(e, glm::dvec3(target.x, target.y, target.z),
                                          glm::dvec3(up.x, up.y, up.z) - e);
    // The differences target - eye and up - eye are formed in float.
    EXPECT_TRUE(Near(inv, FromColumnGlm(peer), 2e-6)) << "seed 61 case " << i;
    EXPECT_EQ(m.at(3, 0), double(eye.x));
    EXPECT_EQ(m.at(3, 3), 1.0);
  }
}

TEST(LookAt, FromUpDirMapsWorldDirectionsIntoTheCamera) {
  Random rnd(62);
  for (int i = 0; i < 100; ++i) {
    POINT3D from = F(rnd.vector(-5, 5)), to = F(rnd.vector(-5, 5)), up = F(rnd.vector(-1, 1));
    MATRIX3D out = FromRows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}), self;
    self._FromUpDir(out, from, to, up);
    const _point3d f = Unit(_point3d{double(to.x) - from.x, double(to.y) - from.y, double(to.z) - from.z});
    // The forward direction maps to +z, up into the y-z half plane with y > 0.
    const _point3d fz = out.VectorTransform(f);
    EXPECT_LT(Dist(fz, _point3d{0, 0, 1}), 1e-12);
    const _point3d u = out.VectorTransform(D(up));
    EXPECT_NEAR(u.x, 0, 1e-12);
    EXPECT_GT(u.y, 0);
    EXPECT_TRUE(IsRotation(out, 1e-12));
    for (int k : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(out.m[k], 0.0);
  }
}

TEST(LookAt, DegenerateInputsGiveARotation) {
  struct Case {
    const char* what;
    POINT3D eye, target, up;
    _point3d forward, upRow;  // rows 2 and 1 of the frame
  };
  const Case cases[] = {
      {"eye = target", {1, 2, 3}, {1, 2, 3}, {1, 3, 3}, {0, 0, 1}, {0, 1, 0}},
      {"up on the line of sight", {0, 0, 0}, {2, 0, 0}, {5, 0, 0}, {1, 0, 0}, {0, 0, 1}},
      {"up behind on the line", {0, 0, 0}, {2, 0, 0}, {-5, 0, 0}, {1, 0, 0}, {0, 0, 1}},
      {"up = eye", {1, 1, 1}, {1, 4, 1}, {1, 1, 1}, {0, 1, 0}, {0, 0, 1}},
      {"looking along z, up on it", {0, 0, 0}, {0, 0, -3}, {0, 0, 2}, {0, 0, -1}, {0, 1, 0}},
      {"everything at one point", {4, 4, 4}, {4, 4, 4}, {4, 4, 4}, {0, 0, 1}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    const MATRIX3D m = View(c.eye, c.target, c.up);
    EXPECT_TRUE(IsRotation(m, 1e-12)) << c.what;
    EXPECT_LT(Dist(Row(m, 2), c.forward), 1e-12) << c.what;
    EXPECT_LT(Dist(Row(m, 1), c.upRow), 1e-12) << c.what;
    EXPECT_LT(Dist(Row(m, 3), D(c.eye)), 1e-12) << c.what;
  }
}

TEST(SpaceCamera, RightIsHorizontalAndRollTurnsIt) {
  POINT3D dir(1, 2, 3);
  MATRIX3D m;
  m.Set3DSCamera(dir, 0);
  EXPECT_LT(Dist(Row(m, 0), _point3d{-2 / std::sqrt(5.0), 1 / std::sqrt(5.0), 0}), 1e-7);
  EXPECT_LT(Dist(Row(m, 2), _point3d{1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0)}), 1e-7);
  EXPECT_EQ(dir.x, 1.0f);  // the argument is not normalised in place

  Random rnd(63);
  for (int i = 0; i < 100; ++i) {
    POINT3D d = F(rnd.vector(-5, 5));
    const float roll = float(rnd.uniform(-3, 3));
    MATRIX3D flat, rolled;
    flat.Set3DSCamera(d, 0);
    rolled.Set3DSCamera(d, roll);
    EXPECT_TRUE(IsRotation(flat, 1e-6));
    EXPECT_TRUE(IsRotation(rolled, 1e-6));
    EXPECT_NEAR(flat.at(0, 2), 0, 1e-12);  // right stays horizontal
    EXPECT_GT(flat.at(1, 2), -1e-12);      // up points upward
    const _point3d f = Unit(D(d));
    EXPECT_LT(Dist(Row(rolled, 2), f), 1e-6);
    const double c = std::cos(double(roll)), s = std::sin(double(roll));
    const _point3d r = Row(flat, 0), u = Row(flat, 1);
    EXPECT_LT(Dist(Row(rolled, 0), _point3d{c * r.x + s * u.x, c * r.y + s * u.y, c * r.z + s * u.z}), 1e-6);
    EXPECT_LT(Dist(Row(rolled, 1), _point3d{-s * r.x + c * u.x, -s * r.y + c * u.y, -s * r.z + c * u.z}), 1e-6);
  }
}

TEST(SpaceCamera, LookingStraightUpOrDown) {
  // No horizontal direction is to the right of a vertical camera: right is world
  // -x, the limit of a camera facing +y tilted to the vertical.
  for (float z : {1.0f, -1.0f, 7.0f}) {
    POINT3D dir(0, 0, z);
    MATRIX3D m;
    m.Set3DSCamera(dir, 0);
    EXPECT_TRUE(IsRotation(m, 1e-12)) << z;
    EXPECT_LT(Dist(Row(m, 0), _point3d{-1, 0, 0}), 1e-12) << z;
    EXPECT_LT(Dist(Row(m, 2), _point3d{0, 0, z > 0 ? 1.0 : -1.0}), 1e-12) << z;
    POINT3D tilted(0, 1e-6f, z);
    MATRIX3D near;
    near.Set3DSCamera(tilted, 0);
    EXPECT_TRUE(Near(near, m, 1e-5)) << z;
  }
  POINT3D none(0, 0, 0);
  MATRIX3D m;
  m.Set3DSCamera(none, 0.5f);
  EXPECT_TRUE(IsRotation(m, 1e-12));
}

TEST(AlignVectors, WorkedCases) {
  MATRIX3D m, z;
  m.SetAlignVectors(POINT3D(1, 0, 0), POINT3D(0, 1, 0));
  z.SetRotateZ(kPi / 2);
  EXPECT_TRUE(Near(m, z, 1e-7));
  m.SetAlignVectors(POINT3D(1, 0, 0), POINT3D(-1, 0, 0));
  EXPECT_LT(Dist(Apply(m, _point3d{1, 0, 0}), _point3d{-1, 0, 0}), 1e-12);
  m.SetAlignVectors(POINT3D(1, 2, 3), POINT3D(2, 4, 6));
  EXPECT_TRUE(m.IsIdentity(0));
}

TEST(AlignVectors, AgainstEigen) {
  Random rnd(64);
  for (int i = 0; i < 300; ++i) {
    const POINT3D from = F(rnd.vector(-3, 3)), to = F(rnd.vector(-3, 3));
    MATRIX3D m;
    m.SetAlignVectors(from, to);
    EXPECT_TRUE(IsRotation(m, 1e-12));
    // From is carried onto |from| unit(to). The angle is the arc cosine of the
    // dot product of the float-normalised vectors, whose rounding the arc cosine
    // magnifies by 1 / sin(angle) for nearly parallel vectors.
    const double len = D(from).Length();
    const _point3d t = Unit(D(to)), f = Unit(D(from));
    const double sine = std::sqrt(std::fmax(0.0, 1 - std::pow(f.x * t.x + f.y * t.y + f.z * t.z, 2)));
    const double tol = 1e-6 + 3e-7 / std::fmax(sine, 1e-3);
    EXPECT_LT(Dist(m.VectorTransform(D(from)), _point3d{len * t.x, len * t.y, len * t.z}), tol * len);
    // The smallest such turn, about from x to: Eigen's from-two-vectors.
    const Eigen::Matrix3d R = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d(from.x, from.y, from.z),
                                                                 Eigen::Vector3d(to.x, to.y, to.z))
                                  .toRotationMatrix();
    EXPECT_TRUE(Near(m, FromColumnRotation(R), tol)) << "seed 64 case " << i;
  }
}

TEST(AlignVectors, OppositeVectorsTurnHalfWay) {
  // The half turn is about from x e, e the axis after from's largest component:
  // z for x, x for y, y for z, and a perpendicular off the axes too.
  struct Case {
    POINT3D from;
    _point3d axis;  // up to sign; zero: any perpendicular
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 0, 1}},  {{0, -2, 0}, {1, 0, 0}}, {{0, 0, 3}, {0, 1, 0}},
      {{1, 2, 3}, {0, 0, 0}},  {{-4, 1, 0.5f}, {0, 0, 0}}, {{1, 1, 1}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const POINT3D to(-c.from.x, -c.from.y, -c.from.z);
    MATRIX3D m;
    m.SetAlignVectors(c.from, to);
    EXPECT_TRUE(IsRotation(m, 1e-12));
    EXPECT_LT(Dist(m.VectorTransform(D(c.from)), D(to)), 1e-6);
    // A half turn: applying it twice gives the identity.
    MATRIX3D twice;
    twice.SetMul(m, m);
    EXPECT_TRUE(twice.IsIdentity(1e-12));
    if (c.axis.x != 0 || c.axis.y != 0 || c.axis.z != 0) {
      EXPECT_LT(Dist(m.VectorTransform(c.axis), c.axis), 1e-12);
    }
  }
  // Nearly opposite: still maps from onto to, no NaN.
  MATRIX3D m;
  m.SetAlignVectors(POINT3D(0, 0, 1), POINT3D(1e-30f, 0, -1));
  EXPECT_TRUE(IsRotation(m, 1e-12));
  EXPECT_LT(Dist(m.VectorTransform(_point3d{0, 0, 1}), _point3d{0, 0, -1}), 1e-6);
  // A zero vector is read as +z.
  m.SetAlignVectors(POINT3D(0, 0, 0), POINT3D(0, 1, 0));
  EXPECT_TRUE(IsRotation(m, 1e-12));
  EXPECT_LT(Dist(m.VectorTransform(_point3d{0, 0, 1}), _point3d{0, 1, 0}), 1e-6);
}

TEST(YawPitchRoll, RollFirstYawLast) {
  MATRIX3D m, r;
  m.SetRotateYPW(0, 0, 0.7f);
  r.SetRotateZ(0.7f);
  EXPECT_TRUE(Near(m, r, 1e-15));
  m.SetRotateYPW(0.7f, 0, 0);
  r.SetRotateY(0.7f);
  EXPECT_TRUE(Near(m, r, 1e-15));

  Random rnd(65);
  for (int i = 0; i < 100; ++i) {
    const float yaw = float(rnd.uniform(-3, 3)), pitch = float(rnd.uniform(-3, 3)), roll = float(rnd.uniform(-3, 3));
    m.SetRotateYPW(yaw, pitch, roll);
    const glm::dmat4 peer = glm::yawPitchRoll(double(yaw), double(pitch), double(roll));
    EXPECT_TRUE(Near(m, FromColumnGlm(peer), 1e-14)) << "seed 65 case " << i;
  }
}

}  // namespace
