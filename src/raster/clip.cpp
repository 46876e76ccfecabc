// Screen-space winding and the clipping of line segments to the drawable area.
#include <cmath>
#include <cstdint>

#include "raster/raster.h"

namespace {

// Twice the signed area, y downwards: positive for a clockwise polygon. Each term
// x_i y_j - x_j y_i is exact in 64 bits (|x|, |y| <= 2^31); the sum of up to eight
// such terms can pass 2^63 for vertices far off the screen, so it is kept in 128
// bits and the sign is always the true one.
template <class V>
int Winding(V* const* v, int count) {
  __int128 sum = 0;
  for (int i = 0; i < count; ++i) {
    const V* p = v[i];
    const V* q = v[i + 1 < count ? i + 1 : 0];
    sum += static_cast<int64_t>(p->x) * q->y - static_cast<int64_t>(q->x) * p->y;
  }
  return sum <= 0 ? 1 : 0;
}

// A double already truncated toward zero, as an int64; it stays within a few
// units of int32 values here, the clamp only keeps the conversion defined.
inline int64_t TruncOf(double v) {
  if (!(v == v)) return 0;
  if (v > 9.0e18) return INT64_C(9000000000000000000);
  if (v < -9.0e18) return -INT64_C(9000000000000000000);
  return static_cast<int64_t>(v);
}

inline int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Moves end P onto the line where its coordinate A equals c, interpolating its
// other coordinate B and its depth from the other end Q. The differences are
// formed in 64 bits (depths span the whole int32 range), the interpolation in
// double precision in the order r = 1 / (Q.A - P.A), (c - Q.A) x ((Q.B - P.B) x r);
// the results lie between the two ends, the saturation only guards the rounding.
void MoveOnto(int32_t& pa, int32_t& pb, int32_t& pz, int32_t qa, int32_t qb, int32_t qz,
              int32_t c) {
  const double r = 1.0 / static_cast<double>(static_cast<int64_t>(qa) - pa);
  const double along = static_cast<double>(static_cast<int64_t>(c) - qa);
  const double db = static_cast<double>(static_cast<int64_t>(qb) - pb);
  const double dz = static_cast<double>(static_cast<int64_t>(qz) - pz);
  pb = Saturate(qb + TruncOf(along * (db * r)));
  pz = Saturate(qz + TruncOf(along * (dz * r)));
  pa = c;
}

inline bool Outside(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t w, int32_t h) {
  return (x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= w && x1 >= w) ||
         (y0 >= h && y1 >= h);
}

}  // namespace

int PVisible(RVert* const* v, int count) { return Winding(v, count); }

int PVisible(RVertex* const* v, int count) { return Winding(v, count); }

int Clip2D(int32_t& x0, int32_t& y0, int32_t& z0, int32_t& x1, int32_t& y1, int32_t& z1) {
  const int32_t w = ps.width;
  const int32_t h = ps.height;
  if (Outside(x0, y0, x1, y1, w, h)) return 1;

  // An end is moved only when the other lies on the other side of the boundary, so
  // the two never share the coordinate being divided by.
  if (x0 >= w && x1 < w)
    MoveOnto(x0, y0, z0, x1, y1, z1, w - 1);
  else if (x0 < 0 && x1 >= 0)
    MoveOnto(x0, y0, z0, x1, y1, z1, 0);

  if (x1 >= w && x0 < w)
    MoveOnto(x1, y1, z1, x0, y0, z0, w - 1);
  else if (x1 < 0 && x0 >= 0)
    MoveOnto(x1, y1, z1, x0, y0, z0, 0);

  if (y0 >= h && y1 < h)
    MoveOnto(y0, x0, z0, y1, x1, z1, h - 1);
  else if (y0 < 0 && y1 >= 0)
    MoveOnto(y0, x0, z0, y1, x1, z1, 0);

  if (y1 >= h && y0 < h)
    MoveOnto(y1, x1, z1, y0, x0, z0, h - 1);
  else if (y1 < 0 && y0 >= 0)
    MoveOnto(y1, x1, z1, y0, x0, z0, 0);

  // A segment passing by a corner of the area lands on the boundary lines outside
  // it and is dropped here.
  return Outside(x0, y0, x1, y1, w, h) ? 1 : 0;
}
