// Host records for driver tests: a scene with its settings and colours, a viewport
// with a camera, a capture picture, a background picture and a progress context.
// Header-only, so that a host compiled apart from the library can use them too.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "paint/records.h"

class FakeScene : public TSCENE3D {
 public:
  RENDERSETTINGS3D settingsRecord{};
  COLORTABLE3D colors{};
  int settingsChangedCalls = 0;

  FakeScene() {
    sceneFlags = 0;
    settings = &settingsRecord;
    colorTable = &colors;
    driver = nullptr;
    outputScale = 1.0f;
  }
  uint32_t GetColor(int number) override { return colors.entry[number]; }
  int SettingsChanged() override {
    ++settingsChangedCalls;
    return 0;
  }
  int ReportError(int) override { return 0; }
  int DriverRemoved(int, int) override { return 0; }
};

class FakeCamera : public w5_CAMERA {
 public:
  FakeCamera() {
    depthScale = depthOffset = 0.0;
    nearDistance = farDistance = 0.0;
    cameraFlag = 0;
    reflectFrom = reflectTo = _point3d{0, 0, 0};
  }
  void CamToSub(const void*, POINT3D*) override {}
  uint32_t TransformProject(const MATRIX3D*, const POINT3D*, void*, int, int) override { return 0; }
  void ProjectArray(void*, int, int) override {}
  void ProjectList(RVertex**, int) override {}
  void ProjectPoints(const POINT3D*, void*, int, int) override {}
  bool ClipSegment(RVert*, RVert*) override { return false; }
  bool ClipPolygon(RVertex**, int*, RVertex*) override { return false; }
  bool ClipTexturedPolygon(RVertex**, int*, RVertex*) override { return false; }
};

// A viewport showing a scene through a camera.
struct FakeView {
  FakeScene scene;
  w5_VIEWSOURCE source{&scene};
  FakeCamera camera;
  w5_VIEWPORT viewport{&source, &camera};
};

// A capture picture with top-down rows of width x 3 bytes, filled with a sentinel.
class FakeCapture : public w5_PICTURE {
 public:
  static constexpr uint8_t kUntouched = 0xEE;
  std::vector<uint8_t> pixels;
  std::vector<int> rowsAsked;

  FakeCapture(int w, int h) : pixels(static_cast<size_t>(w) * 3 * h, kUntouched) {
    imageWidth = w;
    imageHeight = h;
  }
  uint8_t* GetRow(int row) override {
    rowsAsked.push_back(row);
    if (row < 0 || row >= imageHeight) return nullptr;
    return pixels.data() + static_cast<size_t>(row) * imageWidth * 3;
  }
  const uint8_t* Row(int row) const { return pixels.data() + static_cast<size_t>(row) * imageWidth * 3; }
  bool Untouched() const {
    for (uint8_t b : pixels)
      if (b != kUntouched) return false;
    return true;
  }
};

// A reference-counted picture; the last release only marks it, so that a test can
// look at it afterwards.
class FakePicture : public TPicture {
 public:
  bool deleted = false;

  FakePicture() {
    partialUpdate = 0;
    bitmapInfo = nullptr;
    bits = nullptr;
    stride = 0;
    converted = nullptr;
    directUse = 0;
    picWidth = picHeight = 0;
    loadedWidth = loadedHeight = 0;
    dirtyX = dirtyY = dirtyW = dirtyH = 0;
    texUseCount = 0;
  }
  void DeleteThis() override { deleted = true; }
  TPicture* ConvertPicture(int) override { return nullptr; }
};

class FakeContext : public w5_CONTEXT {
 public:
  FakeContext() {
    cancelFlag = 0;
    interruptProc = nullptr;
    interruptParam = 0;
  }
  void SetInterruptProc(w5_INTERRUPTPROC proc, uintptr_t parameter) override {
    interruptProc = proc;
    interruptParam = parameter;
  }
};
