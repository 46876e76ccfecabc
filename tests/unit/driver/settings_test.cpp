// The host settings, typed parameters, capabilities, information strings, driver
// data and the wireframe depth bias.
#include <cstring>
#include <cwchar>
#include <limits>

#include "contract/codes.h"
#include "driver_fixture.h"

namespace {

using SettingsTest = DriverTest;

TEST_F(SettingsTest, SettingsAreReadInOrderWithDefaultOne) {
  host.calls.clear();
  // The constructor reads the settings, so the value has to be in place before the driver is made.
  host.settings["Render\\ZB\\Refine"] = 0;
  IZB* fresh = new IZB();
  // Slot 70 is the host call that reads a setting: its text is the setting's name, a the section
  // and b the default handed over.
  auto reads = host.callsTo(70);
  // The two settings of the design with default 1, then the thread count of the
  // frame drawn in bands, whose default keeps the one thread.
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].text, "Render\\ZB\\Use2Thread");
  EXPECT_EQ(reads[1].text, "Render\\ZB\\Refine");
  EXPECT_EQ(reads[2].text, "Render\\ZB\\Threads");
  for (const auto& r : reads) {
    EXPECT_EQ(r.a, 0) << "section";
    // The loop runs by reference over the vector itself, so comparing addresses picks out the
    // third read, the only one whose default is 0.
    EXPECT_EQ(r.b, &r == &reads[2] ? 0 : 1) << "default";
  }
  EXPECT_EQ(fresh->threads, 0);
  EXPECT_EQ(fresh->state.recorder, nullptr);
  EXPECT_TRUE(fresh->use2Thread);
  EXPECT_FALSE(fresh->refine);
  // Capabilities 15 and 16 answer with the two settings just read: 15 follows use2Thread and 16
  // follows refine.
  EXPECT_EQ(fresh->GetCaps(15), 1);
  EXPECT_EQ(fresh->GetCaps(16), 0);
  fresh->DeleteThis();

  // Any nonzero value is on.
  host.settings["Render\\ZB\\Use2Thread"] = -7;
  // 256 has a zero low byte, so a value cut down to eight bits before the comparison would wrongly
  // read as off.
  host.settings["Render\\ZB\\Refine"] = 256;
  fresh = new IZB();
  EXPECT_TRUE(fresh->use2Thread);
  EXPECT_TRUE(fresh->refine);
  fresh->DeleteThis();
}

// A driver made before the host has handed over its service object has nothing to
// read the settings from: they are as if never set.
TEST_F(SettingsTest, DriverMadeBeforeTheHostIsKnownTakesTheDefaults) {
  host.calls.clear();
  // Only the global pointer is dropped. The fake host itself lives on, so the check at the end can
  // show that nothing reached it.
  api = nullptr;
  IZB* early = new IZB();
  EXPECT_TRUE(early->use2Thread);
  EXPECT_TRUE(early->refine);
  EXPECT_EQ(early->Notify(DNOTIFY_SETTINGS, 0), 0);
  EXPECT_TRUE(early->use2Thread);
  // Filled beforehand, so that an empty result proves GetInfo wrote the terminator. With a host,
  // code 1 gives the renderer's name.
  wchar_t text[8] = L"xyz";
  EXPECT_EQ(early->GetInfo(text, 1), 1);
  EXPECT_EQ(text[0], L'\0');
  early->DeleteThis();
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(SettingsTest, NotifyRereadsAndTellsTheSceneOfAChangedThreadSetting) {
  const struct {
    const char* what;
    int code;
    int32_t use2Thread, refine;
    int sceneCalls;
    bool reread;
  } cases[] = {
      {"nothing changed", 4, 1, 1, 0, true},
      {"refine alone changed", 4, 1, 0, 0, true},
      {"thread setting changed", 4, 0, 0, 1, true},
      {"another code", 3, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IZB* d = new IZB();  // reads 1 and 1
    d->Attach(Widget(), &view.viewport, nullptr, 0);
    // The scene outlives each driver of the loop, so its counter starts again for every case.
    view.scene.settingsChangedCalls = 0;
    // Changed only after the driver was made: it still holds 1 and 1, and Notify has a difference
    // to find.
    host.settings["Render\\ZB\\Use2Thread"] = c.use2Thread;
    host.settings["Render\\ZB\\Refine"] = c.refine;
    // Drops the constructor's own three reads, so that only those made by Notify are counted.
    host.calls.clear();
    EXPECT_EQ(d->Notify(static_cast<DNOTIFY>(c.code), 99), 0);
    EXPECT_EQ(host.callsTo(70).size(), c.reread ? 3u : 0u);
    EXPECT_EQ(view.scene.settingsChangedCalls, c.sceneCalls);
    // For the code that is not acted on, the host already says 0, but the driver must keep the 1
    // it was made with.
    EXPECT_EQ(d->refine, c.reread ? c.refine != 0 : true);
    d->DeleteThis();
    // An empty map brings back the defaults, which the next driver's constructor relies on to
    // start from 1 and 1.
    host.settings.clear();
  }

  // A changed setting without a scene is only read.
  IZB* d = new IZB();
  host.settings["Render\\ZB\\Use2Thread"] = 0;
  EXPECT_EQ(d->Notify(DNOTIFY_SETTINGS, 0), 0);
  EXPECT_FALSE(d->use2Thread);
  d->DeleteThis();
}

TEST_F(SettingsTest, DepthTestParameterWorksOnTheActiveState) {
  driver->SetSize(4, 4);
  // The parameter is the inverse of the field: 0 turns the depth test off by setting zOverride to
  // 1, and any nonzero value, even 0x100 with its empty low byte, clears it. GetParam turns it
  // round again.
  const struct {
    uintptr_t value;
    w5_VALUETYPE type;
    uint8_t zOverride;
    int reported;
  } cases[] = {
      {0, w5_VALUE_UINT, 1, 0},
      {1, w5_VALUE_UINT, 0, 1},
      {0, w5_VALUE_FLOAT_PTR, 1, 0},  // the type plays no part
      {0x100, w5_VALUE_UINT, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver->SetParam(1001, c.value, c.type), 1);
    EXPECT_EQ(ps.zOverride, c.zOverride) << c.value;
    EXPECT_EQ(driver->GetParam(1001, 0, w5_VALUE_UINT), c.reported) << c.value;
  }
  // Leaves the override on, so that the stored state and the next activation can be told apart
  // from the active state.
  driver->SetParam(1001, 0, w5_VALUE_UINT);
  EXPECT_EQ(driver->state.zOverride, 0) << "the driver's own state is not changed";
  driver->RenderPhase(RPHASE_DEACTIVATE);
  driver->RenderPhase(RPHASE_ACTIVATE);
  EXPECT_EQ(driver->GetParam(1001, 0, w5_VALUE_UINT), 1) << "deactivation ends it";
}

TEST_F(SettingsTest, CameraFlagParameter) {
  // Any nonzero value is stored as 1, so the 5 does not come back as 5.
  EXPECT_EQ(driver->SetParam(1002, 5, w5_VALUE_UINT), 1);
  EXPECT_EQ(view.camera.cameraFlag, 1);
  EXPECT_EQ(driver->GetParam(1002, 0, w5_VALUE_UINT), 1);
  EXPECT_EQ(driver->SetParam(1002, 0, w5_VALUE_UINT), 1);
  EXPECT_EQ(view.camera.cameraFlag, 0);
  EXPECT_EQ(driver->GetParam(1002, 0, w5_VALUE_UINT), 0);

  // Without a camera there is no flag to set.
  w5_VIEWPORT bare{&view.source, nullptr};
  driver->Attach(Widget(), &bare, nullptr, 0);
  EXPECT_EQ(driver->SetParam(1002, 1, w5_VALUE_UINT), 0);
  EXPECT_EQ(driver->GetParam(1002, 0, w5_VALUE_UINT), 0);
}

TEST_F(SettingsTest, LineWidthParameter) {
  float given = 2.5f;
  // The cases run in order on one driver, and a refused call must leave the width of the row
  // before: 2.5 survives the unknown type, and the last row keeps 4294967296. That number is
  // 0xFFFFFFFF taken as unsigned and rounded to the nearest float, which has too few bits for
  // 4294967295.
  const struct {
    const char* what;
    uintptr_t value;
    int type;
    int result;
    float width;
  } cases[] = {
      {"as an integer", 3, w5_VALUE_UINT, 1, 3.0f},
      {"as a float", reinterpret_cast<uintptr_t>(&given), w5_VALUE_FLOAT_PTR, 1, 2.5f},
      {"another type keeps the width", 7, 5, 0, 2.5f},
      {"largest integer", 0xFFFFFFFFu, w5_VALUE_UINT, 1, 4294967296.0f},
      {"no float to read", 0, w5_VALUE_FLOAT_PTR, 0, 4294967296.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver->SetParam(1003, c.value, static_cast<w5_VALUETYPE>(c.type)), c.result)
        << c.what;
    EXPECT_EQ(driver->lineWidth, c.width) << c.what;
  }

  driver->lineWidth = 1.75f;
  float out = 0.0f;
  // For the float type the second argument is an address that the width is written through; a null
  // one is refused with 0.
  EXPECT_EQ(driver->GetParam(1003, reinterpret_cast<uintptr_t>(&out), w5_VALUE_FLOAT_PTR), 1);
  EXPECT_EQ(out, 1.75f);
  EXPECT_EQ(driver->GetParam(1003, 0, w5_VALUE_FLOAT_PTR), 0);
  // Asked for as an integer the width is not filled in; the value comes back.
  EXPECT_EQ(driver->GetParam(1003, 41, w5_VALUE_UINT), 41);
  EXPECT_EQ(driver->GetParam(1003, reinterpret_cast<uintptr_t>(&out), static_cast<w5_VALUETYPE>(4)), 0);
  EXPECT_EQ(ps.lineWidth, 0.0f) << "not the raster state's line width";
}

TEST_F(SettingsTest, UnknownParametersAnswerZero) {
  // 1000 and 1004 are the direct neighbours of the known codes 1001 to 1003.
  for (int code : {0, 1000, 1004, -1001}) {
    EXPECT_EQ(driver->SetParam(code, 1, w5_VALUE_UINT), 0) << code;
    EXPECT_EQ(driver->GetParam(code, 1, w5_VALUE_UINT), 0) << code;
  }
  EXPECT_EQ(driver->lineWidth, 0.0f);
  EXPECT_EQ(view.camera.cameraFlag, 0);
}

TEST_F(SettingsTest, Capabilities) {
  const struct {
    int code, value;
  } cases[] = {
      {10, 0}, {11, 0}, {12, 0}, {13, 1}, {14, 0}, {15, 1},  {16, 1},  {17, 1}, {18, 312},
      {19, 812}, {20, 336}, {21, 0}, {22, 0}, {23, 1}, {24, 0}, {25, 0}, {0, 0}, {-1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(driver->GetCaps(c.code), c.value) << c.code;
  driver->SetSize(3, 3);
  EXPECT_EQ(driver->GetCaps(kCapsFrameMissing), 0) << "sized";
}

TEST_F(SettingsTest, InformationStrings) {
  const struct {
    int code;
    const wchar_t* text;
    int asked;  // string number, 0 for none
  } cases[] = {
      {1, L"Software depth-buffer renderer", 9}, {2, L"eight", 8}, {10, L"seven", 7},
      {3, L"", 0}, {0, L"", 0}, {9, L"", 0},
  };
  // A value other than 0 shows that the language passed to the host comes from this global, which
  // is set back at the end because it outlasts the test.
  w5_language = 0x407;
  for (const auto& c : cases) {
    wchar_t buffer[64];
    // The filler makes stray writes visible: "eight" ends with its terminator at index 5, so index
    // 6 must still hold the filler.
    std::wmemset(buffer, L'#', 64);
    host.calls.clear();
    EXPECT_EQ(driver->GetInfo(buffer, c.code), 1);
    EXPECT_STREQ(buffer, c.text) << c.code;
    EXPECT_EQ(buffer[std::wcslen(c.text) + 1], L'#') << "written past the terminator";
    // Slot 3 is the host's string lookup, with the language in a and the string number in b. Codes
    // without a string must not reach it.
    auto asked = host.callsTo(3);
    ASSERT_EQ(asked.size(), c.asked ? 1u : 0u) << c.code;
    if (c.asked) {
      EXPECT_EQ(asked[0].a, 0x407);
      EXPECT_EQ(asked[0].b, c.asked);
    }
  }
  w5_language = 0;
}

TEST_F(SettingsTest, DriverDataOfATenBySevenFrame) {
  driver->SetSize(10, 7);
  const intptr_t depth = reinterpret_cast<intptr_t>(driver->zBuffer);
  // Ten pixels take 30 bytes, padded to 32, and seven such rows make the 224 bytes of colour. A
  // depth row is 10 cells of 4 bytes, so 40, the whole buffer 280, and row 6 starts at 6 * 40 =
  // 240.
  const struct {
    int code;
    uintptr_t arg;
    intptr_t value;
  } cases[] = {
      // By number, not by name: a host built against another copy of the contract
      // asks for these very numbers.
      {100, 0, 10},
      {101, 0, 7},
      {102, 0, reinterpret_cast<intptr_t>(driver->colorBuffer)},
      {103, 0, 224},
      {104, 0, depth},
      {105, 0, 280},
      {106, 0, 40},
      {107, 0, depth},
      {107, 6, depth + 240},
      {107, 7, 0},   // past the last row: no address
      {109, 0, 0},
      {99, 0, 0},
      {110, 5, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(driver->GetDriverData(c.code, c.arg), c.value) << c.code << " " << c.arg;
  // Every row address lies inside the buffer.
  for (uintptr_t row = 0; row < 7; ++row) {
    auto* cells = reinterpret_cast<int32_t*>(driver->GetDriverData(kDriverDataDepthRow, row));
    for (int x = 0; x < 10; ++x) cells[x] = static_cast<int32_t>(row);
  }
  // Cell 69 is the last one, 6 * 10 + 9, so it carries the number of the last row written through
  // the addresses.
  EXPECT_EQ(driver->zBuffer[69], 6);

  // The setter answers 1 whether it turns the flag on or off; the flag itself is read back with
  // the other code, where the 3 has become 1.
  EXPECT_EQ(driver->GetDriverData(kDriverDataSetPresentAtPos, 3), 1);
  EXPECT_TRUE(driver->presentAtPos);
  EXPECT_EQ(driver->GetDriverData(kDriverDataPresentAtPos, 0), 1);
  EXPECT_EQ(driver->GetDriverData(kDriverDataSetPresentAtPos, 0), 1);
  EXPECT_EQ(driver->GetDriverData(kDriverDataPresentAtPos, 0), 0);
}

TEST_F(SettingsTest, DepthBiasForWireframes) {
  // With a positive near distance and a range that is not empty, the bias is 100000 * near / (far
  // - near): 0.5 to 1000.5 gives 50000 / 1000 = 50. An empty range gives 100000 whatever the near
  // distance, a negative near distance here gives 0, and the 10^14 of the tiny range is held at
  // the largest int.
  const struct {
    double nearD, farD;
    int shift;
  } cases[] = {
      {1, 101, 1000},
      {-5, 5, 0},
      {7, 7, 100000},
      {0, 0, 100000},
      {10, 5, -200000},  // a range the wrong way round gives a negative bias
      {1, 1 + 1e-9, std::numeric_limits<int>::max()},
      {0.5, 1000.5, 50},
  };
  for (const auto& c : cases) {
    view.camera.nearDistance = c.nearD;
    view.camera.farDistance = c.farD;
    EXPECT_EQ(driver->GetShift(), c.shift) << c.nearD << " .. " << c.farD;
  }
  w5_VIEWPORT bare{&view.source, nullptr};
  driver->Attach(Widget(), &bare, nullptr, 0);
  EXPECT_EQ(driver->GetShift(), 0) << "no camera";
}

TEST_F(SettingsTest, FixedAnswers) {
  EXPECT_EQ(driver->QualifyForPlatform(), 1);
  FakeContext context;
  // Forgets the calls made while the fixture was set up, so that the check below sees only what
  // Config does.
  host.calls.clear();
  EXPECT_EQ(driver->Config(Widget(), &context), 1);
  EXPECT_EQ(driver->Config(nullptr, nullptr), 1);
  EXPECT_TRUE(host.calls.empty()) << "shows nothing";
  FakeCapture picture(2, 2);
  EXPECT_EQ(driver->GetTextureData(&picture, 0), 0);
  EXPECT_EQ(driver->GetTextureData(nullptr, 3), 0);
}

}  // namespace
