// The 4x4 matrix record and its algebra.
//
// MATRIX3D holds 16 doubles row by row: element (r, c) is m[4r + c]. Points are
// row vectors multiplied on the left, p' = p x M; rows 0..2 are the images of the
// x, y and z unit vectors and row 3 the translation. Column 3 never takes part in
// transforming a point or a vector (there is no homogeneous divide); only the
// decomposition reads it as the perspective partition. So A x B applies A first,
// and appending T to M is M := M x T.
//
// matrix3d is the same matrix rounded to float, for applying it in float
// arithmetic once it has been converted.
#pragma once

#include "geometry/point.h"

struct QUAT;
struct ANGLEAXIS;
struct ANGLEAXISex;
struct AFFINEPARTS;

#pragma pack(push, 1)

struct DRVSOFT_API MATRIX3D {
  double m[16];  // element (r, c) is m[4r + c]

  MATRIX3D() = default;
  // n = 16: the whole matrix row by row; n = 12: four rows of three values fill
  // columns 0..2 (a 4x3 affine matrix) and column 3 becomes (0, 0, 0, 1). Any
  // other n makes the identity.
  MATRIX3D(const float* a, int n);
  MATRIX3D(const double* a, int n);

  double at(int r, int c) const { return m[4 * r + c]; }

  void IdentityMatrix();

  // Transforms. On POINT3D the coordinates are widened to double, each sum formed
  // in double and rounded to float. p_Transform and v_Transform need distinct
  // input and output; the array forms may be given the same array twice.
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

  // Builders.
  void SetTranslate(const POINT3D& p);
  void SetTranslate(const _point3d& p);
  void SetScale(const POINT3D& s);  // diagonal (s.x, s.y, s.z, 1)

  // Products. SetMul writes while it reads: this must be neither A nor B.
  void SetMul(const MATRIX3D& A, const MATRIX3D& B);  // this := A x B
  void Transform(const MATRIX3D& M);                  // this := this x M
  void Scale(const POINT3D& s);                       // this := this x scale(s)
  void SetM1(const MATRIX3D& M1, const MATRIX3D& M2);           // M1 x M2^-1
  void SetM2(const MATRIX3D& M1, const MATRIX3D& M2);           // M2^-1 x M1
  void SetLocalMatrix(const MATRIX3D& A, const MATRIX3D& B);    // B x A^-1

  // Row 3 only.
  void MoveTo(const POINT3D& p);
  void Offset(const POINT3D& d);
  void NoTranslate();

  // The affine inverse (column 3 taken as (0, 0, 0, 1)). A matrix whose 3x3
  // determinant is 0 or below 1e-12 of the sum of the magnitudes of its terms is
  // singular and gives the identity. Invert(M) needs this != &M.
  void Invert(const MATRIX3D& M);
  void Invert();
  double Det() const;  // of all 16 elements
  void Transpose();
  // The same transform in a frame whose y and z axes are exchanged.
  void Flip();
  // True when the 3x3 part, rounded to float, reverses handedness.
  bool IsFlipped() const;
  // eps = 0 asks for bitwise equal elements; otherwise no element may differ by
  // more than eps.
  bool Equal(const MATRIX3D& M, double eps) const;
  // Tolerance eps, or 1e-20 when eps is 0.
  bool IsIdentity(double eps) const;
  // Each of rows 0..2 made a unit vector through POINT3D::Normalize (in float).
  void NoScale();
  void NoRotate();

  // Axis rotations, positive angles turning y toward z about x, z toward x about
  // y and x toward y about z.
  void SetRotateX(double a);
  void SetRotateY(double a);
  void SetRotateZ(double a);
  // Rotation by angles about x, then y, then z.
  void SetRotate(const POINT3D& e);
  void SetRotate(const _point3d& e);
  void Rotate(const POINT3D& e);
  void Rotate(const _point3d& e);
  void RotateX(double a);
  void RotateY(double a);
  void RotateZ(double a);

  // Angle-axis rotations; a zero axis is taken as +z. The forms with a centre
  // keep the centre fixed.
  void SetRotate(const ANGLEAXIS& aa);
  void SetRotate(const _point3d& axis, double angle);
  void SetRotate(const ANGLEAXISex& aa);
  void SetRotate(const _point3d& centre, const _point3d& axis, double angle);
  void Rotate(const ANGLEAXIS& aa);
  void Rotate(const ANGLEAXISex& aa);
  void GetRotate(ANGLEAXIS& aa) const;

  // Quaternions (this library's convention: QUAT(SetRotateZ(a)) is
  // (0, 0, -sin(a/2), cos(a/2))).
  void SetRotate(const QUAT& q);
  void Rotate(const QUAT& q);

  // Euler angles in the order named by a code of convEulTypes.
  POINT3D GetEulerAngles(int code) const;

  // Decomposition. Sign and GetRotate(QUAT&) come from the polar decomposition,
  // GetScale and GetRotate(POINT3D&) from the decomposition into simple
  // transformations (zero for a singular matrix).
  float Sign() const;
  POINT3D GetScale() const;
  void GetRotate(QUAT& q) const;
  void GetRotate(POINT3D& e) const;
  void GetRotate(_point3d& e) const;
  void AffineDecompose(AFFINEPARTS& parts) const;
  // this := scale(k), mirrored when f < 0, rotated by q, moved by t; u unused.
  void AffineCompose(const AFFINEPARTS& parts);
  // Translation, rotation angles (in the order SetRotate(POINT3D) applies them),
  // scale, shear (xy, xz, yz) and perspective partition. Any output may be null.
  // Returns 1, or 0 for a singular matrix, in which case nothing is written.
  int Decompose(_point3d* translate, _point3d* rotate, _point3d* scale, _point3d* shear,
                _point4d* perspective) const;
  int Decompose(POINT3D* translate, POINT3D* rotate, POINT3D* scale, POINT3D* shear,
                POINT4D* perspective) const;

  // View and camera frames.
  void SetView(POINT3D& eye, POINT3D& target, POINT3D& up);
  void _FromUpDir(MATRIX3D& out, POINT3D& from, POINT3D& to, POINT3D& up);
  void Set3DSCamera(POINT3D& dir, float roll);
  void SetAlignVectors(POINT3D from, POINT3D to);
  void SetRotateYPW(float yaw, float pitch, float roll);

  // Only the elements that differ from the identity are written, after a mask of
  // them: as floats when that is exact and the matrix has a chunk of its own,
  // otherwise as doubles. The chunk's size tells Load which width was written, so
  // a matrix loaded from a chunk must be its only content unless it was saved
  // with tag 0 (always doubles). Both return 1, or -8 when the stream reports
  // that an array transfer failed (the single-float and word transfers report
  // nothing) or, for Load, when the chunk is too short for the values its mask
  // announces; a failed Load leaves the matrix as it was.
  int Save(w5_STREAM* stream, unsigned short tag, bool force) const;
  int Load(w5_STREAM* stream);
};

struct DRVSOFT_API matrix3d {
  float m[16];

  matrix3d() = default;
  explicit matrix3d(const MATRIX3D& src);
  // Float throughout. TransformPoints needs non-overlapping arrays.
  void p_Transform(const POINT3D& in, POINT3D& out) const;
  void v_Transform(const POINT3D& in, POINT3D& out) const;
  void TransformPoints(const POINT3D* src, POINT3D* dst, int n) const;
};

#pragma pack(pop)

static_assert(sizeof(MATRIX3D) == 128);
static_assert(sizeof(matrix3d) == 64);

DRVSOFT_API void MT_MF1(const MATRIX3D& A, MATRIX3D& out, const MATRIX3D& B);  // out := A x B^-1
DRVSOFT_API void MT_MF2(const MATRIX3D& A, const MATRIX3D& B, MATRIX3D& out);  // out := B^-1 x A

DRVSOFT_API double det2x2(double a, double b, double c, double d);
DRVSOFT_API double det3x3(double a1, double a2, double a3, double b1, double b2, double b3,
                          double c1, double c2, double c3);

// in x m with all four rows and columns.
DRVSOFT_API Vector4* V4MulPointByMatrix(const Vector4* in, const MATRIX3D* m, Vector4* out);
