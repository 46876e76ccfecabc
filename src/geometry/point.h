// Points and vectors, in a single-precision family (POINT2D, POINT3D, POINT4D: the
// geometry stored per vertex) and a double-precision family (_point3d, _point4d,
// Vector3, Vector4: where accuracy matters). Twins differ only in the width of
// their arithmetic.
//
// The records are packed so that they can sit at any address inside a host
// record; never bind a reference or pointer to one of their fields, copy the value.
#pragma once

#include <cstdint>

#include "geometry/abi.h"

class w5_STREAM;
struct QUAT;

#pragma pack(push, 1)

struct DRVSOFT_API POINT2D {
  float x, y;

  float Length() const;
};

struct DRVSOFT_API POINT3D {
  float x, y, z;

  POINT3D() = default;
  constexpr POINT3D(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  // The rotation angles that the decomposition into simple transformations finds
  // in the matrix of q (see MATRIX3D::GetRotate).
  explicit POINT3D(const QUAT& q);

  // Squares summed in float, the root taken in double and rounded to float.
  float Length() const;
  // A vector of squared length exactly 1 is left as it is; the zero vector
  // becomes (0, 0, 1); anything else is divided by its length in float.
  POINT3D& Normalize();
  // Per coordinate: below lo becomes lo, above hi becomes hi; NaN stays.
  POINT3D& Limit(float lo, float hi);
  // To the nearest multiple of step, halves away from zero; step <= 0 does nothing.
  POINT3D& Round(float step);
  // The name is parenthesised so that a function-like ABS macro (GLib has one)
  // cannot replace it, whichever header comes first.
  POINT3D& (ABS)();

  // Chunk data: x, y, z as one array of three 4-byte floats. Both return 1, or -8
  // when the stream reports that the transfer failed; a failed Load leaves the
  // point as it was.
  int Save(w5_STREAM* stream, unsigned short tag) const;
  int Load(w5_STREAM* stream);

  // A direction packed into one word: the azimuth quantised to scale steps per
  // turn in bits 0-15, the polar angle from +z quantised to scale steps per half
  // turn in bits 16-31. scale is at most 65535.
  uint32_t EncodeNormal(unsigned int scale) const;
  void DecodeNormal(unsigned int packed, unsigned int scale);

  // Permutes the coordinates: 0 xyz, 1 xzy, 2 yxz, 3 yzx, 4 zxy, 5 zyx; any other
  // mode leaves them.
  void Swap(int mode);
};

struct DRVSOFT_API POINT4D {
  float x, y, z, w;
};

struct DRVSOFT_API _point3d {
  double x, y, z;

  double Length() const;
  _point3d& Normalize();
  _point3d& Limit(double lo, double hi);
  _point3d& Round(double step);
  _point3d& (ABS)();
};

struct DRVSOFT_API _point4d {
  double x, y, z, w;
};

// The working vectors of the decomposition into simple transformations.
struct Vector3 {
  double x, y, z;
};

struct Vector4 {
  double x, y, z, w;
};

#pragma pack(pop)

static_assert(sizeof(POINT2D) == 8);
static_assert(sizeof(POINT3D) == 12);
static_assert(sizeof(POINT4D) == 16);
static_assert(sizeof(_point3d) == 24);
static_assert(sizeof(_point4d) == 32);

// One coordinate of POINT3D::Round, computed in double and stored as float.
DRVSOFT_API void _round(float& value, float step);

// On plain 3-element double arrays and 4x4 double arrays (row-major), as the
// polar decomposition uses them. mat_mult and adjoint_transpose touch only the
// upper-left 3x3 block.
DRVSOFT_API double vdot(const double a[3], const double b[3]);
DRVSOFT_API void vcross(const double a[3], const double b[3], double out[3]);
DRVSOFT_API void mat_mult(const double A[4][4], const double B[4][4], double AB[4][4]);
DRVSOFT_API void adjoint_transpose(const double M[4][4], double MadjT[4][4]);

DRVSOFT_API double V3SquaredLength(const Vector3* v);
DRVSOFT_API double V3Length(const Vector3* v);
DRVSOFT_API double V3Dot(const Vector3* a, const Vector3* b);
// Rescales v to length newlen; a vector of length exactly 0 stays as it is.
DRVSOFT_API Vector3* V3Scale(Vector3* v, double newlen);
DRVSOFT_API Vector3* V3Combine(const Vector3* a, const Vector3* b, Vector3* result, double ascl, double bscl);
DRVSOFT_API Vector3* V3Cross(const Vector3* a, const Vector3* b, Vector3* c);

// The angle of the direction (x, y). GetAngleByXY lies in [-pi/2, 3pi/2) and gives
// -0 for the positive x axis; p_GetAngleByXY lies in (0, 2pi] and gives 2pi for
// the positive x axis. Both give 0 for (0, 0).
DRVSOFT_API double GetAngleByXY(double x, double y);
DRVSOFT_API double p_GetAngleByXY(double x, double y);
