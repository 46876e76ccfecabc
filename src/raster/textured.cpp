// The six textured fills, as pixel policies over the shared walk, and the entry
// that prepares a polygon's texture-space coordinates and picks its fill.
#include "raster/textured.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "contract/records.h"
#include "raster/texel.h"
#include "raster/walk.h"

namespace texfill {
namespace {

enum class Modulation { kFlat, kShaded };
enum class Blend { kOpaque, kTranslucent, kAlpha };

// A textured pixel: the texel of (s, t), modulated by the flat or the interpolated
// colour, stored as is, blended by opacity or blended by opacity times texel
// alpha. Bits is the texel depth whose fetch the span loop inlines; 0 calls the
// state's fetch function instead. kMasks: the texture's sides are powers of two,
// and the inlined fetch wraps by masks.
template <Modulation M, Blend B, int Bits, bool kMasks = false>
struct TexturedPixel {
  static constexpr bool kShade = M == Modulation::kShaded;
  // Only the translucent shaded fill takes its colours premultiplied; the alpha
  // fills weight plain vertex colours by the texel's own alpha.
  static constexpr bool kPremultiplied = kShade && B == Blend::kTranslucent;
  static constexpr bool kTexture = true;
  static constexpr bool kMaySkip = B == Blend::kAlpha;

  texel::View tex;
  GETPIXELPROC fetch;
  uint32_t flat[3];      // blue, green, red; times opacity for the flat translucent fill
  uint32_t opacity;
  uint32_t transparency;

  explicit TexturedPixel(const POLYGONstruct& p)
      : tex(texel::View::Of(p)),
        fetch(p.getPixel),
        flat{p.flatBlue, p.flatGreen, p.flatRed},
        opacity(static_cast<uint32_t>(p.opacity)),
        transparency(static_cast<uint32_t>(p.transparency)) {
    if constexpr (M == Modulation::kFlat && B == Blend::kTranslucent) {
      for (uint32_t& f : flat) f *= opacity;
    }
  }

  uint32_t Texel(int32_t s, int32_t t) const {
    if constexpr (Bits == 0)
      return fetch(&ps, s, t);
    else
      return texel::Fetch<Bits, kMasks>(tex, s, t);
  }

  // Channel C (0 blue, 1 green, 2 red) of the pixel, from texel T, the span's
  // values, the weight a (alpha fills) and the byte already there.
  template <int C, bool InRange>
  uint32_t Make(uint32_t T, const raster::SpanPoint& at, uint32_t a, uint32_t old) const {
    const uint32_t tc = texel::Channel(T, C);
    uint32_t mod;
    if constexpr (kShade)
      mod = (C == 0 ? at.b : C == 1 ? at.g : at.r) >> 16;
    else
      mod = flat[C];
    if constexpr (B == Blend::kOpaque) {
      // With mod <= 255 (tc x mod) >> 8 is at most 254 and the limit cannot bite:
      // always so for the flat colour, a byte, and for the interpolated colour
      // over spans whose both ends are at most 255 in every channel (InRange).
      if constexpr (InRange || !kShade)
        return (tc * mod) >> 8;
      else
        return Opaque(tc, mod);
    }
    else if constexpr (B == Blend::kTranslucent)
      return Translucent(tc, mod, transparency, old);
    else
      return Alpha(tc, mod, a, old);
  }

  bool Shade(uint8_t* dst, const raster::SpanPoint& at) const { return Make3<false>(dst, at); }
  // Shade for a span whose interpolated channels all stay at most 255 (>> 16).
  bool ShadeInRange(uint8_t* dst, const raster::SpanPoint& at) const { return Make3<true>(dst, at); }

  // The opaque shaded pixel from the texel of (s, t) and the modulating bytes, for
  // spans whose channels stay at most 255 (>> 16), where the limit cannot bite.
  void ShadeBytes(uint8_t* dst, int32_t s, int32_t t, uint32_t b, uint32_t g, uint32_t r) const
    requires(kShade && B == Blend::kOpaque)
  {
    const uint32_t T = Texel(s, t);
    const uint32_t ob = (texel::Channel(T, 0) * b) >> 8;
    const uint32_t og = (texel::Channel(T, 1) * g) >> 8;
    const uint32_t orr = (texel::Channel(T, 2) * r) >> 8;
    dst[0] = static_cast<uint8_t>(ob);
    dst[1] = static_cast<uint8_t>(og);
    dst[2] = static_cast<uint8_t>(orr);
  }

  template <bool InRange>
  bool Make3(uint8_t* dst, const raster::SpanPoint& at) const {
    const uint32_t T = Texel(at.s, at.t);
    uint32_t a = 0;
    if constexpr (B == Blend::kAlpha) {
      const uint32_t ta = texel::Channel(T, 3);
      if (ta == 0) return false;
      a = (opacity * ta) / 255;
    }
    // All three channels are made before a byte is stored: a byte store may alias
    // the policy's fields, which would then be read again.
    const uint32_t b = Make<0, InRange>(T, at, a, dst[0]);
    const uint32_t g = Make<1, InRange>(T, at, a, dst[1]);
    const uint32_t r = Make<2, InRange>(T, at, a, dst[2]);
    dst[0] = static_cast<uint8_t>(b);
    dst[1] = static_cast<uint8_t>(g);
    dst[2] = static_cast<uint8_t>(r);
    return true;
  }
};

// A fetch divides by the texture's size and reads its rows and palette: without
// all of them there is nothing to draw.
bool TextureReady(const POLYGONstruct& p) {
  return p.getPixel != nullptr && p.texBits != nullptr && p.texWidth != 0 &&
         p.texHeight != 0 && (p.getPixel != GetPIXEL_8 || p.texInfo != nullptr);
}

// The fill of one modulation and blend, specialised for the fetch of the current
// texture, which the material chose once.
template <Modulation M, Blend B>
int FillTextured() {
  if (!TextureReady(ps)) return 0;
  const GETPIXELPROC f = ps.getPixel;
  const bool masks = texel::WrapsByMasks(texel::View::Of(ps));
  if (f == GetPIXEL_24)
    return masks ? raster::Fill<TexturedPixel<M, B, 24, true>>()
                 : raster::Fill<TexturedPixel<M, B, 24>>();
  if (f == GetPIXEL_32)
    return masks ? raster::Fill<TexturedPixel<M, B, 32, true>>()
                 : raster::Fill<TexturedPixel<M, B, 32>>();
  if (f == GetPIXEL_8)
    return masks ? raster::Fill<TexturedPixel<M, B, 8, true>>()
                 : raster::Fill<TexturedPixel<M, B, 8>>();
  return raster::Fill<TexturedPixel<M, B, 0>>();
}

}  // namespace
}  // namespace texfill

using texfill::Blend;
using texfill::FillTextured;
using texfill::Modulation;

int tSubDraw() { return FillTextured<Modulation::kFlat, Blend::kOpaque>(); }
int tSubDraw1() { return FillTextured<Modulation::kShaded, Blend::kOpaque>(); }
int tSubDraw_t() { return FillTextured<Modulation::kFlat, Blend::kTranslucent>(); }
int tSubDraw1_t() { return FillTextured<Modulation::kShaded, Blend::kTranslucent>(); }
int tSubDraw_Alpha_Flat() { return FillTextured<Modulation::kFlat, Blend::kAlpha>(); }
int tSubDraw_Alpha_Shaded() { return FillTextured<Modulation::kShaded, Blend::kAlpha>(); }

TEXFILLPROC ChooseTexturedFiller(unsigned char flags, bool textureHasAlpha) {
  const bool flat = (flags & kTexFlat) != 0;
  if ((flags & kTexTranslucent) == 0) return flat ? tSubDraw : tSubDraw1;
  if (textureHasAlpha) return flat ? tSubDraw_Alpha_Flat : tSubDraw_Alpha_Shaded;
  return flat ? tSubDraw_t : tSubDraw1_t;
}

namespace {

// The shift that moves the smallest coordinate of a polygon into 0..1: a negative
// whole number goes to 1, not 0, as the ceiling minus one gives.
float ShiftOf(float min) { return min < 0.0f ? std::ceil(min) - 1.0f : std::floor(min); }

}  // namespace

int tDrawSolidPolygon(short count, unsigned char flags) {
  ps.vertexCount = count;
  // The fills reject other counts before they touch a vertex; so does this entry,
  // which leaves coordinates the setup never doubled unhalved.
  if (count < 1 || count > 8) return 0;
  if (ps.material == nullptr || !texfill::TextureReady(ps)) return 0;

  float m[9];
  std::memcpy(m, ps.material->layers[0].layerMatrix, sizeof m);
  RVertex* const* v = ps.vertices;
  float minS = 0.0f, minT = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float u = v[i]->u, w = v[i]->v;
    const float s = (u * m[0] + w * m[3]) + m[6];
    const float t = -((u * m[1] + w * m[4]) + m[7]);
    v[i]->s = s;
    v[i]->t = t;
    if (i == 0 || s < minS) minS = s;
    if (i == 0 || t < minT) minT = t;
  }
  // Small non-negative coordinates keep the fixed-point texels of the edges far
  // from their saturation; both axes move when either is out of the first repeat.
  if (!(0.0f <= minS && minS < 1.0f && 0.0f <= minT && minT < 1.0f)) {
    const float shiftS = ShiftOf(minS), shiftT = ShiftOf(minT);
    for (int i = 0; i < count; ++i) {
      v[i]->s = v[i]->s - shiftS;
      v[i]->t = v[i]->t - shiftT;
    }
  }

  if (flags & kTexTranslucent) ps.transparency = 255 - ps.opacity;
  ChooseTexturedFiller(flags, ps.texHasAlpha != 0)();

  // The setup doubled the coordinates of half-pixel vertices in place; give them
  // back their own values.
  if (ps.doubleCoords) {
    for (int i = 0; i < count; ++i) {
      v[i]->x = v[i]->x / 2;
      v[i]->y = v[i]->y / 2;
    }
  }
  return 0;
}
