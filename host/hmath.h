// The little matrix arithmetic the host needs beside the camera. The host never
// links the geometry library's code, so these are its own, in the same
// convention: row vectors, p' = p x M, translation in row 3, A x B applies A first.
#pragma once

#include "geometry/geometry.h"

namespace w5host {

inline MATRIX3D Identity() {
  MATRIX3D m;
  for (int k = 0; k < 16; ++k) m.m[k] = (k % 5 == 0) ? 1.0 : 0.0;
  return m;
}

inline MATRIX3D Multiply(const MATRIX3D& a, const MATRIX3D& b) {
  MATRIX3D out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += a.m[4 * r + k] * b.m[4 * k + c];
      out.m[4 * r + c] = s;
    }
  return out;
}

// A point through the affine part of m, in double.
inline _point3d TransformPoint(const MATRIX3D& m, double x, double y, double z) {
  return _point3d{x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12],
                  x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13],
                  x * m.m[2] + y * m.m[6] + z * m.m[10] + m.m[14]};
}

}  // namespace w5host
