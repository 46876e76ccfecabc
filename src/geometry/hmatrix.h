// The column-vector world of the published routines (Euler angles, polar
// decomposition): 4x4 double arrays that multiply column vectors on the right,
// and double quaternions with the Hamilton product. MtoH carries a MATRIX3D over
// by transposing it.
#pragma once

#include "geometry/matrix.h"

typedef double HMatrix[4][4];

struct Quat {
  double x, y, z, w;
};
typedef Quat HVect;

// H[i][j] := m(j, i).
DRVSOFT_API void MtoH(const MATRIX3D* m, HMatrix H);
// The inverse transposition, back to a MATRIX3D.
DRVSOFT_API void HtoM(const HMatrix H, MATRIX3D* m);

DRVSOFT_API Quat Qt_(double x, double y, double z, double w);
DRVSOFT_API Quat Qt_Conj(Quat q);
DRVSOFT_API Quat Qt_Mul(Quat a, Quat b);
DRVSOFT_API Quat Qt_Scale(Quat q, double s);
// Shoemake's trace method on a column-vector rotation; scaled by 1/sqrt(H[3][3])
// when H[3][3] != 1.
DRVSOFT_API Quat Qt_FromMatrix(const HMatrix H);
// The column-vector rotation of a quaternion of any nonzero length (the zero
// quaternion gives the identity).
DRVSOFT_API void Qt_ToMatrix(Quat q, HMatrix H);
