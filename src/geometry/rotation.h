// Rotation records: the single-precision quaternion QUAT, the angle-axis pair and
// the angle-axis pair about a centre.
//
// QUAT follows the library's row-vector matrices: it is made from the elements
// of a MATRIX3D as they are stored, so it is the conjugate of the quaternion a
// column-vector text would give the same rotation. QUAT(SetRotateZ(a)) is
// (0, 0, -sin(a/2), cos(a/2)), and SetRotate(QUAT(M)) gives back M's rotation.
#pragma once

#include "geometry/matrix.h"

#pragma pack(push, 1)

struct DRVSOFT_API QUAT {
  float x, y, z, w;  // vector part first

  QUAT() = default;
  constexpr QUAT(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  // From the rotation part of a matrix (Shoemake's trace method); a matrix with
  // m(3,3) != 1 gives a quaternion scaled by 1/sqrt(m(3,3)).
  explicit QUAT(const MATRIX3D& m);
  explicit QUAT(const POINT3D& angles);  // QUAT(SetRotate(angles))
  explicit QUAT(const ANGLEAXIS& aa);
  // Spherical linear interpolation from a (t = 0) to b (t = 1) the short way,
  // with spin extra half turns (Graphics Gems III, "Quaternion interpolation with
  // extra spins").
  QUAT(float t, QUAT& a, QUAT& b, int spin);

  float Length() const;
  QUAT& Normalize();  // a zero quaternion stays
  QUAT& Invert();     // conjugate over the squared length; zero stays
  // The rotation with the y and z axes exchanged.
  QUAT& Flip();
  POINT3D GetEulerAngles(int code) const;
};

struct DRVSOFT_API ANGLEAXIS {
  float x, y, z;  // axis, any length
  float angle;    // radians

  ANGLEAXIS() = default;
  constexpr ANGLEAXIS(float x_, float y_, float z_, float angle_) : x(x_), y(y_), z(z_), angle(angle_) {}
  constexpr ANGLEAXIS(const POINT3D& axis, float angle_) : x(axis.x), y(axis.y), z(axis.z), angle(angle_) {}
  // The axis is q's vector part as it stands and the angle 2 acos(w), in
  // [0, 2pi]; a quaternion without vector part gives axis (1, 0, 0) and angle 0.
  explicit ANGLEAXIS(const QUAT& q);
  // ANGLEAXIS(QUAT(m)) and ANGLEAXIS(QUAT(angles)). Since QUAT is the conjugate
  // of the column-vector quaternion, the pair read from SetRotateZ(a) is axis
  // (0, 0, -1) and angle a: SetRotate of it gives the inverse rotation.
  explicit ANGLEAXIS(const MATRIX3D& m);
  explicit ANGLEAXIS(const POINT3D& angles);
};

struct DRVSOFT_API ANGLEAXISex {
  POINT3D centre;
  POINT3D axis;
  float angle;
};

#pragma pack(pop)

static_assert(sizeof(QUAT) == 16);
static_assert(sizeof(ANGLEAXIS) == 16);
static_assert(sizeof(ANGLEAXISex) == 28);

DRVSOFT_API QUAT operator*(const QUAT& a, const QUAT& b);  // Hamilton product
DRVSOFT_API QUAT operator/(const QUAT& a, const QUAT& b);  // a x b^-1, normalised
DRVSOFT_API QUAT Qt_Scale(QUAT q, double s);
