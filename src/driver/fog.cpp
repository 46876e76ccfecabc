// Depth fog over the finished frame: fog starts at 40 % of the camera's depth range
// and is complete at 80 %; nearer pixels and background pixels keep their colour.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/IZB.h"

namespace {

constexpr int32_t kCleared = 0x7fffffff;

// The camera's range can put the ramp's ends beyond the int range; they are held at
// its ends (a value that is not a number puts the end at 0).
int32_t TruncateDepth(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Fog starts past zStart, is complete from zEnd, and rises by one 256th every
// `step` depth units in between.
struct FogRamp {
  int32_t zStart, zEnd;
  uint32_t step;  // 1 .. 2^24 - 1
  uint32_t m;     // floor(2^32 / step), at most 2^32 - 1

  // The fog share f, out of 256, of a pixel of depth d: the ramp position
  // (d - zStart) / step without a division. The product estimate q falls short of
  // the quotient by at most one; it is held at 255 first, so that the check
  // (q + 1) * step <= n that corrects it stays below 2^32 (256 * step < 2^32) and
  // a quotient of 256 or more comes out as 256.
  uint32_t Factor(int32_t d) const {
    if (d == kCleared || d <= zStart) return 0;
    if (d >= zEnd) return 256;
    // zStart < d < zEnd, so the difference is below 2^32.
    const uint32_t n = static_cast<uint32_t>(d) - static_cast<uint32_t>(zStart);
    uint32_t q = static_cast<uint32_t>((static_cast<uint64_t>(n) * m) >> 32);
    if (q > 255) q = 255;
    return q + ((q + 1) * step <= n ? 1 : 0);
  }
};

inline uint8_t Blend(uint32_t f, uint32_t byte, uint32_t fog) {
  return static_cast<uint8_t>(((256 - f) * byte + f * fog) >> 8);
}

// Pixels are fogged in runs of this many, with their shares and the fog colour
// spread over the run's bytes, so that the blend can take sixteen bytes at a time.
constexpr int kRun = 256;

#if defined(__SSE2__)
// Factor() for four depths at once. Unsigned comparisons are made signed by
// flipping the top bit; the 32 x 32 bit products come from the even and odd lanes
// separately.
__m128i Factors4(const FogRamp& r, __m128i d) {
  const __m128i sign = _mm_set1_epi32(std::numeric_limits<int32_t>::min());
  const __m128i oddLanes = _mm_set_epi32(-1, 0, -1, 0);
  const __m128i n = _mm_sub_epi32(d, _mm_set1_epi32(r.zStart));
  const __m128i m = _mm_set1_epi32(static_cast<int32_t>(r.m));
  const __m128i even = _mm_mul_epu32(n, m);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(n, 32), m);
  __m128i q = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, oddLanes));

  const __m128i c255 = _mm_set1_epi32(255);
  const __m128i big = _mm_cmpgt_epi32(_mm_xor_si128(q, sign), _mm_xor_si128(c255, sign));
  q = _mm_or_si128(_mm_andnot_si128(big, q), _mm_and_si128(big, c255));
  const __m128i one = _mm_set1_epi32(1);
  const __m128i q1 = _mm_add_epi32(q, one);
  const __m128i step = _mm_set1_epi32(static_cast<int32_t>(r.step));
  const __m128i evenProduct = _mm_mul_epu32(q1, step);
  const __m128i oddProduct = _mm_mul_epu32(_mm_srli_epi64(q1, 32), step);
  const __m128i product = _mm_or_si128(_mm_andnot_si128(oddLanes, evenProduct),
                                       _mm_slli_epi64(oddProduct, 32));
  const __m128i over = _mm_cmpgt_epi32(_mm_xor_si128(product, sign), _mm_xor_si128(n, sign));
  __m128i f = _mm_add_epi32(q, _mm_andnot_si128(over, one));

  const __m128i beforeEnd = _mm_cmpgt_epi32(_mm_set1_epi32(r.zEnd), d);
  f = _mm_or_si128(_mm_and_si128(beforeEnd, f), _mm_andnot_si128(beforeEnd, _mm_set1_epi32(256)));
  const __m128i pastStart = _mm_cmpgt_epi32(d, _mm_set1_epi32(r.zStart));
  const __m128i cleared = _mm_cmpeq_epi32(d, _mm_set1_epi32(kCleared));
  return _mm_and_si128(f, _mm_andnot_si128(cleared, pastStart));
}

// The low four words picked by lowOrder, the high four by highOrder.
template <int lowOrder, int highOrder>
__m128i SpreadWords(__m128i v) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, lowOrder), highOrder);
}

// bytes[i] = Blend(f[i], bytes[i], fog[i]) for count bytes. In 16-bit lanes the sum
// stays exact: (256 - f) * b + f * c <= 256 * 255.
void BlendBytes(uint8_t* bytes, const uint16_t* f, const uint16_t* fog, int count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c256 = _mm_set1_epi16(256);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i fLo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
    const __m128i fHi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i + 8));
    const __m128i cLo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fog + i));
    const __m128i cHi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fog + i + 8));
    const __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(c256, fLo), _mm_unpacklo_epi8(px, zero)),
                      _mm_mullo_epi16(fLo, cLo)),
        8);
    const __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(c256, fHi), _mm_unpackhi_epi8(px, zero)),
                      _mm_mullo_epi16(fHi, cHi)),
        8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) bytes[i] = Blend(f[i], bytes[i], fog[i]);
}
#endif

}  // namespace

void IZB::ApplyFog(uint32_t colour) {
  DrawRecorded();
  if (!IsActive()) return;
  const w5_CAMERA* camera = viewport != nullptr ? viewport->camera : nullptr;
  if (camera == nullptr) return;

  // The factors are the single-precision 0.4 and 0.8, widened.
  const double scale = camera->depthScale, offset = camera->depthOffset;
  const int32_t zStart = TruncateDepth(offset + scale * static_cast<double>(0.4f));
  const int32_t zEnd = TruncateDepth(offset + scale * static_cast<double>(0.8f));
  // The ramp's length is taken in 64 bits: two int ends can lie 2^32 - 1 apart.
  const int64_t step64 = (static_cast<int64_t>(zEnd) - zStart) >> 8;
  if (step64 == 0) return;
  // With the ends the wrong way round every pixel beyond the start is beyond the end
  // too, so the ramp position is never used with a negative step.
  const uint32_t step = step64 > 0 ? static_cast<uint32_t>(step64) : 1;

  const uint32_t fogRed = colour & 0xff, fogGreen = (colour >> 8) & 0xff,
                 fogBlue = (colour >> 16) & 0xff;
  const int w = ps.width, h = ps.height;
  const size_t colorPitch = ps.colorPitch, zPitch = ps.zPitch;
  uint8_t* const colorBits = ps.colorBits;
  const uint8_t* const zBits = reinterpret_cast<const uint8_t*>(ps.zBits);

  const FogRamp ramp{zStart, zEnd, step,
                     static_cast<uint32_t>(std::min<uint64_t>((uint64_t{1} << 32) / step,
                                                              0xFFFFFFFFu))};

#if defined(__SSE2__)
  // The fog colour over the bytes of a run, and the shares of the run's pixels
  // spread over their three bytes.
  alignas(16) uint16_t fogBytes[3 * kRun];
  alignas(16) uint16_t shares[3 * kRun];
  for (int i = 0; i < kRun; ++i) {
    fogBytes[3 * i] = static_cast<uint16_t>(fogBlue);
    fogBytes[3 * i + 1] = static_cast<uint16_t>(fogGreen);
    fogBytes[3 * i + 2] = static_cast<uint16_t>(fogRed);
  }
#endif

  for (int r = 0; r < h; ++r) {
    uint8_t* const px = colorBits + colorPitch * static_cast<size_t>(h - 1 - r);
    const int32_t* const z =
        reinterpret_cast<const int32_t*>(zBits + zPitch * static_cast<size_t>(r));
#if defined(__SSE2__)
    for (int x0 = 0; x0 < w; x0 += kRun) {
      const int count = std::min(kRun, w - x0);
      const int32_t* const zr = z + x0;
      __m128i anyVector = _mm_setzero_si128();
      int x = 0;
      for (; x + 8 <= count; x += 8) {
        const __m128i f = _mm_packs_epi32(
            Factors4(ramp, _mm_loadu_si128(reinterpret_cast<const __m128i*>(zr + x))),
            Factors4(ramp, _mm_loadu_si128(reinterpret_cast<const __m128i*>(zr + x + 4))));
        anyVector = _mm_or_si128(anyVector, f);
        // Shares f0..f7 spread over the 24 bytes of the eight pixels: words
        // f0 f0 f0 f1 f1 f1 f2 f2 | f2 f3 f3 f3 f4 f4 f4 f5 | f5 f5 f6 f6 f6 f7 f7 f7.
        const __m128i low = _mm_unpacklo_epi64(f, f), high = _mm_unpackhi_epi64(f, f);
        __m128i* const out = reinterpret_cast<__m128i*>(shares + 3 * x);
        _mm_storeu_si128(out, SpreadWords<_MM_SHUFFLE(1, 0, 0, 0), _MM_SHUFFLE(2, 2, 1, 1)>(low));
        _mm_storeu_si128(out + 1, SpreadWords<_MM_SHUFFLE(3, 3, 3, 2), _MM_SHUFFLE(1, 0, 0, 0)>(f));
        _mm_storeu_si128(out + 2, SpreadWords<_MM_SHUFFLE(2, 2, 1, 1), _MM_SHUFFLE(3, 3, 3, 2)>(high));
      }
      uint32_t any = _mm_movemask_epi8(_mm_cmpeq_epi16(anyVector, _mm_setzero_si128())) != 0xFFFF;
      for (; x < count; ++x) {
        const uint32_t f = ramp.Factor(zr[x]);
        shares[3 * x] = shares[3 * x + 1] = shares[3 * x + 2] = static_cast<uint16_t>(f);
        any |= f;
      }
      // A run of background and near pixels keeps its colours.
      if (any != 0) BlendBytes(px + 3 * static_cast<size_t>(x0), shares, fogBytes, 3 * count);
    }
#else
    for (int x = 0; x < w; ++x) {
      const uint32_t f = ramp.Factor(z[x]);
      if (f == 0) continue;
      uint8_t* const p = px + 3 * static_cast<size_t>(x);
      p[0] = Blend(f, p[0], fogBlue);
      p[1] = Blend(f, p[1], fogGreen);
      p[2] = Blend(f, p[2], fogRed);
    }
#endif
  }
}
