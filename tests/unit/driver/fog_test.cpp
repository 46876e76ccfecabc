// The depth-fog pass: where the ramp starts and ends, the blend inside it, which
// pixels it leaves alone, and cameras whose range puts the ramp's ends far apart.
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "driver_fixture.h"

namespace {

class FogTest : public DriverTest {
 protected:
  // A one-row frame: pixel x has depth depths[x] and the colour (b, g, r) given.
  void Row(const std::vector<int32_t>& depths, uint8_t b, uint8_t g, uint8_t r) {
    driver->SetSize(static_cast<int>(depths.size()), 1);
    for (size_t x = 0; x < depths.size(); ++x) {
      driver->zBuffer[x] = depths[x];
      driver->colorBuffer[3 * x] = b;
      driver->colorBuffer[3 * x + 1] = g;
      driver->colorBuffer[3 * x + 2] = r;
    }
  }
  const uint8_t* Pixel(int x) const { return driver->colorBuffer + 3 * x; }
  void Camera(double scale, double offset) {
    view.camera.depthScale = scale;
    view.camera.depthOffset = offset;
  }
};

// depthScale 2560000 puts the ramp from 1024000 to 2048000 with a step of 4000
// depth units per 256th: f = (z - 1024000) / 4000.
TEST_F(FogTest, BlendFollowsTheRamp) {
  Camera(2560000.0, 0.0);
  const uint32_t fog = 0x0A1464;  // red 100, green 20, blue 10
  const struct {
    const char* what;
    int32_t z;
    uint8_t b, g, r;  // from (200, 100, 0)
  } cases[] = {
      {"cleared depth", 0x7FFFFFFF, 200, 100, 0},
      {"nearer than the start", 5, 200, 100, 0},
      {"at the start", 1024000, 200, 100, 0},
      {"just past the start", 1024001, 200, 100, 0},  // f = 0
      {"f = 1", 1028000, 199, 99, 0},
      {"f = 100", 1024000 + 4000 * 100 + 3999, (156 * 200 + 100 * 10) >> 8,
       (156 * 100 + 100 * 20) >> 8, (100 * 100) >> 8},
      {"f = 255", 1024000 + 4000 * 255, (200 + 255 * 10) >> 8, (100 + 255 * 20) >> 8,
       (255 * 100) >> 8},
      {"last depth before the end", 2047999, (200 + 255 * 10) >> 8, (100 + 255 * 20) >> 8,
       (255 * 100) >> 8},
      {"at the end", 2048000, 10, 20, 100},
      {"beyond the end", 0x7FFFFFFE, 10, 20, 100},
      {"negative depth", -5000000, 200, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Row({c.z}, 200, 100, 0);
    driver->ApplyFog(fog);
    EXPECT_EQ(Pixel(0)[0], c.b);
    EXPECT_EQ(Pixel(0)[1], c.g);
    EXPECT_EQ(Pixel(0)[2], c.r);
  }
}

// The ends are the single-precision factors 0.4 and 0.8 widened to double: with a
// scale of 10^9 the start is 400000005, not 400000000, which moves the pixels that
// lie just below a step's boundary into the lower step.
TEST_F(FogTest, RampEndsUseTheSinglePrecisionFactors) {
  Camera(1e9, 0.0);  // start 400000005, end 800000011, step 1562500
  Row({400000005, 600000004, 600000005, 800000011}, 0, 0, 0);
  driver->ApplyFog(0xFFFFFF);
  EXPECT_EQ(Pixel(0)[0], 0) << "at the start";
  EXPECT_EQ(Pixel(1)[0], (127 * 255) >> 8) << "f = 127 one below the boundary";
  EXPECT_EQ(Pixel(2)[0], (128 * 255) >> 8) << "f = 128";
  EXPECT_EQ(Pixel(3)[0], 255) << "at the end";
}

TEST_F(FogTest, ShortRampsDoNothing) {
  const struct {
    double scale, offset;
  } cases[] = {
      {637.0, 0.0},      // ends 254 and 509: zEnd - zStart = 255
      {0.0, 123456.0},   // no range at all
      {1e12, 0.0},       // both ends beyond the int range
      {-1e12, 0.0},
  };
  for (const auto& c : cases) {
    Camera(c.scale, c.offset);
    Row({0x7FFFFFFE, std::numeric_limits<int32_t>::min(), 300, 5000}, 7, 8, 9);
    driver->ApplyFog(0xFFFFFF);
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(Pixel(x)[0], 7) << c.scale << " pixel " << x;
      EXPECT_EQ(Pixel(x)[2], 9);
    }
  }
  // 640 gives ends 256 and 512, a step of exactly one: the ramp starts working.
  Camera(640.0, 0.0);
  Row({512, 300}, 0, 0, 0);
  driver->ApplyFog(0xFFFFFF);
  EXPECT_EQ(Pixel(0)[0], 255);
  EXPECT_EQ(Pixel(1)[0], (44 * 255) >> 8);
}

// A camera looking the other way (negative scale) puts the end before the start:
// every pixel past the start is past the end too and takes the fog colour.
TEST_F(FogTest, ReversedRampFogsEverythingPastTheStart) {
  Camera(-2560000.0, 0.0);  // start -1024000, end -2048000
  Row({-1024000, -1023999, 0, -3000000}, 50, 60, 70);
  driver->ApplyFog(0x010203);
  const uint8_t want[4][3] = {{50, 60, 70}, {1, 2, 3}, {1, 2, 3}, {50, 60, 70}};
  for (int x = 0; x < 4; ++x)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Pixel(x)[k], want[x][k]) << "pixel " << x;
}

// Ends 2.4 * 10^9 apart: their difference does not fit an int, and the step and the
// ramp position are still taken from the true difference.
TEST_F(FogTest, RampWiderThanTheIntRange) {
  Camera(6e9, -3.4e9);  // start -999999964, end 1400000071, step 9375000
  const int32_t zStart = -999999964;
  // 1390625037 lies one past the start of step 255.
  Row({zStart + 9375000 * 128 + 5, 1390625037, 1400000071, zStart + 1}, 0, 0,
      0);
  driver->ApplyFog(0xFFFFFF);
  EXPECT_EQ(Pixel(0)[2], (128 * 255) >> 8) << "half way";
  EXPECT_EQ(Pixel(1)[2], (255 * 255) >> 8) << "f = 255";
  EXPECT_EQ(Pixel(2)[2], 255) << "at the end";
  EXPECT_EQ(Pixel(3)[2], 0) << "f = 0";
}

// The depth rows run top-down and the colour rows bottom-up: the depth of screen
// row y decides the pixel in memory row H - 1 - y.
TEST_F(FogTest, DepthRowsMeetTheirColourRows) {
  Camera(2560000.0, 0.0);
  std::mt19937 random(31);
  const int w = 7, h = 5;
  driver->SetSize(w, h);
  for (int i = 0; i < w * h; ++i) {
    const uint32_t pick = random() % 4;
    driver->zBuffer[i] = pick == 0 ? 0x7FFFFFFF
                         : pick == 1 ? 1000
                                     : 1024000 + static_cast<int32_t>(random() % 1100000);
  }
  Frame before(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = before.Pixel(x, y);
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(random());
      std::memcpy(driver->colorBuffer + (h - 1 - y) * driver->state.colorPitch + 3 * x, p, 3);
    }
  driver->ApplyFog(0x102030);
  const uint8_t fog[3] = {0x10, 0x20, 0x30};  // blue, green, red
  Frame want = before;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int32_t z = driver->zBuffer[y * w + x];
      if (z == 0x7FFFFFFF || z <= 1024000) continue;
      const int f = z >= 2048000 ? 256 : std::min(256, (z - 1024000) / 4000);
      uint8_t* p = want.Pixel(x, y);
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(((256 - f) * p[k] + f * fog[k]) >> 8);
    }
  EXPECT_TRUE(FramesEqual(Buffer(), want.View()));
}

// The pass against the rule written plainly, with a division per pixel, over
// cameras of every kind of range and depths near the ramp's ends and steps.
TEST_F(FogTest, MatchesThePlainRuleOnRandomFrames) {
  std::mt19937 random(977);
  const double scales[] = {640.0, 641.0, 2559.0, 1e5, 3.3e6, 2.9e7, 1e9, 6e9, -2e6};
  // Rows of 33 pixels, and rows longer than the runs of 256 the pass works in.
  const struct {
    int w, h;
  } sizes[] = {{33, 9}, {300, 3}, {7, 2}};
  for (double scale : scales) {
    for (int round = 0; round < 6; ++round) {
      const int w = sizes[round % 3].w, h = sizes[round % 3].h;
      const double offset = static_cast<double>(static_cast<int32_t>(random())) / 3.0;
      Camera(scale, offset);
      driver->SetSize(w, h);
      // Ends beyond the int range are held at its ends.
      auto end = [&](float factor) {
        return std::clamp<int64_t>(static_cast<int64_t>(offset + scale * static_cast<double>(factor)),
                                   INT32_MIN, INT32_MAX);
      };
      const int64_t zStart = end(0.4f), zEnd = end(0.8f);
      const int64_t step = (zEnd - zStart) >> 8;
      std::vector<int32_t> depth(w * h);
      for (int32_t& z : depth) {
        // Around the start, the end, a step boundary, or anywhere.
        const int64_t anchor[] = {zStart, zEnd, zStart + step * static_cast<int64_t>(random() % 257),
                                  static_cast<int32_t>(random())};
        int64_t v = anchor[random() % 4] + static_cast<int64_t>(random() % 5) - 2;
        if (random() % 16 == 0) v = 0x7FFFFFFF;
        z = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
      }
      std::memcpy(driver->zBuffer, depth.data(), depth.size() * 4);
      for (int32_t i = 0; i < driver->colorSize; ++i) driver->colorBuffer[i] = static_cast<uint8_t>(random());
      Frame want(w, h);
      std::memcpy(want.bytes.data(), driver->colorBuffer, want.bytes.size());
      const uint32_t colour = random() & 0xFFFFFF;
      driver->ApplyFog(colour);

      const uint8_t fog[3] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
      if (step != 0)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const int64_t z = depth[y * w + x];
            if (z == 0x7FFFFFFF || z <= zStart) continue;
            const int64_t f = z >= zEnd ? 256 : std::min<int64_t>(256, (z - zStart) / step);
            uint8_t* p = want.Pixel(x, y);
            for (int k = 0; k < 3; ++k)
              p[k] = static_cast<uint8_t>(((256 - f) * p[k] + f * fog[k]) >> 8);
          }
      ASSERT_TRUE(FramesEqual(Buffer(), want.View())) << "scale " << scale << " offset " << offset;
    }
  }
}

TEST_F(FogTest, NothingHappensWithoutAFrameOrACamera) {
  Camera(2560000.0, 0.0);
  Row({3000000}, 1, 2, 3);
  driver->Attach(Widget(), nullptr, nullptr, 0);
  driver->ApplyFog(0xFFFFFF);
  EXPECT_EQ(Pixel(0)[0], 1) << "no viewport, no camera";

  driver->Attach(Widget(), &view.viewport, nullptr, 0);
  driver->RenderPhase(RPHASE_DEACTIVATE);
  driver->ApplyFog(0xFFFFFF);
  EXPECT_EQ(Pixel(0)[0], 1) << "not active";
}

}  // namespace
