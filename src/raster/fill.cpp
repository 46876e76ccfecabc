// The four untextured fillers and DrawPolygon, which picks one of them. Each filler
// is the shared walk (walk.h) over a pixel policy that makes the pixel's colour.
//
// Channel arithmetic (D the byte already in the buffer):
//   flat               the flat colour of ps
//   shaded             interpolated 16.16 channel >> 16
//   flat translucent   (flat x opacity + transparency x D) >> 8
//   shaded translucent ((premultiplied 16.16 channel >> 16) + transparency x D) >> 8
// The blends divide by 256, not 255: an opaque blend (opacity 255) of 255 gives 254,
// and images made by this driver rely on that. The sums are formed in 32 bits
// unsigned, so an opacity outside 0..255 gives some colour but never overflows.
#include <cstring>

#include "raster/raster.h"
#include "raster/walk.h"

namespace {

struct FlatPixel {
  static constexpr bool kShade = false;
  static constexpr bool kPremultiplied = false;
  static constexpr bool kTexture = false;
  static constexpr bool kMaySkip = false;
  static constexpr bool kGroupsOfEight = true;

  uint8_t b, g, r;
  uint64_t four0;  // the bytes of four pixels: 8 ...
  uint32_t four1;  // ... and 4

  explicit FlatPixel(const POLYGONstruct& p) : b(p.flatBlue), g(p.flatGreen), r(p.flatRed) {
    const uint8_t four[12] = {b, g, r, b, g, r, b, g, r, b, g, r};
    std::memcpy(&four0, four, 8);
    std::memcpy(&four1, four + 8, 4);
  }
  bool Shade(uint8_t* dst, const raster::SpanPoint&) const {
    dst[0] = b;
    dst[1] = g;
    dst[2] = r;
    return true;
  }
  void Shade4(uint8_t* dst) const {
    std::memcpy(dst, &four0, 8);
    std::memcpy(dst + 8, &four1, 4);
  }
};

struct ShadedPixel {
  static constexpr bool kShade = true;
  static constexpr bool kPremultiplied = false;
  static constexpr bool kTexture = false;
  static constexpr bool kMaySkip = false;

  explicit ShadedPixel(const POLYGONstruct&) {}
  bool Shade(uint8_t* dst, const raster::SpanPoint& at) const {
    dst[0] = static_cast<uint8_t>(at.b >> 16);
    dst[1] = static_cast<uint8_t>(at.g >> 16);
    dst[2] = static_cast<uint8_t>(at.r >> 16);
    return true;
  }
};

struct FlatBlendPixel {
  static constexpr bool kShade = false;
  static constexpr bool kPremultiplied = false;
  static constexpr bool kTexture = false;
  static constexpr bool kMaySkip = false;

  uint32_t pb, pg, pr;  // flat channel x opacity
  uint32_t transparency;

  explicit FlatBlendPixel(const POLYGONstruct& p)
      : pb(p.flatBlue * static_cast<uint32_t>(p.opacity)),
        pg(p.flatGreen * static_cast<uint32_t>(p.opacity)),
        pr(p.flatRed * static_cast<uint32_t>(p.opacity)),
        transparency(static_cast<uint32_t>(p.transparency)) {
#if defined(__SSE2__)
    // In 16-bit lanes: with opacity in 0..255, P + transparency x D is at most
    // 255 x 255 and every product and sum fits.
    wide_ = p.opacity >= 0 && p.opacity <= 255 && p.transparency == 255 - p.opacity;
    const uint16_t c[3] = {static_cast<uint16_t>(pb), static_cast<uint16_t>(pg),
                           static_cast<uint16_t>(pr)};
    alignas(16) uint16_t lo[8], hi[8] = {};
    for (int i = 0; i < 8; ++i) lo[i] = c[i % 3];
    for (int i = 0; i < 4; ++i) hi[i] = c[(8 + i) % 3];
    lo_ = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
    hi_ = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));
    t_ = _mm_set1_epi16(static_cast<int16_t>(transparency));
#endif
  }
  bool Shade(uint8_t* dst, const raster::SpanPoint&) const {
    dst[0] = static_cast<uint8_t>((pb + transparency * dst[0]) >> 8);
    dst[1] = static_cast<uint8_t>((pg + transparency * dst[1]) >> 8);
    dst[2] = static_cast<uint8_t>((pr + transparency * dst[2]) >> 8);
    return true;
  }
  void Shade4(uint8_t* dst) const {
#if defined(__SSE2__)
    if (wide_) {
      // The 12 bytes are read as 8 and 4, never past the fourth pixel.
      const __m128i zero = _mm_setzero_si128();
      uint32_t last;
      std::memcpy(&last, dst + 8, 4);
      const __m128i d0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
      const __m128i d1 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(last)), zero);
      const __m128i r0 = _mm_srli_epi16(_mm_add_epi16(lo_, _mm_mullo_epi16(d0, t_)), 8);
      const __m128i r1 = _mm_srli_epi16(_mm_add_epi16(hi_, _mm_mullo_epi16(d1, t_)), 8);
      const __m128i out = _mm_packus_epi16(r0, r1);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), out);
      last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
      std::memcpy(dst + 8, &last, 4);
      return;
    }
#endif
    for (int i = 0; i < 4; ++i) Shade(dst + 3 * i, raster::SpanPoint{});
  }

#if defined(__SSE2__)
 private:
  bool wide_;
  __m128i lo_, hi_, t_;
#endif
};

struct ShadedBlendPixel {
  static constexpr bool kShade = true;
  static constexpr bool kPremultiplied = true;
  static constexpr bool kTexture = false;
  static constexpr bool kMaySkip = false;

  uint32_t transparency;

  explicit ShadedBlendPixel(const POLYGONstruct& p)
      : transparency(static_cast<uint32_t>(p.transparency)) {}
  bool Shade(uint8_t* dst, const raster::SpanPoint& at) const {
    dst[0] = static_cast<uint8_t>(((at.b >> 16) + transparency * dst[0]) >> 8);
    dst[1] = static_cast<uint8_t>(((at.g >> 16) + transparency * dst[1]) >> 8);
    dst[2] = static_cast<uint8_t>(((at.r >> 16) + transparency * dst[2]) >> 8);
    return true;
  }
};

// The translucent fillers set the transparency on entry, also for a polygon they
// then reject.
inline void EnterTranslucent() {
  ps.transparency = static_cast<int32_t>(255u - static_cast<uint32_t>(ps.opacity));
}

}  // namespace

int DrawSolidPolygon() { return raster::Fill<FlatPixel>(); }

int DrawShadedPolygon() { return raster::Fill<ShadedPixel>(); }

int DrawSolidTransparentPolygon() {
  EnterTranslucent();
  return raster::Fill<FlatBlendPixel>();
}

int DrawShadedTransparentPolygon() {
  EnterTranslucent();
  return raster::Fill<ShadedBlendPixel>();
}

int DrawPolygon(short count, unsigned char flags) {
  ps.vertexCount = count;
  const bool translucent = (flags & 2) != 0;
  bool flat = (flags & 1) != 0;
  // Only a polygon the fillers accept has vertices to look at; any other is handed
  // to a filler unread, which rejects it.
  if (!flat && count > 0 && count <= 8) {
    const RVertex* first = ps.vertices[0];
    flat = true;
    for (int i = 1; i < count; ++i) {
      const RVertex* v = ps.vertices[i];
      if (v->r != first->r || v->g != first->g || v->b != first->b) {
        flat = false;
        break;
      }
    }
    if (flat) {
      ps.flatRed = first->r;
      ps.flatGreen = first->g;
      ps.flatBlue = first->b;
    }
  }
  if (flat)
    translucent ? DrawSolidTransparentPolygon() : DrawSolidPolygon();
  else
    translucent ? DrawShadedTransparentPolygon() : DrawShadedPolygon();
  return 1;
}
