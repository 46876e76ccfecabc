// The scene's records and operations as the driver reads them, the background
// picture drawn into a frame, and the progress context's budget and interrupt.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "scene.h"
#include "slots.h"

namespace {

using w5host::Context;
using w5host::Picture;
using w5host::Scene;

TEST(Scene, RecordsAndSlots) {
  Scene scene;
  scene.SetFog(true);
  scene.SetCornerColors(true);
  scene.SetTwoSidedColoring(true);
  scene.SetSubdivideTextures(true);
  scene.SetLineWidth(2.5f);
  scene.SetBackground(0x112233, 0x445566);
  scene.SetFogColor(0x778899);
  scene.SetHighlightColor(0xAABBCC);
  EXPECT_EQ(scene.settings->flags, kSettingsFog | kSettingsCornerColors);
  EXPECT_EQ(scene.settings->twoSidedColoring, 1);
  EXPECT_EQ(scene.settings->lineWidthSetting, 2.5f);
  EXPECT_EQ(scene.sceneFlags, kSceneSubdivideTextures);
  EXPECT_EQ(scene.colorTable->entry[kColorBackground2], 0x445566u);
  EXPECT_EQ(scene.colorTable->entry[kColorFog], 0x778899u);
  EXPECT_EQ(scene.outputScale, 1.0f);
  scene.SetFog(false);
  EXPECT_EQ(scene.settings->flags, kSettingsCornerColors);

  TSCENE3D* s = &scene;
  EXPECT_EQ(call_slot<uint32_t>(s, 86, 33), 0xAABBCCu);
  EXPECT_EQ(call_slot<uint32_t>(s, 86, -1), 0u) << "numbers outside the table answer 0";
  EXPECT_EQ(call_slot<uint32_t>(s, 86, 64), 0u);
  call_slot<int>(s, 153);
  call_slot<int>(s, 205, 0, 0);
  int reported = 0;
  scene.SetErrorSink([&](int code) { reported = code; });
  call_slot<int>(s, 187, -8);
  EXPECT_EQ(scene.SettingsChangedCount(), 1);
  EXPECT_EQ(scene.DriverRemovedCount(), 1);
  EXPECT_EQ(scene.ErrorCount(), 1);
  EXPECT_EQ(reported, -8);
}

// A 2 x 2 picture over a 4 x 3 frame: nearest texels, bottom-up blue-green-red
// rows, padding left alone.
TEST(Scene, BackgroundPictureFillsTheFrame) {
  const uint8_t rgb[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7};
  Scene scene;
  EXPECT_FALSE(scene.DrawBackground(nullptr, 0, 4, 3));
  scene.SetBackgroundPicture(Picture::FromPixels(rgb, 2, 2, 6, 3));
  constexpr int pitch = 12;  // 4 pixels x 3 bytes
  uint8_t frame[pitch * 3 + 1];
  std::memset(frame, 0xEE, sizeof frame);
  ASSERT_TRUE(scene.DrawBackground(frame, pitch, 4, 3));
  // Screen rows 0 and 1 take image row 0, screen row 2 image row 1.
  const char* expected[3] = {"RRGG", "RRGG", "BBww"};  // top row first
  for (int y = 0; y < 3; ++y) {
    const uint8_t* row = frame + (2 - y) * pitch;
    for (int x = 0; x < 4; ++x) {
      uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
      char c = r == 255 ? 'R' : g == 255 ? 'G' : b == 255 ? 'B' : (r == 9 && g == 8 && b == 7) ? 'w' : '?';
      EXPECT_EQ(c, expected[y][x]) << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(frame[pitch * 3], 0xEE) << "nothing written past the frame";
}

struct Stop {
  int calls = 0;
  uint32_t remaining = 100;
  static int Proc(w5_CONTEXT*, uintptr_t parameter) {
    auto* self = reinterpret_cast<Stop*>(parameter);
    ++self->calls;
    self->remaining = 0;
    return 0;
  }
};

TEST(Context, BudgetRunsOutAndCallsTheInterruptOnce) {
  Context ctx;
  Stop stop;
  call_slot<void>(static_cast<w5_CONTEXT*>(&ctx), 7, &Stop::Proc, reinterpret_cast<uintptr_t>(&stop));
  EXPECT_EQ(ctx.interruptProc, &Stop::Proc);
  EXPECT_FALSE(ctx.Check()) << "no budget: nothing stops";
  ctx.StartBudget(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Poll reads the clock only now and then; a few hundred polls reach it.
  bool stopped = false;
  for (int i = 0; i < 200 && !stopped; ++i) stopped = ctx.Poll();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(ctx.Expired());
  EXPECT_EQ(ctx.cancelFlag, 1u);
  EXPECT_EQ(stop.calls, 1);
  EXPECT_EQ(stop.remaining, 0u);
  EXPECT_TRUE(ctx.Check());
  EXPECT_EQ(stop.calls, 1) << "once per installation";

  // A painter installing its procedure after the budget ran out stops at once.
  Stop late;
  ctx.SetInterruptProc(&Stop::Proc, reinterpret_cast<uintptr_t>(&late));
  EXPECT_EQ(late.calls, 1);
  ctx.SetInterruptProc(nullptr, 0);
  EXPECT_EQ(ctx.interruptParam, 0u);

  ctx.Reset();
  EXPECT_FALSE(ctx.Check());
  EXPECT_EQ(ctx.cancelFlag, 0u);
}

TEST(Context, CancelStopsThePainterAtWork) {
  Context ctx;
  Stop stop;
  ctx.SetInterruptProc(&Stop::Proc, reinterpret_cast<uintptr_t>(&stop));
  EXPECT_FALSE(ctx.Poll());
  ctx.Cancel();
  EXPECT_TRUE(ctx.Poll());
  EXPECT_EQ(stop.calls, 1);
  EXPECT_EQ(stop.remaining, 0u);
}

// The camera polls its context while it clips, so a spent budget reaches a
// painter that is busy clipping a large object.
TEST(Context, CameraPollsWhileClipping) {
  Context ctx;
  Stop stop;
  w5host::Camera cam;
  cam.SetContext(&ctx);
  ctx.SetInterruptProc(&Stop::Proc, reinterpret_cast<uintptr_t>(&stop));
  ctx.Cancel();
  RVertex v[3] = {};
  RVertex* list[3] = {&v[0], &v[1], &v[2]};
  RVertex out[10];
  int n = 3;
  cam.ClipPolygon(list, &n, out);
  EXPECT_EQ(stop.calls, 1);
}

}  // namespace
