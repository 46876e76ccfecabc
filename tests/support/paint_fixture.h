// A driver drawing into a small frame of its own, attached to a scene seen through
// the clip-space test camera, with a progress context: the setting of every
// painter test. The frame is active and cleared to black with the far depth.
//
//   class MyTest : public PaintTest {};
//   TEST_F(MyTest, ...) { mesh.Build(); driver->PaintSolid(&mesh, &spec); Pixel(3, 4) ... }
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "charmap.h"
#include "driver/IZB.h"
#include "fake_api.h"
#include "host_fakes.h"
#include "mesh_fixture.h"

// x, y and depth of a vertex by value: the packed fields may lie unaligned, so
// they are not bound to references (as the test macros would).
inline std::array<int32_t, 3> XYZ(const RVert& v) { return {v.x, v.y, v.z}; }

// A progress context that logs every installation and removal of the interrupt
// procedure, and can play the host interrupting the running painter.
class RecordingContext : public FakeContext {
 public:
  struct Install {
    w5_INTERRUPTPROC proc;
    uintptr_t parameter;
  };
  std::vector<Install> installs;

  void SetInterruptProc(w5_INTERRUPTPROC proc, uintptr_t parameter) override {
    installs.push_back({proc, parameter});
    FakeContext::SetInterruptProc(proc, parameter);
  }
  // What the host does when the user interrupts: calls the installed procedure.
  void Interrupt() {
    if (interruptProc != nullptr) interruptProc(this, interruptParam);
  }
};

// The scene, its camera and the viewport joining them.
struct PaintView {
  FakeScene scene;
  w5_VIEWSOURCE source{&scene};
  TestCamera camera;
  w5_VIEWPORT viewport{&source, &camera};
  RecordingContext context;
};

class PaintTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 16, kHeight = 16;
  static constexpr int32_t kFar = 0x7FFFFFFF;

  FakeApi host;
  PaintView view;
  char widgetStandIn = 0;
  IZB* driver = nullptr;
  TestMesh mesh;
  TestMaterials materials;

  void SetUp() override { Start(kWidth, kHeight); }
  void TearDown() override {
    if (driver != nullptr) {
      driver->RenderPhase(RPHASE_DEACTIVATE);
      driver->DeleteThis();
    }
    api = nullptr;
    std::memset(static_cast<void*>(&ps), 0, sizeof ps);
  }

  // A fresh driver with a frame of w x h pixels, active and cleared.
  void Start(int w, int h) {
    if (driver != nullptr) {
      driver->RenderPhase(RPHASE_DEACTIVATE);
      driver->DeleteThis();
    }
    api = &host;
    driver = new IZB();
    driver->Attach(reinterpret_cast<GtkWidget*>(&widgetStandIn), &view.viewport, nullptr, 0);
    driver->context = &view.context;
    view.camera.screenWidth = w;
    view.camera.screenHeight = h;
    view.camera.centerX = w / 2.0;
    view.camera.centerY = h / 2.0;
    mesh.scene = &view.scene;
    driver->SetSize(w, h);
    driver->RenderPhase(RPHASE_ACTIVATE);
    driver->Clear(0);
  }

  int Width() const { return ps.width; }
  int Height() const { return ps.height; }

  // Blue, green, red of screen pixel (x, y), packed as 0xRRGGBB.
  uint32_t Pixel(int x, int y) const {
    const uint8_t* p = ps.colorBits + static_cast<size_t>(ps.lastRow - y) * ps.colorPitch + 3 * x;
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
  int32_t Depth(int x, int y) const {
    return ps.zBits[static_cast<size_t>(y) * (ps.zPitch / 4) + x];
  }
  charmap::Colour ColourView() const {
    return {ps.colorBits, ps.width, ps.height, ps.colorPitch, true};
  }
  charmap::Depth DepthView() const {
    return {ps.zBits, ps.width, ps.height, ps.zPitch / 4};
  }

  // A copy of the frame as it stands, to compare a later one with.
  struct Snapshot {
    std::vector<uint8_t> colour;
    std::vector<int32_t> depth;
    int width, height;
    size_t pitch;
    charmap::Colour ColourView() const { return {colour.data(), width, height, pitch, true}; }
    charmap::Depth DepthView() const {
      return {depth.data(), width, height, static_cast<size_t>(width)};
    }
  };
  Snapshot Take() const {
    Snapshot s;
    s.width = ps.width;
    s.height = ps.height;
    s.pitch = ps.colorPitch;
    s.colour.assign(ps.colorBits, ps.colorBits + static_cast<size_t>(ps.colorPitch) * ps.height);
    s.depth.assign(ps.zBits, ps.zBits + static_cast<size_t>(ps.width) * ps.height);
    return s;
  }
  // Black and the far depth everywhere again.
  void ClearFrame() { driver->Clear(0); }

  // A painting request for triangles first..first+count-1.
  static RENDER_SPEC Spec(uint32_t first, uint32_t count, uint8_t flags = 0, float opacity = 1.0f,
                          uint32_t mode = 0) {
    RENDER_SPEC s{};
    s.renderMode = mode;
    s.firstTriangle = first;
    s.triangleCount = count;
    s.specOpacity = opacity;
    s.specFlags = flags;
    return s;
  }
};
