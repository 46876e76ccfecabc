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
#include "raster/raster.h"
#include "raster/walk.h"

namespace {

struct FlatPixel {
  static constexpr bool kShade = false;
  static constexpr bool kPremultiplied = false;
  static constexpr bool kTexture = false;
  static constexpr bool kMaySkip = false;
  static constexpr bool kConstant = true;

  uint8_t b, g, r;

  explicit FlatPixel(const POLYGONstruct& p) : b(p.flatBlue), g(p.flatGreen), r(p.flatRed) {}
  RColor Constant() const { return RColor{r, g, b}; }
  bool Shade(uint8_t* dst, const raster::SpanPoint&) const {
    dst[0] = b;
    dst[1] = g;
    dst[2] = r;
    return true;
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
        transparency(static_cast<uint32_t>(p.transparency)) {}
  bool Shade(uint8_t* dst, const raster::SpanPoint&) const {
    dst[0] = static_cast<uint8_t>((pb + transparency * dst[0]) >> 8);
    dst[1] = static_cast<uint8_t>((pg + transparency * dst[1]) >> 8);
    dst[2] = static_cast<uint8_t>((pr + transparency * dst[2]) >> 8);
    return true;
  }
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
