// The geometry library: points, vectors, 4x4 matrices, rotations, decomposition,
// view frames and the serialization of points and matrices.
//
// Convention for the whole system: points and vectors are row vectors multiplied
// on the left, p' = p x M. Rows 0..2 of a matrix are the images of the x, y and z
// unit vectors, row 3 the translation; column 3 never takes part in a transform.
// A product A x B therefore applies A first, then B.
//
// The records are packed: a MATRIX3D or _point3d embedded in a host record may sit
// at any address, so nothing here may assume alignment.
//
// Degenerate inputs and what they give:
//   Normalize of the zero vector             (0, 0, 1)
//   angle-axis rotation with a zero axis     rotation about +z
//   Invert of a singular matrix              the identity
//   QUAT of a matrix with m(3,3) <= 0        the weight is read as 1
//   ANGLEAXIS of a quaternion, no vector     axis (1, 0, 0), angle 0
//   QUAT Normalize / Invert of zero          unchanged
//   Euler angles at gimbal lock              the third angle 0 (for rotating
//                                            axes the first), the other takes
//                                            the whole turn
//   polar decomposition, rank 2 / 1 / 0      orthogonal factor from reflections;
//                                            rank 0 gives the identity
//   snuggle, equal stretch factors           equal means bitwise equal, as
//                                            published
//   Decompose of a singular matrix           0, outputs untouched
//   Decompose with the y angle at +-pi/2     z angle 0, x angle the whole turn
//   GetScale / GetRotate(POINT3D&) singular  zero
//   SetView / _FromUpDir, eye = target       looking along +z
//   SetView / _FromUpDir, up on the line     up taken from world +z, else world
//   of sight, or up = eye                    +y
//   Set3DSCamera looking straight up/down    right = world -x (the limit of a
//                                            camera facing +y tilted upright)
//   Set3DSCamera with a zero direction       looking along +z
//   SetAlignVectors, opposite vectors        half turn about from x e, e the
//                                            axis after from's largest component
//   MATRIX3D::Load of a short chunk          -8, the matrix unchanged
//   DecodeNormal with scale 0                (0, 0, 1)
#pragma once

#include "geometry/abi.h"
#include "geometry/point.h"
#include "geometry/matrix.h"
#include "geometry/rotation.h"
#include "geometry/hmatrix.h"
#include "geometry/euler.h"
#include "geometry/decompose.h"
#include "geometry/stream.h"
