// The scanline walk and the span loop shared by every polygon filler, flat,
// shaded, translucent and textured alike. They are written once, as templates
// over a pixel policy; each filler is one instantiation (see fill.cpp).
//
// What a pixel policy P must provide:
//
//   static constexpr bool kShade;          r, g, b are interpolated: the walk runs
//                                          SetupShadedTriangle and steps the edges
//                                          with their colour
//   static constexpr bool kPremultiplied;  (with kShade) the colours are premultiplied
//                                          by ps.opacity (SetupShadedTriangleA):
//                                          unsigned values, differences taken as such
//   static constexpr bool kTexture;        s and t are interpolated (20.12 texels):
//                                          SetupTexturedTriangle runs after the colour
//                                          setup, and s, t are stepped on every
//                                          scanline and pixel
//   static constexpr bool kMaySkip;        Shade may decline a pixel that passed the
//                                          depth test (a texel of alpha 0); the pixel
//                                          is then left whole, depth and colour
//
//   explicit P(const POLYGONstruct& state);
//       Built once per polygon after setup; copies what it needs out of the state
//       (flat colour, opacity, texture fields) so that the loop reads locals.
//
//   bool Shade(uint8_t* dst, const SpanPoint& at) const;
//       Called for each pixel that passed the depth test. Makes the pixel's colour
//       from the interpolated values `at` (and, for blends, the bytes already at
//       dst) and writes dst[0] blue, dst[1] green, dst[2] red. Returns true; a
//       kMaySkip policy returns false, having written nothing, to leave the pixel.
//       The walk writes the depth after a true result.
//
//   Optionally, for kShade policies whose colour formula has a limit that cannot
//   bite while the interpolated channels are bytes:
//   bool ShadeInRange(uint8_t* dst, const SpanPoint& at) const;
//       As Shade, for spans whose both ends have every channel at most 255 (>> 16),
//       so that every pixel between them has too; the span loop then calls it.
//
//   Optionally, for policies that interpolate nothing (no kShade, kTexture or
//   kMaySkip), so that a pixel's colour depends only on the bytes under it:
//   void Shade4(uint8_t* dst) const;
//       Colours four consecutive pixels (12 bytes from dst) exactly as four calls
//       of Shade would. Where a row's depth does not change along the span, the
//       span loop tests four pixels at once and hands groups that all pass to it.
//   static constexpr bool kGroupsOfEight;  (with Shade4) the loop tests eight
//                                          pixels a turn, then four
//
// Quantities and their bit budget:
//   vertex x, y        24.8, int32
//   edge x, dx         16.16 in int64 (see edges.h); a span's pixels are x >> 16
//   depth z            int32, exact DDA with remainder (DepthDDA), per scanline and
//                      per pixel: z at pixel xl + k is left.z + floor(k x dz / width)
//   r, g, b            16.16 in uint32: up to 255 x 65536, or premultiplied up to
//                      255 x 255 x 65536 = 4261478400 (32 bits unsigned); steps exact
//                      from 64-bit differences, applied modulo 2^32
//   s, t               20.12 texels in int32, steps applied modulo 2^32
//   span width         xr - xl < 2^30 pixels (edge pixels are held within +-2^29)
//
// The walk, for every filler:
//   - The two first edges of the sorted list are the active pair; the first
//     scanline is the row of the first edge's upper vertex, the last is clipBottom.
//   - Bottom-row rule: for a triangle that kept only two edges and for every
//     quadrilateral, when the lowest ends reachable on both sides lie in one pixel
//     row, that row is left out, so that polygons sharing a horizontal edge draw it
//     once (a triangle with a horizontal bottom edge or an axis-aligned rectangle
//     keeps its top row and loses its bottom one).
//   - Rows above the screen, or above the first row of a band (firstRow), are
//     walked with all stepping but not drawn (they are skipped in one step each,
//     with exactly the state single steps would leave), so that a band's rows get
//     the values of the whole frame's.
//   - After each row an edge whose lower vertex's row has been passed gives way to
//     the next edge of the list, which is stepped once before its first use; when
//     there is none the walk ends.
// The span of a row:
//   - The left edge is the one with the smaller x (the pair is swapped for good when
//     needed). Pixels run from the left edge's pixel up to, not including, the right
//     edge's pixel, clipped to 0..clipRight. Pixels left of column 0 are stepped
//     through, so clipped spans carry the values of the unclipped span.
//   - Depth rule: z <= stored (signed) or zOverride set. A passing pixel stores z
//     and its colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/edges.h"
#include "raster/raster.h"
#include "raster/record.h"

namespace raster {

// The values interpolated along a span, at the current pixel.
struct SpanPoint {
  DepthDDA depth;
  uint32_t r, g, b;     // 16.16 (kShade)
  uint32_t dr, dg, db;
  int32_t s, t;         // 20.12 texels (kTexture)
  int32_t ds, dt;
};

// The buffer layout, copied out of ps once per polygon.
struct Target {
  uint8_t* colorBits;
  uint8_t* zBits;  // bytes, so that zPitch applies directly
  size_t colorPitch;
  size_t zPitch;
  uint32_t lastRow;
  int32_t clipRight;
  int32_t clipBottom;
  int32_t firstRow;
  bool zOverride;

  static Target Of(const POLYGONstruct& p) {
    return Target{p.colorBits,
                  reinterpret_cast<uint8_t*>(p.zBits),
                  p.colorPitch,
                  p.zPitch,
                  p.lastRow,
                  p.clipRight,
                  p.clipBottom,
                  p.firstRow,
                  p.zOverride != 0};
  }
  uint8_t* ColorRow(int32_t y) const {
    return colorBits + static_cast<size_t>(lastRow - static_cast<uint32_t>(y)) * colorPitch;
  }
  int32_t* DepthRow(int32_t y) const {
    return reinterpret_cast<int32_t*>(zBits + static_cast<size_t>(y) * zPitch);
  }
};

// Pixel column of a 16.16 edge x. Edges built from int32 vertices stay within
// +-2^23 pixels; the bound only tames an edge that a non-convex polygon has carried
// past its end, so that span widths and skips stay well inside 32 bits.
inline int32_t PixelOf(int64_t x) {
  constexpr int64_t kBound = int64_t{1} << 29;
  int64_t p = x >> 16;
  if (p > kBound) return static_cast<int32_t>(kBound);
  if (p < -kBound) return static_cast<int32_t>(-kBound);
  return static_cast<int32_t>(p);
}

template <class Divisor>
inline uint32_t SpanStep(int64_t change, const Divisor& width) {
  return static_cast<uint32_t>(width.Quotient(change));
}

template <class P>
inline void StepEdge(tagEDGE3D& e) {
  if constexpr (P::kTexture) {
    e.s = WrapAdd(e.s, e.ds);
    e.t = WrapAdd(e.t, e.dt);
  }
  if constexpr (P::kShade)
    StepEdgeShade(e);
  else
    StepEdgeNoShade(e);
}

// k scanlines at once, exactly as k calls of StepEdge.
template <class P>
inline void AdvanceEdge(tagEDGE3D& e, int64_t k) {
  const uint64_t uk = static_cast<uint64_t>(k);
  e.x = static_cast<int64_t>(static_cast<uint64_t>(e.x) + uk * static_cast<uint64_t>(e.dx));
  e.depth.Advance(k);
  const uint32_t k32 = static_cast<uint32_t>(k);
  if constexpr (P::kShade) {
    e.r += k32 * e.dr;
    e.g += k32 * e.dg;
    e.b += k32 * e.db;
  }
  if constexpr (P::kTexture) {
    e.s = static_cast<int32_t>(static_cast<uint32_t>(e.s) + k32 * static_cast<uint32_t>(e.ds));
    e.t = static_cast<int32_t>(static_cast<uint32_t>(e.t) + k32 * static_cast<uint32_t>(e.dt));
  }
}

// Difference of two interpolated colours as the policy reads them: unsigned when
// premultiplied, signed otherwise.
template <class P>
inline int64_t ColourChange(uint32_t from, uint32_t to) {
  if constexpr (P::kPremultiplied)
    return static_cast<int64_t>(to) - static_cast<int64_t>(from);
  else
    return static_cast<int64_t>(static_cast<int32_t>(to)) - static_cast<int32_t>(from);
}

// The colours and texture coordinates one pixel on; the depth has its own stepper.
template <class P>
inline void StepValues(SpanPoint& at) {
  if constexpr (P::kShade) {
    at.r += at.dr;
    at.g += at.dg;
    at.b += at.db;
  }
  if constexpr (P::kTexture) {
    at.s = WrapAdd(at.s, at.ds);
    at.t = WrapAdd(at.t, at.dt);
  }
}

// k pixels on at once, exactly as k calls of StepValues.
template <class P>
inline void AdvanceValues(SpanPoint& at, uint32_t k) {
  if constexpr (P::kShade) {
    at.r += k * at.dr;
    at.g += k * at.dg;
    at.b += k * at.db;
  }
  if constexpr (P::kTexture) {
    at.s = static_cast<int32_t>(static_cast<uint32_t>(at.s) + k * static_cast<uint32_t>(at.ds));
    at.t = static_cast<int32_t>(static_cast<uint32_t>(at.t) + k * static_cast<uint32_t>(at.dt));
  }
}

// The depth along a span of at most kFixedDepthSpan pixels, as one 32.32 fixed-point
// number: the integer part is the depth, stepped by the floored quotient plus the
// remainder's fraction rem / width rounded up to 32 bits. After k steps the true
// value is z0 + k x change / width, whose fraction is a multiple of 1 / width; the
// rounding adds less than k x 2^-32 <= width x 2^-32 <= 1 / width, so it never
// reaches the next integer and the integer part is exactly z0 + floor(k x change /
// width), as the remainder DDA gives. One register and one addition per pixel, no
// test. Everything is taken modulo 2^64, so the integer part is the depth modulo
// 2^32, as with the DDA's steps.
inline constexpr int32_t kFixedDepthSpan = 65536;

struct FixedDepth {
  uint64_t z;     // depth in the high word
  uint64_t step;

  // The stepper of the DDA `d` (at its start, err = 0) over `width` pixels,
  // width = d.div <= kFixedDepthSpan.
  template <class Divisor>
  static FixedDepth Of(const DepthDDA& d, const Divisor& width) {
    // ceil(rem x 2^32 / width): rem < width <= 2^16, so the dividend is below 2^48.
    const int64_t n = static_cast<int64_t>(d.rem) << 32;
    const int64_t q = width.Quotient(n);
    const uint64_t frac = static_cast<uint64_t>(q) + (q * width.d() != n ? 1 : 0);
    return FixedDepth{static_cast<uint64_t>(static_cast<uint32_t>(d.z)) << 32,
                      (static_cast<uint64_t>(static_cast<uint32_t>(d.step)) << 32) + frac};
  }
  // The same stepper straight from the change, |change| < 2^31 (so that change x
  // 2^32 fits): the step is ceil(change x 2^32 / width), which is the floored
  // quotient in the high word plus the rounded-up fraction of its remainder.
  template <class Divisor>
  static FixedDepth Over(int32_t z0, int64_t change, const Divisor& width) {
    const int64_t n = static_cast<int64_t>(static_cast<uint64_t>(change) << 32);
    const int64_t q = width.Quotient(n);  // truncated: the ceiling when n < 0
    return FixedDepth{static_cast<uint64_t>(static_cast<uint32_t>(z0)) << 32,
                      static_cast<uint64_t>(q + (q * width.d() < n ? 1 : 0))};
  }
  int32_t Z() const { return static_cast<int32_t>(static_cast<uint32_t>(z >> 32)); }
  void Step() { z += step; }
  void Advance(uint32_t k) { z += static_cast<uint64_t>(k) * step; }
};

// The remainder DDA as a span stepper, for spans wider than kFixedDepthSpan.
struct RemainderDepth {
  DepthDDA d;
  int32_t Z() const { return d.z; }
  void Step() { d.Step(); }
  void Advance(uint32_t k) { d.Advance(k); }
};

// The pixels of a span from its first drawn one on, with the depth stepper D.
template <class P, class D, bool kInRange>
inline void Pixels(const P& pol, uint8_t* c, int32_t* z, int32_t count, SpanPoint at, D depth,
                   bool zo) {
  auto shade = [&](uint8_t* dst) {
    if constexpr (kInRange)
      return pol.ShadeInRange(dst, at);
    else
      return pol.Shade(dst, at);
  };
  for (; count > 0; --count, c += 3, ++z) {
    const int32_t zz = depth.Z();
    if (zz <= *z || zo) {
      if constexpr (P::kMaySkip) {
        if (shade(c)) *z = zz;
      } else {
        *z = zz;
        shade(c);
      }
    }
    depth.Step();
    StepValues<P>(at);
  }
}

// Pixels for a policy that makes a pixel from bytes (ShadeBytes), over a span whose
// colours all stay within 0..255 (>> 16) and whose texel coordinates stay within
// 0..2^31 - 1: every value then lies between the span's two ends, so red and green
// share one 64-bit register, stepped by one addition, as do s and t. The low half
// never leaves 0..2^32 - 1, so no carry or borrow crosses into the high half, whose
// steps wrap modulo 2^32 as those of the single values do. Fewer live values keep
// the loop's registers out of memory.
template <class P, class D>
inline void PackedPixels(const P& pol, uint8_t* c, int32_t* z, int32_t count, const SpanPoint& at,
                         D depth, bool zo) {
  auto pair = [](uint32_t high, uint32_t low) { return (uint64_t{high} << 32) + low; };
  auto pairStep = [](uint32_t high, uint32_t low) {
    return (uint64_t{high} << 32) +
           static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(low)));
  };
  uint64_t rg = pair(at.r, at.g);
  const uint64_t drg = pairStep(at.dr, at.dg);
  uint64_t st = pair(static_cast<uint32_t>(at.s), static_cast<uint32_t>(at.t));
  const uint64_t dst = pairStep(static_cast<uint32_t>(at.ds), static_cast<uint32_t>(at.dt));
  uint32_t b = at.b;
  const uint32_t db = at.db;
  for (uint8_t* const end = c + 3 * static_cast<size_t>(count); c != end; c += 3, ++z) {
    const int32_t zz = depth.Z();
    if (zz <= *z || zo) {
      *z = zz;
      pol.ShadeBytes(c, static_cast<int32_t>(st >> 32), static_cast<int32_t>(static_cast<uint32_t>(st)),
                     b >> 16, static_cast<uint32_t>(rg) >> 16, static_cast<uint32_t>(rg >> 48));
    }
    depth.Step();
    rg += drg;
    st += dst;
    b += db;
  }
}

// A run of pixels of one depth (the row of a polygon whose depth does not change
// along it) for a policy that interpolates nothing: four pixels are tested at once,
// four that all pass get one depth store and the policy's Shade4, a mixed group
// goes pixel by pixel. The bytes are those of the pixel-by-pixel loop.
template <class P>
inline void ConstantDepthRun(const P& policy, uint8_t* c, int32_t* z, int32_t count,
                             int32_t depth, bool zo) {
  // A copy of its own: the byte stores could otherwise alias the policy's fields,
  // which the loop would then read again at every group.
  const P pol = policy;
  const SpanPoint none{};
  auto one = [&](uint8_t* cp, int32_t* zp) {
    if (depth <= *zp || zo) {
      *zp = depth;
      pol.Shade(cp, none);
    }
  };
#if defined(__SSE2__)
  const __m128i zv = _mm_set1_epi32(depth);
  auto group = [&](uint8_t* cp, int32_t* zp, int fail) {
    if (fail == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(zp), zv);
      pol.Shade4(cp);
    } else if (fail != 0xF) {
      for (int i = 0; i < 4; ++i) one(cp + 3 * i, zp + i);
    }
  };
  // Eight pixels a turn for policies that ask for it (kGroupsOfEight), one branch
  // for eight that all fail or all pass. (The blend measured slower so.)
  if constexpr (requires { requires P::kGroupsOfEight; })
  for (; count >= 8; count -= 8, c += 24, z += 8) {
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + 4));
    const int f0 = zo ? 0 : _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(zv, s0)));
    const int f1 = zo ? 0 : _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(zv, s1)));
    if ((f0 | f1) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(z), zv);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(z + 4), zv);
      pol.Shade4(c);
      pol.Shade4(c + 12);
    } else if ((f0 & f1) != 0xF) {
      group(c, z, f0);
      group(c + 12, z + 4, f1);
    }
  }
  for (; count >= 4; count -= 4, c += 12, z += 4) {
    // A lane fails when its depth is greater than the stored one.
    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z));
    const int fail =
        zo ? 0 : _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(zv, stored)));
    if (fail == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(z), zv);
      pol.Shade4(c);
    } else if (fail != 0xF) {
      for (int i = 0; i < 4; ++i) one(c + 3 * i, z + i);
    }
  }
#endif
  for (; count > 0; --count, c += 3, ++z) one(c, z);
}

// The span of row y between the edges l (left) and r. Without kClip the caller
// knows both edges' pixels to lie within 0..clipRight + 1 (a small triangle on the
// drawable area): nothing is bounded or clipped then, and the result is the same.
template <class P, bool kClip = true>
inline void Span(const P& pol, const Target& f, const tagEDGE3D& l, const tagEDGE3D& r,
                 int32_t y) {
  int32_t xl, xr, xstart, count;
  if constexpr (kClip) {
    xl = PixelOf(l.x);
    xr = PixelOf(r.x);
    xstart = xl > 0 ? xl : 0;
    const int32_t xend = xr > f.clipRight ? f.clipRight : xr - 1;
    if (xl > xend || xr < xstart) return;
    count = xend - xstart + 1;
  } else {
    xl = static_cast<int32_t>(l.x >> 16);
    xr = static_cast<int32_t>(r.x >> 16);
    xstart = xl;
    count = xr - xl;
  }
  if (count <= 0) return;

  uint8_t* c = f.ColorRow(y) + 3 * static_cast<size_t>(xstart);
  int32_t* z = f.DepthRow(y) + xstart;
  const bool zo = f.zOverride;
  SpanPoint at;
  at.r = l.r;
  at.g = l.g;
  at.b = l.b;
  at.s = l.s;
  at.t = l.t;
  if (count == 1 && xstart == xl) {
    // One pixel at the left end has the left edge's values: no step is needed.
    if (l.depth.z <= *z || zo) {
      if constexpr (P::kMaySkip) {
        if (pol.Shade(c, at)) *z = l.depth.z;
      } else {
        *z = l.depth.z;
        pol.Shade(c, at);
      }
    }
    return;
  }

  // The steps over the span's width (>= 1 here), and the depth's 32.32 stepper
  // where the width allows; narrow untextured spans divide by a width fixed at
  // compile time.
  const int32_t w = xr - xl;
  const int64_t dz = static_cast<int64_t>(r.depth.z) - l.depth.z;
  FixedDepth fixed{};
  auto setup = [&](const auto& width) {
    if constexpr (!std::is_same_v<std::decay_t<decltype(width)>, ExactDivisor>) {
      // A width fixed at compile time takes its stepper in one division where the
      // depth change allows; the remainder stepper is not needed then.
      constexpr int64_t kLimit = INT32_MAX;
      if (dz <= kLimit && dz >= -kLimit) {
        fixed = FixedDepth::Over(l.depth.z, dz, width);
      } else {
        at.depth = DepthDDA::Over(l.depth.z, dz, width);
        fixed = FixedDepth::Of(at.depth, width);
      }
    } else {
      at.depth = DepthDDA::Over(l.depth.z, dz, width);
      if (width.d() <= kFixedDepthSpan) fixed = FixedDepth::Of(at.depth, width);
    }
    if constexpr (P::kShade) {
      at.dr = SpanStep(ColourChange<P>(l.r, r.r), width);
      at.dg = SpanStep(ColourChange<P>(l.g, r.g), width);
      at.db = SpanStep(ColourChange<P>(l.b, r.b), width);
    }
    if constexpr (P::kTexture) {
      at.ds = static_cast<int32_t>(SpanStep(static_cast<int64_t>(r.s) - l.s, width));
      at.dt = static_cast<int32_t>(SpanStep(static_cast<int64_t>(r.t) - l.t, width));
    }
  };
  // Textured spans keep the reciprocal division: with their wider, more varied
  // widths the jump to a fixed divisor cost more time than it saved, although it
  // saved instructions.
  if constexpr (P::kTexture)
    setup(ExactDivisor(w));
  else
    WithDivisor(w, setup);
  if constexpr (!P::kShade && !P::kTexture && !P::kMaySkip &&
                requires(const P& p, uint8_t* d) { p.Shade4(d); }) {
    if (dz == 0) {
      // Pixels left of column 0 change nothing here.
      ConstantDepthRun(pol, c, z, count, l.depth.z, zo);
      return;
    }
  }
  // Pixels left of column 0 are stepped through in one go.
  const uint32_t skip = kClip ? static_cast<uint32_t>(xstart - xl) : 0;
  if (w <= kFixedDepthSpan) {
    FixedDepth depth = fixed;
    if (skip) {
      depth.Advance(skip);
      AdvanceValues<P>(at, skip);
    }
    if constexpr (requires(const P& p, uint8_t* d) { p.ShadeInRange(d, at); }) {
      // Steps truncate toward zero and a span stops short of its right end, so
      // every pixel's channel lies between the two ends' (all below 2^24 here, so
      // the differences are exact and nothing wraps).
      if ((l.r | r.r | l.g | r.g | l.b | r.b) < (uint32_t{256} << 16)) {
        if constexpr (requires(const P& p, uint8_t* d) { p.ShadeBytes(d, 0, 0, 0u, 0u, 0u); }) {
          if (((l.s | r.s | l.t | r.t) & INT32_MIN) == 0) {
            PackedPixels<P, FixedDepth>(pol, c, z, count, at, depth, zo);
            return;
          }
        }
        Pixels<P, FixedDepth, true>(pol, c, z, count, at, depth, zo);
        return;
      }
    }
    Pixels<P, FixedDepth, false>(pol, c, z, count, at, depth, zo);
  } else {
    RemainderDepth depth{at.depth};
    if (skip) {
      depth.Advance(skip);
      AdvanceValues<P>(at, skip);
    }
    Pixels<P, RemainderDepth, false>(pol, c, z, count, at, depth, zo);
  }
}

// The bottom-row rule, for both walks: the last row to draw of a polygon that would
// be drawn down to row `last`, when the lowest ends reachable on its two sides lie
// in the rows endA and endB. When both lie in one row, that row is left out, so
// that two polygons sharing a horizontal edge draw its row once, as the top row of
// the one below. (Rows are within +-2^23: endA - 1 cannot overflow.)
inline int32_t LastDrawnRow(int32_t endA, int32_t endB, int32_t last) {
  return endA == endB && endA - 1 < last ? endA - 1 : last;
}

// The lower end reachable from edge e for the bottom-row rule: for a
// quadrilateral, follow the list while the next edge ends strictly lower.
inline const RVertex* LowestEnd(const tagEDGE3D* e, bool follow) {
  if (follow) {
    while (e->next && e->next->bottom->y > e->bottom->y) e = e->next;
  }
  return e->bottom;
}

// Walks the sorted edge list `list` of a polygon of `vertexCount` vertices that
// kept `edgeCount` edges, drawing the span of every row from 0 to clipBottom.
template <class P>
[[gnu::always_inline]] inline void WalkRows(const P& pol, tagEDGE3D* list, int vertexCount,
                                            int edgeCount) {
  const Target f = Target::Of(ps);
  tagEDGE3D* a = list;
  tagEDGE3D* b = a->next;
  tagEDGE3D* next = b->next;
  int32_t y = a->top->y >> 8;
  int32_t last = f.clipBottom;

  if ((vertexCount == 3 && edgeCount == 2) || vertexCount == 4) {
    const bool follow = vertexCount == 4;
    last = LastDrawnRow(LowestEnd(a, follow)->y >> 8, LowestEnd(b, follow)->y >> 8, last);
  }

  while (y <= last) {
    if (y < f.firstRow) {
      // Rows above the screen or the band: as many single steps as end neither
      // above it nor at an edge change, in one go.
      int64_t k = static_cast<int64_t>(f.firstRow) - y;
      const int64_t ends = static_cast<int64_t>(a->LastRow() < b->LastRow() ? a->LastRow()
                                                                             : b->LastRow()) - y;
      const int64_t rows = static_cast<int64_t>(last) - y + 1;
      if (ends < k) k = ends;
      if (rows < k) k = rows;
      if (k > 1) {
        AdvanceEdge<P>(*a, k);
        AdvanceEdge<P>(*b, k);
        y += static_cast<int32_t>(k);
        continue;
      }
    } else {
      if (a->x > b->x) {
        tagEDGE3D* t = a;
        a = b;
        b = t;
      }
      Span(pol, f, *a, *b, y);
    }
    ++y;
    if (a->LastRow() < y) {
      if (!next) return;
      a = next;
      next = next->next;
    }
    StepEdge<P>(*a);
    if (b->LastRow() < y) {
      if (!next) return;
      b = next;
      next = next->next;
    }
    StepEdge<P>(*b);
  }
}

// A textured walk is inlined into one body with its spans, their loops and the
// policy's pixel, the texel fetch too, so that the loops' values stay in registers.
// (The untextured loops are better left to the compiler's own choice.)
template <class P>
[[gnu::flatten]] void WalkInlined(const P& pol, tagEDGE3D* list, int vertexCount, int edgeCount) {
  WalkRows(pol, list, vertexCount, edgeCount);
}

template <class P>
void Walk(const P& pol, tagEDGE3D* list, int vertexCount, int edgeCount) {
  if constexpr (P::kTexture)
    WalkInlined(pol, list, vertexCount, edgeCount);
  else
    WalkRows(pol, list, vertexCount, edgeCount);
}

// The rows y..last of a small triangle between the edges a and b, each stepped
// after every row, the last one too, as the walk does.
template <class P>
[[gnu::always_inline]] inline void SmallRows(const P& pol, const Target& f, tagEDGE3D* a,
                                             tagEDGE3D* b, int32_t y, int32_t last) {
  for (; y <= last; ++y) {
    if (a->x > b->x) {
      tagEDGE3D* t = a;
      a = b;
      b = t;
    }
    Span<P, false>(pol, f, *a, *b, y);
    StepEdge<P>(*a);
    StepEdge<P>(*b);
  }
}

// The most pixel rows and columns a small triangle's vertices may span.
inline constexpr int32_t kSmallTriangle = 16;

// A triangle whose vertices lie within kSmallTriangle pixels of each other, on the
// drawable area or on its right and bottom border (half-open spans and the
// bottom-row rule draw nothing there), in plain coordinates: drawn as the walk
// would draw it, from its vertices sorted once by y. Its edges are the pairs in
// different pixel rows, the longest first; two edges down to the bottom vertex's
// row lose that row (LastDrawnRow), three draw it. The spans need no
// clipping, the rows neither skipping nor clamping. -1 when the triangle is not
// small, 0 when it has no two edges, 1 when drawn.
template <class P>
[[gnu::always_inline]] inline int SmallTriangle() {
  RVertex* a = ps.vertices[0];
  RVertex* b = ps.vertices[1];
  RVertex* c = ps.vertices[2];
  const Target f = Target::Of(ps);
  {
    const int32_t ax = a->x >> 8, bx = b->x >> 8, cx = c->x >> 8;
    const int32_t ay = a->y >> 8, by = b->y >> 8, cy = c->y >> 8;
    const int32_t x0 = ax < bx ? (ax < cx ? ax : cx) : (bx < cx ? bx : cx);
    const int32_t x1 = ax > bx ? (ax > cx ? ax : cx) : (bx > cx ? bx : cx);
    const int32_t y0 = ay < by ? (ay < cy ? ay : cy) : (by < cy ? by : cy);
    const int32_t y1 = ay > by ? (ay > cy ? ay : cy) : (by > cy ? by : cy);
    // In 64 bits: clipRight + 1 of an empty area is 0, of the widest int32 area
    // beyond int32; the differences of far-off vertices beyond it too.
    if (x0 < 0 || y0 < f.firstRow || int64_t{x1} > int64_t{f.clipRight} + 1 ||
        int64_t{y1} > int64_t{f.clipBottom} + 1 || int64_t{x1} - x0 > kSmallTriangle ||
        int64_t{y1} - y0 > kSmallTriangle)
      return -1;
  }
  if (b->y < a->y) std::swap(a, b);
  if (c->y < b->y) std::swap(b, c);
  if (b->y < a->y) std::swap(a, b);
  const int32_t r0 = a->y >> 8, r1 = b->y >> 8, r2 = c->y >> 8;
  if (r0 == r2) return 0;
  const int64_t scale = ColourScale<P::kPremultiplied>();
  const int32_t zOffset = ps.zOffset;
  tagEDGE3D edges[3];
  MakeEdge<P::kShade>(edges[0], a, c, r0, r2, scale, zOffset);
  int n = 1;
  if (r0 < r1) MakeEdge<P::kShade>(edges[n++], a, b, r0, r1, scale, zOffset);
  if (r1 < r2) MakeEdge<P::kShade>(edges[n++], b, c, r1, r2, scale, zOffset);
  if constexpr (P::kTexture) SetupTexturedTriangle(edges, n);
  const P pol(ps);
  if (n == 2) {
    // Both edges end in the bottom vertex's row, the last they reach (when it is
    // the row below the area, the row above is its last one anyway).
    SmallRows(pol, f, &edges[0], &edges[1], r0, LastDrawnRow(r2, r2, r2));
  } else {
    SmallRows(pol, f, &edges[0], &edges[1], r0, r1);
    StepEdge<P>(edges[2]);
    SmallRows(pol, f, &edges[0], &edges[2], r1 + 1, r2 < f.clipBottom ? r2 : f.clipBottom);
  }
  return 1;
}

template <class P>
[[gnu::flatten]] int SmallTriangleInlined() {
  return SmallTriangle<P>();
}

// A whole fill: the rejections, the setup the policy asks for, the sort and the
// walk. 0 when the polygon is rejected, else 1.
template <class P>
int Fill() {
  if (ps.recorder != nullptr) return ps.recorder->Polygon(&Fill<P>);
  const int count = ps.vertexCount;
  if (count <= 0 || count > 8) return 0;
  // The state of no frame (all zero, as deactivation leaves it) still has the clip
  // corner (0, 0); its sides of 0 say that there is nothing to draw into.
  const bool frame = ps.width > 0 && ps.height > 0;
  if (count == 3 && !ps.doubleCoords && frame) {
    int small;
    if constexpr (P::kTexture)
      small = SmallTriangleInlined<P>();
    else
      small = SmallTriangle<P>();
    if (small >= 0) return small;
  }
  tagEDGE3D edges[8];
  const int n = BuildEdges<P::kShade, P::kPremultiplied>(edges);
  if (n < 2) return 0;
  if constexpr (P::kTexture) SetupTexturedTriangle(edges, n);
  tagEDGE3D* list = RefineList(edges, n);
  const P pol(ps);
  if (frame) Walk(pol, list, count, n);
  return 1;
}

}  // namespace raster
