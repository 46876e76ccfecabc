// Textured fills on hostile input: random polygons far off the frame, texture
// coordinates that saturate or are not numbers, spans that run over the texture
// thousands of times. Nothing may be written outside the frame's pixels (guard
// bytes around both buffers and in the row padding) and nothing read outside the
// texture (its texel rows and header sit flush against inaccessible pages, at
// either end in turn), in every build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame.h"
#include "raster/textured.h"
#include "texture_fixture.h"

namespace {

using textest::Frame;
using textest::Polygon;
using textest::kPx;

class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  uint32_t Next() { return state_ = state_ * 1664525u + 1013904223u; }
  int32_t In(int32_t lo, int32_t hi) {  // lo..hi inclusive
    return static_cast<int32_t>(lo + static_cast<int64_t>(Next() % (static_cast<uint64_t>(hi) - lo + 1)));
  }
  float Unit() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }

 private:
  uint32_t state_;
};

// A coordinate of one of several scales: near the frame, far off it, or anywhere an
// int32 reaches.
int32_t Coordinate(Lcg& rng, int32_t frameSize) {
  switch (rng.Next() % 4) {
    case 0:
    case 1:
      return rng.In(-8 * kPx, (frameSize + 8) * kPx);
    case 2:
      return rng.In(-(1 << 28), 1 << 28);
    default:
      return static_cast<int32_t>(rng.Next());
  }
}

// A texture-space value: small, many repeats out, far beyond the fixed-point range,
// negative, or not a number at all.
float TextureValue(Lcg& rng) {
  switch (rng.Next() % 6) {
    case 0:
      return rng.Unit();
    case 1:
      return rng.Unit() * 5000.0f - 2500.0f;
    case 2:
      return (rng.Unit() - 0.5f) * 2e9f;
    case 3:
      return -rng.Unit() * 3.0f;
    case 4:
      return rng.Next() % 2 ? std::numeric_limits<float>::infinity()
                            : std::numeric_limits<float>::quiet_NaN();
    default:
      return rng.Unit() * 1e30f;
  }
}

const TEXFILLPROC kFills[] = {tSubDraw,   tSubDraw1,           tSubDraw_t,
                              tSubDraw1_t, tSubDraw_Alpha_Flat, tSubDraw_Alpha_Shaded};

TEST(TexturedRobustness, NoWriteOutsideTheFrameNoReadOutsideTheTexture) {
  struct Size {
    int width, height;
  } const sizes[] = {{1, 1}, {5, 3}, {64, 64}, {3, 17}};
  MATERIAL3D material = textest::IdentityMaterial();
  const float matrix[9] = {3.5f, -0.25f, 0, 0.5f, -7.0f, 0, 0.125f, 11.0f, 1};
  std::memcpy(material.layers[0].layerMatrix, matrix, sizeof matrix);
  Lcg rng(20261222);
  for (int bits : {8, 24, 32}) {
    for (Flush flush : {Flush::End, Flush::Start}) {
      for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(bits) + "-bit " + std::to_string(size.width) + "x" +
                     std::to_string(size.height) +
                     (flush == Flush::End ? ", guard after" : ", guard before"));
        TestTexture tex(size.width, size.height, bits, flush);
        for (int v = 0; v < size.height; ++v)
          for (int u = 0; u < size.width; ++u)
            if (bits == 8)
              tex.SetIndex(u, v, static_cast<uint8_t>(rng.Next() >> 24));
            else
              tex.Set(u, v, static_cast<uint8_t>(rng.Next()), static_cast<uint8_t>(rng.Next()),
                      static_cast<uint8_t>(rng.Next()), static_cast<uint8_t>(rng.Next() % 3 * 127));
        Frame frame(13, 9);
        int drew = 0;
        for (int n = 0; n < 300; ++n) {
          frame.Install();
          tex.Install(ps);
          ps.material = &material;
          ps.opacity = rng.In(0, 255);
          ps.transparency = 255 - ps.opacity;
          ps.flatRed = static_cast<uint8_t>(rng.Next());
          ps.flatGreen = static_cast<uint8_t>(rng.Next());
          ps.flatBlue = static_cast<uint8_t>(rng.Next());
          ps.zOverride = rng.Next() % 2;
          ps.doubleCoords = rng.Next() % 5 == 0;
          ps.zOffset = rng.Next() % 4 == 0 ? static_cast<int32_t>(rng.Next()) : 0;
          Polygon q;
          const int count = rng.In(3, 8);
          for (int i = 0; i < count; ++i) {
            RVertex& a = q.Add(Coordinate(rng, 13), Coordinate(rng, 9),
                               static_cast<int32_t>(rng.Next()));
            a.s = TextureValue(rng);
            a.t = TextureValue(rng);
            a.u = TextureValue(rng);
            a.v = TextureValue(rng);
            a.r = static_cast<uint8_t>(rng.Next());
            a.g = static_cast<uint8_t>(rng.Next());
            a.b = static_cast<uint8_t>(rng.Next());
          }
          q.Install();
          const std::vector<uint8_t> depths = frame.Depths();
          // Straight into a fill, with the coordinates as they are, or through the
          // entry, which maps and shifts them first.
          if (rng.Next() % 2)
            kFills[rng.Next() % 6]();
          else
            tDrawSolidPolygon(static_cast<short>(count), static_cast<unsigned char>(rng.Next() % 4));
          ASSERT_TRUE(frame.GuardsIntact()) << "polygon " << n;
          drew += frame.Depths() != depths;
        }
        // Enough of them reach the frame for the run to mean something.
        EXPECT_GT(drew, 30);
      }
    }
  }
}

TEST(TexturedRobustness, SaturatedCoordinatesStillWrapInsideTheTexture) {
  // Coordinates whose fixed-point texels pass 2^29 all saturate there: the whole
  // polygon shows the one texel 2^29 >> 12 = 131072, wrapped into the texture.
  TestTexture tex(5, 3, 24);
  for (int v = 0; v < 3; ++v)
    for (int u = 0; u < 5; ++u) tex.Set(u, v, static_cast<uint8_t>(40 * u), static_cast<uint8_t>(80 * v), 7);
  Frame frame(6, 4);
  tex.Install(ps);
  ps.flatBlue = ps.flatGreen = ps.flatRed = 255;
  Polygon q = Polygon::Rect(0, 0, 6, 4, 1e7f, 1e8f, 3e9f, 2e7f);
  q.Install();
  EXPECT_EQ(tSubDraw(), 1);
  const int u = 131072 % 5, v = 131072 % 3;
  const textest::Bgr expected{static_cast<uint8_t>(40 * u * 255 >> 8),
                              static_cast<uint8_t>(80 * v * 255 >> 8), 6};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      ASSERT_EQ(frame.At(x, y), expected) << x << "," << y << ": " << textest::Show(frame.At(x, y));
  EXPECT_TRUE(frame.GuardsIntact());
}

// Fetches the fills do not know: they call these through the pointer per pixel,
// the plain path that the loops specialised per texel depth must agree with.
uint32_t Plain8(POLYGONstruct* p, int s, int t) { return GetPIXEL_8(p, s, t); }
uint32_t Plain24(POLYGONstruct* p, int s, int t) { return GetPIXEL_24(p, s, t); }
uint32_t Plain32(POLYGONstruct* p, int s, int t) { return GetPIXEL_32(p, s, t); }

TEST(TexturedRobustness, SpecialisedLoopsDrawWhatThePlainFetchDraws) {
  Lcg rng(7);
  for (int bits : {8, 24, 32}) {
    TestTexture tex(16, 8, bits);
    for (int i = 0; bits == 8 && i < 256; ++i)
      tex.SetPalette(i, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                     static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 3));
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 16; ++u)
        if (bits == 8)
          tex.SetIndex(u, v, static_cast<uint8_t>(rng.Next() >> 24));
        else
          tex.Set(u, v, static_cast<uint8_t>(rng.Next()), static_cast<uint8_t>(rng.Next()),
                  static_cast<uint8_t>(rng.Next()), static_cast<uint8_t>(rng.Next() % 4 * 85));
    const GETPIXELPROC plain = bits == 8 ? Plain8 : bits == 24 ? Plain24 : Plain32;
    for (int n = 0; n < 200; ++n) {
      const TEXFILLPROC fill = kFills[n % 6];
      SCOPED_TRACE(std::to_string(bits) + "-bit, fill " + std::to_string(n % 6) + ", polygon " +
                   std::to_string(n));
      Polygon q;
      const int count = rng.In(3, 6);
      for (int i = 0; i < count; ++i) {
        RVertex& a = q.Add(rng.In(-10 * kPx, 40 * kPx), rng.In(-10 * kPx, 30 * kPx),
                           rng.In(0, 1000));
        a.s = rng.Unit() * 6.0f - 3.0f;
        a.t = rng.Unit() * 6.0f - 3.0f;
        a.r = static_cast<uint8_t>(rng.Next());
        a.g = static_cast<uint8_t>(rng.Next());
        a.b = static_cast<uint8_t>(rng.Next());
      }
      const int opacity = rng.In(0, 255);
      const uint8_t flat[3] = {static_cast<uint8_t>(rng.Next()), static_cast<uint8_t>(rng.Next()),
                               static_cast<uint8_t>(rng.Next())};
      auto draw = [&](Frame& f, GETPIXELPROC fetch) {
        f.Install();
        tex.Install(ps);
        ps.getPixel = fetch;
        ps.opacity = opacity;
        ps.transparency = 255 - opacity;
        ps.flatRed = flat[0];
        ps.flatGreen = flat[1];
        ps.flatBlue = flat[2];
        Polygon copy = q;
        for (int i = 0; i < 8; ++i) copy.p[i] = &copy.v[i];
        copy.Install();
        return fill();
      };
      Frame fast(33, 21, textest::Bgr{90, 60, 30}), reference(33, 21, textest::Bgr{90, 60, 30});
      EXPECT_EQ(draw(fast, tex.fetch()), draw(reference, plain));
      ASSERT_TRUE(charmap::Same(fast.ColourView(), reference.ColourView()));
      ASSERT_TRUE(charmap::Same(fast.DepthView(), reference.DepthView()));
    }
  }
}

}  // namespace
