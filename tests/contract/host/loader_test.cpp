// The plug-in found, loaded, initialised and shut down through the loader; its
// driver created through the service object and run on the host's own scene,
// camera and capture picture; the plug-in's serializer writing into the host's
// streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "loader.h"
#include "picture.h"
#include "scene.h"
#include "service.h"
#include "slots.h"
#include "stream.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using w5host::Plugin;

// The exact name the plug-in registers, used both to create drivers and to check the registration.
constexpr const char kName[] = "Veltrascope (Z Buffer)";

// Driver slots the test calls.
enum Slot : std::size_t {
  // These positions index the driver's table; the service has a table of its own, where slot 20
  // finds a driver by name. Slot 3 is called kInterfaceName because kName is already the string
  // above.
  kRelease = 2, kInterfaceName = 3, kSetParam = 6, kAttach = 10, kGetDriverData = 12,
  kGetInfo = 14, kRenderPhase = 21, kSetSize = 23, kClear = 24, kSetBkImage = 26,
};

TEST(Loader, LocatesThePluginInOrder) {
  unsetenv("DRVSOFT_PLUGIN");
  const std::string self = fs::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(Plugin::Locate(), self + "/drvSOFT.so") << "beside the executable";
  setenv("DRVSOFT_PLUGIN", "/opt/x/drvSOFT.so", 1);
  EXPECT_EQ(Plugin::Locate(), "/opt/x/drvSOFT.so") << "the environment before that";
  EXPECT_EQ(Plugin::Locate("/given.so"), "/given.so") << "an argument before both";
  setenv("DRVSOFT_PLUGIN", "", 1);
  EXPECT_EQ(Plugin::Locate(), self + "/drvSOFT.so") << "an empty variable counts as unset";
  unsetenv("DRVSOFT_PLUGIN");

  // Every answer is absolute: a relative name is a file from the current folder.
  const std::string here = fs::current_path().string();
  EXPECT_EQ(Plugin::Locate("drvSOFT.so"), here + "/drvSOFT.so");
  setenv("DRVSOFT_PLUGIN", "lib/../x.so", 1);
  EXPECT_EQ(Plugin::Locate(), here + "/x.so");
  unsetenv("DRVSOFT_PLUGIN");
  EXPECT_EQ(Plugin::Locate("", "/opt/bin"), "/opt/bin/drvSOFT.so");
  // No folder of its own: nothing, rather than a bare name searched for.
  EXPECT_EQ(Plugin::Locate("", ""), "");
  Plugin plugin;
  std::string error;
  EXPECT_FALSE(plugin.Open(Plugin::Locate("", ""), &error));
  EXPECT_NE(error.find("--plugin or DRVSOFT_PLUGIN"), std::string::npos) << error;
}

// A bare name is the file of that name in the current folder, the one checked,
// and never a library of that name found along the library path.
TEST(Loader, ABareNameIsTheFileInTheCurrentFolder) {
  TempDir temp;
  const fs::path dir = temp.path();
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  // A text file under the name of a system library: loading it must fail.
  std::ofstream("libm.so.6") << "not a shared object\n";
  fs::copy_file(DRVSOFT_PLUGIN_PATH, "copied.so");
  {
    Plugin plugin;
    std::string error;
    EXPECT_FALSE(plugin.Open("libm.so.6", &error));
    EXPECT_NE(error.find("cannot load plug-in"), std::string::npos) << error;
  }
  {
    Plugin plugin;
    std::string error;
    EXPECT_TRUE(plugin.Open("copied.so", &error)) << error;
    EXPECT_EQ(plugin.Path(), (dir / "copied.so").string());
  }
  fs::current_path(before);
}

TEST(Loader, RefusesWhatIsNotThePlugin) {
  TempDir dir;
  const std::string text = dir.Path("not-a-library.so");
  std::ofstream(text) << "not a shared object\n";
  const char* libm = "/lib/x86_64-linux-gnu/libm.so.6";
  const struct {
    const char* what;
    std::string path;
    const char* reason;
  } cases[] = {
      {"missing", dir.Path("absent.so"), "no such plug-in file"},
      {"not a library", text, "cannot load plug-in"},
      {"a library without the entry", libm, "no W5DLLFunc"},
  };
  for (const auto& c : cases) {
    if (!fs::exists(c.path) && std::string(c.what) != "missing") continue;
    Plugin plugin;
    std::string error;
    EXPECT_FALSE(plugin.Open(c.path, &error)) << c.what;
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(plugin.IsOpen());
    EXPECT_EQ(plugin.CreateDriver(kName), nullptr);
  }
  fs::remove(text);
}

// One plug-in for the process: the module keeps its state, as it does in a host.
class Session : public ::testing::Test {
 protected:
  // Static locals outlive the single tests, so the module and the service it was initialised with
  // last as long as the process.
  static Plugin& Shared() {
    static Plugin plugin;
    return plugin;
  }
  static w5host::Service& Host() {
    static w5host::Service service;
    return service;
  }
  void SetUp() override {
    Plugin& plugin = Shared();
    // The first test to run does the set-up and later ones find it done, so a test also works when
    // run alone through a filter.
    if (plugin.IsInitialised()) return;
    std::string error;
    ASSERT_TRUE(plugin.Open(DRVSOFT_PLUGIN_PATH, &error)) << error;
    // The service hands out drivers by name, so it has to know the plug-in before a test asks it
    // for one.
    Host().SetPlugin(&plugin);
    Host().SetSink([this](const w5host::UserMessage& m) { messages.push_back(m.text); });
    ASSERT_TRUE(plugin.Initialise(&Host(), &error)) << error;
  }
  std::vector<std::string> messages;
};

TEST_F(Session, InitialisationRegistersTheDriver) {
  Plugin& plugin = Shared();
  EXPECT_EQ(plugin.InterfaceVersion(), 145u);
  EXPECT_EQ(plugin.ProgramVersion(), L"8.1.6");
  EXPECT_EQ(plugin.LocalisedName(), w5host::Service::EnglishString(1));
  // Registration takes place during Initialise. By default the tests run in the order written, and
  // the one that initialises a second time comes last.
  ASSERT_EQ(Host().Registrations().size(), 1u);
  const auto& r = Host().Registrations()[0];
  EXPECT_EQ(r.name, kName);
  EXPECT_EQ(r.kind, 272);
  EXPECT_EQ(r.description, w5host::Service::EnglishString(9));
  EXPECT_NE(r.module, nullptr);
  EXPECT_EQ(plugin.Send(0x1003), 0) << "an unknown message";
}

TEST_F(Session, DriverByNameThroughTheServiceAndItsInformation) {
  w5_API* api = &Host();
  // Asks through the service's table and not the driver's. An unregistered name answers null.
  EXPECT_EQ(call_slot<DRIVER3D*>(api, 20, "Another driver"), nullptr);
  auto* driver = call_slot<DRIVER3D*>(api, 20, "veltrascope (z buffer)");
  ASSERT_NE(driver, nullptr) << "names match without regard to letter case";
  EXPECT_STREQ(call_slot<const char*>(driver, kInterfaceName), kName);
  // The driver's information comes from the service's string table.
  wchar_t text[512] = {};
  // The code passed is not the string's number: code 1 gives string 9 and code 10 gives string 7.
  EXPECT_EQ(call_slot<int>(driver, kGetInfo, text, 1), 1);
  EXPECT_STREQ(text, w5host::Service::EnglishString(9));
  EXPECT_EQ(call_slot<int>(driver, kGetInfo, text, 10), 1);
  EXPECT_STREQ(text, w5host::Service::EnglishString(7));
  // An answer of 0 shows that the service kept no reference to the driver it handed out.
  EXPECT_EQ(call_slot<uint32_t>(driver, kRelease), 0u);
}

// The driver attached to the host's view: it takes the scene, sets the camera's
// flag, clears to the scene's gradient and holds a reference on the host's
// background picture; its frame, read into the host's capture picture, is
// written as PNG and read back.
TEST_F(Session, DriverRunsOnTheHostsRecords) {
  TempDir dir;
  DRIVER3D* driver = Shared().CreateDriver(kName);
  ASSERT_NE(driver, nullptr);
  w5host::View view;
  constexpr int W = 6, H = 5;
  view.camera.SetScreen(W, H);
  view.scene.SetBackground(0x0000FF, 0xFF0000);  // red at the top, blue at the bottom
  ASSERT_EQ(call_slot<int>(driver, kAttach, static_cast<void*>(nullptr), view.viewport(),
                           static_cast<void*>(nullptr), 0u),
            1);
  EXPECT_EQ(view.scene.driver, driver);
  EXPECT_EQ(call_slot<int>(driver, kSetParam, 1002, uintptr_t{1}, w5_VALUE_UINT), 1);
  EXPECT_EQ(view.camera.cameraFlag, 1) << "the driver reaches the camera's flag byte";

  w5host::Ref<w5host::Picture> background = w5host::Picture::Create(2, 2, 24);
  view.scene.SetBackgroundPicture(background);
  EXPECT_EQ(background->refCount, 3u) << "the scene's, the driver's and the test's";
  w5host::Ref<w5host::Picture> other = w5host::Picture::Create(2, 2, 8);
  EXPECT_EQ(call_slot<int>(driver, kSetBkImage, static_cast<TPicture*>(other.get())), 1);
  EXPECT_EQ(background->refCount, 2u) << "the driver let the first one go";
  view.scene.SetBackgroundPicture(background);

  call_slot<void>(driver, kSetSize, W, H);
  ASSERT_EQ(call_slot<int>(driver, kRenderPhase, RPHASE_ACTIVATE), 1);
  call_slot<void>(driver, kClear, view.scene.Background());
  w5host::Capture capture(W, H);
  ASSERT_TRUE(capture.ReadFrame(driver));
  w5host::Capture narrow(W - 1, H);
  EXPECT_FALSE(narrow.ReadFrame(driver)) << "a picture of another size is left";
  call_slot<int>(driver, kRenderPhase, RPHASE_DEACTIVATE);

  const std::string path = dir.Path("frame.png");
  std::string error;
  ASSERT_TRUE(capture.WritePng(path, &error)) << error;
  w5host::Ref<w5host::Picture> back = w5host::Picture::FromFile(path, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->Pixel(0, 0) & 0xFFFFFF, 0x0000FFu) << "top row: the first colour";
  EXPECT_EQ(back->Pixel(W - 1, H - 1) & 0xFFFFFF, 0xFF0000u) << "bottom row: the second";
  // Row 2 of 5 is half way: 255 x 128 / 256 of each colour, truncated.
  EXPECT_EQ(back->Pixel(2, 2) & 0xFFFFFF, 0x7F007Fu) << "the middle row between them";
  fs::remove(path);

  EXPECT_EQ(call_slot<uint32_t>(driver, kRelease), 0u);
  view.scene.driver = nullptr;  // released without RemoveDriver
  EXPECT_EQ(background->refCount, 2u) << "the driver's reference went with it";
  EXPECT_EQ(other->refCount, 1u);
}

TEST_F(Session, FrameworkSelectionAndRemovalThroughTheExports) {
  DRIVER3D* driver = nullptr;
  ASSERT_TRUE(Shared().ChooseDriver(&driver, nullptr)) << "no name: the default driver";
  ASSERT_NE(driver, nullptr);
  w5host::View view;
  call_slot<int>(driver, kAttach, static_cast<void*>(nullptr), view.viewport(),
                 static_cast<void*>(nullptr), 0u);
  // Removal takes the place of kRelease: it sets the caller's pointer to null, tells the scene
  // once and clears the scene's back-pointer. The driver must not be released again afterwards.
  EXPECT_TRUE(Shared().RemoveDriver(driver, true));
  EXPECT_EQ(driver, nullptr);
  EXPECT_EQ(view.scene.DriverRemovedCount(), 1);
  EXPECT_EQ(view.scene.driver, nullptr);
}

// The plug-in's own serializer writes a matrix and a point into the host's
// stream; they read back, and a stream that refuses the write makes the save fail.
TEST_F(Session, PluginSerializerUsesTheHostsStreams) {
  using SaveMatrix = int (*)(const MATRIX3D*, w5_STREAM*, unsigned short, bool);
  using LoadMatrix = int (*)(MATRIX3D*, w5_STREAM*);
  using SavePoint = int (*)(const POINT3D*, w5_STREAM*, unsigned short);
  // Member functions are looked up by their mangled names and called as plain functions with the
  // object as first argument. The aliases must match the parameters in those names, where t is
  // unsigned short and b is bool, since the lookup cannot check them.
  auto save = Shared().Function<SaveMatrix>("_ZNK8MATRIX3D4SaveEP9w5_STREAMtb");
  auto load = Shared().Function<LoadMatrix>("_ZN8MATRIX3D4LoadEP9w5_STREAM");
  auto savePoint = Shared().Function<SavePoint>("_ZNK7POINT3D4SaveEP9w5_STREAMt");
  ASSERT_TRUE(save && load && savePoint);

  MATRIX3D m;
  // The multiples of 5 (0, 5, 10 and 15) are the diagonal, so this is the identity, to which the
  // next lines add a translation.
  for (int k = 0; k < 16; ++k) m.m[k] = k % 5 == 0 ? 1.0 : 0.0;
  m.m[12] = 1.5;
  m.m[13] = -2.0;
  m.m[14] = 0.25;
  w5host::MemoryStream out;
  EXPECT_EQ(save(&m, &out, 0x4D54, false), 1);
  ASSERT_FALSE(out.Failed());
  // The chunk header takes 6 bytes. The 14 after it are a 2-byte mask and three floats of 4 bytes,
  // so only the three elements that differ from identity are stored.
  ASSERT_EQ(out.Data().size(), 6u + 14u) << "mask and three floats in one chunk";

  w5host::MemoryStream in(out.Data());
  // Save writes the chunk around its data, but Load takes no chunk number, so the caller opens and
  // ends the chunk, with the number used for saving.
  in.BeginChunk(0x4D54);
  MATRIX3D back;
  EXPECT_EQ(load(&back, &in), 1);
  in.EndChunk();
  EXPECT_FALSE(in.Failed());
  // The bytes can match exactly because 1.5, -2.0 and 0.25 lose nothing as floats, and Load has to
  // fill in the elements that were not stored.
  EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0);

  w5host::MemoryStream full;
  // The header uses 6 of the 8 bytes, so the write fails inside an open chunk, which Save still
  // has to end.
  full.SetLimit(8);  // room for the chunk header and not for the point
  POINT3D p(1, 2, 3);
  EXPECT_EQ(savePoint(&p, &full, 7), -8);
  EXPECT_TRUE(full.Failed());
  EXPECT_EQ(full.Depth(), 0) << "the chunk was ended all the same";
}

TEST_F(Session, ShutDownAndAgain) {
  Plugin& plugin = Shared();
  // The earlier tests released or removed their drivers, so none is alive when the plug-in shuts
  // down.
  plugin.ShutDown();
  EXPECT_FALSE(plugin.IsInitialised());
  EXPECT_EQ(plugin.CreateDriver(kName), nullptr) << "no driver before initialisation";
  std::string error;
  // Initialise works again without another Open, since shutting down leaves the module loaded. It
  // also leaves the shared plug-in ready for whichever test comes next.
  ASSERT_TRUE(plugin.Initialise(&Host(), &error)) << error;
  DRIVER3D* driver = plugin.CreateDriver(kName);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(call_slot<uint32_t>(driver, kRelease), 0u);
}

}  // namespace
