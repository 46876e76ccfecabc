// Polygon edges: the exact depth DDA, the edge record, triangle setup and the
// per-scanline edge steps.
//
// Bit budget of the quantities an edge carries:
//   x, dx    16.16 fixed point held in 64 bits. A 24.8 vertex x shifted left by 8
//            needs 40 bits, so every vertex an int32 can hold gives the exact edge;
//            within +-32767 pixels the values are those of a 32-bit 16.16 edge.
//   depth    int32 with an exact remainder (DepthDDA); the endpoints are the vertex
//            depths plus zOffset, saturated to the int32 range, and the total change
//            between them is formed in 64 bits, so it is exact for any endpoints.
//   r, g, b  16.16, up to 255 x 65536 for shaded fills. Premultiplied by opacity
//            they run up to 255 x 255 x 65536 = 4261478400, beyond int31: the
//            fields are uint32, differences and steps are formed exactly in 64 bits
//            and the steps applied modulo 2^32, so every interpolated value is exact.
//   s, t     20.12 texels, int32; steps formed in 64 bits, applied modulo 2^32.
#pragma once

#include <cstdint>

#include "raster/raster.h"

// Division truncating toward zero, in 32 bits when the dividend fits (the common
// case, and several times faster than a 64-bit division). d > 0.
inline int64_t DivTrunc(int64_t n, int32_t d) {
  if (n == static_cast<int32_t>(n)) return static_cast<int32_t>(n) / d;
  return n / d;
}

// Sum modulo 2^32 of 32-bit values, without signed overflow.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A 64-bit value saturated to the int32 range.
inline int32_t SaturateInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A vertex depth with the depth offset of ps applied.
inline int32_t OffsetDepth(int32_t z) {
  return SaturateInt32(static_cast<int64_t>(z) + ps.zOffset);
}

// The exact depth DDA of edges, spans and lines. A run of `div` steps changes the
// depth by `change`; after k steps z = start + floor(k x change / div) exactly, with
// no division per step: step and rem are the quotient and remainder of change/div
// (truncated, the remainder taking the sign of change), and err keeps the
// accumulated remainder in 0..div-1. step may need 33 bits (change up to 2^32 - 1
// over one step); it is applied modulo 2^32, which gives the exact z whenever the
// true value is an int32, as it is between two int32 endpoints.
struct DepthDDA {
  int32_t z;     // depth at the current step
  int32_t err;   // accumulated remainder, 0..div-1
  int32_t step;  // quotient of change / div, modulo 2^32
  int32_t rem;   // remainder of change / div
  int32_t div;   // steps of the whole run, >= 1

  static DepthDDA Over(int32_t start, int64_t change, int32_t div) {
    int64_t q = DivTrunc(change, div);
    return DepthDDA{start, 0, static_cast<int32_t>(q), static_cast<int32_t>(change - q * div),
                    div};
  }

  void Step() {
    z = WrapAdd(z, step);
    err += rem;
    if (err >= div) {
      z = WrapAdd(z, 1);
      err -= div;
    } else if (err < 0) {
      z = WrapAdd(z, -1);
      err += div;
    }
  }

  // k steps at once, leaving exactly the state of k calls of Step(). k x rem must
  // fit in 63 bits: k and div below 2^30 do.
  void Advance(int64_t k) {
    int64_t total = err + k * rem;
    int64_t carry = total / div;
    int64_t e = total - carry * div;
    if (e < 0) {
      e += div;
      --carry;
    }
    err = static_cast<int32_t>(e);
    z = static_cast<int32_t>(static_cast<uint32_t>(z) +
                             static_cast<uint32_t>(k) * static_cast<uint32_t>(step) +
                             static_cast<uint32_t>(carry));
  }
};

// One polygon edge, oriented from its upper to its lower vertex.
struct tagEDGE3D {
  RVertex* top;       // the end with the smaller y
  RVertex* bottom;    // the end with the larger y
  tagEDGE3D* next;    // next edge of the sorted list; null at the end
  DepthDDA depth;     // z, zErr, zStep, zRem and dy (scanline steps from top to bottom)
  int64_t x;          // 16.16, at the current scanline
  int64_t dx;         // 16.16, per scanline
  uint32_t r, g, b;   // 16.16 colour at the current scanline (shaded fills)
  uint32_t dr, dg, db;
  int32_t s, t;       // 20.12 texels at the current scanline (textured fills)
  int32_t ds, dt;

  int32_t dy() const { return depth.div; }
  // Pixel row of the lower vertex: the edge is active down to this row.
  int32_t LastRow() const { return bottom->y >> 8; }
};

// Builds the edges of the polygon in ps (vertices, vertexCount) into edges[0..]:
// one per polygon edge that crosses a pixel-row boundary, in the order of the
// polygon's edges. In doubleCoords mode the vertices' x and y are doubled first, in
// place. Returns how many edges it stored: 0 without vertices or with more than 8
// (the caller's array holds 8).
int SetupTriangle(tagEDGE3D* edges);
// Adds the vertex colours (16.16) to count edges.
void SetupShadedTriangle(tagEDGE3D* edges, int count);
// Adds the vertex colours premultiplied by ps.opacity.
void SetupShadedTriangleA(tagEDGE3D* edges, int count);
// Adds the 20.12 texture coordinates of the vertices' s and t.
void SetupTexturedTriangle(tagEDGE3D* edges, int count);
// A texture-space coordinate in whole repeats to 20.12 texels; saturates at 2^29.
int TXTtoTXT(float f, int size);
// Links the edges into a list sorted by the y of their upper vertex, ascending;
// among equal tops the later edge in the array comes first. Returns the head.
tagEDGE3D* RefineList(tagEDGE3D* edges, int count);
// Advance x and depth by one scanline.
void _edge_calc_noshade(tagEDGE3D* e);
// Advance x, depth and colour by one scanline.
void _edge_calc(tagEDGE3D* e);

// The inline forms the walk uses.
inline void StepEdgeNoShade(tagEDGE3D& e) {
  e.x = static_cast<int64_t>(static_cast<uint64_t>(e.x) + static_cast<uint64_t>(e.dx));
  e.depth.Step();
}

inline void StepEdgeShade(tagEDGE3D& e) {
  StepEdgeNoShade(e);
  e.r += e.dr;
  e.g += e.dg;
  e.b += e.db;
}
