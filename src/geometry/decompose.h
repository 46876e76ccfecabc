// Splitting a matrix into meaningful parts.
//
// The polar decomposition: Ken Shoemake and Tom Duff, "Matrix Animation and Polar
// Decomposition", and Shoemake, "Polar Matrix Decomposition", Graphics Gems IV.
// A column-vector affine matrix is A = T F R U K U^T: translation t, sign f
// (+1 or -1, the sign of the determinant), rotation q, stretch rotation u and
// stretch factors k. The orthogonal factor is found by Higham's scaled Newton
// iteration, the stretch by Jacobi rotations, and u is then turned by the
// symmetry of the stretch to lie as close to the identity as it can.
//
// The decomposition into translation, rotation angles, scale, shear and
// perspective (Spencer W. Thomas, "Decomposing a Matrix into Simple
// Transformations", Graphics Gems II) is MATRIX3D::Decompose.
#pragma once

#include "geometry/hmatrix.h"
#include "geometry/rotation.h"

struct HAFFINEPARTS {
  HVect t;  // translation
  Quat q;   // essential rotation
  Quat u;   // stretch rotation
  HVect k;  // stretch factors
  double f; // sign of the determinant
};

#pragma pack(push, 1)
struct DRVSOFT_API AFFINEPARTS {
  POINT3D t;
  QUAT q;
  QUAT u;
  POINT3D k;
  float f;
};
#pragma pack(pop)

DRVSOFT_API void Convert(HAFFINEPARTS& from, AFFINEPARTS& to);
DRVSOFT_API void Convert(AFFINEPARTS& from, HAFFINEPARTS& to);

DRVSOFT_API void decomp_affine(const HMatrix A, HAFFINEPARTS* parts);
// The inverse transform, as parts.
DRVSOFT_API void invert_affine(const HAFFINEPARTS* parts, HAFFINEPARTS* inverse);
// M's upper 3x3 = Q S with Q orthogonal and S symmetric positive semidefinite;
// returns the determinant of the last iterate, whose sign is that of det M.
DRVSOFT_API double polar_decomp(const HMatrix M, HMatrix Q, HMatrix S);
// S symmetric: S = U diag(k) U^T with U a rotation; returns k.
DRVSOFT_API HVect spect_decomp(const HMatrix S, HMatrix U);
// The quaternion p that makes q p closest to the identity while permuting k to
// match (axis permutations and sign changes, or any turn about a repeated axis).
DRVSOFT_API Quat snuggle(Quat q, HVect* k);
// -1 when the polar decomposition finds a negative determinant, else +1.
DRVSOFT_API double matrix_sign(const HMatrix M);

// Supporting routines of the polar decomposition (upper 3x3 only).
DRVSOFT_API double mat_norm(const HMatrix M, int tpose);  // max row (tpose: column) abs sum
DRVSOFT_API double norm_inf(const HMatrix M);
DRVSOFT_API double norm_one(const HMatrix M);
DRVSOFT_API int find_max_col(const HMatrix M);  // column of the largest |element|, -1 for 0
DRVSOFT_API void make_reflector(const double v[3], double u[3]);
DRVSOFT_API void reflect_cols(HMatrix M, const double u[3]);
DRVSOFT_API void reflect_rows(HMatrix M, const double u[3]);
DRVSOFT_API void do_rank1(HMatrix M, HMatrix Q);
DRVSOFT_API void do_rank2(HMatrix M, HMatrix MadjT, HMatrix Q);
