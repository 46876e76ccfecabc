// Depth-tested lines: the one-pixel Bresenham walk, its two-pixel form, the
// coplanar line of three walks and the wide line as a filled hexagon.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "geometry/point.h"
#include "raster/edges.h"
#include "raster/raster.h"
#include "raster/record.h"

namespace {

// A 24.8 coordinate moved by a few units; at the ends of the int32 range it stays
// there instead of wrapping to the other side of the plane.
inline int32_t Moved(int32_t v, int32_t by) { return SaturateInt32(int64_t{v} + by); }

// A double truncated toward zero, limited so that its conversion is defined (a
// line width that is huge or not a number must not make it undefined).
inline int64_t TruncOf(double v) {
  if (!(v == v)) return 0;
  if (v > 4.0e18) return INT64_C(4000000000000000000);
  if (v < -4.0e18) return -INT64_C(4000000000000000000);
  return static_cast<int64_t>(v);
}

// The exact depth of a line's pixels: after k steps z = z0 + floor(k x change / n).
// step and rem are the floored quotient and the remainder (0..n-1) of change / n.
// The remainder is summed at twice its size, so that the walk steps it with the 2n
// it already holds for the Bresenham error: err runs from -2n to -1 and carries one
// into z each time 2 rem takes it to 0 or beyond. The carry is taken from err's
// sign, without a branch, as the carries of random depths follow no pattern a
// predictor could learn. z is kept modulo 2^32: step may need 33 bits for one step
// across the whole range, and every value the walk reaches lies between two int32
// ends.
struct LineDepth {
  uint32_t z;
  uint32_t step;
  int32_t rem2;
  int32_t err;

  LineDepth(int32_t z0, int32_t z1, int32_t n) : z(static_cast<uint32_t>(z0)), err(-2 * n) {
    const int64_t change = int64_t{z1} - z0;
    // A 32-bit division where the change fits, as it does for most lines.
    int64_t q = change == static_cast<int32_t>(change) ? static_cast<int32_t>(change) / n
                                                      : change / n;
    int64_t r = change - q * n;
    if (r < 0) {
      --q;
      r += n;
    }
    step = static_cast<uint32_t>(q);
    rem2 = static_cast<int32_t>(2 * r);
  }

  int32_t Value() const { return static_cast<int32_t>(z); }

  void Step(int32_t n2) {
    err += rem2;
    const int32_t carry = ~(err >> 31);  // all ones once err reaches 0
    z += step - static_cast<uint32_t>(carry);
    err -= n2 & carry;
  }
};

// The Bresenham walk over the clipped segment (x0, y0) to (x1, y1), both ends in
// the drawable area, depths already offset: n pixels along the major axis, the
// first end drawn and the last not, the depth exact at every pixel. kThick adds a
// second pixel below an x-major and right of a y-major line, never outside the
// area. kBanded, for a line that crosses the rows of a band: every pixel is
// stepped to, only those on rows firstRow..clipBottom are drawn.
template <bool kThick, bool kBanded>
void WalkPixels(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1, RColor c) {
  const int32_t dx = x1 - x0;
  const int32_t dy = y1 - y0;
  const int32_t ax = dx < 0 ? -dx : dx;
  const int32_t ay = dy < 0 ? -dy : dy;
  const bool xMajor = ax >= ay;
  const int32_t n = xMajor ? ax : ay;
  const int32_t m = xMajor ? ay : ax;

  // Address steps: one row down the screen is one row back in the bottom-up colour
  // buffer and one row forward in the top-down depth buffer.
  const ptrdiff_t cPitch = static_cast<ptrdiff_t>(ps.colorPitch);
  const ptrdiff_t zPitch = static_cast<ptrdiff_t>(ps.zPitch / 4);
  const int32_t sx = dx < 0 ? -1 : 1;
  const int32_t sy = dy < 0 ? -1 : 1;
  const ptrdiff_t cX = 3 * sx, zX = sx;
  const ptrdiff_t cY = -cPitch * sy, zY = zPitch * sy;
  const ptrdiff_t cMajor = xMajor ? cX : cY, zMajor = xMajor ? zX : zY;
  const ptrdiff_t cMinor = xMajor ? cY : cX, zMinor = xMajor ? zY : zX;
  // The second pixel and the coordinate that decides whether it is on the area.
  const ptrdiff_t cSide = xMajor ? -cPitch : 3, zSide = xMajor ? zPitch : 1;
  const int32_t sideLimit = xMajor ? static_cast<int32_t>(ps.lastRow) : ps.clipRight;

  const int32_t bx = x0 - ps.clipLeft;
  const int32_t by = y0 - ps.clipTop;
  uint8_t* cp = ps.colorBits +
                static_cast<ptrdiff_t>(ps.lastRow - static_cast<uint32_t>(by)) * cPitch + 3 * bx;
  int32_t* zp = ps.zBits + static_cast<ptrdiff_t>(by) * zPitch + bx;
  int32_t side = xMajor ? by : bx;  // the main pixel's row (x-major) or column
  const int32_t sideStep = xMajor ? sy : sx;
  const bool zo = ps.zOverride != 0;
  // The band's rows and the main pixel's row, which steps with the minor axis of an
  // x-major line and the major axis of a y-major one.
  [[maybe_unused]] const int32_t first = ps.firstRow, last = ps.clipBottom;
  [[maybe_unused]] int32_t row = by;
  [[maybe_unused]] const int32_t rowMajor = xMajor ? 0 : sy, rowMinor = xMajor ? sy : 0;
  [[maybe_unused]] const int32_t sideRow = xMajor ? 1 : 0;  // the second pixel's row, from the main one's

  LineDepth depth(z0, z1, n);
  const int32_t n2 = 2 * n;
  // Lines scatter over the frame, so most of their pixels miss the caches: a first
  // pass over the same path asks for all of their cache lines at once, so that the
  // misses overlap instead of following one another through the depth tests. In a
  // band only the band's own pixels are asked for: a line asked for with intent to
  // write is taken from the cache of the worker drawing the next band, which then
  // has to take it back.
  {
    uint8_t* pc = cp;
    int32_t* pz = zp;
    int32_t e = -n;
    [[maybe_unused]] int32_t r = by;
    for (int32_t i = 0; i < n; ++i) {
      e += 2 * m;
      bool mine = true;
      if constexpr (kBanded) mine = r >= first && r <= last;
      if (mine) {
        __builtin_prefetch(pc, 1);
        __builtin_prefetch(pz, 1);
      }
      if (e > 0) {
        pc += cMinor;
        pz += zMinor;
        if constexpr (kBanded) r += rowMinor;
        e -= 2 * n;
      }
      pc += cMajor;
      pz += zMajor;
      if constexpr (kBanded) r += rowMajor;
    }
  }
  int32_t err = -n;
  for (int32_t i = 0; i < n; ++i) {
    err += 2 * m;
    const int32_t z = depth.Value();
    bool inBand = true;
    if constexpr (kBanded) inBand = row >= first && row <= last;
    if (inBand && (z <= *zp || zo)) {
      cp[0] = c.b;
      cp[1] = c.g;
      cp[2] = c.r;
      *zp = z;
    }
    if constexpr (kThick) {
      bool sideInBand = true;
      if constexpr (kBanded) sideInBand = row + sideRow >= first && row + sideRow <= last;
      if (side < sideLimit && sideInBand) {
        uint8_t* cq = cp + cSide;
        int32_t* zq = zp + zSide;
        if (z <= *zq || zo) {
          cq[0] = c.b;
          cq[1] = c.g;
          cq[2] = c.r;
          *zq = z;
        }
      }
    }
    if (err > 0) {
      cp += cMinor;
      zp += zMinor;
      side += sideStep;
      if constexpr (kBanded) row += rowMinor;
      err -= n2;
    }
    cp += cMajor;
    zp += zMajor;
    if constexpr (kBanded) row += rowMajor;
    depth.Step(n2);
  }
}

// A clipped segment: recorded while a recorder is set, else walked; in a band, a
// line wholly inside it is walked as over the whole frame.
template <bool kThick>
void Walk(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1, RColor c) {
  if (x0 == x1 && y0 == y1) return;
  if (ps.recorder != nullptr) {
    ps.recorder->Line(kThick, x0, y0, z0, x1, y1, z1, c);
    return;
  }
  z0 = OffsetDepth(z0);
  z1 = OffsetDepth(z1);
  if (ps.firstRow > 0 || ps.clipBottom < static_cast<int32_t>(ps.lastRow)) {
    const int32_t top = y0 < y1 ? y0 : y1, bottom = (y0 < y1 ? y1 : y0) + (kThick ? 1 : 0);
    if (top < ps.firstRow || bottom > ps.clipBottom) {
      WalkPixels<kThick, true>(x0, y0, z0, x1, y1, z1, c);
      return;
    }
  }
  WalkPixels<kThick, false>(x0, y0, z0, x1, y1, z1, c);
}

template <bool kThick>
void ClipAndWalk(const RVert* a, const RVert* b, int32_t unitsPerPixel, RColor c) {
  int32_t x0 = a->x / unitsPerPixel, y0 = a->y / unitsPerPixel, z0 = a->z;
  int32_t x1 = b->x / unitsPerPixel, y1 = b->y / unitsPerPixel, z1 = b->z;
  // A segment with both ends on the area is drawn as it is; only the others need the
  // clipping's arithmetic.
  const int32_t w = ps.width, h = ps.height;
  const bool inside = (x0 | y0 | x1 | y1) >= 0 && x0 < w && x1 < w && y0 < h && y1 < h;
  if (!inside && Clip2D(x0, y0, z0, x1, y1, z1)) return;
  Walk<kThick>(x0, y0, z0, x1, y1, z1, c);
}

}  // namespace

void raster::WalkClippedLine(bool thick, int32_t x0, int32_t y0, int32_t z0, int32_t x1,
                             int32_t y1, int32_t z1, RColor c) {
  if (thick)
    Walk<true>(x0, y0, z0, x1, y1, z1, c);
  else
    Walk<false>(x0, y0, z0, x1, y1, z1, c);
}

void DrawSolidLine(RVert* a, RVert* b, RColor c) {
  if (ps.scaledOutput) {
    DrawSolidLineR(a, b, ps.doubleCoords ? 128 : 256, c);
    return;
  }
  ClipAndWalk<false>(a, b, 256, c);
}

void DrawSolidLineR(RVert* a, RVert* b, int unitsPerPixel, RColor c) {
  // No pixel size means no pixels; a negative one would only mirror the line (and
  // INT32_MIN / -1 is undefined).
  if (unitsPerPixel <= 0) return;
  ClipAndWalk<true>(a, b, unitsPerPixel, c);
}

void DrawCoplanarLine(RVert* a, RVert* b, RColor c) {
  // Because the conversion to pixels truncates, the three copies fall on
  // neighbouring rows and columns and thicken the line to about two pixels.
  static constexpr int32_t kOffsets[3][2] = {{-164, -164}, {32, 32}, {-164, 128}};
  for (const auto& o : kOffsets) {
    RVert p = *a, q = *b;
    p.x = Moved(p.x, o[0]);
    p.y = Moved(p.y, o[1]);
    q.x = Moved(q.x, o[0]);
    q.y = Moved(q.y, o[1]);
    DrawSolidLine(&p, &q, c);
  }
}

void DrawWidthLine(RVert* a, RVert* b, RColor c) {
  DrawCoplanarLine(a, b, c);
  const int64_t dx = int64_t{b->x} - a->x;
  const int64_t dy = int64_t{b->y} - a->y;
  if (dx == 0 && dy == 0) return;
  ps.flatRed = c.r;
  ps.flatGreen = c.g;
  ps.flatBlue = c.b;

  constexpr double kHalfPi = 1.5707963267948966;
  const double theta = GetAngleByXY(static_cast<double>(dx), static_cast<double>(dy));
  const double h = static_cast<double>(ps.lineWidth * 0.5f) * 256.0;
  // The two perpendicular offsets of length h, truncated toward zero.
  const int64_t p1x = TruncOf(h * std::cos(theta - kHalfPi));
  const int64_t p1y = TruncOf(h * std::sin(theta - kHalfPi));
  const int64_t p2x = TruncOf(h * std::cos(theta + kHalfPi));
  const int64_t p2y = TruncOf(h * std::sin(theta + kHalfPi));

  // A band of width 2h with pointed ends: vertices 2 and 5 lie h behind a and h
  // beyond b along the line. Corners beyond the int32 range are held at its ends,
  // off the screen either way.
  struct Corner {
    const RVert* from;
    int64_t x, y;
  };
  const Corner corners[6] = {
      {a, a->x + p1x, a->y + p1y}, {a, a->x - p2y, a->y + p2x}, {a, a->x + p2x, a->y + p2y},
      {b, b->x + p2x, b->y + p2y}, {b, b->x + p2y, b->y - p2x}, {b, b->x + p1x, b->y + p1y},
  };
  RVertex hexagon[6] = {};
  RVertex* list[6];
  for (int i = 0; i < 6; ++i) {
    hexagon[i].x = SaturateInt32(corners[i].x);
    hexagon[i].y = SaturateInt32(corners[i].y);
    hexagon[i].z = corners[i].from->z;
    hexagon[i].clipCode = corners[i].from->clipCode;
    list[i] = &hexagon[i];
  }

  // The hexagon lives on this stack frame: the caller's polygon is put back
  // afterwards so that ps never points at it once it is gone.
  RVertex** const vertices = ps.vertices;
  const int32_t vertexCount = ps.vertexCount;
  ps.vertices = list;
  ps.vertexCount = 6;
  DrawSolidPolygon();
  ps.vertices = vertices;
  ps.vertexCount = vertexCount;
}
