/*
 * Applies, multiplies, inverts and compares 4x4 matrices whose translation sits in row 3. The
 * point and vector methods all end in two templates, which differ only in whether row 3 is added,
 * and the array forms loop over the single-element ones. SetMul and Invert(M) write straight into
 * their target, so Transform, the argument-free Invert and the quotient builders work in local
 * matrices and assign at the end. The shared identity constant is both the starting content for
 * array construction and the reference for IsIdentity.
 */
#include <cmath>
#include <cstring>

#include "geometry/matrix.h"

namespace {

// Built by a lambda because the defaulted constructor leaves the sixteen elements unset.
const MATRIX3D kIdentity = [] {
  MATRIX3D m;
  m.IdentityMatrix();
  return m;
}();

// The point and vector transforms of every twin: T is the type the sums are
// formed in, so the MATRIX3D-on-POINT3D twin widens each coordinate to double and
// rounds each result once.
template <typename T, typename Mat, typename P>
void transformPoint(const Mat& M, const P& in, P& out) {
  // The inputs are widened to T before any product, so T fixes the precision of the sums, and the
  // casts below round each finished sum to the output's own type. Elements 3, 7, 11 and 15 are not
  // read, hence no divide by a fourth coordinate.
  const T x = in.x, y = in.y, z = in.z;
  out.x = static_cast<decltype(out.x)>(x * T(M.m[0]) + y * T(M.m[4]) + z * T(M.m[8]) + T(M.m[12]));
  out.y = static_cast<decltype(out.y)>(x * T(M.m[1]) + y * T(M.m[5]) + z * T(M.m[9]) + T(M.m[13]));
  out.z = static_cast<decltype(out.z)>(x * T(M.m[2]) + y * T(M.m[6]) + z * T(M.m[10]) + T(M.m[14]));
}

template <typename T, typename Mat, typename P>
void transformVector(const Mat& M, const P& in, P& out) {
  const T x = in.x, y = in.y, z = in.z;
  out.x = static_cast<decltype(out.x)>(x * T(M.m[0]) + y * T(M.m[4]) + z * T(M.m[8]));
  out.y = static_cast<decltype(out.y)>(x * T(M.m[1]) + y * T(M.m[5]) + z * T(M.m[9]));
  out.z = static_cast<decltype(out.z)>(x * T(M.m[2]) + y * T(M.m[6]) + z * T(M.m[10]));
}

// The loop runs forward, so dst may equal src, but a dst starting one element after src would
// overwrite inputs not yet read.
template <typename P, typename F>
void transformArray(const P* src, P* dst, int n, F f) {
  for (int i = 0; i < n; ++i) {
    const P in = src[i];
    f(in, dst[i]);
  }
}

template <typename A>
void fromArray(MATRIX3D& M, const A* a, int n) {
  // Starting from the identity supplies column 3 for n = 12 and the whole result for an
  // unsupported n. It also overwrites M before a is read, so a must not point into M.
  M = kIdentity;
  if (n == 16) {
    for (int k = 0; k < 16; ++k) M.m[k] = a[k];
  } else if (n == 12) {
    // Source rows are three values wide and target rows four: a[9], a[10], a[11] land in m[12],
    // m[13], m[14], the translation.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) M.m[4 * r + c] = a[3 * r + c];
  }
}

}  // namespace

MATRIX3D::MATRIX3D(const float* a, int n) { fromArray(*this, a, n); }
MATRIX3D::MATRIX3D(const double* a, int n) { fromArray(*this, a, n); }

void MATRIX3D::IdentityMatrix() {
  for (double& e : m) e = 0.0;
  m[0] = m[5] = m[10] = m[15] = 1.0;
}

void MATRIX3D::p_Transform(const POINT3D& in, POINT3D& out) const { transformPoint<double>(*this, in, out); }
void MATRIX3D::p_Transform(const _point3d& in, _point3d& out) const { transformPoint<double>(*this, in, out); }
void MATRIX3D::v_Transform(const POINT3D& in, POINT3D& out) const { transformVector<double>(*this, in, out); }
void MATRIX3D::v_Transform(const _point3d& in, _point3d& out) const { transformVector<double>(*this, in, out); }

POINT3D MATRIX3D::PointTransform(const POINT3D& p) const {
  POINT3D r;
  p_Transform(p, r);
  return r;
}
_point3d MATRIX3D::PointTransform(const _point3d& p) const {
  _point3d r;
  p_Transform(p, r);
  return r;
}
POINT3D MATRIX3D::VectorTransform(const POINT3D& v) const {
  POINT3D r;
  v_Transform(v, r);
  return r;
}
_point3d MATRIX3D::VectorTransform(const _point3d& v) const {
  _point3d r;
  v_Transform(v, r);
  return r;
}

// Every element goes through a copy, so the same array may be source and target.
void MATRIX3D::TransformPoints(POINT3D* pts, int n) const { TransformPoints(pts, pts, n); }
void MATRIX3D::TransformPoints(_point3d* pts, int n) const { TransformPoints(pts, pts, n); }
void MATRIX3D::TransformPoints(const POINT3D* src, POINT3D* dst, int n) const {
  transformArray(src, dst, n, [this](const POINT3D& a, POINT3D& b) { p_Transform(a, b); });
}
void MATRIX3D::TransformPoints(const _point3d* src, _point3d* dst, int n) const {
  transformArray(src, dst, n, [this](const _point3d& a, _point3d& b) { p_Transform(a, b); });
}
void MATRIX3D::TransformVectors(POINT3D* vs, int n) const { TransformVectors(vs, vs, n); }
void MATRIX3D::TransformVectors(_point3d* vs, int n) const { TransformVectors(vs, vs, n); }
void MATRIX3D::TransformVectors(const POINT3D* src, POINT3D* dst, int n) const {
  transformArray(src, dst, n, [this](const POINT3D& a, POINT3D& b) { v_Transform(a, b); });
}
void MATRIX3D::TransformVectors(const _point3d* src, _point3d* dst, int n) const {
  transformArray(src, dst, n, [this](const _point3d& a, _point3d& b) { v_Transform(a, b); });
}

matrix3d::matrix3d(const MATRIX3D& src) {
  for (int k = 0; k < 16; ++k) m[k] = static_cast<float>(src.m[k]);
}
void matrix3d::p_Transform(const POINT3D& in, POINT3D& out) const { transformPoint<float>(*this, in, out); }
void matrix3d::v_Transform(const POINT3D& in, POINT3D& out) const { transformVector<float>(*this, in, out); }
// Elements are passed by reference without the copy that transformArray makes, which is why the
// arrays must not overlap.
void matrix3d::TransformPoints(const POINT3D* src, POINT3D* dst, int n) const {
  for (int i = 0; i < n; ++i) p_Transform(src[i], dst[i]);
}

// ---- Builders and products --------------------------------------------------

void MATRIX3D::SetTranslate(const POINT3D& p) {
  IdentityMatrix();
  m[12] = p.x, m[13] = p.y, m[14] = p.z;
}

void MATRIX3D::SetTranslate(const _point3d& p) {
  IdentityMatrix();
  m[12] = p.x, m[13] = p.y, m[14] = p.z;
}

void MATRIX3D::SetScale(const POINT3D& s) {
  for (double& e : m) e = 0.0;
  m[0] = s.x, m[5] = s.y, m[10] = s.z, m[15] = 1.0;
}

void MATRIX3D::SetMul(const MATRIX3D& A, const MATRIX3D& B) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      m[4 * i + j] = A.m[4 * i] * B.m[j] + A.m[4 * i + 1] * B.m[4 + j] + A.m[4 * i + 2] * B.m[8 + j] +
                     A.m[4 * i + 3] * B.m[12 + j];
}

// The product goes to a local because SetMul would otherwise read elements of this that it had
// already replaced.
void MATRIX3D::Transform(const MATRIX3D& M) {
  MATRIX3D r;
  r.SetMul(*this, M);
  *this = r;
}

void MATRIX3D::Scale(const POINT3D& s) {
  // Exact unit factors leave every element untouched. Any other factors multiply columns 0..2,
  // translation included: a translation of (1, 2, 3) scaled by (2, 2, 2) becomes (2, 4, 6).
  if (s.x == 1.0f && s.y == 1.0f && s.z == 1.0f) return;
  MATRIX3D S;
  S.SetScale(s);
  Transform(S);
}

// The local r allows out to be the same object as A or B. A singular B inverts to the identity, so
// the result is then simply A.
void MT_MF1(const MATRIX3D& A, MATRIX3D& out, const MATRIX3D& B) {
  MATRIX3D inv, r;
  inv.Invert(B);
  r.SetMul(A, inv);
  out = r;
}

void MT_MF2(const MATRIX3D& A, const MATRIX3D& B, MATRIX3D& out) {
  MATRIX3D inv, r;
  inv.Invert(B);
  r.SetMul(inv, A);
  out = r;
}

void MATRIX3D::SetM1(const MATRIX3D& M1, const MATRIX3D& M2) { MT_MF1(M1, *this, M2); }
void MATRIX3D::SetM2(const MATRIX3D& M1, const MATRIX3D& M2) { MT_MF2(M1, M2, *this); }
// Gives the X for which X x A = B when both are affine and A is invertible, that is, B expressed
// relative to A.
void MATRIX3D::SetLocalMatrix(const MATRIX3D& A, const MATRIX3D& B) { MT_MF1(B, *this, A); }

void MATRIX3D::MoveTo(const POINT3D& p) { m[12] = p.x, m[13] = p.y, m[14] = p.z; }
// Adds to row 3 after the 3x3 part has acted, so d is measured in the target frame and is not
// rotated or scaled.
void MATRIX3D::Offset(const POINT3D& d) { m[12] += d.x, m[13] += d.y, m[14] += d.z; }
void MATRIX3D::NoTranslate() { MoveTo(POINT3D(0, 0, 0)); }

// ---- Inverse, determinant, comparisons --------------------------------------

void MATRIX3D::Invert(const MATRIX3D& M) {
  // Sets column 3 and the result of the early return below. Since it wipes this before M is read,
  // M must be another object.
  IdentityMatrix();
  const double a = M.m[0], b = M.m[1], c = M.m[2];
  const double d = M.m[4], e = M.m[5], f = M.m[6];
  const double g = M.m[8], h = M.m[9], i = M.m[10];
  // The six terms of the rule of Sarrus, summed by sign: a determinant that is
  // tiny beside its own terms is singular whatever the scale of the matrix.
  const double terms[6] = {a * e * i, b * f * g, c * d * h, -c * e * g, -b * d * i, -a * f * h};
  // pos - neg is the sum of the terms' magnitudes, so the test is relative. Rows (1, 2, 3), (2, 4,
  // 6), (0, 0, 1) give terms 4 and -4, det 0, and the identity; a uniform scale of 1e-5 has det
  // 1e-15 but the same magnitude sum, so it is inverted.
  double pos = 0, neg = 0;
  for (double t : terms) (t >= 0 ? pos : neg) += t;
  const double det = pos + neg;
  if (det == 0 || std::fabs(det) < (pos - neg) * 1e-12) return;
  const double r = 1.0 / det;
  // The cofactors are stored transposed and divided by the determinant.
  m[0] = (e * i - f * h) * r, m[1] = (c * h - b * i) * r, m[2] = (b * f - c * e) * r;
  m[4] = (f * g - d * i) * r, m[5] = (a * i - c * g) * r, m[6] = (c * d - a * f) * r;
  m[8] = (d * h - e * g) * r, m[9] = (b * g - a * h) * r, m[10] = (a * e - b * d) * r;
  // The new translation is the old one, negated and sent through the inverse 3x3 part, so that
  // part must be complete first. With scale 2 and translation (4, 0, 0), m[12] becomes -(4 x 0.5)
  // = -2.
  for (int j = 0; j < 3; ++j)
    m[12 + j] = -(M.m[12] * m[j] + M.m[13] * m[4 + j] + M.m[14] * m[8 + j]);
}

void MATRIX3D::Invert() {
  MATRIX3D r;
  r.Invert(*this);
  *this = r;
}

double det2x2(double a, double b, double c, double d) { return a * d - b * c; }

double det3x3(double a1, double a2, double a3, double b1, double b2, double b3, double c1, double c2,
              double c3) {
  // Expands along a1, b1, c1. Because a determinant survives transposition, callers may pass rows
  // or columns as the letter groups.
  return a1 * det2x2(b2, b3, c2, c3) - b1 * det2x2(a2, a3, c2, c3) + c1 * det2x2(a2, a3, b2, b3);
}

double MATRIX3D::Det() const {
  // Dk: rows 1..3 without column k, handed over column by column.
  auto minor = [this](int c0, int c1, int c2) {
    return det3x3(m[4 + c0], m[8 + c0], m[12 + c0], m[4 + c1], m[8 + c1], m[12 + c1], m[4 + c2], m[8 + c2],
                  m[12 + c2]);
  };
  // Expands along row 0 with alternating signs. Column 3 counts here, so the value can differ from
  // the 3x3 determinant Invert tests unless that column is (0, 0, 0, 1).
  return m[0] * minor(1, 2, 3) - m[1] * minor(0, 2, 3) + m[2] * minor(0, 1, 3) - m[3] * minor(0, 1, 2);
}

// Moves the translation into column 3, where point transforms ignore it.
void MATRIX3D::Transpose() {
  MATRIX3D t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t.m[4 * c + r] = m[4 * r + c];
  *this = t;
}

// Exchanges rows 1 and 2 as well as columns 1 and 2 within columns 0..2, so a translation (1, 2,
// 3) becomes (1, 3, 2). The two exchanges cancel in the sign of the 3x3 determinant, so handedness
// is kept, and a second call restores the matrix.
void MATRIX3D::Flip() {
  auto swap = [this](int a, int b) {
    const double t = m[a];
    m[a] = m[b];
    m[b] = t;
  };
  swap(1, 2);    // (0,1) (0,2)
  swap(4, 8);    // (1,0) (2,0)
  swap(5, 10);   // (1,1) (2,2)
  swap(6, 9);    // (1,2) (2,1)
  swap(13, 14);  // (3,1) (3,2)
}

bool MATRIX3D::IsFlipped() const {
  float r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[3 * i + j] = static_cast<float>(m[4 * i + j]);
  // Row 0 dotted with the cross product of rows 1 and 2: diagonal (1, 1, -1) gives -1 and counts
  // as flipped, while a product of exactly 0 does not.
  const float triple = r[0] * (r[4] * r[8] - r[5] * r[7]) + r[1] * (r[5] * r[6] - r[3] * r[8]) +
                       r[2] * (r[3] * r[7] - r[4] * r[6]);
  return triple < 0;
}

bool MATRIX3D::Equal(const MATRIX3D& M, double eps) const {
  // A byte comparison tells 0.0 from -0.0, which the tolerance loop below treats as equal.
  if (eps == 0) return std::memcmp(this, &M, sizeof M) == 0;
  for (int k = 0; k < 16; ++k)
    if (std::fabs(m[k] - M.m[k]) > eps) return false;
  return true;
}

bool MATRIX3D::IsIdentity(double eps) const {
  // Doubles near 1 are spaced about 1e-16 apart, so the default tolerance demands an exact 1 on
  // the diagonal and leaves slack only for the zeros.
  const double tol = eps == 0 ? 1e-20 : eps;
  for (int k = 0; k < 16; ++k)
    if (std::fabs(m[k] - kIdentity.m[k]) > tol) return false;
  return true;
}

// Rows are normalized one by one and not made perpendicular, so shear remains, and the results
// carry float precision only. The translation is kept.
void MATRIX3D::NoScale() {
  for (int r = 0; r < 3; ++r) {
    POINT3D row(static_cast<float>(m[4 * r]), static_cast<float>(m[4 * r + 1]), static_cast<float>(m[4 * r + 2]));
    row.Normalize();
    m[4 * r] = row.x, m[4 * r + 1] = row.y, m[4 * r + 2] = row.z;
  }
}

void MATRIX3D::NoRotate() {}

Vector4* V4MulPointByMatrix(const Vector4* in, const MATRIX3D* M, Vector4* out) {
  // The copy of the input and the local r let in and out be the same vector. Here p.w weights the
  // translation row: 1 adds it in full, 0 drops it, and the resulting fourth component is returned
  // undivided.
  const Vector4 p = *in;
  double r[4];
  for (int j = 0; j < 4; ++j) r[j] = p.x * M->m[j] + p.y * M->m[4 + j] + p.z * M->m[8 + j] + p.w * M->m[12 + j];
  *out = Vector4{r[0], r[1], r[2], r[3]};
  return out;
}
