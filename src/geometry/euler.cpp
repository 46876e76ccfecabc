#include <cmath>
#include <utility>

#include "geometry/euler.h"

namespace {

// The gimbal-lock bound on the cosine (or sine) term: 16 float epsilons.
constexpr double kLockBound = 16 * 1.1920928955078125e-07;

struct Order {
  int i, j, k, h;  // inner, middle and other axis; h the axis of the third angle
  bool odd;        // axes i, j, k run against x, y, z
  bool repeat;     // the third axis is the first again
  bool rotating;   // axes carried along by the turns before them
};

Order decode(int code) {
  static constexpr int next[4] = {1, 2, 0, 1};
  static constexpr int safe[4] = {0, 1, 2, 0};
  Order o;
  o.rotating = code & 1;
  o.repeat = (code >> 1) & 1;
  o.odd = (code >> 2) & 1;
  o.i = safe[(code >> 3) & 3];
  o.j = next[o.i + o.odd];
  o.k = next[o.i + 1 - o.odd];
  // The third angle turns about i again for a repeated sequence, about k else.
  o.h = o.repeat ? o.i : o.k;
  return o;
}

// Right-handed rotation by a about coordinate axis n, column vectors.
void axisRotation(int n, double a, double R[3][3]) {
  const int p = (n + 1) % 3, q = (n + 2) % 3;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) R[r][c] = r == c ? 1.0 : 0.0;
  const double c = std::cos(a), s = std::sin(a);
  R[p][p] = c, R[p][q] = -s, R[q][p] = s, R[q][q] = c;
}

void mul3(const double A[3][3], const double B[3][3], double C[3][3]) {
  double t[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t[r][c] = A[r][0] * B[0][c] + A[r][1] * B[1][c] + A[r][2] * B[2][c];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) C[r][c] = t[r][c];
}

// The static-frame angles of ea: a rotating order turns its first axis first in
// the carried frame, which is its last axis in the static one.
void staticAngles(const EulerAngles& ea, const Order& o, double t[3]) {
  t[0] = ea.x, t[1] = ea.y, t[2] = ea.z;
  if (o.rotating) std::swap(t[0], t[2]);
}

Quat axisQuat(int n, double a) {
  double v[3] = {0, 0, 0};
  v[n] = std::sin(a / 2);
  return Qt_(v[0], v[1], v[2], std::cos(a / 2));
}

}  // namespace

int convEulTypes(int code) {
  static constexpr int staticCodes[12] = {EulOrdXYZs, EulOrdXYXs, EulOrdXZYs, EulOrdXZXs, EulOrdYZXs, EulOrdYZYs,
                                          EulOrdYXZs, EulOrdYXYs, EulOrdZXYs, EulOrdZXZs, EulOrdZYXs, EulOrdZYZs};
  static constexpr int rotatingCodes[12] = {EulOrdXYZr, EulOrdXYXr, EulOrdXZYr, EulOrdXZXr, EulOrdYZXr, EulOrdYZYr,
                                            EulOrdYXZr, EulOrdYXYr, EulOrdZXYr, EulOrdZXZr, EulOrdZYXr, EulOrdZYZr};
  const int index = code & 0xFF;
  if (index >= 12) return EulOrdXYZs;
  return (code & 0x100) ? rotatingCodes[index] : staticCodes[index];
}

EulerAngles Eul_(double ai, double aj, double ah, int order) { return EulerAngles{ai, aj, ah, double(order)}; }

void Eul_ToHMatrix(EulerAngles ea, HMatrix M) {
  const Order o = decode(int(ea.w));
  double t[3];
  staticAngles(ea, o, t);
  // Static axes: the first angle about i acts first, so it stands rightmost.
  double Ri[3][3], Rj[3][3], Rh[3][3], R[3][3];
  axisRotation(o.i, t[0], Ri);
  axisRotation(o.j, t[1], Rj);
  axisRotation(o.h, t[2], Rh);
  mul3(Rj, Ri, R);
  mul3(Rh, R, R);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) M[r][c] = (r < 3 && c < 3) ? R[r][c] : (r == c ? 1.0 : 0.0);
}

Quat Eul_ToQuat(EulerAngles ea) {
  const Order o = decode(int(ea.w));
  double t[3];
  staticAngles(ea, o, t);
  return Qt_Mul(axisQuat(o.h, t[2]), Qt_Mul(axisQuat(o.j, t[1]), axisQuat(o.i, t[0])));
}

EulerAngles Eul_FromHMatrix(const HMatrix M, int order) {
  const Order o = decode(order);
  // N is M seen in the frame (i, j, k) -> (0, 1, 2). In an odd frame every turn
  // runs the other way, so the angles read from N change sign.
  const int ax[3] = {o.i, o.j, o.k};
  double N[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) N[r][c] = M[ax[r]][ax[c]];
  double a, b, c;
  if (o.repeat) {
    // N = R0(c) R1(b) R0(a): N00 = cos b, |sin b| = |(N01, N02)|.
    const double sy = std::sqrt(N[0][1] * N[0][1] + N[0][2] * N[0][2]);
    b = std::atan2(sy, N[0][0]);
    if (sy > kLockBound) {
      a = std::atan2(N[0][1], N[0][2]);
      c = std::atan2(N[1][0], -N[2][0]);
    } else {
      // The two turns about axis 0 have merged into the first.
      a = std::atan2(-N[1][2], N[1][1]);
      c = 0;
    }
  } else {
    // N = R2(c) R1(b) R0(a): N20 = -sin b, |cos b| = |(N00, N10)|.
    const double cy = std::sqrt(N[0][0] * N[0][0] + N[1][0] * N[1][0]);
    b = std::atan2(-N[2][0], cy);
    if (cy > kLockBound) {
      a = std::atan2(N[2][1], N[2][2]);
      c = std::atan2(N[1][0], N[0][0]);
    } else {
      // Axes 0 and 2 have lined up: the first angle takes the whole turn.
      a = std::atan2(-N[1][2], N[1][1]);
      c = 0;
    }
  }
  if (o.odd) a = -a, b = -b, c = -c;
  if (o.rotating) std::swap(a, c);
  return EulerAngles{a, b, c, double(order)};
}

EulerAngles Eul_FromQuat(Quat q, int order) {
  HMatrix M;
  Qt_ToMatrix(q, M);
  return Eul_FromHMatrix(M, order);
}
