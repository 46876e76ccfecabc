// Euler angles in all 24 orders. The oracle composes each order from Eigen's
// axis rotations by what the order's name says (static axes: the first named axis
// turns first; rotating axes: each named axis is carried along by the turns before
// it), independently of the order-code bits; the library must build the same
// matrix, and read back the same angles wherever they are unique.
#include <gtest/gtest.h>

#include "oracle.h"

namespace {

using namespace geomtest;

struct Sequence {
  const char* name;
  int axes[3];
  bool repeats;
};

// The library's sequence indices 0..11.
const Sequence kSequences[12] = {
    {"xyz", {0, 1, 2}, false}, {"xyx", {0, 1, 0}, true},  {"xzy", {0, 2, 1}, false}, {"xzx", {0, 2, 0}, true},
    {"yzx", {1, 2, 0}, false}, {"yzy", {1, 2, 1}, true},  {"yxz", {1, 0, 2}, false}, {"yxy", {1, 0, 1}, true},
    {"zxy", {2, 0, 1}, false}, {"zxz", {2, 0, 2}, true},  {"zyx", {2, 1, 0}, false}, {"zyz", {2, 1, 2}, true},
};

Eigen::Matrix3d Turn(int axis, double a) { return Eigen::AngleAxisd(a, Eigen::Vector3d::Unit(axis)).toRotationMatrix(); }

// The column-vector rotation of angles (a1, a2, a3) about the named axes.
Eigen::Matrix3d Compose(const Sequence& s, bool rotating, const double a[3]) {
  const Eigen::Matrix3d R1 = Turn(s.axes[0], a[0]), R2 = Turn(s.axes[1], a[1]), R3 = Turn(s.axes[2], a[2]);
  return rotating ? Eigen::Matrix3d(R1 * R2 * R3) : Eigen::Matrix3d(R3 * R2 * R1);
}

int Code(int index, bool rotating) { return index | (rotating ? 0x100 : 0); }

// Angles where each order has one answer: the outer angles strictly inside
// (-pi, pi), the middle one inside (-pi/2, pi/2), or for a repeated axis inside
// (0, pi), and (-pi, 0) when the second axis comes before the first in the cycle
// x, y, z (the published reading turns every angle of such an order round).
void Unique(Random& rnd, const Sequence& s, double a[3], double margin) {
  a[0] = rnd.uniform(-kPi + margin, kPi - margin);
  a[2] = rnd.uniform(-kPi + margin, kPi - margin);
  const bool odd = (s.axes[1] - s.axes[0] + 3) % 3 == 2;
  if (!s.repeats)
    a[1] = rnd.uniform(-kPi / 2 + margin, kPi / 2 - margin);
  else
    a[1] = odd ? rnd.uniform(-kPi + margin, -margin) : rnd.uniform(margin, kPi - margin);
}

Eigen::Matrix3d ToMatrix(const HMatrix H) {
  Eigen::Matrix3d R;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) R(r, c) = H[r][c];
  return R;
}

TEST(EulerOrders, CodeTable) {
  // Static and rotating codes of each sequence index, as published.
  const int codes[12][2] = {{0, 21}, {2, 3},   {4, 9},   {6, 7},   {8, 5},   {10, 11},
                            {12, 17}, {14, 15}, {16, 13}, {18, 19}, {20, 1}, {22, 23}};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(convEulTypes(i), codes[i][0]) << kSequences[i].name;
    EXPECT_EQ(convEulTypes(i | 0x100), codes[i][1]) << kSequences[i].name;
    // Bits above 8 and below the index's byte play no part.
    EXPECT_EQ(convEulTypes(i | 0x300), codes[i][1]);
  }
  EXPECT_EQ(convEulTypes(0x10A), 1);
  for (int bad : {12, 13, 0xFF, 0x10C, 0x1FF}) EXPECT_EQ(convEulTypes(bad), 0) << bad;
  const EulerAngles ea = Eul_(0.1, 0.2, 0.3, EulOrdZXZr);
  EXPECT_EQ(ea.x, 0.1);
  EXPECT_EQ(ea.z, 0.3);
  EXPECT_EQ(ea.w, double(EulOrdZXZr));
}

TEST(EulerOrders, ComposeAgainstEigenInAll24) {
  Random rnd(41);
  for (int index = 0; index < 12; ++index)
    for (bool rotating : {false, true}) {
      const Sequence& s = kSequences[index];
      const int order = convEulTypes(Code(index, rotating));
      for (int i = 0; i < 40; ++i) {
        const double a[3] = {rnd.uniform(-7, 7), rnd.uniform(-7, 7), rnd.uniform(-7, 7)};
        const Eigen::Matrix3d expected = Compose(s, rotating, a);
        HMatrix H;
        Eul_ToHMatrix(Eul_(a[0], a[1], a[2], order), H);
        EXPECT_LT((ToMatrix(H) - expected).cwiseAbs().maxCoeff(), 1e-14) << s.name << (rotating ? " rotating" : " static");
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(H[k][3], 0.0);
          EXPECT_EQ(H[3][k], 0.0);
        }
        EXPECT_EQ(H[3][3], 1.0);

        const Quat q = Eul_ToQuat(Eul_(a[0], a[1], a[2], order));
        const Eigen::Quaterniond peer(expected);
        const double dot = q.x * peer.x() + q.y * peer.y() + q.z * peer.z() + q.w * peer.w();
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-13) << s.name;
      }
    }
}

TEST(EulerOrders, DecomposeRoundTripInAll24) {
  Random rnd(42);
  for (int index = 0; index < 12; ++index)
    for (bool rotating : {false, true}) {
      const Sequence& s = kSequences[index];
      const int code = Code(index, rotating);
      for (int i = 0; i < 40; ++i) {
        double a[3];
        Unique(rnd, s, a, 0.05);
        const Eigen::Matrix3d R = Compose(s, rotating, a);
        const MATRIX3D M = FromColumnRotation(R);

        // Through the library's own codes: MtoH, then the published reading.
        const POINT3D got = M.GetEulerAngles(code);
        EXPECT_NEAR(got.x, a[0], 1e-6) << s.name << (rotating ? " rotating" : " static") << " case " << i;
        EXPECT_NEAR(got.y, a[1], 1e-6) << s.name;
        EXPECT_NEAR(got.z, a[2], 1e-6) << s.name;

        // Through the quaternion of the same rotation.
        const POINT3D viaQuat = QUAT(M).GetEulerAngles(code);
        EXPECT_NEAR(viaQuat.x, a[0], 1e-5) << s.name;
        EXPECT_NEAR(viaQuat.y, a[1], 1e-5) << s.name;
        EXPECT_NEAR(viaQuat.z, a[2], 1e-5) << s.name;

        HMatrix H;
        MtoH(&M, H);
        const EulerAngles ea = Eul_FromHMatrix(H, convEulTypes(code));
        EXPECT_NEAR(ea.x, a[0], 1e-12);
        EXPECT_NEAR(ea.y, a[1], 1e-12);
        EXPECT_NEAR(ea.z, a[2], 1e-12);
        EXPECT_EQ(ea.w, double(convEulTypes(code)));
        const EulerAngles eq = Eul_FromQuat(Quat{0, 0, 0, 1}, convEulTypes(code));
        EXPECT_EQ(eq.x, 0.0);
      }
    }
}

TEST(EulerOrders, AtGimbalLockTheRotationSurvives) {
  // Middle angle at +-pi/2 (0 or pi for a repeated axis): two axes line up, only
  // the sum or difference of the outer angles is defined. The reading must still
  // rebuild the rotation, with the angle the published rule zeroes set to 0, and
  // the same within a hair of the lock.
  Random rnd(43);
  for (int index = 0; index < 12; ++index)
    for (bool rotating : {false, true}) {
      const Sequence& s = kSequences[index];
      const int order = convEulTypes(Code(index, rotating));
      const double locks[2] = {s.repeats ? 0.0 : kPi / 2, s.repeats ? kPi : -kPi / 2};
      for (double lock : locks)
        for (double hair : {0.0, 1e-7, -1e-7}) {
          if (s.repeats && ((lock == 0 && hair < 0) || (lock == kPi && hair > 0))) continue;
          const double a[3] = {rnd.uniform(-3, 3), lock + hair, rnd.uniform(-3, 3)};
          const Eigen::Matrix3d R = Compose(s, rotating, a);
          const MATRIX3D M = FromColumnRotation(R);
          HMatrix H;
          MtoH(&M, H);
          const EulerAngles ea = Eul_FromHMatrix(H, order);
          const double b[3] = {ea.x, ea.y, ea.z};
          for (double v : b) EXPECT_TRUE(std::isfinite(v));
          EXPECT_LT((Compose(s, rotating, b) - R).cwiseAbs().maxCoeff(), 1e-6)
              << s.name << (rotating ? " rotating" : " static") << " lock " << lock << " hair " << hair;
          if (hair == 0) {
            EXPECT_EQ(rotating ? b[0] : b[2], 0.0) << s.name;
          }
        }
    }
}

TEST(EulerOrders, TheLockBoundIsSixteenFloatEpsilonsOnTheLockTerm) {
  // The term that vanishes at the lock is |cos| of the middle angle, or |sin| for a
  // repeated axis. A hair above the bound the three angles are read back as they
  // were; a hair below it the reading is the locked one, with the angle the
  // published rule zeroes exactly 0.
  constexpr double kBound = 16 * 1.1920928955078125e-07;
  const double outer[2] = {0.7, -0.4};
  for (int index = 0; index < 12; ++index)
    for (bool rotating : {false, true})
      for (double share : {0.99, 1.01})
        for (bool farSide : {false, true}) {
          const Sequence& s = kSequences[index];
          const bool odd = (s.axes[1] - s.axes[0] + 3) % 3 == 2;
          const double term = share * kBound;
          double middle;
          if (!s.repeats)
            middle = farSide ? -std::acos(term) : std::acos(term);
          else
            middle = (odd ? -1 : 1) * (farSide ? kPi - std::asin(term) : std::asin(term));
          const double a[3] = {outer[0], middle, outer[1]};
          const Eigen::Matrix3d R = Compose(s, rotating, a);
          const MATRIX3D M = FromColumnRotation(R);
          HMatrix H;
          MtoH(&M, H);
          const EulerAngles ea = Eul_FromHMatrix(H, convEulTypes(Code(index, rotating)));
          const double b[3] = {ea.x, ea.y, ea.z};
          SCOPED_TRACE(::testing::Message() << s.name << (rotating ? " rotating" : " static")
                                            << " at " << share << " of the bound, middle " << middle);
          EXPECT_NEAR(b[1], middle, 1e-9);
          if (share > 1) {
            EXPECT_NEAR(b[0], a[0], 1e-8);
            EXPECT_NEAR(b[2], a[2], 1e-8);
          } else {
            EXPECT_EQ(rotating ? b[0] : b[2], 0.0);
            EXPECT_LT((Compose(s, rotating, b) - R).cwiseAbs().maxCoeff(), 1e-5);
          }
        }
}

TEST(EulerOrders, TheLibraryCodesOnItsOwnMatrices) {
  // SetRotate((0.3, 0.2, 0.1)) turns about x, then y, then z: static x-y-z, or
  // rotating z-y-x read the other way round.
  MATRIX3D M;
  M.SetRotate(POINT3D(0.3f, 0.2f, 0.1f));
  const POINT3D xyz = M.GetEulerAngles(0);
  EXPECT_NEAR(xyz.x, 0.3, 1e-6);
  EXPECT_NEAR(xyz.y, 0.2, 1e-6);
  EXPECT_NEAR(xyz.z, 0.1, 1e-6);
  const POINT3D zyx = M.GetEulerAngles(0x10A);
  EXPECT_NEAR(zyx.x, 0.1, 1e-6);
  EXPECT_NEAR(zyx.y, 0.2, 1e-6);
  EXPECT_NEAR(zyx.z, 0.3, 1e-6);
  // An unknown sequence reads as static x-y-z.
  const POINT3D other = M.GetEulerAngles(40);
  EXPECT_EQ(std::memcmp(&other, &xyz, sizeof xyz), 0);

  Random rnd(44);
  for (int i = 0; i < 50; ++i) {
    const _point3d e = {rnd.uniform(-3, 3), rnd.uniform(-1.5, 1.5), rnd.uniform(-3, 3)};
    MATRIX3D R;
    R.SetRotate(e);
    const POINT3D got = R.GetEulerAngles(0);
    EXPECT_NEAR(got.x, e.x, 1e-5);
    EXPECT_NEAR(got.y, e.y, 1e-5);
    EXPECT_NEAR(got.z, e.z, 1e-5);
  }
}

}  // namespace
