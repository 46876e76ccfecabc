// The driver object: buffer layout and allocation, activation, the transform, the
// depth offset, render phases, attachment and teardown.
#include <cstring>
#include <limits>

#include "contract/codes.h"
#include "driver_fixture.h"

namespace {

// Calls the driver's sizing, phase, matrix and attachment methods and compares its fields with ps,
// the one raster state that all drivers share. A driver keeps its own copy in state: SetSize fills
// it and makes it active, RPHASE_ACTIVATE copies it to ps, and RPHASE_DEACTIVATE zeroes ps. Tests
// therefore size the driver before they look at ps or the buffers. The fixture attaches a new
// driver to a fake scene for each test and deletes it afterwards, so a test that deletes the
// driver itself must null the pointer.
TEST_F(DriverTest, SizeGivesTheBufferLayout) {
  const struct {
    int w, h;
    uint32_t colorPitch;
    int32_t colorSize, zCells;
  } cases[] = {
      {10, 7, 32, 224, 70},  // 30 bytes raised to 32
      {1, 1, 4, 4, 1},
      {4, 3, 12, 36, 12},    // no padding
      {5, 2, 16, 32, 10},
      {640, 480, 1920, 921600, 307200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    driver->SetSize(c.w, c.h);
    EXPECT_EQ(driver->width, c.w);
    EXPECT_EQ(driver->height, c.h);
    EXPECT_EQ(driver->colorSize, c.colorSize);
    EXPECT_EQ(driver->zCells, c.zCells);
    const POLYGONstruct& s = driver->state;
    EXPECT_EQ(s.colorPitch, c.colorPitch);
    // Depth rows need no padding: a cell is four bytes, so 10 columns give 40 bytes.
    EXPECT_EQ(s.zPitch, 4u * c.w);
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
    EXPECT_EQ(s.lastRow, static_cast<uint32_t>(c.h - 1));
    EXPECT_EQ(s.clipLeft, 0);
    EXPECT_EQ(s.clipTop, 0);
    // The clip bounds are inclusive, so a width of 10 ends at column 9.
    EXPECT_EQ(s.clipRight, c.w - 1);
    EXPECT_EQ(s.clipBottom, c.h - 1);
    ASSERT_NE(driver->colorBuffer, nullptr);
    ASSERT_NE(driver->zBuffer, nullptr);
    EXPECT_EQ(s.colorBits, driver->colorBuffer);
    EXPECT_EQ(s.zBits, driver->zBuffer);
    EXPECT_TRUE(PsIsState()) << "a sized driver is active at once";
    EXPECT_EQ(driver->GetCaps(kCapsFrameMissing), 0);
    // The whole of both buffers is writable (the sanitizer build checks the ends).
    std::memset(driver->colorBuffer, 0x5A, ColorBytes());
    std::memset(driver->zBuffer, 0x5A, 4 * static_cast<size_t>(driver->zCells));
  }
  // Call 117 is the one that carries the "Out Of Memory" text in BuffersThatCannotBeHad; none of
  // these sizes may cause it.
  EXPECT_TRUE(host.callsTo(117).empty());
}

TEST_F(DriverTest, SameOrInvalidSizeKeepsTheBuffers) {
  driver->SetSize(64, 48);
  // Equal pointers alone would not show a buffer that was cleared in place or freed and had again
  // at the same address; the pattern does.
  std::memset(driver->colorBuffer, 0x3C, ColorBytes());
  uint8_t* colour = driver->colorBuffer;
  int32_t* depth = driver->zBuffer;

  // The first entry repeats the current size; each of the others has at least one side below 1.
  const struct {
    int w, h;
  } ignored[] = {{64, 48}, {0, 48}, {64, -1}, {-5, -5}, {0, 0}, {std::numeric_limits<int>::min(), 8}};
  for (const auto& c : ignored) {
    driver->SetSize(c.w, c.h);
    EXPECT_EQ(driver->colorBuffer, colour) << c.w << " x " << c.h;
    EXPECT_EQ(driver->zBuffer, depth);
    EXPECT_EQ(driver->width, 64);
    EXPECT_EQ(driver->height, 48);
    EXPECT_EQ(driver->colorBuffer[ColorBytes() - 1], 0x3C) << "contents kept";
  }

  // One changed side is enough for a new layout: a row is 64 * 3 = 192 bytes, already a multiple
  // of four, and there are now 49 of them.
  driver->SetSize(64, 49);
  EXPECT_EQ(driver->height, 49);
  EXPECT_EQ(driver->colorSize, 192 * 49);
  EXPECT_EQ(ps.height, 49);
}

// Sizes whose buffers cannot be had: the frame is reported missing and nothing is
// ever drawn into it.
TEST_F(DriverTest, BuffersThatCannotBeHad) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  const struct {
    const char* what;
    int w, h;
    // One report for each buffer whose size does not fit: the first case loses only the depth
    // buffer, the others both.
    size_t reports;
    // Sizes that do not fit are held at a limit instead of wrapping. For zCells that is 2147483647
    // / 4 = 536870911, the largest count whose byte size still fits in 32 bits.
    int32_t colorSize, zCells;
  } cases[] = {
      // 1.8 GB of colour fits the 32-bit size, 2.4 GB of depth does not.
      {"depth beyond 32 bits", 600000000, 1, 1, 1800000000, kMax / 4},
      {"both beyond 32 bits", 1 << 20, 1 << 12, 2, kMax, kMax / 4},
      {"products wrap in 32 bits", 65536, 65536, 2, kMax, kMax / 4},
      {"widest side", kMax, 1, 2, kMax, kMax / 4},
      // Products of two sides this long overflow even 64 bits.
      {"both sides at the int limit", kMax, kMax, 2, kMax, kMax / 4},
      {"sides the fuzzer found", 1979053557, 1979053567, 2, kMax, kMax / 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reports of the case before would otherwise be counted with this one's.
    host.calls.clear();
    driver->SetSize(c.w, c.h);
    auto reports = host.callsTo(117);
    ASSERT_EQ(reports.size(), c.reports);
    for (const auto& r : reports) {
      EXPECT_EQ(r.text, "Out Of Memory");
      EXPECT_EQ(r.a, 0);
    }
    // The driver's own width and height keep the size asked for, while the raster state below gets
    // 0 x 0. Code that needs the size of the real frame must go by the state.
    EXPECT_EQ(driver->width, c.w);
    EXPECT_EQ(driver->height, c.h);
    EXPECT_EQ(driver->colorSize, c.colorSize);
    EXPECT_EQ(driver->zCells, c.zCells);
    // Holds in the first case too, where the colour size fits: one buffer without the other is not
    // kept.
    EXPECT_EQ(driver->colorBuffer, nullptr) << "no buffer of the wrong size is kept";
    EXPECT_EQ(driver->zBuffer, nullptr);
    EXPECT_EQ(driver->GetDriverData(kDriverDataColorBits, 0), 0);
    EXPECT_EQ(driver->GetDriverData(kDriverDataDepthBits, 0), 0);
    EXPECT_EQ(driver->GetDriverData(kDriverDataDepthRow, 0), 0);
    EXPECT_EQ(driver->GetCaps(kCapsFrameMissing), 1);
    // The raster state has nothing to draw into.
    EXPECT_TRUE(PsIsState());
    EXPECT_EQ(ps.width, 0);
    EXPECT_EQ(ps.height, 0);
    // The inclusive bound of an empty frame is 0 - 1 = -1, left of the first column, so no pixel
    // lies inside the clip.
    EXPECT_EQ(ps.clipRight, -1);
    EXPECT_EQ(ps.clipBottom, -1);

    // Whatever reads or writes the frame does nothing and answers as usual.
    driver->Clear(0x123456);
    driver->ClearZBuffer();
    driver->ApplyFog(0xFFFFFF);
    EXPECT_EQ(driver->RenderPhase(RPHASE_FOG), 1);
    FakeCapture capture(0, 0);
    EXPECT_EQ(driver->GetImage(&capture), 0);
    const uint8_t source[12] = {};
    EXPECT_EQ(driver->Resample(source, 6), 0);
    EXPECT_EQ(driver->Present(nullptr, nullptr), 1);
  }

  // A size that can be had afterwards gives a whole frame again.
  host.calls.clear();
  // Starts from the missing frame of the last case, so this shows that the flag is taken back and
  // both buffers are made anew.
  driver->SetSize(8, 8);
  EXPECT_NE(driver->colorBuffer, nullptr);
  EXPECT_NE(driver->zBuffer, nullptr);
  EXPECT_EQ(driver->GetCaps(kCapsFrameMissing), 0);
  EXPECT_TRUE(host.callsTo(117).empty());
}

TEST_F(DriverTest, ActivationCopiesTheStateAndDeactivationEmptiesIt) {
  driver->SetSize(10, 7);
  ASSERT_TRUE(PsIsState());
  const int32_t stored = driver->state.zOffset;

  EXPECT_EQ(driver->RenderPhase(RPHASE_DEACTIVATE), 1);
  EXPECT_TRUE(PsIsZero());
  EXPECT_EQ(driver->RenderPhase(RPHASE_ACTIVATE), 1);
  EXPECT_TRUE(PsIsState());

  // Changes to the active state last until deactivation; nothing is copied back.
  driver->OffsetZ(2);
  // A step is n << 16 and is subtracted: 2 << 16 = 131072.
  EXPECT_EQ(ps.zOffset, stored - 131072);
  driver->SetParam(1001, 0, w5_VALUE_UINT);
  EXPECT_EQ(ps.zOverride, 1);
  // Both setters wrote to ps alone, so activating again brings back the stored values and drops
  // the changes.
  EXPECT_EQ(driver->state.zOffset, stored);
  EXPECT_EQ(driver->state.zOverride, 0);
  driver->RenderPhase(RPHASE_DEACTIVATE);
  driver->RenderPhase(RPHASE_ACTIVATE);
  EXPECT_EQ(ps.zOffset, stored);
  EXPECT_EQ(ps.zOverride, 0);
  EXPECT_TRUE(PsIsState());
}

TEST_F(DriverTest, DepthOffsetStepsWrapAround) {
  driver->SetSize(4, 4);
  const struct {
    int32_t before;
    int n;
    int32_t after;
  } cases[] = {
      {0, 2, -131072},
      {0, -1, 65536},
      {0, 0x8000, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<int32_t>::min(), 1, std::numeric_limits<int32_t>::max() - 65535},
      {100, 0x10000, 100},  // n << 16 drops every bit of n above 15
  };
  for (const auto& c : cases) {
    ps.zOffset = c.before;
    driver->OffsetZ(c.n);
    EXPECT_EQ(ps.zOffset, c.after) << c.before << " offset by " << c.n;
  }
}

TEST_F(DriverTest, TwoDriversShareOneActiveState) {
  IZB* other = new IZB();
  driver->SetSize(6, 4);
  driver->Clear(0x0000FF);
  std::vector<uint8_t> first(driver->colorBuffer, driver->colorBuffer + ColorBytes());

  other->SetSize(3, 3);  // the last sized driver is the active one
  EXPECT_EQ(ps.colorBits, other->colorBuffer);
  // Marks the whole active frame, row padding included, so that a stray write by the other driver
  // shows. Four bytes of 0x77 read back as the depth 0x77777777.
  std::memset(other->colorBuffer, 0x77, other->colorSize);
  std::memset(other->zBuffer, 0x77, 4 * static_cast<size_t>(other->zCells));

  // The inactive driver's frame operations touch neither frame.
  driver->Clear(0xFF0000);
  driver->ApplyFog(0x00FF00);
  // Has the size of the active frame, not of the driver asked, so pixels taken from the wrong
  // frame would show in it.
  FakeCapture capture(3, 3);
  EXPECT_EQ(driver->GetImage(&capture), 0);
  EXPECT_TRUE(capture.Untouched());
  EXPECT_EQ(std::memcmp(driver->colorBuffer, first.data(), first.size()), 0);
  for (int32_t i = 0; i < other->colorSize; ++i) ASSERT_EQ(other->colorBuffer[i], 0x77) << i;
  for (int32_t i = 0; i < other->zCells; ++i) ASSERT_EQ(other->zBuffer[i], 0x77777777) << i;

  // Destroying a driver empties the active state, whoever's it is.
  other->DeleteThis();
  EXPECT_TRUE(PsIsZero());
}

TEST_F(DriverTest, RenderPhasesSetAndResetTheScaleFlags) {
  driver->SetSize(8, 8);
  const struct {
    // Only a scale above 1 sets the flag; 0.5 leaves it 0 just as 1.0 does.
    float outputScale;
    uint8_t scaled;
  } scales[] = {{1.0f, 0}, {0.5f, 0}, {1.0001f, 1}, {2.0f, 1}};
  for (const auto& c : scales) {
    ps.scaledOutput = 0;
    view.scene.outputScale = c.outputScale;
    EXPECT_EQ(driver->RenderPhase(RPHASE_SCALE), 1);
    EXPECT_EQ(ps.scaledOutput, c.scaled) << c.outputScale;
  }

  ps.doubleCoords = 1;
  ps.scaledOutput = 1;
  EXPECT_EQ(driver->RenderPhase(RPHASE_RESET_SCALE), 1);
  EXPECT_EQ(ps.doubleCoords, 0);
  EXPECT_EQ(ps.scaledOutput, 0);

  // Phases that do nothing, and numbers that are no phase.
  view.scene.settingsRecord.flags = kSettingsFog;
  view.camera.depthScale = 1e6;  // depths beyond 800000 would take the fog colour
  std::memset(driver->colorBuffer, 0x40, ColorBytes());
  // Each cell becomes 0x40404040 = 1077952576, far beyond 800000, so a fog pass run by one of
  // these phases would reach every pixel.
  std::memset(driver->zBuffer, 0x40, 4 * static_cast<size_t>(driver->zCells));
  for (int phase : {4, 5, 7, -1, 1000}) {
    POLYGONstruct before;
    std::memcpy(&before, &ps, sizeof ps);
    EXPECT_EQ(driver->RenderPhase(static_cast<RPHASE>(phase)), 1);
    EXPECT_EQ(std::memcmp(&before, &ps, sizeof ps), 0) << phase;
    for (size_t i = 0; i < ColorBytes(); ++i) ASSERT_EQ(driver->colorBuffer[i], 0x40) << phase;
  }
}

TEST_F(DriverTest, WithoutASceneThePhasesChangeNothing) {
  // Attaching again without a viewport drops the scene that SetUp gave, so the phases find no
  // output scale or settings to read.
  driver->Attach(Widget(), nullptr, nullptr, 0);
  ASSERT_EQ(driver->scene, nullptr);
  driver->SetSize(4, 4);
  for (int phase : {2, 3}) {
    POLYGONstruct before;
    std::memcpy(&before, &ps, sizeof ps);
    EXPECT_EQ(driver->RenderPhase(static_cast<RPHASE>(phase)), 1);
    EXPECT_EQ(std::memcmp(&before, &ps, sizeof ps), 0) << phase;
  }
}

TEST_F(DriverTest, FogPhaseFollowsTheSceneFlag) {
  driver->SetSize(2, 1);
  view.camera.depthScale = 256000;
  // 0.8 * 256000 + 1000 = 205800, so the depth of 300000 set below takes the fog colour in full.
  view.camera.depthOffset = 1000;  // fog complete from depth 205800
  view.scene.colors.entry[kColorFog] = 0x302010;
  const struct {
    uint32_t flags;
    uint8_t blue;
  } cases[] = {{0, 200}, {~kSettingsFog, 200}, {kSettingsFog, 0x30}};
  // The middle case sets every flag but the fog one, which shows that the phase tests that bit and
  // not just a nonzero word.
  for (const auto& c : cases) {
    // Blue sits in bits 16 to 23 of a colour value but comes first in the buffer: 0xC8 there makes
    // byte 0 equal to 200, and the fog entry 0x302010 makes it 0x30.
    driver->Clear(0x0000C8 << 16);
    driver->zBuffer[0] = 300000;
    view.scene.settingsRecord.flags = c.flags;
    driver->RenderPhase(RPHASE_FOG);
    EXPECT_EQ(driver->colorBuffer[0], c.blue) << std::hex << c.flags;
  }

  // No settings record: no fog.
  view.scene.settings = nullptr;
  driver->Clear(0x0000C8 << 16);
  driver->zBuffer[0] = 300000;
  driver->RenderPhase(RPHASE_FOG);
  EXPECT_EQ(driver->colorBuffer[0], 200);
}

TEST_F(DriverTest, SetMatrixCopiesOrResets) {
  MATRIX3D m;
  for (int i = 0; i < 16; ++i) m.m[i] = 0.5 * i - 3.0;
  EXPECT_EQ(driver->SetMatrix(&m), 1);
  EXPECT_EQ(std::memcmp(&driver->matrix, &m, sizeof m), 0);
  EXPECT_EQ(driver->SetMatrix(nullptr), 1);
  // Null gives the identity: in a 4 x 4 matrix stored in sequence the diagonal is at 0, 5, 10 and
  // 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(driver->matrix.m[i], i % 5 == 0 ? 1.0 : 0.0) << i;
}

TEST_F(DriverTest, AttachTakesTheViewportsScene) {
  FakeView other;
  IZB* second = new IZB();
  char otherWidget = 0;
  GtkWidget* w = reinterpret_cast<GtkWidget*>(&otherWidget);

  EXPECT_EQ(second->Attach(w, &other.viewport, nullptr, 77), 1);
  EXPECT_EQ(second->widget, w);
  EXPECT_EQ(second->viewport, &other.viewport);
  EXPECT_EQ(second->scene, &other.scene);
  EXPECT_EQ(other.scene.driver, second) << "no other driver: the scene points back";

  // With another driver given the scene keeps its back-pointer.
  EXPECT_EQ(driver->Attach(w, &other.viewport, second, 0), 1);
  EXPECT_EQ(driver->scene, &other.scene);
  EXPECT_EQ(other.scene.driver, second);

  // No viewport, or one that refers to no host object: no scene.
  w5_VIEWPORT bare{nullptr, &other.camera};
  // The driver still holds the scene of the call before, so this also shows that a failed lookup
  // clears it.
  EXPECT_EQ(driver->Attach(w, &bare, nullptr, 0), 1);
  EXPECT_EQ(driver->scene, nullptr);
  // Leaves the driver with no pointer into the local view, which is gone by the time TearDown
  // deletes the driver.
  EXPECT_EQ(driver->Attach(nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(driver->scene, nullptr);
  EXPECT_EQ(driver->viewport, nullptr);
  EXPECT_EQ(driver->widget, nullptr);

  second->DeAttach();
  EXPECT_EQ(second->scene, &other.scene) << "detaching does nothing";
  second->DeleteThis();
}

TEST_F(DriverTest, NewDriverState) {
  IZB* fresh = new IZB();
  EXPECT_STREQ(fresh->GetInterfaceName(), "Veltrascope (Z Buffer)");
  EXPECT_EQ(fresh->GetInterfaceVersion(), 145u);
  EXPECT_EQ(fresh->refCount, 1u);
  EXPECT_EQ(fresh->colorBuffer, nullptr);
  EXPECT_EQ(fresh->zBuffer, nullptr);
  EXPECT_EQ(fresh->lineProc, &DrawSolidLine);
  EXPECT_EQ(fresh->zCells, 0);
  EXPECT_EQ(fresh->colorSize, 0);
  EXPECT_FALSE(fresh->presentAtPos);
  EXPECT_EQ(fresh->lineWidth, 0.0f);
  EXPECT_EQ(fresh->pendingImage, nullptr);
  static const POLYGONstruct zero{};
  EXPECT_EQ(std::memcmp(&fresh->state, &zero, sizeof zero), 0);
  // The buffers are null here as well, yet the frame does not count as missing: the flag stands
  // for a size that failed, not for a driver never sized.
  EXPECT_EQ(fresh->GetCaps(kCapsFrameMissing), 0);

  fresh->SetPos(-3, 12);
  EXPECT_EQ(fresh->posX, -3);
  EXPECT_EQ(fresh->posY, 12);
  // Gives back the single reference the driver was created with, so no DeleteThis follows.
  EXPECT_EQ(fresh->Release(), 0u);
}

TEST_F(DriverTest, TeardownReleasesThePictureAndEmptiesTheState) {
  FakePicture picture;
  driver->SetSize(4, 4);
  driver->SetBkImage(&picture);
  // The test holds one reference and the driver adds its own; teardown must give back just that
  // one, leaving 1 and the picture alive.
  EXPECT_EQ(picture.refCount, 2u);
  driver->DeleteThis();
  // Keeps TearDown from deleting the driver a second time.
  driver = nullptr;
  EXPECT_EQ(picture.refCount, 1u);
  EXPECT_FALSE(picture.deleted);
  EXPECT_TRUE(PsIsZero());
}

}  // namespace
