/*
 * Converts rotations between matrices, quaternions, angle-axis records and angle triples. Two
 * layouts meet here: MATRIX3D keeps the translation in elements 12 to 14 and multiplies row
 * vectors, while HMatrix and Quat work in column vectors, so MtoH and HtoM transpose between them.
 * The QUAT conversions skip that transpose and use the stored elements directly, which makes a
 * QUAT the conjugate of the Quat for the same rotation. The SetRotate overloads replace the whole
 * matrix, whereas the Rotate overloads build a separate matrix and pass it to Transform. Anything
 * that mixes the two layouts must keep track of this conjugation.
 */
#include <cmath>
#include <numbers>

#include "geometry/decompose.h"
#include "geometry/euler.h"
#include "geometry/hmatrix.h"
#include "geometry/rotation.h"

namespace {

// Shoemake's trace method over element (r, c) of a column-vector rotation. A
// weight m(3,3) that is not positive is read as 1: it cannot scale a rotation.
template <typename El>
Quat quatFromElements(El el) {
  const double w33 = el(3, 3) > 0 ? el(3, 3) : 1.0;
  const double tr = el(0, 0) + el(1, 1) + el(2, 2);
  double q[4];  // x, y, z, w
  // Here w is at least a quarter of a turn's cosine away from zero, so dividing by r is well
  // conditioned. The identity has trace 3, giving r = 2, w = 1 and s = 0.25.
  if (tr >= 0) {
    double r = std::sqrt(tr + w33);
    q[3] = r * 0.5;
    const double s = 0.5 / r;
    q[0] = (el(2, 1) - el(1, 2)) * s;
    q[1] = (el(0, 2) - el(2, 0)) * s;
    q[2] = (el(1, 0) - el(0, 1)) * s;
  } else {
    // With a negative trace w may be zero, so the largest of x, y and z is found first and the
    // rest are divided by it. A half turn about x has diagonal (1, -1, -1): i = 0, r = sqrt(4) =
    // 2, x = 1 and w = 0.
    int i = 0;
    if (el(1, 1) > el(0, 0)) i = 1;
    if (el(2, 2) > el(i, i)) i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    // With a negative trace the largest diagonal element keeps this positive.
    const double r = std::sqrt(el(i, i) - el(j, j) - el(k, k) + w33);
    q[i] = r * 0.5;
    const double s = 0.5 / r;
    q[j] = (el(i, j) + el(j, i)) * s;
    q[k] = (el(k, i) + el(i, k)) * s;
    q[3] = (el(k, j) - el(j, k)) * s;
  }
  Quat out = {q[0], q[1], q[2], q[3]};
  // Elements multiplied by the weight give a quaternion too long by its square root. For 4 times
  // the identity with weight 4, r = sqrt(12 + 4) = 4 and w = 2, which this brings back to 1.
  if (w33 != 1.0) out = Qt_Scale(out, 1.0 / std::sqrt(w33));
  return out;
}

// The column-vector rotation of q scaled by 2/|q|^2, element (r, c) handed to set.
template <typename Set>
void elementsFromQuat(double x, double y, double z, double w, double s, Set set) {
  // A factor s of 0 cancels every product and leaves the identity. For a quarter turn about z, (0,
  // 0, 0.7071, 0.7071) with s = 2, both wz and zz are 1, so element (0, 1) is -1 and (1, 0) is 1.
  const double xs = x * s, ys = y * s, zs = z * s;
  const double wx = w * xs, wy = w * ys, wz = w * zs;
  const double xx = x * xs, xy = x * ys, xz = x * zs;
  const double yy = y * ys, yz = y * zs, zz = z * zs;
  set(0, 0, 1.0 - (yy + zz)), set(0, 1, xy - wz), set(0, 2, xz + wy);
  set(1, 0, xy + wz), set(1, 1, 1.0 - (xx + zz)), set(1, 2, yz - wx);
  set(2, 0, xz - wy), set(2, 1, yz + wx), set(2, 2, 1.0 - (xx + yy));
}

// Angle-axis rotation in the precision T, written into M's upper 3x3.
template <typename T>
void angleAxis(MATRIX3D& M, T ax, T ay, T az, T angle) {
  M.IdentityMatrix();
  const double len = std::sqrt(double(ax) * ax + double(ay) * ay + double(az) * az);
  T a[3];
  // A zero axis has no direction to normalise, so the turn is made about z instead of dividing by
  // zero.
  if (len == 0) {
    a[0] = 0, a[1] = 0, a[2] = 1;
  } else {
    a[0] = T(ax / len), a[1] = T(ay / len), a[2] = T(az / len);
  }
  const T c = std::cos(angle), s = std::sin(angle), t = T(1) - c;
  for (int r = 0; r < 3; ++r) M.m[5 * r] = t * a[r] * a[r] + c;
  // The sine terms have the signs of a row-vector matrix: m[1] gets +s * z and m[4] gets -s * z,
  // agreeing with SetRotateZ. Swapping them would turn the other way.
  M.m[1] = t * a[0] * a[1] + s * a[2];
  M.m[4] = t * a[0] * a[1] - s * a[2];
  M.m[2] = t * a[0] * a[2] - s * a[1];
  M.m[8] = t * a[0] * a[2] + s * a[1];
  M.m[6] = t * a[1] * a[2] + s * a[0];
  M.m[9] = t * a[1] * a[2] - s * a[0];
}

// Row 3 := centre - centre x R, so that the centre stays where it is.
void keepCentre(MATRIX3D& M, double cx, double cy, double cz) {
  for (int j = 0; j < 3; ++j) {
    const double moved = cx * M.m[j] + cy * M.m[4 + j] + cz * M.m[8 + j];
    M.m[12 + j] = (j == 0 ? cx : j == 1 ? cy : cz) - moved;
  }
}

}  // namespace

// ---- The column-vector world --------------------------------------------------

void MtoH(const MATRIX3D* m, HMatrix H) {
  // The transpose carries the translation from m[12], m[13] and m[14] to H[0][3], H[1][3] and
  // H[2][3], where decomp_affine reads it.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) H[i][j] = m->m[4 * j + i];
}

void HtoM(const HMatrix H, MATRIX3D* m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m->m[4 * j + i] = H[i][j];
}

Quat Qt_(double x, double y, double z, double w) { return Quat{x, y, z, w}; }

Quat Qt_Conj(Quat q) { return Quat{-q.x, -q.y, -q.z, q.w}; }

// The Hamilton product, which is not commutative: in column vectors a * b turns by b first and
// then by a.
Quat Qt_Mul(Quat a, Quat b) {
  return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
              a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat Qt_Scale(Quat q, double s) { return Quat{q.x * s, q.y * s, q.z * s, q.w * s}; }

Quat Qt_FromMatrix(const HMatrix H) {
  return quatFromElements([H](int r, int c) { return H[r][c]; });
}

void Qt_ToMatrix(Quat q, HMatrix H) {
  const double n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) H[i][j] = i == j ? 1.0 : 0.0;
  // Dividing by the squared norm lets q have any length, and a zero q gives the identity. The
  // lambda copies H as a pointer, so its writes reach the caller's array.
  elementsFromQuat(q.x, q.y, q.z, q.w, n > 0 ? 2.0 / n : 0.0, [H](int r, int c, double v) { H[r][c] = v; });
}

// ---- Axis rotations and angle triples ----------------------------------------

void MATRIX3D::SetRotateX(double a) {
  IdentityMatrix();
  const double c = std::cos(a), s = std::sin(a);
  m[5] = c, m[6] = s, m[9] = -s, m[10] = c;
}

void MATRIX3D::SetRotateY(double a) {
  IdentityMatrix();
  const double c = std::cos(a), s = std::sin(a);
  m[0] = c, m[2] = -s, m[8] = s, m[10] = c;
}

void MATRIX3D::SetRotateZ(double a) {
  IdentityMatrix();
  const double c = std::cos(a), s = std::sin(a);
  m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
}

// Rotations about different axes do not commute, so the order of the two products, X with Y and
// then with Z, is part of what a triple of angles means. QUAT(POINT3D) goes through here to keep
// the same meaning.
void MATRIX3D::SetRotate(const _point3d& e) {
  MATRIX3D rx, ry, rz, xy;
  rx.SetRotateX(e.x);
  ry.SetRotateY(e.y);
  rz.SetRotateZ(e.z);
  xy.SetMul(rx, ry);
  SetMul(xy, rz);
}

void MATRIX3D::SetRotate(const POINT3D& e) { SetRotate(_point3d{e.x, e.y, e.z}); }

void MATRIX3D::Rotate(const _point3d& e) {
  MATRIX3D r;
  r.SetRotate(e);
  Transform(r);
}

void MATRIX3D::Rotate(const POINT3D& e) { Rotate(_point3d{e.x, e.y, e.z}); }
void MATRIX3D::RotateX(double a) { Rotate(_point3d{a, 0, 0}); }
void MATRIX3D::RotateY(double a) { Rotate(_point3d{0, a, 0}); }
void MATRIX3D::RotateZ(double a) { Rotate(_point3d{0, 0, a}); }

// ---- Angle-axis -----------------------------------------------------------------

void MATRIX3D::SetRotate(const ANGLEAXIS& aa) { angleAxis<float>(*this, aa.x, aa.y, aa.z, aa.angle); }

void MATRIX3D::SetRotate(const _point3d& axis, double angle) {
  angleAxis<double>(*this, axis.x, axis.y, axis.z, angle);
}

void MATRIX3D::SetRotate(const ANGLEAXISex& aa) {
  const POINT3D c = aa.centre, ax = aa.axis;
  SetRotate(ANGLEAXIS(ax, aa.angle));
  // With the centre at the origin row 3 keeps the zeros set by IdentityMatrix, so the step can be
  // skipped. It has to follow SetRotate, which resets the whole matrix.
  if (c.x != 0 || c.y != 0 || c.z != 0) keepCentre(*this, c.x, c.y, c.z);
}

void MATRIX3D::SetRotate(const _point3d& centre, const _point3d& axis, double angle) {
  SetRotate(axis, angle);
  keepCentre(*this, centre.x, centre.y, centre.z);
}

void MATRIX3D::Rotate(const ANGLEAXIS& aa) {
  MATRIX3D r;
  r.SetRotate(aa);
  Transform(r);
}

void MATRIX3D::Rotate(const ANGLEAXISex& aa) {
  MATRIX3D r;
  r.SetRotate(aa);
  Transform(r);
}

void MATRIX3D::GetRotate(ANGLEAXIS& aa) const { aa = ANGLEAXIS(*this); }

ANGLEAXIS::ANGLEAXIS(const QUAT& q) {
  const double n = double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z;
  if (n > 0) {
    // Rounding can leave w slightly outside [-1, 1], where acos returns NaN. The axis is divided
    // by the length of the vector part alone: (0, 0, 0.7071, 0.7071) gives axis (0, 0, 1) and
    // angle pi/2.
    const double w = q.w > 1 ? 1.0 : (q.w < -1 ? -1.0 : double(q.w));
    const double len = std::sqrt(n);
    angle = static_cast<float>(2 * std::acos(w));
    x = static_cast<float>(q.x / len), y = static_cast<float>(q.y / len), z = static_cast<float>(q.z / len);
  } else {
    x = 1, y = 0, z = 0, angle = 0;
  }
}

ANGLEAXIS::ANGLEAXIS(const MATRIX3D& m) : ANGLEAXIS(QUAT(m)) {}
ANGLEAXIS::ANGLEAXIS(const POINT3D& angles) : ANGLEAXIS(QUAT(angles)) {}

// ---- QUAT -----------------------------------------------------------------------

QUAT::QUAT(const MATRIX3D& M) {
  // The stored elements as they are: the result is the conjugate of what the
  // column-vector method gives for the same rotation.
  const Quat q = quatFromElements([&M](int r, int c) { return M.m[4 * r + c]; });
  // A quarter turn from SetRotateZ stores m[1] = 1 and m[4] = -1, so z is (m[4] - m[1]) * 0.3536 =
  // -0.7071, with w = 0.7071.
  x = float(q.x), y = float(q.y), z = float(q.z), w = float(q.w);
}

QUAT::QUAT(const POINT3D& angles) {
  MATRIX3D m;
  m.SetRotate(angles);
  *this = QUAT(m);
}

// Goes through the matrix so that the sign convention is that of QUAT(MATRIX3D); the zero centre
// keeps translation out of it.
QUAT::QUAT(const ANGLEAXIS& aa) {
  MATRIX3D m;
  m.SetRotate(ANGLEAXISex{POINT3D(0, 0, 0), POINT3D(aa.x, aa.y, aa.z), aa.angle});
  *this = QUAT(m);
}

// Spherical interpolation from a at t = 0 to b at t = 1, with spin adding half turns on the way.
// The quaternions q and -q are one rotation, so a negative cosine flips b to take the shorter arc.
// The inputs should be of unit length, and the result is not normalised.
QUAT::QUAT(float t, QUAT& a, QUAT& b, int spin) {
  double cosom = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
  bool flip = false;
  if (cosom < 0) cosom = -cosom, flip = true;
  if (cosom > 1) cosom = 1;
  double wa, wb;
  if (1 - cosom < 0.001) {
    // Nearly the same rotation: straight interpolation is exact enough.
    wa = 1 - t, wb = t;
  } else {
    // At t = 1 the weight of a vanishes and that of b is 1 or -1, so extra spin still ends on b's
    // rotation. With theta 60 degrees, t = 0.5 and no spin, both weights are 0.5 / 0.866 = 0.577.
    // The branch above keeps sinom away from zero, and spin has no effect there.
    const double theta = std::acos(cosom), phi = theta + spin * std::numbers::pi, sinom = std::sin(theta);
    wa = std::sin(theta - t * phi) / sinom;
    wb = std::sin(t * phi) / sinom;
  }
  if (flip) wb = -wb;
  x = float(wa * a.x + wb * b.x), y = float(wa * a.y + wb * b.y);
  z = float(wa * a.z + wb * b.z), w = float(wa * a.w + wb * b.w);
}

// The fixed factor 2 requires a unit q, unlike Qt_ToMatrix: (0, 0, 1, 1) gives 1 - 2 = -1 in m[0],
// where normalising would give 0.
void MATRIX3D::SetRotate(const QUAT& q) {
  IdentityMatrix();
  // The column-vector formula written into the stored elements as they are,
  // matching QUAT(MATRIX3D).
  elementsFromQuat(q.x, q.y, q.z, q.w, 2.0, [this](int r, int c, double v) { m[4 * r + c] = v; });
}

void MATRIX3D::Rotate(const QUAT& q) {
  MATRIX3D r;
  r.SetRotate(q);
  Transform(r);
}

QUAT operator*(const QUAT& a, const QUAT& b) {
  const Quat r = Qt_Mul(Quat{a.x, a.y, a.z, a.w}, Quat{b.x, b.y, b.z, b.w});
  return QUAT(float(r.x), float(r.y), float(r.z), float(r.w));
}

// Multiplies by the inverse of b on the right, then normalises, which operator* does not do.
// Invert and Normalize leave zero alone, so a zero b yields the zero quaternion.
QUAT operator/(const QUAT& a, const QUAT& b) {
  QUAT inv = b;
  inv.Invert();
  QUAT r = a * inv;
  return r.Normalize();
}

QUAT Qt_Scale(QUAT q, double s) {
  return QUAT(float(q.x * s), float(q.y * s), float(q.z * s), float(q.w * s));
}

float QUAT::Length() const {
  return float(std::sqrt(double(x) * x + double(y) * y + double(z) * z + double(w) * w));
}

QUAT& QUAT::Normalize() {
  const float len = Length();
  if (len != 0) x /= len, y /= len, z /= len, w /= len;
  return *this;
}

// The conjugate over the squared length is the true inverse for any nonzero length: (0, 0, 0, 2)
// becomes (0, 0, 0, 0.5).
QUAT& QUAT::Invert() {
  const double n = double(x) * x + double(y) * y + double(z) * z + double(w) * w;
  if (n > 0) x = float(-x / n), y = float(-y / n), z = float(-z / n), w = float(w / n);
  return *this;
}

// The flip is defined on matrices, so the quaternion is converted, flipped and read back; it
// should be of unit length, as SetRotate expects.
QUAT& QUAT::Flip() {
  MATRIX3D m;
  m.SetRotate(*this);
  m.Flip();
  m.GetRotate(*this);
  return *this;
}

POINT3D QUAT::GetEulerAngles(int code) const {
  // The column-vector quaternion of the same rotation is the conjugate.
  const EulerAngles ea = Eul_FromQuat(Quat{-double(x), -double(y), -double(z), double(w)}, convEulTypes(code));
  return POINT3D(float(ea.x), float(ea.y), float(ea.z));
}

// MtoH supplies the column-vector form that the Euler code is given, the same role that negating
// x, y and z plays in the quaternion version.
POINT3D MATRIX3D::GetEulerAngles(int code) const {
  HMatrix H;
  MtoH(this, H);
  const EulerAngles ea = Eul_FromHMatrix(H, convEulTypes(code));
  return POINT3D(float(ea.x), float(ea.y), float(ea.z));
}
