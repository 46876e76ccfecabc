#include <cmath>

#include "geometry/decompose.h"

namespace {

// Below this the cosine of the y angle is taken as 0 and the x angle carries the
// whole turn about the locked axis.
constexpr double kLockBound = 1.0e-12;

}  // namespace

// Spencer W. Thomas, "Decomposing a Matrix into Simple Transformations", Graphics
// Gems II, written for row vectors: M = scale x shear x rotation x translation,
// with the perspective partition split off first.
int MATRIX3D::Decompose(_point3d* translate, _point3d* rotate, _point3d* scale, _point3d* shear,
                        _point4d* perspective) const {
  MATRIX3D loc = *this;
  const double w = loc.m[15];
  if (w == 0) return 0;
  for (double& e : loc.m) e /= w;
  MATRIX3D P = loc;
  P.m[3] = P.m[7] = P.m[11] = 0, P.m[15] = 1;
  if (P.Det() == 0) return 0;

  _point4d persp = {0, 0, 0, 0};
  if (loc.m[3] != 0 || loc.m[7] != 0 || loc.m[11] != 0) {
    const Vector4 rhs = {loc.m[3], loc.m[7], loc.m[11], loc.m[15]};
    MATRIX3D inv;
    inv.Invert(P);
    inv.Transpose();
    Vector4 sol;
    V4MulPointByMatrix(&rhs, &inv, &sol);
    persp = _point4d{sol.x, sol.y, sol.z, sol.w};
    loc.m[3] = loc.m[7] = loc.m[11] = 0, loc.m[15] = 1;
  }
  const _point3d tran = {loc.m[12], loc.m[13], loc.m[14]};

  Vector3 row[3];
  for (int i = 0; i < 3; ++i) row[i] = Vector3{loc.m[4 * i], loc.m[4 * i + 1], loc.m[4 * i + 2]};
  // Gram-Schmidt: each row's length is a scale, its lean on the rows before it a
  // shear. A row that vanishes here belongs to a matrix whose determinant only
  // rounding kept from 0.
  _point3d scl, shr;
  scl.x = V3Length(&row[0]);
  V3Scale(&row[0], 1.0);
  shr.x = V3Dot(&row[0], &row[1]);
  V3Combine(&row[1], &row[0], &row[1], 1.0, -shr.x);
  scl.y = V3Length(&row[1]);
  V3Scale(&row[1], 1.0);
  shr.y = V3Dot(&row[0], &row[2]);
  V3Combine(&row[2], &row[0], &row[2], 1.0, -shr.y);
  shr.z = V3Dot(&row[1], &row[2]);
  V3Combine(&row[2], &row[1], &row[2], 1.0, -shr.z);
  scl.z = V3Length(&row[2]);
  V3Scale(&row[2], 1.0);
  if (scl.x == 0 || scl.y == 0 || scl.z == 0) return 0;
  shr.x /= scl.y;
  shr.y /= scl.z;
  shr.z /= scl.z;

  // A left-handed frame is a mirror: it goes into the scales.
  Vector3 cross;
  if (V3Dot(&row[0], V3Cross(&row[1], &row[2], &cross)) < 0) {
    scl.x = -scl.x, scl.y = -scl.y, scl.z = -scl.z;
    for (Vector3& r : row) r.x = -r.x, r.y = -r.y, r.z = -r.z;
  }

  // row = Rx(a) Ry(b) Rz(c): row0 = (cb cc, cb sc, -sb), row1.z = sa cb,
  // row2.z = ca cb; at cb = 0 the rows are those of Rx(a) Ry(b) and c is 0.
  _point3d rot;
  const double sb = -row[0].z;
  rot.y = std::asin(sb > 1 ? 1.0 : (sb < -1 ? -1.0 : sb));
  if (std::sqrt(row[0].x * row[0].x + row[0].y * row[0].y) > kLockBound) {
    rot.x = std::atan2(row[1].z, row[2].z);
    rot.z = std::atan2(row[0].y, row[0].x);
  } else {
    rot.x = std::atan2(-row[2].y, row[1].y);
    rot.z = 0;
  }

  if (translate) *translate = tran;
  if (rotate) *rotate = rot;
  if (scale) *scale = scl;
  if (shear) *shear = shr;
  if (perspective) *perspective = persp;
  return 1;
}

int MATRIX3D::Decompose(POINT3D* translate, POINT3D* rotate, POINT3D* scale, POINT3D* shear,
                        POINT4D* perspective) const {
  _point3d t, r, s, h;
  _point4d p;
  if (!Decompose(&t, &r, &s, &h, &p)) return 0;
  auto f = [](const _point3d& v) { return POINT3D(float(v.x), float(v.y), float(v.z)); };
  if (translate) *translate = f(t);
  if (rotate) *rotate = f(r);
  if (scale) *scale = f(s);
  if (shear) *shear = f(h);
  if (perspective) *perspective = POINT4D{float(p.x), float(p.y), float(p.z), float(p.w)};
  return 1;
}

POINT3D MATRIX3D::GetScale() const {
  _point3d s = {0, 0, 0};
  Decompose(nullptr, nullptr, &s, nullptr, nullptr);
  return POINT3D(float(s.x), float(s.y), float(s.z));
}

void MATRIX3D::GetRotate(_point3d& e) const {
  _point3d r = {0, 0, 0};
  Decompose(nullptr, &r, nullptr, nullptr, nullptr);
  e = r;
}

void MATRIX3D::GetRotate(POINT3D& e) const {
  _point3d r;
  GetRotate(r);
  e = POINT3D(float(r.x), float(r.y), float(r.z));
}

POINT3D::POINT3D(const QUAT& q) {
  MATRIX3D m;
  m.SetRotate(q);
  m.GetRotate(*this);
}

float MATRIX3D::Sign() const {
  HMatrix H;
  MtoH(this, H);
  return float(matrix_sign(H));
}

void MATRIX3D::AffineDecompose(AFFINEPARTS& parts) const {
  HMatrix H;
  MtoH(this, H);
  HAFFINEPARTS hp;
  decomp_affine(H, &hp);
  Convert(hp, parts);
  // The published rotation is that of the transposed matrix; its inverse is
  // this library's quaternion of the same rotation.
  parts.q.Invert();
}

void MATRIX3D::GetRotate(QUAT& q) const {
  AFFINEPARTS parts;
  AffineDecompose(parts);
  q = parts.q;
}

void MATRIX3D::AffineCompose(const AFFINEPARTS& parts) {
  SetScale(parts.k);
  if (parts.f < 0) Scale(POINT3D(-1, -1, -1));
  Rotate(parts.q);
  Offset(parts.t);
}
