#include <cmath>
#include <numbers>

#include "geometry/matrix.h"
#include "geometry/rotation.h"

namespace {

struct V {
  double x, y, z;
};

V sub(const POINT3D& a, const POINT3D& b) { return V{double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V scaled(V a, double s) { return V{a.x * s, a.y * s, a.z * s}; }
V minus(V a, V b) { return V{a.x - b.x, a.y - b.y, a.z - b.z}; }

// The unit part of c perpendicular to the unit vector f, or false when c is (up
// to rounding) on f's line.
bool perpendicularUnit(V c, V f, V& out) {
  const double cc = dot(c, c);
  if (!(cc > 0)) return false;
  const V p = minus(c, scaled(f, dot(c, f)));
  const double pp = dot(p, p);
  if (!(pp > 1e-12 * cc)) return false;
  out = scaled(p, 1.0 / std::sqrt(pp));
  return true;
}

void setRows(MATRIX3D& M, V r0, V r1, V r2) {
  M.IdentityMatrix();
  const V rows[3] = {r0, r1, r2};
  for (int i = 0; i < 3; ++i) M.m[4 * i] = rows[i].x, M.m[4 * i + 1] = rows[i].y, M.m[4 * i + 2] = rows[i].z;
}

}  // namespace

void MATRIX3D::_FromUpDir(MATRIX3D& out, POINT3D& from, POINT3D& to, POINT3D& up) {
  // Forward f, up u (the part of up perpendicular to f) and right r = u x f; the
  // world-to-camera rotation has them as columns. Without a line of sight the
  // camera looks along +z; an up direction on the line of sight is replaced by
  // world +z, or world +y when the camera looks along z.
  V f = sub(to, from);
  const double ff = dot(f, f);
  f = ff > 0 ? scaled(f, 1.0 / std::sqrt(ff)) : V{0, 0, 1};
  V u{0, 1, 0};  // kept only when the directions are not numbers
  const V upDir = {up.x, up.y, up.z};
  if (!perpendicularUnit(upDir, f, u) && !perpendicularUnit(V{0, 0, 1}, f, u)) perpendicularUnit(V{0, 1, 0}, f, u);
  const V r = cross(u, f);
  setRows(out, r, u, f);
  out.Transpose();
}

void MATRIX3D::SetView(POINT3D& eye, POINT3D& target, POINT3D& up) {
  POINT3D origin(0, 0, 0);
  POINT3D dir(target.x - eye.x, target.y - eye.y, target.z - eye.z);
  POINT3D upDir(up.x - eye.x, up.y - eye.y, up.z - eye.z);
  MATRIX3D worldToCamera;
  _FromUpDir(worldToCamera, origin, dir, upDir);
  Invert(worldToCamera);
  Offset(eye);
}

void MATRIX3D::Set3DSCamera(POINT3D& dir, float roll) {
  // In a z-up world right is horizontal: r = unit(-f.y, f.x, 0). Looking straight
  // up or down leaves no horizontal; right is then world -x, the limit of a
  // camera facing +y that tilts to the vertical.
  V f = {dir.x, dir.y, dir.z};
  const double ff = dot(f, f);
  f = ff > 0 ? scaled(f, 1.0 / std::sqrt(ff)) : V{0, 0, 1};
  const V h = {-f.y, f.x, 0};
  const double hh = dot(h, h);
  const V r = hh > 0 ? scaled(h, 1.0 / std::sqrt(hh)) : V{-1, 0, 0};
  const V u = cross(f, r);
  MATRIX3D frame, turn;
  setRows(frame, r, u, f);
  turn.SetRotateZ(roll);
  SetMul(turn, frame);
}

void MATRIX3D::SetAlignVectors(POINT3D from, POINT3D to) {
  from.Normalize();
  to.Normalize();
  // The products of float coordinates are exact in double, so the axis keeps its
  // direction even for nearly parallel or nearly opposite vectors.
  const V a = {double(from.y) * to.z - double(from.z) * to.y, double(from.z) * to.x - double(from.x) * to.z,
               double(from.x) * to.y - double(from.y) * to.x};
  const double c = double(from.x) * to.x + double(from.y) * to.y + double(from.z) * to.z;
  if (a.x == 0 && a.y == 0 && a.z == 0) {
    if (c > 0) {
      IdentityMatrix();
      return;
    }
    // Opposite: a half turn about from x e, e the axis after from's largest
    // component (z for from on x, x for y, y for z).
    const double m[3] = {std::fabs(from.x), std::fabs(from.y), std::fabs(from.z)};
    const int big = m[0] >= m[1] ? (m[0] >= m[2] ? 0 : 2) : (m[1] >= m[2] ? 1 : 2);
    V e = {0, 0, 0};
    (big == 0 ? e.y : big == 1 ? e.z : e.x) = 1;
    const V axis = cross(V{from.x, from.y, from.z}, e);
    SetRotate(_point3d{axis.x, axis.y, axis.z}, std::numbers::pi);
    return;
  }
  const double angle = c >= 0.9999999999 ? 0.0 : (c <= -0.9999999999 ? std::numbers::pi : std::acos(c));
  SetRotate(_point3d{a.x, a.y, a.z}, angle);
}

void MATRIX3D::SetRotateYPW(float yaw, float pitch, float roll) {
  IdentityMatrix();
  RotateZ(roll);
  RotateX(pitch);
  RotateY(yaw);
}
