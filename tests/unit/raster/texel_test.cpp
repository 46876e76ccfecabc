// Texel fetch: the floor of the 20.12 coordinate, the wrap of coordinates outside
// the texture by the floor modulo, the bottom-up rows, and the word layout of each
// texture depth.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "texture_fixture.h"

namespace {

constexpr int32_t kTexel = 4096;  // one texel in 20.12

// Each texel of the test textures names its own position: blue = column,
// green = image row, red = a constant; 32-bit ones carry alpha = column ^ row.
void Number(const TestTexture& tex) {
  for (int v = 0; v < tex.height(); ++v)
    for (int u = 0; u < tex.width(); ++u)
      tex.Set(u, v, static_cast<uint8_t>(u), static_cast<uint8_t>(v), 0xA5,
              static_cast<uint8_t>(u ^ v));
}

struct WrapCase {
  const char* rule;
  int width, height;
  int32_t s, t;
  int column, row;  // the texel expected, row counted from the image's top
};

const WrapCase kWrapCases[] = {
    {"inside", 64, 4, 5 * kTexel + 4095, 2 * kTexel, 5, 2},
    {"u = -1 wraps to the last column", 64, 4, -kTexel, 0, 63, 0},
    {"a fraction below 0 is already u = -1", 64, 4, -1, 0, 63, 0},
    {"u = width wraps to column 0", 64, 4, 64 * kTexel, 0, 0, 0},
    {"u = -width is column 0", 64, 4, -64 * kTexel, 0, 0, 0},
    {"u = -width - 1 is the last column", 64, 4, -65 * kTexel, 0, 63, 0},
    {"t = 0 is the image's top row", 64, 4, 0, 0, 0, 0},
    {"t = -1 texel is the bottom row", 64, 4, 0, -kTexel, 0, 3},
    {"t = height wraps to the top row", 64, 4, 0, 4 * kTexel, 0, 0},
    {"many repeats away", 64, 4, 1000 * 64 * kTexel + 7 * kTexel, -4001 * kTexel, 7, 3},
    {"the most negative coordinate", 64, 4, INT32_MIN, INT32_MIN, 0, 0},
    {"the most positive coordinate", 64, 4, INT32_MAX, INT32_MAX, 63, 3},
    {"width 5: -1 is column 4", 5, 3, -kTexel, -kTexel, 4, 2},
    {"width 5: -6 is column 4 (floor modulo, not truncation)", 5, 3, -6 * kTexel, -4 * kTexel,
     4, 2},
    {"width 5: 7 is column 2", 5, 3, 7 * kTexel, 5 * kTexel, 2, 2},
    {"width 5: the saturated coordinate 2^29", 5, 3, 536870912, 536870912, 131072 % 5,
     131072 % 3},
};

TEST(TexelFetch, WrapsByFloorModuloAndReadsRowsBottomUp) {
  for (int bits : {24, 32}) {
    for (const WrapCase& c : kWrapCases) {
      TestTexture tex(c.width, c.height, bits);
      Number(tex);
      POLYGONstruct p{};
      tex.Install(p);
      uint32_t alpha = bits == 32 ? static_cast<uint32_t>(c.column ^ c.row) : 0;
      EXPECT_EQ(p.getPixel(&p, c.s, c.t),
                Texel(static_cast<uint32_t>(c.column), static_cast<uint32_t>(c.row), 0xA5, alpha))
          << bits << "-bit: " << c.rule;
    }
  }
}

TEST(TexelFetch, EightBitTexelsIndexThePaletteWithItsReservedByteLow) {
  for (const WrapCase& c : kWrapCases) {
    TestTexture tex(c.width, c.height, 8);
    for (int i = 0; i < 256; ++i)
      tex.SetPalette(i, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 0x3C,
                     static_cast<uint8_t>(i ^ 0x55));
    for (int v = 0; v < c.height; ++v)
      for (int u = 0; u < c.width; ++u) tex.SetIndex(u, v, static_cast<uint8_t>(u * 4 + v));
    POLYGONstruct p{};
    tex.Install(p);
    uint32_t i = static_cast<uint32_t>(c.column * 4 + c.row) & 0xFF;
    EXPECT_EQ(p.getPixel(&p, c.s, c.t), Texel(i, 255 - i, 0x3C, i ^ 0x55)) << c.rule;
  }
}

TEST(TexelFetch, TwentyFourBitTexelsLeaveTheLowByteEmpty) {
  TestTexture tex(4, 4, 24);
  tex.Set(1, 1, 0x11, 0x22, 0x33);
  // The byte after the texel belongs to the next one and must not leak in.
  tex.Set(2, 1, 0xFF, 0xFF, 0xFF);
  POLYGONstruct p{};
  tex.Install(p);
  EXPECT_EQ(GetPIXEL_24(&p, 1 * kTexel, 1 * kTexel), 0x11223300u);
}

TEST(TexelFetch, UsesTheStrideNotTheRowWidth) {
  TestTexture tex(3, 2, 24, Flush::End, 8);  // 9 texel bytes, stride 20
  tex.Set(2, 0, 1, 2, 3);
  tex.Set(2, 1, 4, 5, 6);
  POLYGONstruct p{};
  tex.Install(p);
  EXPECT_EQ(p.texPitch, 20u);
  EXPECT_EQ(GetPIXEL_24(&p, 2 * kTexel, 0), Texel(1, 2, 3));
  EXPECT_EQ(GetPIXEL_24(&p, 2 * kTexel, kTexel), Texel(4, 5, 6));
}

}  // namespace
