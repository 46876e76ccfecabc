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

#include <array>
#include <cstdint>

#include "raster/raster.h"

// Division truncating toward zero, in 32 bits when the dividend fits (the common
// case, and several times faster than a 64-bit division). d > 0.
inline int64_t DivTrunc(int64_t n, int32_t d) {
  if (n == static_cast<int32_t>(n)) return static_cast<int32_t>(n) / d;
  return n / d;
}

// ceil(2^64 / d) for the small divisors of short edges and spans, d >= 2.
inline constexpr int kReciprocalTable = 1024;
inline constexpr auto kReciprocals = [] {
  std::array<uint64_t, kReciprocalTable> t{};
  for (uint64_t d = 2; d < kReciprocalTable; ++d) t[d] = ~uint64_t{0} / d + 1;
  return t;
}();

// Exact division truncating toward zero by one positive divisor d, for the several
// quantities an edge or a span divides by its length. For a small d, |n| / d is the
// high word of |n| x ceil(2^64 / d), exact for |n| < 2^64 / d, which holds for every
// dividend here (|n| < 2^41, d < 1024); one multiplication then replaces each
// integer division. The sign is taken off and put back with masks rather than
// branches, since the signs of colour and depth changes follow no pattern. d = 1
// multiplies by 0 and adds |n| back. Long edges and spans divide as usual.
class ExactDivisor {
 public:
  explicit ExactDivisor(int32_t d)
      : d_(d),
        m_(d >= 2 && d < kReciprocalTable ? kReciprocals[d] : 0),
        one_(d == 1 ? ~uint64_t{0} : 0),
        long_(d >= kReciprocalTable) {}

  int32_t d() const { return d_; }

  [[gnu::always_inline]] int64_t Quotient(int64_t n) const {
    if (long_) return DivTrunc(n, d_);
    const uint64_t sign = static_cast<uint64_t>(n >> 63);  // all ones when n < 0
    const uint64_t a = (static_cast<uint64_t>(n) ^ sign) - sign;
    const uint64_t q =
        static_cast<uint64_t>((static_cast<unsigned __int128>(a) * m_) >> 64) + (a & one_);
    return static_cast<int64_t>((q ^ sign) - sign);
  }

 private:
  int32_t d_;
  uint64_t m_;
  uint64_t one_;  // all ones for d = 1
  bool long_;
};

// The same division by a divisor fixed at compile time, which the compiler turns
// into a multiplication of its own; the narrow spans and short edges of small
// triangles pick one by their width or height (WithDivisor).
template <int32_t D>
struct FixedDivisor {
  static_assert(D >= 1);
  static constexpr int32_t d() { return D; }
  [[gnu::always_inline]] int64_t Quotient(int64_t n) const { return n / D; }
};

// The widest divisor WithDivisor fixes at compile time.
inline constexpr int32_t kFixedDivisors = 16;

// Calls f with the divisor d >= 1: a FixedDivisor up to kFixedDivisors, else an
// ExactDivisor. Both give the same quotients.
template <class F>
[[gnu::always_inline]] inline void WithDivisor(int32_t d, F&& f) {
  switch (d) {
#define DRVSOFT_FIXED_DIVISOR(n) \
  case n:                        \
    f(FixedDivisor<n>{});        \
    return;
    DRVSOFT_FIXED_DIVISOR(1)
    DRVSOFT_FIXED_DIVISOR(2)
    DRVSOFT_FIXED_DIVISOR(3)
    DRVSOFT_FIXED_DIVISOR(4)
    DRVSOFT_FIXED_DIVISOR(5)
    DRVSOFT_FIXED_DIVISOR(6)
    DRVSOFT_FIXED_DIVISOR(7)
    DRVSOFT_FIXED_DIVISOR(8)
    DRVSOFT_FIXED_DIVISOR(9)
    DRVSOFT_FIXED_DIVISOR(10)
    DRVSOFT_FIXED_DIVISOR(11)
    DRVSOFT_FIXED_DIVISOR(12)
    DRVSOFT_FIXED_DIVISOR(13)
    DRVSOFT_FIXED_DIVISOR(14)
    DRVSOFT_FIXED_DIVISOR(15)
    DRVSOFT_FIXED_DIVISOR(16)
#undef DRVSOFT_FIXED_DIVISOR
    default:
      f(ExactDivisor(d));
  }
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
// no division per step. step and rem are the floored quotient and remainder of
// change / div (rem in 0..div-1), since k x change / div = k x step + k x rem / div:
// err accumulates rem and carries one into z each time it reaches div. (This is
// the same sequence as a truncated quotient with a signed remainder and an error
// kept in 0..div-1 with a borrow, with one test per step instead of two.) step may
// need 33 bits (change up to 2^32 - 1 over one step); it is applied modulo 2^32,
// which gives the exact z whenever the true value is an int32, as it is between
// two int32 endpoints.
struct DepthDDA {
  int32_t z;     // depth at the current step
  int32_t err;   // accumulated remainder, 0..div-1
  int32_t step;  // floor(change / div), modulo 2^32
  int32_t rem;   // change - step x div, 0..div-1
  int32_t div;   // steps of the whole run, >= 1

  template <class Divisor>
  static DepthDDA Over(int32_t start, int64_t change, const Divisor& div) {
    // The truncated quotient, floored: one less, and the remainder made
    // non-negative, when the remainder is negative (without a branch).
    int64_t q = div.Quotient(change);
    int64_t r = change - q * div.d();
    const int64_t below = r >> 63;
    q += below;
    r += div.d() & below;
    return DepthDDA{start, 0, static_cast<int32_t>(q), static_cast<int32_t>(r), div.d()};
  }
  static DepthDDA Over(int32_t start, int64_t change, int32_t div) {
    return Over(start, change, ExactDivisor(div));
  }

  void Step() {
    z = WrapAdd(z, step);
    err += rem;
    if (err >= div) {
      z = WrapAdd(z, 1);
      err -= div;
    }
  }

  // The same step with the carry made by a mask, not a branch, for the edges: from
  // one scanline to the next the carry follows no pattern.
  void StepMasked() {
    const int32_t e = err + rem;                   // 0 .. 2 x div - 2
    const int32_t carry = -(e >= div ? 1 : 0);    // all ones when it reaches div
    err = e - (div & carry);
    z = WrapAdd(z, WrapAdd(step, carry & 1));
  }

  // k steps at once, leaving exactly the state of k calls of Step(). k x rem must
  // fit in 63 bits: k and div below 2^30 do.
  void Advance(int64_t k) {
    const int64_t total = err + k * rem;
    const int64_t carry = total / div;
    err = static_cast<int32_t>(total - carry * div);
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
  DepthDDA depth;     // z with its error, step and remainder; div is dy, the scanline steps
  int64_t x;          // 16.16, at the current scanline
  int64_t dx;         // 16.16, per scanline
  uint32_t r, g, b;   // 16.16 colour at the current scanline (shaded fills)
  uint32_t dr, dg, db;
  int32_t s, t;       // 20.12 texels at the current scanline (textured fills)
  int32_t ds, dt;

  int32_t lastRow;    // pixel row of the lower vertex: the edge is active down to it

  int32_t dy() const { return depth.div; }
  int32_t LastRow() const { return lastRow; }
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

// The per-scanline steps: the bodies of _edge_calc_noshade and _edge_calc, inlined
// into the walk.
inline void StepEdgeNoShade(tagEDGE3D& e) {
  e.x = static_cast<int64_t>(static_cast<uint64_t>(e.x) + static_cast<uint64_t>(e.dx));
  e.depth.StepMasked();
}

inline void StepEdgeShade(tagEDGE3D& e) {
  StepEdgeNoShade(e);
  e.r += e.dr;
  e.g += e.dg;
  e.b += e.db;
}

// The colours of an edge: the vertex channels times `scale` (65536, or opacity x
// 65536 for premultiplied colours) at its top, and their change per scanline over
// its dy rows. The differences are formed in 64 bits and the steps kept modulo 2^32.
// The body of SetupShadedTriangle and SetupShadedTriangleA, and of the fills' own
// edge setup.
template <class Divisor>
inline void ShadeEdge(tagEDGE3D& e, const Divisor& rows, int64_t scale) {
  const RVertex& top = *e.top;
  const RVertex& bottom = *e.bottom;
  const int64_t r0 = top.r * scale, g0 = top.g * scale, b0 = top.b * scale;
  e.r = static_cast<uint32_t>(r0);
  e.g = static_cast<uint32_t>(g0);
  e.b = static_cast<uint32_t>(b0);
  e.dr = static_cast<uint32_t>(rows.Quotient(bottom.r * scale - r0));
  e.dg = static_cast<uint32_t>(rows.Quotient(bottom.g * scale - g0));
  e.db = static_cast<uint32_t>(rows.Quotient(bottom.b * scale - b0));
}

// The scale of an edge's colours: 65536, or opacity x 65536 when premultiplied.
template <bool kPremultiplied>
inline int64_t ColourScale() {
  return kPremultiplied ? int64_t{ps.opacity} * 65536 : 65536;
}

// The edge from `upper` to `lower` (upper->y < lower->y), over the pixel rows
// top..bottom (top < bottom): its depth, x and, with kShade, colours at its top and
// their steps per row. The body of every edge setup.
template <bool kShade>
[[gnu::always_inline]] inline void MakeEdge(tagEDGE3D& e, RVertex* upper, RVertex* lower,
                                            int32_t top, int32_t bottom, int64_t scale,
                                            int32_t zOffset) {
  const int32_t dy = bottom - top;
  e.top = upper;
  e.bottom = lower;
  e.next = nullptr;
  e.lastRow = bottom;
  int32_t z0 = upper->z, z1 = lower->z;
  if (zOffset != 0) {
    z0 = SaturateInt32(static_cast<int64_t>(z0) + zOffset);
    z1 = SaturateInt32(static_cast<int64_t>(z1) + zOffset);
  }
  const int32_t x0 = upper->x, x1 = lower->x;
  e.x = static_cast<int64_t>(x0) * 256;
  // Short edges divide by a height fixed at compile time.
  WithDivisor(dy, [&](const auto& rows) {
    e.depth = DepthDDA::Over(z0, static_cast<int64_t>(z1) - z0, rows);
    e.dx = rows.Quotient((static_cast<int64_t>(x1) - x0) * 256);
    if constexpr (kShade) {
      ShadeEdge(e, rows, scale);
    } else {
      e.r = e.g = e.b = e.dr = e.dg = e.db = 0;
    }
  });
  e.s = e.t = e.ds = e.dt = 0;
}

// SetupTriangle followed, when kShade is set, by SetupShadedTriangle (or, with
// kPremultiplied, SetupShadedTriangleA), in one pass over the edges: the fills
// inline it; SetupTriangle is its form without colours, and the two colour setups
// run its ShadeEdge over edges already built.
template <bool kShade, bool kPremultiplied>
inline int BuildEdges(tagEDGE3D* edges) {
  const int n = ps.vertexCount;
  if (n <= 0 || n > 8) return 0;
  RVertex* const* v = ps.vertices;
  if (ps.doubleCoords) {
    for (int i = 0; i < n; ++i) {
      v[i]->x = static_cast<int32_t>(static_cast<uint32_t>(v[i]->x) << 1);
      v[i]->y = static_cast<int32_t>(static_cast<uint32_t>(v[i]->y) << 1);
    }
  }
  const int64_t scale = ColourScale<kPremultiplied>();
  // Read once: the stores into the edges could otherwise alias the state's fields.
  const int32_t zOffset = ps.zOffset;
  int stored = 0;
  for (int i = 0; i < n; ++i) {
    RVertex* p = v[i];
    RVertex* q = v[i + 1 < n ? i + 1 : 0];
    const int32_t py = p->y, qy = q->y;
    if (py == qy) continue;
    RVertex* upper = py < qy ? p : q;
    RVertex* lower = py < qy ? q : p;
    // The floor of each pixel row; no sub-pixel correction: the edge starts with
    // the upper vertex's values on the row that contains it.
    const int32_t top = (py < qy ? py : qy) >> 8;
    const int32_t bottom = (py < qy ? qy : py) >> 8;
    if (bottom == top) continue;
    MakeEdge<kShade>(edges[stored++], upper, lower, top, bottom, scale, zOffset);
  }
  return stored;
}
