// Choosing a driver by name: the current driver kept, the software driver as the
// fallback, the version and build checks with their messages, and taking a
// driver away from its scene. Error dialogs are real and answered by the test.
#include "dialog_catcher.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/records.h"
#include "fake_api.h"
#include "host_fakes.h"
#include "test_driver.h"

namespace {

constexpr char kSoftware[] = "Veltrascope (Z Buffer)";
constexpr char kVersionNotice[] = "Driver version not valid, please recompile driver;";
constexpr char kNotFound[] = "Software driver not found!";

// The drivers the host can make, by exact name.
struct DriverOffer {
  // An aggregate filled by position, so a case names only the leading fields it changes: {} is a
  // driver the selection accepts, {140} alters just the version, {145, 312, 800} just caps19.
  // Reordering the fields would silently change what the cases mean.
  uint32_t version = 145;
  int caps18 = 312, caps19 = 812, caps20 = 336;
};

// One driver handed out by Create. The driver pointer does not own and dangles once the last
// reference is released; deleted points into the fixture's deleteCounts, so it can still be read
// then.
struct Made {
  std::string name;
  TestDriver* driver;
  int* deleted;
};

class DriverSelection : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // Create is a static function with no fixture argument, so it finds the running test through
    // this pointer. It has to be set before anything asks the host for a driver.
    current = this;
    saved_ = api;
    api = &host;
    host.createDriver = &Create;
  }
  void TearDown() override {
    // Put back before the fixture, and host with it, is destroyed; otherwise api would point to a
    // dead object.
    api = saved_;
    current = nullptr;
    GtkTest::TearDown();
  }

  // Plays the host's side of driver creation. The lookup is exact and case-sensitive, and a name
  // not in offered yields null, which is how a case makes a creation fail. The caller receives the
  // new driver's only reference.
  static DRIVER3D* Create(const char* name) {
    auto it = current->offered.find(name);
    if (it == current->offered.end()) return nullptr;
    auto* d = new TestDriver;
    d->name = name;
    d->version = it->second.version;
    d->caps18 = it->second.caps18;
    d->caps19 = it->second.caps19;
    d->caps20 = it->second.caps20;
    current->deleteCounts.push_back(0);
    d->releases = &current->deleteCounts.back();
    current->made.push_back({name, d, d->releases});
    return d;
  }

  // The names the host was asked for, in order.
  std::vector<std::string> Asked() const {
    std::vector<std::string> names;
    for (const auto& c : host.callsTo(20)) names.push_back(c.text);
    return names;
  }
  // Each notice must also carry level 1. The check is an EXPECT, so a wrong level fails the test
  // but the texts are still collected.
  std::vector<std::string> Notices() const {
    std::vector<std::string> texts;
    for (const auto& c : host.callsTo(64)) {
      EXPECT_EQ(c.a, 1) << "notice level";
      texts.push_back(c.text);
    }
    return texts;
  }
  std::vector<std::string> Shown(const DialogCatcher& catcher) const {
    std::vector<std::string> texts;
    for (const SeenDialog& d : catcher.seen) texts.push_back(d.text);
    return texts;
  }

  static inline DriverSelection* current = nullptr;
  FakeApi host;
  std::map<std::string, DriverOffer> offered;
  std::deque<int> deleteCounts;  // stable addresses for the drivers' counters
  std::vector<Made> made;

 private:
  w5_API* saved_ = nullptr;
};

// Choosing from no current driver.
TEST_F(DriverSelection, FromNothing) {
  using Strings = std::vector<std::string>;
  const std::string compileError = std::string("Driver (Other GL) was not properly compiled.\n") +
                                   "Please recompile it, using correct compiler settings";
  struct Case {
    const char* name;
    const char* requested;
    std::map<std::string, DriverOffer> offered;
    bool result;
    std::optional<std::string> chosen;  // the name of the driver left in *driver
    Strings asked, notices, dialogs;
    int released;  // drivers the selection destroyed
  };
  // A version other than 145 costs the driver its place: with {140} for "Other GL" it is released,
  // the software driver is asked for, and one notice is sent. A differing caps value only raises
  // the dialog. The not-found dialog needs the last creation to return null; a software driver
  // that is created but too old ends the selection without dialog or notice. With nothing on offer
  // a null name asks for the software driver twice, once as the choice and once as the fallback.
  const Case cases[] = {
      {"null name takes the software driver", nullptr, {{kSoftware, {}}}, true, kSoftware,
       {kSoftware}, {}, {}, 0},
      {"empty name takes the software driver", "", {{kSoftware, {}}}, true, kSoftware,
       {kSoftware}, {}, {}, 0},
      {"the driver asked for", "Other GL", {{"Other GL", {}}, {kSoftware, {}}}, true, "Other GL",
       {"Other GL"}, {}, {}, 0},
      {"old version falls back, notice after the fallback", "Other GL",
       {{"Other GL", {140}}, {kSoftware, {}}}, true, kSoftware, {"Other GL", kSoftware},
       {kVersionNotice}, {}, 1},
      {"unknown name falls back silently", "Other GL", {{kSoftware, {}}}, true, kSoftware,
       {"Other GL", kSoftware}, {}, {}, 0},
      {"old software driver: nothing to fall back to", kSoftware, {{kSoftware, {140}}}, false,
       std::nullopt, {kSoftware}, {}, {}, 1},
      {"old driver and old software driver", "Other GL",
       {{"Other GL", {140}}, {kSoftware, {140}}}, false, std::nullopt, {"Other GL", kSoftware},
       {kVersionNotice}, {}, 2},
      {"nothing creatable", "Other GL", {}, false, std::nullopt, {"Other GL", kSoftware}, {},
       {kNotFound}, 0},
      {"nothing creatable, default name", nullptr, {}, false, std::nullopt,
       {kSoftware, kSoftware}, {}, {kNotFound}, 0},
      {"build value 18 differs: reported and kept", "Other GL", {{"Other GL", {145, 300}}},
       true, "Other GL", {"Other GL"}, {}, {compileError}, 0},
      {"build value 19 differs: reported and kept", "Other GL",
       {{"Other GL", {145, 312, 800}}}, true, "Other GL", {"Other GL"}, {}, {compileError}, 0},
      {"build value 20 differs: reported and kept", "Other GL",
       {{"Other GL", {145, 312, 812, 0}}}, true, "Other GL", {"Other GL"}, {}, {compileError}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives through the whole table, so the records are emptied for each case.
    // deleteCounts may keep growing, since only counters reached through made are read.
    host.calls.clear();
    made.clear();
    offered = c.offered;
    // Must exist before ChooseDriver runs: an error dialog waits for an answer, and the catcher's
    // timer gives it.
    DialogCatcher catcher;

    DRIVER3D* driver = nullptr;
    EXPECT_EQ(ChooseDriver(&driver, c.requested), c.result);
    EXPECT_EQ(Asked(), c.asked);
    EXPECT_EQ(Notices(), c.notices);
    EXPECT_EQ(Shown(catcher), c.dialogs);

    // Summed before the test releases the chosen driver below, which would add one. For the old
    // version case the counters are 1 and 0, giving 1.
    int released = 0;
    for (const Made& m : made) released += *m.deleted;
    EXPECT_EQ(released, c.released);
    if (c.chosen) {
      ASSERT_NE(driver, nullptr);
      EXPECT_EQ(driver->GetInterfaceName(), *c.chosen);
      // The caller ends up with the sole reference, so the Release that follows destroys the
      // driver.
      EXPECT_EQ(driver->refCount, 1u);
      driver->Release();
    } else {
      EXPECT_EQ(driver, nullptr);
    }
  }
}

// FromNothing compares creations and notices as separate lists and cannot see how they interleave;
// this test reads the host's single call list.
TEST_F(DriverSelection, VersionNoticeFollowsTheFallback) {
  offered = {{"Other GL", {140}}, {kSoftware, {}}};
  DRIVER3D* driver = nullptr;
  ASSERT_TRUE(ChooseDriver(&driver, "Other GL"));
  // The host's calls in order: the two creations, then the notice.
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[0].slot, 20);
  EXPECT_EQ(host.calls[1].slot, 20);
  EXPECT_EQ(host.calls[1].text, kSoftware);
  EXPECT_EQ(host.calls[2].slot, 64);
  ASSERT_EQ(made.size(), 2u);
  // The rejected driver is already destroyed, so only its counter may be read, not the driver.
  EXPECT_EQ(*made[0].deleted, 1);
  EXPECT_EQ(driver, made[1].driver);
  driver->Release();
}

// Names are compared without regard to case, and null stands for the software driver's name.
// Nothing is offered here, and the empty call list shows that no creation was even tried.
TEST_F(DriverSelection, CurrentDriverOfTheSameNameIsKept) {
  // The cast gives all elements the type const char*; a bare nullptr would stop the list's type
  // from being deduced.
  for (const char* requested : {"VELTRASCOPE (z buffer)", kSoftware, static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(requested ? requested : "null");
    int deleted = 0;
    auto* mine = new TestDriver;
    mine->name = kSoftware;
    mine->releases = &deleted;
    DialogCatcher catcher;
    host.calls.clear();

    DRIVER3D* driver = mine;
    EXPECT_TRUE(ChooseDriver(&driver, requested));
    EXPECT_EQ(driver, mine);
    EXPECT_EQ(mine->refCount, 1u);
    EXPECT_EQ(deleted, 0);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(catcher.seen.empty());
    mine->Release();
  }
}

// A current driver of another name leaves its scene, told first, and is released
// before the new one is made.
TEST_F(DriverSelection, CurrentDriverOfAnotherNameIsTakenAway) {
  offered = {{kSoftware, {}}};
  FakeScene scene;
  int deleted = 0;
  auto* old = new TestDriver;
  old->name = "Other GL";
  old->releases = &deleted;
  // The link runs both ways, so both ends are set by hand.
  old->scene = &scene;
  scene.driver = old;

  DRIVER3D* driver = old;
  EXPECT_TRUE(ChooseDriver(&driver, nullptr));
  ASSERT_EQ(scene.removals.size(), 1u);
  EXPECT_EQ(scene.removals[0].a, 0);
  EXPECT_EQ(scene.removals[0].b, 0);
  // driverThen is what the scene held when it was told, so the link was still in place at that
  // moment. old is destroyed by now and serves only as an address to compare.
  EXPECT_EQ(scene.removals[0].driverThen, old);
  EXPECT_EQ(scene.driver, nullptr);
  EXPECT_EQ(deleted, 1);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(driver, made[0].driver);
  driver->Release();
}

TEST_F(DriverSelection, RemoveDriver) {
  DRIVER3D* none = nullptr;
  EXPECT_FALSE(RemoveDriver(none, true));
  EXPECT_TRUE(host.calls.empty());

  struct Case {
    const char* name;
    bool withScene;
    bool notify;
    // Expected number of removal calls on the scene; zero also means there is no entry to inspect.
    size_t told;
  };
  const Case cases[] = {
      {"scene told", true, true, 1},
      {"scene not told", true, false, 0},
      {"no scene", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScene scene;
    int deleted = 0;
    auto* d = new TestDriver;
    d->releases = &deleted;
    d->AddRef();  // a second holder keeps it alive to be looked at
    if (c.withScene) {
      d->scene = &scene;
      scene.driver = d;
    }
    // RemoveDriver sets the variable it is given to null, so it gets a copy and d stays usable for
    // the checks.
    DRIVER3D* held = d;
    EXPECT_TRUE(RemoveDriver(held, c.notify));
    EXPECT_EQ(held, nullptr);
    // Two references before the call, one after: RemoveDriver gives up exactly the one it was
    // handed.
    EXPECT_EQ(d->refCount, 1u);
    EXPECT_EQ(scene.removals.size(), c.told);
    if (c.told) {
      EXPECT_EQ(scene.removals[0].driverThen, d);
    }
    // The scene loses its driver even when it is not told; notify decides only about the call.
    EXPECT_EQ(scene.driver, nullptr);
    EXPECT_EQ(deleted, 0);
    d->Release();
    EXPECT_EQ(deleted, 1);
  }
}

}  // namespace
