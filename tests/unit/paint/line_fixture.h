// What the line, point and immediate painter tests share: a progress context that
// checks the interrupt protocol and can interrupt at once, a clip-space
// camera that interrupts the painter from inside one of its calls, and frames
// compared colour and depth at once.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "charmap.h"
#include "test_camera.h"
#include "paint_fixture.h"

// The fixture's recording context, which can also interrupt at once, before the
// painter has drawn anything, and say whether the procedure was installed and
// removed as the protocol has it.
class WireContext : public RecordingContext {
 public:
  bool fireOnInstall = false;

  void SetInterruptProc(w5_INTERRUPTPROC proc, uintptr_t parameter) override {
    RecordingContext::SetInterruptProc(proc, parameter);
    if (proc != nullptr && fireOnInstall) proc(this, parameter);
  }
  // One install of ZeroIntProc followed by one removal with the same parameter.
  ::testing::AssertionResult InstalledAndRemovedOnce() const {
    if (installs.size() != 2)
      return ::testing::AssertionFailure() << installs.size() << " SetInterruptProc calls";
    if (installs[0].proc != ZeroIntProc || installs[1].proc != nullptr)
      return ::testing::AssertionFailure() << "not ZeroIntProc, then none";
    if (installs[0].parameter == 0 || installs[1].parameter != installs[0].parameter)
      return ::testing::AssertionFailure() << "the parameters differ";
    return ::testing::AssertionSuccess();
  }
};

// The fixture's clip-space camera, which runs `onCall` after each of its
// operations with the operation's name.
class HookedCamera : public TestCamera {
 public:
  std::function<void(const std::string&)> onCall;

  void ProjectList(RVertex** v, int count) override {
    TestCamera::ProjectList(v, count);
    if (onCall) onCall("ProjectList");
  }
  void ProjectArray(void* v, int count, int stride) override {
    TestCamera::ProjectArray(v, count, stride);
    if (onCall) onCall("ProjectArray");
  }
};

class LineTest : public PaintTest {
 protected:
  WireContext context;
  HookedCamera camera;

  void SetUp() override {
    PaintTest::SetUp();
    UseOwnHost();
  }
  // The recording context and the hooked camera in place of the fixture's, with
  // the same view volume.
  void UseOwnHost() {
    driver->context = &context;
    camera.screenWidth = view.camera.screenWidth;
    camera.screenHeight = view.camera.screenHeight;
    camera.centerX = view.camera.centerX;
    camera.centerY = view.camera.centerY;
    view.viewport.camera = &camera;
  }

  // The frame as it stands equals `expected`, colour and depth.
  ::testing::AssertionResult FrameIs(const Snapshot& expected) const {
    const Snapshot actual = Take();
    auto colour = charmap::Same(actual.ColourView(), expected.ColourView());
    if (!colour) return colour << "(colour)";
    auto depth = charmap::Same(actual.DepthView(), expected.DepthView());
    if (!depth) return depth << "(depth)";
    return ::testing::AssertionSuccess();
  }

  int LitPixels() const {
    int lit = 0;
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) lit += Pixel(x, y) != 0;
    return lit;
  }

  bool Untouched() const {
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x)
        if (Pixel(x, y) != 0 || Depth(x, y) != kFar) return false;
    return true;
  }
};

// 0xRRGGBB of an RColor, as Pixel() reports it.
inline uint32_t Packed(RColor c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }
