// Texel fetch: one function per texture depth, chosen once per material, and the
// inline fetch the specialised span loops use instead of calling through a pointer.
//
// A texel is a 32-bit word: blue in bits 24..31, green 16..23, red 8..15 and alpha
// in bits 0..7 (alpha means something for 32-bit textures only).
//
// Coordinates are 20.12 fixed point in texels; the texel is their floor. A texel
// coordinate outside 0..size-1 is wrapped by the mathematical modulo, so -1 is the
// last column: every coordinate an int can hold lands inside the texel rows. Rows
// are stored bottom-up, so t = 0 addresses the top row of the image, which is the
// last row in memory.
#pragma once

#include <cstdint>
#include <cstring>

#include "raster/raster.h"

uint32_t GetPIXEL_8(POLYGONstruct* p, int s, int t);
uint32_t GetPIXEL_24(POLYGONstruct* p, int s, int t);
uint32_t GetPIXEL_32(POLYGONstruct* p, int s, int t);

namespace texel {

inline constexpr int kFractionBits = 12;
// The 40-byte bitmap information header; an 8-bit texture's palette follows it.
inline constexpr std::size_t kInfoHeaderBytes = 40;

// The texture fields of the raster state, copied into locals before a span loop.
struct View {
  const uint8_t* bits;
  const uint8_t* palette;  // 8-bit textures only
  uint32_t pitch;
  uint32_t maxU, maxV;
  uint32_t width, height;

  static View Of(const POLYGONstruct& p) {
    const uint8_t* info = static_cast<const uint8_t*>(static_cast<const void*>(p.texInfo));
    return View{p.texBits, info ? info + kInfoHeaderBytes : nullptr, p.texPitch,
                p.texMaxU,  p.texMaxV,                          p.texWidth,
                p.texHeight};
  }
};

// The texel index of coordinate c on an axis of `size` texels. Inside the texture
// nothing is divided; outside, the floor modulo takes a negative index to the far end.
// For a power-of-two size the floor modulo is the low bits of the two's-complement
// index, so those textures wrap without a division.
inline uint32_t Wrap(int32_t c, uint32_t max, uint32_t size) {
  uint32_t i = static_cast<uint32_t>(c >> kFractionBits);
  if (i > max) {
    if ((size & max) == 0 && size != 0) return i & max;
    int64_t r = static_cast<int64_t>(c >> kFractionBits) % static_cast<int64_t>(size);
    if (r < 0) r += size;
    i = static_cast<uint32_t>(r);
  }
  return i;
}

// Four bytes read as one word, the first byte most significant.
inline uint32_t BigWord(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Whether both sides of the texture are powers of two (and the maxima one less):
// every coordinate then wraps by masking its low bits, as Wrap would.
inline bool WrapsByMasks(const View& tx) {
  auto pow2 = [](uint32_t n) { return n != 0 && (n & (n - 1)) == 0; };
  return pow2(tx.width) && pow2(tx.height) && tx.maxU == tx.width - 1 &&
         tx.maxV == tx.height - 1;
}

// The texel of (s, t); with kMasks (WrapsByMasks holds) the coordinates wrap by masks.
template <int Bits, bool kMasks = false>
inline uint32_t Fetch(const View& tx, int32_t s, int32_t t) {
  static_assert(Bits == 8 || Bits == 24 || Bits == 32);
  uint32_t u, v;
  if constexpr (kMasks) {
    u = static_cast<uint32_t>(s >> kFractionBits) & tx.maxU;
    v = static_cast<uint32_t>(t >> kFractionBits) & tx.maxV;
  } else {
    u = Wrap(s, tx.maxU, tx.width);
    v = Wrap(t, tx.maxV, tx.height);
  }
  const uint8_t* row = tx.bits + static_cast<std::size_t>(tx.maxV - v) * tx.pitch;
  if constexpr (Bits == 32) {
    return BigWord(row + 4 * static_cast<std::size_t>(u));
  } else if constexpr (Bits == 24) {
    const uint8_t* px = row + 3 * static_cast<std::size_t>(u);
    return (uint32_t{px[0]} << 24) | (uint32_t{px[1]} << 16) | (uint32_t{px[2]} << 8);
  } else {
    return BigWord(tx.palette + 4 * static_cast<std::size_t>(row[u]));
  }
}

// Channel c of a texel word: 0 blue, 1 green, 2 red, 3 alpha.
inline constexpr uint32_t Channel(uint32_t texel, int c) { return (texel >> (24 - 8 * c)) & 0xFF; }

}  // namespace texel
