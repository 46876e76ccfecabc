// The driver's frame drawn in bands, switched on by the host's Threads setting:
// wherever the driver reads, shows or replaces the frame's pixels, what the painters
// recorded before is drawn first, so that every step sees what one thread would
// have left there; and the setting's default starts no recorder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "driver_fixture.h"
#include "contract/codes.h"
#include "driver/bands.h"
#include "random_scene.h"

namespace {

constexpr int kWidth = 83, kHeight = 117;

std::vector<uint8_t> Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

// The colour buffer's pixels, row by row without the padding, which holds whatever
// the allocator left there.
std::vector<uint8_t> Pixels(const IZB* d) {
  std::vector<uint8_t> out;
  for (int y = 0; y < d->state.height; ++y) {
    const uint8_t* row = d->colorBuffer + static_cast<size_t>(y) * d->state.colorPitch;
    out.insert(out.end(), row, row + 3 * d->state.width);
  }
  return out;
}

class DriverBands : public DriverTest {
 protected:
  struct Result {
    std::vector<uint8_t> colour;
    std::vector<int32_t> depth;
    std::vector<uint8_t> seen;  // what the step in the middle read
  };

  // A frame of random primitives, the step, a polygon, then the buffers.
  Result Run(int threads, const std::function<std::vector<uint8_t>(IZB*)>& step) {
    host.settings[kSettingThreads] = threads;
    IZB* d = new IZB();
    d->Attach(Widget(), &view.viewport, nullptr, 0);
    EXPECT_EQ(d->bands != nullptr, threads > 1);
    d->SetSize(kWidth, kHeight);
    d->RenderPhase(RPHASE_ACTIVATE);
    d->Clear(0x203040);
    EXPECT_EQ(ps.recorder, threads > 1 ? d->bands->Recorder() : nullptr);
    bands::RandomScene scene(5, kWidth, kHeight);
    scene.Draw(400);
    Result r;
    r.seen = step(d);
    // A polygon drawn after the step, depth-tested, which leaves most of what the
    // step made in view.
    ps.zOverride = 0;
    ps.doubleCoords = 0;
    RVertex v[3] = {};
    v[0].x = 10 * 256, v[0].y = 20 * 256, v[1].x = 70 * 256, v[1].y = 30 * 256;
    v[2].x = 40 * 256, v[2].y = 100 * 256;
    v[0].r = 255, v[1].g = 255, v[2].b = 255;
    RVertex* list[3] = {&v[0], &v[1], &v[2]};
    ps.vertices = list;
    DrawPolygon(3, 0);
    d->RenderPhase(RPHASE_DEACTIVATE);
    EXPECT_TRUE(d->bands == nullptr || d->bands->Recorder()->Empty());
    if (d->colorBuffer != nullptr) {
      r.colour = Pixels(d);
      r.depth.assign(d->zBuffer, d->zBuffer + d->zCells);
    }
    d->DeleteThis();
    host.settings.erase(kSettingThreads);
    return r;
  }
};

TEST_F(DriverBands, EveryStepThatReadsOrReplacesPixelsSeesTheWholeFrame) {
  // The fog ramp (0.4 to 0.8 of the scale) over the depths the random primitives
  // leave nearest, about 5 to 7.5 million, so that the fog's blend depends on the
  // colours under it.
  view.camera.depthScale = 12000000;
  view.camera.depthOffset = 0;
  const struct {
    const char* what;
    std::function<std::vector<uint8_t>(IZB*)> step;
  } cases[] = {
      {"nothing", [](IZB*) { return std::vector<uint8_t>{}; }},
      {"capture",
       [](IZB* d) {
         FakeCapture picture(kWidth, kHeight);
         EXPECT_EQ(d->GetImage(&picture), 1);
         return picture.pixels;
       }},
      {"colour buffer handed out",
       [](IZB* d) {
         EXPECT_EQ(d->GetDriverData(kDriverDataColorBits, 0), reinterpret_cast<intptr_t>(d->colorBuffer));
         return Pixels(d);
       }},
      {"depth row handed out",
       [](IZB* d) {
         const auto* row = reinterpret_cast<const uint8_t*>(d->GetDriverData(kDriverDataDepthRow, 50));
         return Bytes(row, 4 * kWidth);
       }},
      {"clear", [](IZB* d) { d->Clear(0x0000FF); return std::vector<uint8_t>{}; }},
      {"depth clear", [](IZB* d) { d->ClearZBuffer(); return std::vector<uint8_t>{}; }},
      {"fog", [](IZB* d) { d->ApplyFog(0x808080); return std::vector<uint8_t>{}; }},
      {"deactivated and activated",
       [](IZB* d) {
         d->RenderPhase(RPHASE_DEACTIVATE);
         std::vector<uint8_t> seen = Pixels(d);
         d->RenderPhase(RPHASE_ACTIVATE);
         return seen;
       }},
      {"frame resized",
       [](IZB* d) {
         d->SetSize(kWidth, kHeight + 9);
         d->SetSize(kWidth, kHeight);
         d->Clear(0x10);
         return std::vector<uint8_t>{};
       }},
      {"one thread from now on",
       [this](IZB* d) {
         host.settings[kSettingThreads] = 1;
         d->Notify(DNOTIFY_SETTINGS, 0);
         EXPECT_EQ(d->bands, nullptr);
         EXPECT_EQ(ps.recorder, nullptr);
         return Pixels(d);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result one = Run(0, c.step);
    ASSERT_FALSE(one.colour.empty());
    for (int threads : {2, 7}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const Result banded = Run(threads, c.step);
      EXPECT_TRUE(banded.seen == one.seen) << "the step saw other pixels";
      EXPECT_TRUE(banded.colour == one.colour) << "colour bytes differ";
      EXPECT_TRUE(banded.depth == one.depth) << "depth bytes differ";
    }
  }
}

// Unset, 0 or 1 (or nonsense) keep the one thread; more asks for bands, held at the
// most the driver draws on.
TEST_F(DriverBands, ThreadSettingStartsAndEndsTheBands) {
  const struct {
    int32_t setting;
    int threads;  // 0: none
  } cases[] = {{0, 0}, {1, 0}, {-3, 0}, {2, 2}, {15, 15}, {1000, drv::BandedFrame::kMaxThreads}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    host.settings[kSettingThreads] = c.setting;
    driver->Notify(DNOTIFY_SETTINGS, 0);
    ASSERT_EQ(driver->bands != nullptr, c.threads != 0);
    if (driver->bands) {
      EXPECT_EQ(driver->bands->Threads(), c.threads);
      EXPECT_EQ(driver->state.recorder, driver->bands->Recorder());
    } else {
      EXPECT_EQ(driver->state.recorder, nullptr);
    }
  }
}

}  // namespace
