// The geometry library's value types: points, vectors and the 4x4 matrix record.
//
// Convention for the whole system: points and vectors are row vectors multiplied
// on the left, p' = p x M. Rows 0..2 of a matrix are the images of the x, y and z
// unit vectors, row 3 the translation; column 3 never takes part in a transform.
// A product A x B therefore applies A first, then B.
//
// The records are packed: a MATRIX3D or _point3d embedded in a host record may sit
// at any address, so nothing here may assume alignment.
#pragma once

#include <cstdint>

#include "geometry/abi.h"

class w5_STREAM;

#pragma pack(push, 1)

struct DRVSOFT_API POINT2D {
  float x, y;
  float Length() const;
};

struct DRVSOFT_API POINT3D {
  float x, y, z;

  float Length() const;
  POINT3D& Normalize();
  POINT3D& Limit(float lo, float hi);
  POINT3D& Round(float step);
  POINT3D& ABS();

  int Save(w5_STREAM* stream, unsigned short tag) const;
  int Load(w5_STREAM* stream);
  uint32_t EncodeNormal(unsigned int scale) const;
  void DecodeNormal(unsigned int packed, unsigned int scale);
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
  _point3d& ABS();
};

struct DRVSOFT_API _point4d {
  double x, y, z, w;
};

struct Vector3 {
  double x, y, z;
};

struct Vector4 {
  double x, y, z, w;
};

struct DRVSOFT_API MATRIX3D {
  double m[16];  // element (r, c) is m[4r + c]

  double at(int r, int c) const { return m[4 * r + c]; }

  void IdentityMatrix();

  void p_Transform(const POINT3D& in, POINT3D& out) const;
  void p_Transform(const _point3d& in, _point3d& out) const;
  void v_Transform(const POINT3D& in, POINT3D& out) const;
  void v_Transform(const _point3d& in, _point3d& out) const;
  POINT3D PointTransform(const POINT3D& p) const;
  _point3d PointTransform(const _point3d& p) const;
  POINT3D VectorTransform(const POINT3D& v) const;
  _point3d VectorTransform(const _point3d& v) const;
  void TransformPoints(POINT3D* pts, int n) const;
  void TransformPoints(_point3d* pts, int n) const;
  void TransformPoints(const POINT3D* src, POINT3D* dst, int n) const;
  void TransformPoints(const _point3d* src, _point3d* dst, int n) const;
  void TransformVectors(POINT3D* vs, int n) const;
  void TransformVectors(_point3d* vs, int n) const;
  void TransformVectors(const POINT3D* src, POINT3D* dst, int n) const;
  void TransformVectors(const _point3d* src, _point3d* dst, int n) const;

  int Save(w5_STREAM* stream, unsigned short tag, bool force) const;
  int Load(w5_STREAM* stream);
};

struct DRVSOFT_API matrix3d {
  float m[16];

  matrix3d() = default;
  explicit matrix3d(const MATRIX3D& src);
  void p_Transform(const POINT3D& in, POINT3D& out) const;
  void v_Transform(const POINT3D& in, POINT3D& out) const;
  void TransformPoints(const POINT3D* src, POINT3D* dst, int n) const;
};

#pragma pack(pop)

static_assert(sizeof(POINT2D) == 8);
static_assert(sizeof(POINT3D) == 12);
static_assert(sizeof(POINT4D) == 16);
static_assert(sizeof(_point3d) == 24);
static_assert(sizeof(_point4d) == 32);
static_assert(sizeof(MATRIX3D) == 128);
static_assert(sizeof(matrix3d) == 64);

DRVSOFT_API void _round(float& value, float step);
DRVSOFT_API double vdot(const double a[3], const double b[3]);
DRVSOFT_API void vcross(const double a[3], const double b[3], double out[3]);
DRVSOFT_API void mat_mult(const double A[4][4], const double B[4][4], double AB[4][4]);
DRVSOFT_API void adjoint_transpose(const double M[4][4], double MadjT[4][4]);

DRVSOFT_API double V3SquaredLength(const Vector3* v);
DRVSOFT_API double V3Length(const Vector3* v);
DRVSOFT_API double V3Dot(const Vector3* a, const Vector3* b);
DRVSOFT_API Vector3* V3Scale(Vector3* v, double newlen);
DRVSOFT_API Vector3* V3Combine(const Vector3* a, const Vector3* b, Vector3* result, double ascl, double bscl);
DRVSOFT_API Vector3* V3Cross(const Vector3* a, const Vector3* b, Vector3* c);
DRVSOFT_API Vector4* V4MulPointByMatrix(const Vector4* in, const MATRIX3D* m, Vector4* out);

DRVSOFT_API double GetAngleByXY(double x, double y);
DRVSOFT_API double p_GetAngleByXY(double x, double y);
