// Textured polygons: the six textured fills and the entry that prepares a
// polygon's texture coordinates and picks the fill.
//
// The fills share the one scanline walk and span loop of the untextured fills; each
// is a pixel policy over it. A pixel's texel comes from the current texture of ps;
// the fill is specialised per texel depth at compile time, so the span loop inlines
// the fetch instead of calling ps.getPixel per pixel. Without a texture (getPixel
// null) a textured fill draws nothing.
//
// Channel arithmetic (T texel channel, F flat channel, S interpolated channel >> 16,
// D the byte in the buffer, a = opacity x texel alpha / 255):
//   opaque           min(255, (T x F) >> 8)           divisor 256
//   translucent      ((T x C) / 255 + transparency x D) / 255, C = F x opacity, or
//                    S, which the premultiplied setup already multiplied by opacity
//   alpha            (T x ((C x a) >> 8)) / 255 + ((255 - a) x D) / 255, C = F or S;
//                    a texel of alpha 0 leaves the pixel alone, depth included
// Every product fits in 32 bits unsigned: T x C <= 255 x 65025, S < 2^16.
#pragma once

#include <cstdint>

#include "raster/raster.h"

// Each fills ps.vertices / ps.vertexCount; 0 when the polygon is rejected (no
// vertices, more than 8, fewer than two edges, no usable texture), else 1.

// Flat-modulated, opaque.
int tSubDraw();
// Gouraud-modulated, opaque.
int tSubDraw1();
// Flat-modulated, blended by opacity.
int tSubDraw_t();
// Gouraud-modulated, blended; the vertex colours are premultiplied by opacity.
int tSubDraw1_t();
// Flat-modulated, blended by opacity times texel alpha.
int tSubDraw_Alpha_Flat();
// Gouraud-modulated, blended by opacity times texel alpha.
int tSubDraw_Alpha_Shaded();

typedef int (*TEXFILLPROC)();

// Drawing flags of textured polygons.
inline constexpr unsigned char kTexFlat = 1;         // modulated by the flat colour of ps
inline constexpr unsigned char kTexTranslucent = 2;  // blended by ps.opacity

// The fill for the drawing flags (bit 0 flat, bit 1 translucent) and the texture's
// alpha channel; alpha weights translucent fills only.
TEXFILLPROC ChooseTexturedFiller(unsigned char flags, bool textureHasAlpha);

// Draws the polygon of `count` vertices in ps.vertices with the current texture:
// texture-space s and t from u, v and layer 0's matrix, the polygon moved into the
// first repeat, then the fill of ChooseTexturedFiller. Always 0. Draws nothing
// without a current texture and material.
int tDrawSolidPolygon(short count, unsigned char flags);

namespace texfill {

inline uint32_t Opaque(uint32_t tex, uint32_t mod) {
  uint32_t c = (tex * mod) >> 8;
  return c > 255 ? 255 : c;
}

inline uint32_t Translucent(uint32_t tex, uint32_t premultiplied, uint32_t transparency,
                            uint32_t dst) {
  return ((tex * premultiplied) / 255 + transparency * dst) / 255;
}

inline uint32_t Alpha(uint32_t tex, uint32_t mod, uint32_t a, uint32_t dst) {
  return (tex * ((mod * a) >> 8)) / 255 + ((255 - a) * dst) / 255;
}

}  // namespace texfill
