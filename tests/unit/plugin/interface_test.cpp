// The base behaviour of the interface classes: reference counting, the background
// picture's use count, and the scene data callback.
#include <gtest/gtest.h>

#include "contract/interface.h"
#include "contract/records.h"
#include "host_fakes.h"
#include "test_driver.h"

namespace {

// The driver must live on the heap, because the Release that brings refCount to 0 destroys it. The
// counter sits on the stack so that it can still be read after d has become invalid; the count
// runs 1, 2, 1, 0.
TEST(ReferenceCounting, LastReleaseDestroys) {
  int destroyed = 0;
  auto* d = new TestDriver;
  d->releases = &destroyed;
  EXPECT_EQ(d->refCount, 1u);
  EXPECT_EQ(d->AddRef(), 2u);
  EXPECT_EQ(d->Release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(d->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(Extension, BaseAnswers) {
  TestDriver d;
  // The qualified call skips virtual dispatch, so it reaches the base version even where a derived
  // class overrides it.
  EXPECT_EQ(d.w5_EXTENSION::GetInterfaceName(), std::string("w5_extension"));
  EXPECT_EQ(d.w5_EXTENSION::GetInterfaceVersion(), 0u);
  // The capitals differ from the base name above, so the match has to ignore case.
  EXPECT_TRUE(d.IsTypeOf("W5_Extension"));
  EXPECT_FALSE(d.IsTypeOf("DRIVER3D"));
  EXPECT_FALSE(d.IsTypeOf(nullptr));
  EXPECT_EQ(d.SetParam(1001, 0, w5_VALUE_UINT), 0);
  EXPECT_EQ(d.GetParam(1001, 0, w5_VALUE_UINT), 0);
  EXPECT_EQ(d.QueryInfo(nullptr, 0), -4);
  EXPECT_EQ(d.Invoke(0, nullptr, nullptr), -4);
}

TEST(Driver3D, ConstructorState) {
  TestDriver d;
  EXPECT_EQ(d.widget, nullptr);
  EXPECT_EQ(d.scene, nullptr);
  EXPECT_EQ(d.bkImage, nullptr);
  EXPECT_EQ(d.width, 0);
  EXPECT_EQ(d.hostFloats[0], 1.0f);
  EXPECT_EQ(d.errorProc, &DRIVER_Error);
  EXPECT_EQ(d.getDataProc, &DRIVER_GetData);
  // The indices divisible by 5 are 0, 5, 10 and 15, the diagonal of a 4 by 4 identity matrix.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(d.matrix.m[k], k % 5 == 0 ? 1.0 : 0.0);
}

struct BkImageFixture : ::testing::Test {
  TestDriver driver;
  bool destroyed = false;
  FakePicture* picture = FakePicture::OnHeap(&destroyed);
  // The driver gives up its reference first, then the fixture its own. The flag keeps the second
  // step from touching a picture that a test has already destroyed.
  void TearDown() override {
    driver.SetBkImage(nullptr);
    if (!destroyed) picture->Release();
  }
};

TEST_F(BkImageFixture, NullWithoutPictureCallsNothing) {
  EXPECT_EQ(driver.SetBkImage(nullptr), 1);
  EXPECT_TRUE(driver.textureCalls.empty());
}

TEST_F(BkImageFixture, FirstUserLoadsLastUserUnloads) {
  EXPECT_EQ(driver.SetBkImage(picture), 1);
  // One reference belongs to the fixture and one to the driver.
  EXPECT_EQ(picture->refCount, 2u);
  EXPECT_EQ(picture->texUseCount, 1);
  ASSERT_EQ(driver.textureCalls.size(), 1u);
  EXPECT_EQ(driver.textureCalls[0].slot, 41);
  EXPECT_EQ(driver.textureCalls[0].a, 1) << "load";

  // A second driver using the same picture does not load it again.
  TestDriver other;
  // The use count lives in the picture, not in the driver, so it goes from 1 to 2 here and the
  // second driver has nothing to load.
  other.SetBkImage(picture);
  EXPECT_TRUE(other.textureCalls.empty());
  EXPECT_EQ(picture->texUseCount, 2);
  other.SetBkImage(nullptr);
  EXPECT_TRUE(other.textureCalls.empty()) << "still used by the first driver";

  EXPECT_EQ(driver.SetBkImage(nullptr), 1);
  ASSERT_EQ(driver.textureCalls.size(), 2u);
  EXPECT_EQ(driver.textureCalls[1].slot, 41);
  EXPECT_EQ(driver.textureCalls[1].a, 0) << "unload";
  EXPECT_EQ(picture->refCount, 1u);
  EXPECT_EQ(driver.bkImage, nullptr);
}

// With the driver holding the sole reference, SetBkImage must add the new reference before it
// drops the old one; the other order would destroy the picture halfway through the call.
TEST_F(BkImageFixture, SamePictureAgainSurvivesAndReloads) {
  driver.SetBkImage(picture);
  picture->Release();  // the driver now holds the only reference
  driver.SetBkImage(picture);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(picture->refCount, 1u);
  ASSERT_EQ(driver.textureCalls.size(), 3u);  // load, unload, load
  EXPECT_EQ(driver.textureCalls[1].a, 0);
  EXPECT_EQ(driver.textureCalls[2].a, 1);
  picture->AddRef();  // for TearDown
}

// Setting the picture that is already set takes the short path only if partialUpdate is nonzero
// and both sides of the rectangle are nonzero. The 4 by 3 rectangle at (2, 5) gives a single call
// on slot 42; each other row clears one of these conditions and gets a full reload.
TEST_F(BkImageFixture, DirtyRectangleUpdatesInPlace) {
  driver.SetBkImage(picture);
  const struct {
    uint32_t partial;
    int w, h;
    bool updates;
  } cases[] = {{1, 4, 3, true}, {0, 4, 3, false}, {1, 0, 3, false}, {1, 4, 0, false}};
  for (const auto& c : cases) {
    // The cases share one driver, so the calls of the earlier ones must go before this one's are
    // counted.
    driver.textureCalls.clear();
    picture->partialUpdate = c.partial;
    picture->dirtyX = 2;
    picture->dirtyY = 5;
    picture->dirtyW = c.w;
    picture->dirtyH = c.h;
    EXPECT_EQ(driver.SetBkImage(picture), 1);
    if (c.updates) {
      ASSERT_EQ(driver.textureCalls.size(), 1u);
      const auto& call = driver.textureCalls[0];
      EXPECT_EQ(call.slot, 42);
      EXPECT_EQ(call.b, 2);
      EXPECT_EQ(call.c, 5);
      EXPECT_EQ(call.d, c.w);
      EXPECT_EQ(call.e, c.h);
    } else {
      EXPECT_EQ(driver.textureCalls.size(), 2u) << "unload and load again";
    }
    EXPECT_EQ(picture->texUseCount, 1);
  }
}

// The settings hold different values, so an answer taken from the wrong field shows up. Codes
// without a field, such as 0, 5 and 10, give 0.
TEST(DriverGetData, SettingsAndDefaults) {
  RENDERSETTINGS3D settings{};
  settings.dataByte4 = 7;
  settings.twoSidedColoring = 1;
  settings.dataByte9 = 9;
  settings.dataWord1 = 123456;
  settings.dataByte2 = 3;
  COLORTABLE3D colors{};
  colors.entry[kColorFog] = 0x00112233;

  struct FakeScene : TSCENE3D {
    uint32_t GetColor(int) override { return 0; }
    int SettingsChanged() override { return 0; }
    int ReportError(int) override { return 0; }
    int DriverRemoved(int, int) override { return 0; }
  };
  FakeScene scene{};
  scene.settings = &settings;
  scene.colorTable = &colors;
  // Neither pointer is assigned here, and the answers match those for a null scene: 4096 for code
  // 1 and 0 for code 3.
  FakeScene bare{};

  const struct {
    TSCENE3D* scene;
    uint32_t code, expected;
  } cases[] = {
      {&scene, 1, 123456}, {&scene, 2, 3}, {&scene, 3, 0x00112233}, {&scene, 4, 7},
      {&scene, 8, 1},      {&scene, 9, 9}, {&scene, 0, 0},          {&scene, 5, 0},
      {&scene, 10, 0},     {nullptr, 1, 4096}, {nullptr, 2, 1},     {nullptr, 3, 0},
      {nullptr, 4, 32},    {nullptr, 8, 0}, {&bare, 1, 4096},       {&bare, 3, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DRIVER_GetData(c.scene, c.code), c.expected) << "code " << c.code;
}

}  // namespace
