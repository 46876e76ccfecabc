// Host records for driver tests: a scene with its settings and colours, a viewport
// with the test camera, a capture picture, a picture and a progress context.
// Header-only, so that a host compiled apart from the library can use them too.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "contract/records.h"
#include "test_camera.h"

// A scene with its settings and colours that counts the settings changes it is
// told of and logs every driver removal, with the driver it pointed at then.
class FakeScene : public TSCENE3D {
 public:
  struct Removal {
    int a, b;
    DRIVER3D* driverThen;
  };
  RENDERSETTINGS3D settingsRecord{};
  COLORTABLE3D colors{};
  int settingsChangedCalls = 0;
  std::vector<Removal> removals;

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
  int DriverRemoved(int a, int b) override {
    removals.push_back({a, b, driver});
    return 0;
  }
};

// A viewport showing a scene through a camera.
struct FakeView {
  FakeScene scene;
  w5_VIEWSOURCE source{&scene};
  TestCamera camera{TestCamera::kUnused};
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

// The picture of every test: reference counted, with the bitmap it is given or
// texels of its own. Its last release marks it `deleted`, so that a test can look
// at it afterwards; one made by OnHeap deletes itself then, telling `destroyed`.
// ConvertPicture answers `conversion` and records the modes asked.
class FakePicture final : public TPicture {
 public:
  bool deleted = false;
  TPicture* conversion = nullptr;
  std::vector<int> convertModes;

  FakePicture() : FakePicture(nullptr, nullptr, 0, 0, 0) {}
  // A picture of width x height texels of its own, `depth` bits (24 or 32) in
  // bottom-up rows, every texel black; a 32-bit one is used as it is, alpha and all.
  FakePicture(int width, int height, int depth = 24)
      : FakePicture(nullptr, nullptr, (width * depth / 8 + 3) / 4 * 4, width, height,
                    depth == 32 ? -1 : 0) {
    depth_ = depth;
    bitmapInfo = &ownHeader_;
    ownHeader_.biSize = sizeof ownHeader_;
    ownHeader_.biWidth = width;
    ownHeader_.biHeight = height;
    ownHeader_.biPlanes = 1;
    ownHeader_.biBitCount = static_cast<uint16_t>(depth);
    ownTexels_.assign(static_cast<size_t>(stride) * height, 0);
    bits = ownTexels_.data();
    loadedWidth = width;
    loadedHeight = height;
  }
  // A picture of width x height pixels in rows of rowBytes bytes, bottom row first.
  FakePicture(tagBITMAPINFOHEADER* header, uint8_t* rows, int32_t rowBytes, int32_t width,
              int32_t height, int32_t direct = 0) {
    partialUpdate = 0;
    bitmapInfo = header;
    bits = rows;
    stride = rowBytes;
    converted = nullptr;
    directUse = direct;
    picWidth = width;
    picHeight = height;
    loadedWidth = loadedHeight = 0;
    dirtyX = dirtyY = dirtyW = dirtyH = 0;
    texUseCount = 0;
  }
  // Its records point into it.
  FakePicture(const FakePicture&) = delete;
  FakePicture& operator=(const FakePicture&) = delete;

  // A picture without pixels that deletes itself on its last release.
  static FakePicture* OnHeap(bool* destroyed = nullptr) {
    FakePicture* p = new FakePicture();
    p->onHeap_ = true;
    p->destroyed_ = destroyed;
    return p;
  }

  void DeleteThis() override {
    deleted = true;
    if (destroyed_ != nullptr) *destroyed_ = true;
    if (onHeap_) delete this;
  }
  TPicture* ConvertPicture(int mode) override {
    convertModes.push_back(mode);
    return conversion;
  }

  // Texel (u, v) of a picture with texels of its own, v counted from the image's
  // top row: blue, green, red (, alpha).
  void Set(int u, int v, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    uint8_t* p = ownTexels_.data() + static_cast<size_t>(ownHeader_.biHeight - 1 - v) * stride +
                 static_cast<size_t>(u) * (depth_ / 8);
    p[0] = b;
    p[1] = g;
    p[2] = r;
    if (depth_ == 32) p[3] = a;
  }
  void Fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    for (int v = 0; v < ownHeader_.biHeight; ++v)
      for (int u = 0; u < ownHeader_.biWidth; ++u) Set(u, v, b, g, r, a);
  }

 private:
  bool onHeap_ = false;
  bool* destroyed_ = nullptr;
  tagBITMAPINFOHEADER ownHeader_{};
  std::vector<uint8_t> ownTexels_;
  int depth_ = 0;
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
