// The driver object as a host compiled apart reaches it: created through the entry
// function, driven through slot positions only, its frame read through the driver
// data it hands out and its fields at their offsets. Nothing of the library is
// linked; the host records are this program's own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <cwchar>

#include "contract/codes.h"
#include "contract/interface.h"
#include "contract/records.h"
#include "fake_api.h"
#include "host_fakes.h"
#include "plugin_loader.h"
#include "slots.h"

namespace {

// Loads the plugin once, then gives each test a fresh driver attached to a fake viewport. The
// tests push sizes, clears, phases, parameters and pictures in through slots, and read results
// back from the frame's memory, from the object's fields or from what the fakes recorded. Most
// state sits in the fixture: changing a colour or setting in view or host changes what the
// driver's next call does. A frame exists only after SetSize, so tests that look at pixels call it
// first, and Clear before they read.
constexpr uint32_t kInit = 0x1001, kCreate = 0x10002;

// Slots of the driver table.
enum Slot : std::size_t {
  // Each value is a position in the object's function table, so a number that is off by one calls
  // a different function with the wrong arguments. The gaps are slots these tests don't call.
  kRelease = 2, kName = 3, kVersion = 4, kSetParam = 6, kGetParam = 7, kAttach = 10,
  kGetTextureData = 11, kGetDriverData = 12, kGetCaps = 13, kGetInfo = 14, kConfig = 15,
  kQualify = 16, kSetMatrix = 19, kOffsetZ = 20, kRenderPhase = 21, kSetSize = 23, kClear = 24,
  kPresent = 25, kSetBkImage = 26, kRenderText = 29, kSetDynamicsUp = 30, kDynamicsValid = 31,
  kDrawLine = 32, kSetPos = 33, kLoadTexture = 41, kUpdateSubTexture = 42, kNotify = 43,
  kSetImage = 44, kDeAttach = 46,
};

// The function-local static loads the library on first use and keeps it until the program exits.
// Every driver's code lives in it, so it has to outlast each fixture.
PluginLibrary& Plugin() {
  static PluginLibrary lib(DRVSOFT_PLUGIN_PATH);
  return lib;
}

// Copying bytes avoids forming a T reference into an object whose class is unknown here. T must be
// trivially copyable, and nothing checks that the offset lies inside the object.
template <typename T>
T FieldAt(const void* object, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(object) + offset, sizeof value);
  return value;
}

}  // namespace

// A host that does not link the library brings its own reference counting for
// the objects it makes, such as pictures.
uint32_t w5_interface::AddRef() { return ++refCount; }
// The count is kept in a local because DeleteThis may end the object's life, after which refCount
// can't be read.
uint32_t w5_interface::Release() {
  const uint32_t left = --refCount;
  if (left == 0) DeleteThis();
  return left;
}

namespace {

// The host and view are members, so they outlive the driver, which TearDown releases before they
// are destroyed. If SetUp fails before the driver is created, the pointer stays null and TearDown
// skips the release.
class DriverSlots : public ::testing::Test {
 protected:
  FakeApi host;
  FakeView view;
  void* driver = nullptr;

  void SetUp() override {
    ASSERT_TRUE(Plugin().ok()) << Plugin().error();
    ASSERT_EQ(Plugin().send(kInit, &host), 5);
    driver = reinterpret_cast<void*>(Plugin().send(kCreate, "Veltrascope (Z Buffer)"));
    ASSERT_NE(driver, nullptr);
    // The slot number says nothing about parameter types, so the casts spell them out; a bare
    // nullptr would have a type of its own rather than void*.
    ASSERT_EQ(call_slot<int>(driver, kAttach, static_cast<void*>(nullptr),
                             static_cast<w5_VIEWPORT*>(&view.viewport), static_cast<void*>(nullptr),
                             0u),
              1);
  }
  void TearDown() override {
    if (driver != nullptr) {
      // A result of zero shows that the fixture held the last reference. A test that takes or
      // drops one must balance it, or null the pointer as the picture test does.
      EXPECT_EQ(call_slot<uint32_t>(driver, kRelease), 0u);
    }
  }

  // One slot answers both numbers and addresses, so everything comes back pointer-sized and the
  // callers cast. Colour and Depth ask again each time, so they don't keep a pointer from before a
  // SetSize.
  intptr_t Data(int code, uintptr_t arg = 0) {
    return call_slot<intptr_t>(driver, kGetDriverData, code, arg);
  }
  uint8_t* Colour() { return reinterpret_cast<uint8_t*>(Data(kDriverDataColorBits)); }
  int32_t* Depth() { return reinterpret_cast<int32_t*>(Data(kDriverDataDepthBits)); }
  void SetSize(int w, int h) { call_slot<void>(driver, kSetSize, w, h); }
  void Clear(uint32_t c) { call_slot<void>(driver, kClear, c); }
  int Phase(int p) { return call_slot<int>(driver, kRenderPhase, p); }
};

TEST_F(DriverSlots, AttachTakesTheSceneAndSetsItsBackPointer) {
  EXPECT_STREQ(call_slot<const char*>(driver, kName), "Veltrascope (Z Buffer)");
  EXPECT_EQ(call_slot<uint32_t>(driver, kVersion), 145u);
  // Only the viewport was passed to attach; the driver finds the scene through it.
  EXPECT_EQ(FieldAt<void*>(driver, 24), &view.scene) << "scene";
  EXPECT_EQ(FieldAt<void*>(driver, 40), &view.viewport) << "viewport";
  EXPECT_EQ(view.scene.driver, driver);
  call_slot<void>(driver, kDeAttach);
  EXPECT_EQ(FieldAt<void*>(driver, 24), &view.scene) << "detaching does nothing";

  char widget = 0;
  FakeView other;
  EXPECT_EQ(call_slot<int>(driver, kAttach, static_cast<void*>(&widget),
                           static_cast<w5_VIEWPORT*>(&other.viewport), driver, 3u),
            1);
  EXPECT_EQ(FieldAt<void*>(driver, 16), &widget);
  EXPECT_EQ(FieldAt<void*>(driver, 24), &other.scene);
  EXPECT_EQ(other.scene.driver, nullptr) << "another driver given: no back-pointer";
}

TEST_F(DriverSlots, SizeClearAndTheFrameThroughDriverData) {
  SetSize(10, 7);
  EXPECT_EQ(FieldAt<int32_t>(driver, 56), 10);
  EXPECT_EQ(FieldAt<int32_t>(driver, 60), 7);
  EXPECT_EQ(Data(kDriverDataWidth), 10);
  EXPECT_EQ(Data(kDriverDataHeight), 7);
  // A row of 10 pixels takes 30 bytes, padded to 32, and 7 rows make 224. Depth cells are 4 bytes
  // without padding: 40 per row, 280 in all, with row 6 starting at 240.
  EXPECT_EQ(Data(kDriverDataColorSize), 224);
  EXPECT_EQ(Data(kDriverDataDepthSize), 280);
  EXPECT_EQ(Data(kDriverDataDepthPitch), 40);
  EXPECT_EQ(Data(kDriverDataDepthRow, 6), Data(kDriverDataDepthBits) + 240);
  ASSERT_NE(Colour(), nullptr);
  ASSERT_NE(Depth(), nullptr);
  EXPECT_EQ(call_slot<int>(driver, kGetCaps, kCapsFrameMissing), 0);

  // A gradient over seven rows from red at the top to blue at the bottom.
  view.scene.colors.entry[kColorBackground2] = 0xFF0000;
  // The colour passed is the top of the gradient and the scene's second background is the bottom.
  // Values hold red in the low byte, while the frame stores blue first.
  Clear(0x0000FF);
  for (int r = 0; r < 7; ++r) {
    // The ramp runs in 256ths: t is 0 at row 0, 128 at row 3 and 256 at row 6. Row 3 thus gets 255
    // * 128 / 256 = 127 of both red and blue, and the ends are pure.
    const int t = r * 256 / 6;
    const uint8_t red = static_cast<uint8_t>(255 * (256 - t) / 256);
    const uint8_t blue = static_cast<uint8_t>(255 * t / 256);
    const uint8_t* row = Colour() + (6 - r) * 32;  // bottom-up, 32 bytes per row
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(row[3 * x], blue) << "row " << r;
      EXPECT_EQ(row[3 * x + 1], 0);
      EXPECT_EQ(row[3 * x + 2], red) << "row " << r;
    }
  }
  for (int i = 0; i < 70; ++i) ASSERT_EQ(Depth()[i], 0x7FFFFFFF) << "cell " << i;

  // After deactivation the frame is out of reach of a clear.
  view.scene.colors.entry[kColorBackground2] = 0x00FF00;
  // Phase 1 shuts the frame off and phase 0 opens it again. Byte 1 is the green of the first
  // stored pixel, so it stays 0 through the first green clear and turns 0xFF only after the
  // second.
  EXPECT_EQ(Phase(1), 1);
  Clear(0x00FF00);
  EXPECT_EQ(Colour()[1], 0);
  EXPECT_EQ(Phase(0), 1);
  Clear(0x00FF00);
  EXPECT_EQ(Colour()[1], 0xFF);
  // Presenting nowhere draws nothing and answers 1.
  EXPECT_EQ(call_slot<int>(driver, kPresent, static_cast<void*>(nullptr), static_cast<tagRECT*>(nullptr)), 1);
}

TEST_F(DriverSlots, SizeThatCannotBeHadIsReported) {
  host.calls.clear();
  // This asks for 2^32 pixels, about 12 GiB of colour and 16 GiB of depth. The count alone wraps
  // to 0 in 32 bits, so narrow arithmetic would make the request look tiny.
  SetSize(1 << 20, 1 << 12);
  auto reports = host.callsTo(117);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "Out Of Memory");
  EXPECT_EQ(call_slot<int>(driver, kGetCaps, kCapsFrameMissing), 1);
  EXPECT_EQ(Data(kDriverDataColorBits), 0);
  EXPECT_EQ(Data(kDriverDataDepthBits), 0);
  // With both buffers null, a clear and the fog phase must return without writing. The small size
  // that follows shows that a failure isn't permanent.
  Clear(0xFFFFFF);
  EXPECT_EQ(Phase(3), 1);
  SetSize(2, 2);
  EXPECT_EQ(call_slot<int>(driver, kGetCaps, kCapsFrameMissing), 0);
}

TEST_F(DriverSlots, FogPhaseBlendsByDepth) {
  SetSize(3, 1);
  view.camera.depthScale = 2560000.0;  // ramp 1024000 .. 2048000
  view.scene.settingsRecord.flags = kSettingsFog;
  view.scene.colors.entry[kColorFog] = 0x0000FF;  // red
  Clear(0x000000);
  Depth()[0] = 1000;
  // The ramp spans 1024000, or 4000 per 256th, so this depth is 128 steps in and gives 255 * 128 /
  // 256 = 127. Bytes 2, 5 and 8 are the reds of the three pixels.
  Depth()[1] = 1024000 + 4000 * 128;
  Depth()[2] = 3000000;
  EXPECT_EQ(Phase(3), 1);
  EXPECT_EQ(Colour()[2], 0) << "nearer than the ramp";
  EXPECT_EQ(Colour()[5], 127) << "half way";
  EXPECT_EQ(Colour()[8], 255) << "beyond the ramp";
  for (int phase : {2, 4, 5, 6, 7}) EXPECT_EQ(Phase(phase), 1);
}

TEST_F(DriverSlots, MatrixPositionAndDepthOffset) {
  MATRIX3D m;
  for (int i = 0; i < 16; ++i) m.m[i] = i + 0.25;
  EXPECT_EQ(call_slot<int>(driver, kSetMatrix, static_cast<const MATRIX3D*>(&m)), 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(FieldAt<double>(driver, 80 + 8 * i), i + 0.25);
  EXPECT_EQ(call_slot<int>(driver, kSetMatrix, static_cast<const MATRIX3D*>(nullptr)), 1);
  // A null matrix resets to identity rather than keeping the old one: element 1 drops from 1.25 to
  // 0 and element 5, on the diagonal, goes from 5.25 to 1.
  EXPECT_EQ(FieldAt<double>(driver, 80 + 8), 0.0);
  EXPECT_EQ(FieldAt<double>(driver, 80 + 40), 1.0);

  // The position and the depth offset have no result and leave the frame alone.
  SetSize(4, 4);
  view.scene.colors.entry[kColorBackground2] = 0x102030;
  Clear(0x102030);
  call_slot<void>(driver, kSetPos, 5, -6);
  call_slot<void>(driver, kOffsetZ, 3);
  EXPECT_EQ(Data(kDriverDataWidth), 4);
  EXPECT_EQ(Colour()[0], 0x10) << "blue first";
  EXPECT_EQ(Depth()[15], 0x7FFFFFFF);
}

TEST_F(DriverSlots, ParametersAndQueries) {
  SetSize(4, 4);
  EXPECT_EQ(call_slot<int>(driver, kSetParam, 1001, uintptr_t{0}, 2), 1);
  EXPECT_EQ(call_slot<int>(driver, kGetParam, 1001, uintptr_t{0}, 2), 0);
  EXPECT_EQ(call_slot<int>(driver, kSetParam, 1002, uintptr_t{1}, 2), 1);
  EXPECT_EQ(view.camera.cameraFlag, 1);
  EXPECT_EQ(call_slot<int>(driver, kGetParam, 1002, uintptr_t{0}, 2), 1);
  float width = 2.5f, back = 0.0f;
  // The last argument tells how the value is passed: with 2 it is the integer itself, with 3 the
  // address of a float. The known parameter 1003 with kind 5 is refused with 0, as is the unknown
  // 999.
  EXPECT_EQ(call_slot<int>(driver, kSetParam, 1003, reinterpret_cast<uintptr_t>(&width), 3), 1);
  EXPECT_EQ(call_slot<int>(driver, kGetParam, 1003, reinterpret_cast<uintptr_t>(&back), 3), 1);
  EXPECT_EQ(back, 2.5f);
  EXPECT_EQ(call_slot<int>(driver, kSetParam, 1003, uintptr_t{3}, 5), 0);
  EXPECT_EQ(call_slot<int>(driver, kSetParam, 999, uintptr_t{3}, 2), 0);

  // The capabilities answer through their slot; their table is the unit tier's.
  EXPECT_EQ(call_slot<int>(driver, kGetCaps, 19), 812);

  wchar_t text[64];
  // Filling the buffer with a non-zero character proves that the driver writes the terminator
  // itself.
  std::wmemset(text, L'#', 64);
  EXPECT_EQ(call_slot<int>(driver, kGetInfo, static_cast<wchar_t*>(text), 2), 1);
  EXPECT_STREQ(text, L"eight");
  EXPECT_EQ(call_slot<int>(driver, kGetInfo, static_cast<wchar_t*>(text), 3), 1);
  EXPECT_STREQ(text, L"");

  EXPECT_EQ(Data(kDriverDataSetPresentAtPos, 1), 1);
  EXPECT_EQ(Data(kDriverDataPresentAtPos), 1);
  EXPECT_EQ(Data(110), 0);
  EXPECT_EQ(call_slot<int>(driver, kQualify), 1);
  EXPECT_EQ(call_slot<int>(driver, kConfig, static_cast<void*>(nullptr), static_cast<void*>(nullptr)), 1);
  EXPECT_EQ(call_slot<int>(driver, kGetTextureData, static_cast<void*>(nullptr), 0), 0);
}

TEST_F(DriverSlots, NotifyRereadsTheSettings) {
  host.calls.clear();
  EXPECT_EQ(call_slot<int>(driver, kNotify, 4, 0u), 0);
  // The settings are read again on each notification, but the scene is told only when a value
  // differs from the one held.
  EXPECT_EQ(host.callsTo(70).size(), 3u);
  EXPECT_EQ(view.scene.settingsChangedCalls, 0) << "nothing changed";
  host.settings["Render\\ZB\\Use2Thread"] = 0;
  EXPECT_EQ(call_slot<int>(driver, kNotify, 4, 0u), 0);
  EXPECT_EQ(view.scene.settingsChangedCalls, 1);
  EXPECT_EQ(call_slot<int>(driver, kGetCaps, 15), 0);
}

TEST_F(DriverSlots, PicturesAreHeldAndLoaded) {
  FakePicture p, q;
  p.picWidth = 32, p.picHeight = 16;
  q.picWidth = q.picHeight = 8;
  p.loadedWidth = p.loadedHeight = q.loadedWidth = q.loadedHeight = -1;
  EXPECT_EQ(call_slot<int>(driver, kSetBkImage, static_cast<TPicture*>(&p)), 1);
  EXPECT_EQ(p.refCount, 2u);
  EXPECT_EQ(FieldAt<void*>(driver, 32), static_cast<TPicture*>(&p));
  // Setting the same picture again must leave the count at 2, while a different one gives back the
  // reference on the old.
  EXPECT_EQ(call_slot<int>(driver, kSetBkImage, static_cast<TPicture*>(&p)), 1);
  EXPECT_EQ(p.refCount, 2u);
  EXPECT_EQ(call_slot<int>(driver, kSetBkImage, static_cast<TPicture*>(&q)), 1);
  EXPECT_EQ(p.refCount, 1u);
  EXPECT_EQ(q.refCount, 2u);

  TPicture* tp = &p;
  TPicture* tq = &q;
  EXPECT_EQ(call_slot<int>(driver, kLoadTexture, tp, static_cast<unsigned char>(0), 0,
                           static_cast<unsigned char>(0)),
            1);
  // A zero flag still answers 1 but loads nothing, so the -1 marker survives. With the flag set,
  // the picture is loaded at its own size.
  EXPECT_EQ(p.loadedWidth, -1);
  EXPECT_EQ(call_slot<int>(driver, kLoadTexture, tp, static_cast<unsigned char>(1), 0,
                           static_cast<unsigned char>(0)),
            1);
  EXPECT_EQ(p.loadedWidth, 32);
  EXPECT_EQ(p.loadedHeight, 16);
  EXPECT_EQ(call_slot<int>(driver, kUpdateSubTexture, tq, 0, 1, 2, 3, 4,
                           static_cast<unsigned char>(0)),
            1);
  EXPECT_EQ(q.loadedWidth, 8);

  // The last release lets the background picture go.
  EXPECT_EQ(call_slot<uint32_t>(driver, kRelease), 0u);
  driver = nullptr;
  EXPECT_EQ(q.refCount, 1u);
  EXPECT_FALSE(q.deleted);
}

TEST_F(DriverSlots, OverlayRecordAndCallsWithoutAWindow) {
  char widget = 0;
  GtkWidget* w = reinterpret_cast<GtkWidget*>(&widget);
  EXPECT_FALSE(call_slot<bool>(driver, kDynamicsValid, w));
  call_slot<void>(driver, kSetDynamicsUp, w);
  EXPECT_TRUE(call_slot<bool>(driver, kDynamicsValid, w));
  // The widget is only the address of a char, so it serves for comparing and must not be used as a
  // real widget. Attaching it makes it the one whose overlay mark the clear removes.
  call_slot<int>(driver, kAttach, w, static_cast<w5_VIEWPORT*>(&view.viewport),
                 static_cast<void*>(nullptr), 0u);
  SetSize(2, 2);
  Clear(0);
  EXPECT_FALSE(call_slot<bool>(driver, kDynamicsValid, w)) << "a clear wipes the overlay";

  // Without a widget there is no window to draw into.
  call_slot<int>(driver, kAttach, static_cast<void*>(nullptr),
                 static_cast<w5_VIEWPORT*>(&view.viewport), static_cast<void*>(nullptr), 0u);
  POINT3D a{1, 2, 0}, b{3, 4, 0};
  EXPECT_EQ(call_slot<int>(driver, kDrawLine, static_cast<void*>(nullptr), &a, &b), 1);
  tagRECT rect{0, 0, 5, 5};
  EXPECT_EQ(call_slot<int>(driver, kRenderText, &rect, L"x", 0u), 0);
}

TEST_F(DriverSlots, CaptureWaitsForAPresentationThatDraws) {
  SetSize(2, 2);
  FakeCapture capture(2, 2);
  EXPECT_EQ(call_slot<int>(driver, kSetImage, static_cast<w5_PICTURE*>(&capture)), 1);
  EXPECT_EQ(call_slot<int>(driver, kPresent, static_cast<void*>(nullptr), static_cast<tagRECT*>(nullptr)), 1);
  EXPECT_TRUE(capture.Untouched());
  // The capture is a local that dies before TearDown releases the driver, so the pending image is
  // replaced by null while it is still alive.
  EXPECT_EQ(call_slot<int>(driver, kSetImage, static_cast<w5_PICTURE*>(nullptr)), 1);
}

}  // namespace
