// Euler angles in any of the 24 axis orders: Ken Shoemake, "Euler Angle
// Conversion", Graphics Gems IV. An order code packs, from bit 3 down, the inner
// axis i (0 x, 1 y, 2 z), the parity (1 when the axes run i, k, j instead of
// i, j, k), the repetition (1 when the last axis is the first again) and the frame
// (0 static axes, 1 rotating axes). A static order applies the first angle about
// the first named axis first; a rotating order names the axes in the order they
// are turned about, each carried along by the turns before it.
//
// The routines work on column-vector matrices (hmatrix.h); MATRIX3D and QUAT reach
// them through MtoH and a conjugation.
#pragma once

#include "geometry/hmatrix.h"

// x, y, z: the three angles in the order the code names them; w: the order code.
typedef Quat EulerAngles;

enum EulerOrder : int {
  EulOrdXYZs = 0, EulOrdXYXs = 2, EulOrdXZYs = 4, EulOrdXZXs = 6,
  EulOrdYZXs = 8, EulOrdYZYs = 10, EulOrdYXZs = 12, EulOrdYXYs = 14,
  EulOrdZXYs = 16, EulOrdZXZs = 18, EulOrdZYXs = 20, EulOrdZYZs = 22,
  EulOrdZYXr = 1, EulOrdXYXr = 3, EulOrdYZXr = 5, EulOrdXZXr = 7,
  EulOrdXZYr = 9, EulOrdYZYr = 11, EulOrdZXYr = 13, EulOrdYXYr = 15,
  EulOrdYXZr = 17, EulOrdZXZr = 19, EulOrdXYZr = 21, EulOrdZYZr = 23,
};

// The library's order codes: the low 8 bits pick one of twelve axis sequences
// (0 xyz, 1 xyx, 2 xzy, 3 xzx, 4 yzx, 5 yzy, 6 yxz, 7 yxy, 8 zxy, 9 zxz, 10 zyx,
// 11 zyz), bit 8 asks for rotating instead of static axes; a sequence index of 12
// or more gives static xyz.
DRVSOFT_API int convEulTypes(int code);

DRVSOFT_API EulerAngles Eul_(double ai, double aj, double ah, int order);
DRVSOFT_API Quat Eul_ToQuat(EulerAngles ea);
DRVSOFT_API void Eul_ToHMatrix(EulerAngles ea, HMatrix M);
// Near gimbal lock (the cosine term below 16 float epsilons) the third angle is
// set to 0 and the first takes the whole turn about the common axis.
DRVSOFT_API EulerAngles Eul_FromHMatrix(const HMatrix M, int order);
DRVSOFT_API EulerAngles Eul_FromQuat(Quat q, int order);
