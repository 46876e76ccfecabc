/*
 * Does the coordinate arithmetic of the point records, and the vector and 3x3 products on plain
 * arrays and Vector3 values. The float and double records share the templates limit and absolute
 * and the double-precision roundTo, so both families clamp, fold signs and round by one rule. The
 * methods that return a reference change the point in place and hand back *this, so calls can be
 * chained. The free functions keep no state and write only to storage that the caller supplies.
 */
#include <cmath>
#include <numbers>

#include "geometry/point.h"

namespace {

template <typename P, typename T>
void limit(P& p, T lo, T hi) {
  auto clamp = [lo, hi](T c) { return c < lo ? lo : (c > hi ? hi : c); };
  p.x = clamp(p.x);
  p.y = clamp(p.y);
  p.z = clamp(p.z);
}

template <typename P>
void absolute(P& p) {
  if (p.x < 0) p.x = -p.x;
  if (p.y < 0) p.y = -p.y;
  if (p.z < 0) p.z = -p.z;
}

// Rounds the magnitude and puts the sign back, since floor(v / step + 0.5) alone would move
// negative halves towards zero: -2.5 with step 1 gives -floor(3.0) = -3, where the plain form
// would give -2.
double roundTo(double v, double step) {
  if (step <= 0) return v;
  if (v > 0) return std::floor(v / step + 0.5) * step;
  return -std::floor(-v / step + 0.5) * step;
}

}  // namespace

float POINT2D::Length() const {
  return static_cast<float>(std::sqrt(static_cast<double>(x * x + y * y)));
}

float POINT3D::Length() const {
  return static_cast<float>(std::sqrt(static_cast<double>(x * x + y * y + z * z)));
}

POINT3D& POINT3D::Normalize() {
  float s = x * x + y * y + z * z;
  if (s == 1.0f) return *this;
  float len = std::sqrt(s);
  if (len == 0.0f) {
    x = 0, y = 0, z = 1;
  } else {
    x /= len, y /= len, z /= len;
  }
  return *this;
}

POINT3D& POINT3D::Limit(float lo, float hi) {
  limit(*this, lo, hi);
  return *this;
}

void _round(float& value, float step) {
  value = static_cast<float>(roundTo(value, step));
}

POINT3D& POINT3D::Round(float step) {
  // The fields are packed: round copies, never references to them.
  float c[3] = {x, y, z};
  for (float& v : c) _round(v, step);
  x = c[0], y = c[1], z = c[2];
  return *this;
}

POINT3D& (POINT3D::ABS)() {
  absolute(*this);
  return *this;
}

void POINT3D::Swap(int mode) {
  // The old values are copied first because each case overwrites fields that it still has to read.
  // Modes 3 and 4 undo each other: (1, 2, 3) becomes (2, 3, 1) under 3, and 4 turns that back.
  const float a = x, b = y, c = z;
  switch (mode) {
    case 1: x = a, y = c, z = b; break;
    case 2: x = b, y = a, z = c; break;
    case 3: x = b, y = c, z = a; break;
    case 4: x = c, y = a, z = b; break;
    case 5: x = c, y = b, z = a; break;
    default: break;
  }
}

double _point3d::Length() const { return std::sqrt(x * x + y * y + z * z); }

_point3d& _point3d::Normalize() {
  double s = x * x + y * y + z * z;
  if (s == 1.0) return *this;
  double len = std::sqrt(s);
  if (len == 0.0) {
    x = 0, y = 0, z = 1;
  } else {
    x /= len, y /= len, z /= len;
  }
  return *this;
}

_point3d& _point3d::Limit(double lo, double hi) {
  limit(*this, lo, hi);
  return *this;
}

_point3d& _point3d::Round(double step) {
  x = roundTo(x, step);
  y = roundTo(y, step);
  z = roundTo(z, step);
  return *this;
}

_point3d& (_point3d::ABS)() {
  absolute(*this);
  return *this;
}

double vdot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void vcross(const double a[3], const double b[3], double out[3]) {
  // Held in locals until all three are known, so out may be the same array as a or b.
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}

// Sums go straight into AB while A and B are still being read, so AB must be a different array
// from both.
void mat_mult(const double A[4][4], const double B[4][4], double AB[4][4]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) AB[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j];
}

// Each row is the cross product of the other two rows of M in cyclic order, so the dot product of
// row 0 of M with row 0 of the result is the determinant; polar_decomp relies on this.
void adjoint_transpose(const double M[4][4], double MadjT[4][4]) {
  double r0[3], r1[3], r2[3];
  vcross(M[1], M[2], r0);
  vcross(M[2], M[0], r1);
  vcross(M[0], M[1], r2);
  for (int j = 0; j < 3; ++j) MadjT[0][j] = r0[j], MadjT[1][j] = r1[j], MadjT[2][j] = r2[j];
}

double V3SquaredLength(const Vector3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }

double V3Length(const Vector3* v) { return std::sqrt(V3SquaredLength(v)); }

double V3Dot(const Vector3* a, const Vector3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

// A negative newlen reverses the direction as well as setting the length.
Vector3* V3Scale(Vector3* v, double newlen) {
  const double len = V3Length(v);
  if (len != 0.0) {
    const double f = newlen / len;
    v->x *= f, v->y *= f, v->z *= f;
  }
  return v;
}

Vector3* V3Combine(const Vector3* a, const Vector3* b, Vector3* result, double ascl, double bscl) {
  const Vector3 r = {ascl * a->x + bscl * b->x, ascl * a->y + bscl * b->y, ascl * a->z + bscl * b->z};
  *result = r;
  return result;
}

Vector3* V3Cross(const Vector3* a, const Vector3* b, Vector3* c) {
  const Vector3 r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *c = r;
  return c;
}

// The arctangent of the absolute ratio gives an angle in the first quadrant, which the signs then
// place: (-1, 1) gives pi - pi/4 = 3pi/4 and (-1, -1) gives pi + pi/4 = 5pi/4.
double GetAngleByXY(double x, double y) {
  constexpr double pi = std::numbers::pi;
  if (x > 0 || x < 0) {
    const double a = std::atan(std::fabs(y) / std::fabs(x));
    if (y > 0) return x > 0 ? a : pi - a;
    return x > 0 ? -a : pi + a;
  }
  if (y > 0) return pi / 2;
  if (y < 0) return -pi / 2;
  return 0;
}

// Only directions that GetAngleByXY reports as zero or negative are handled here, moved up by a
// full turn: (1, -1) goes from -pi/4 to 7pi/4 and (0, -1) from -pi/2 to 3pi/2.
double p_GetAngleByXY(double x, double y) {
  constexpr double pi = std::numbers::pi;
  if (x > 0 && !(y > 0)) return 2 * pi - std::atan(std::fabs(y) / x);
  if (!(x > 0 || x < 0) && y < 0) return 3 * pi / 2;
  return GetAngleByXY(x, y);
}
