// The entry function and the driver object's base slots, exercised the way a host
// compiled apart from the library uses them: dlopen, messages, slot positions and
// field offsets. Each test loads a fresh copy of the module, so module state starts
// clean.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <string>

#include "contract/interface.h"
#include "contract/records.h"
#include "driver/IZB.h"
#include "fake_api.h"
#include "geometry/stream.h"
#include "plugin_loader.h"
#include "slots.h"

namespace {

// The numbers are written out here instead of taken from the contract headers, so renumbering a
// message there makes these tests fail rather than follow along. A host built earlier would still
// send the old numbers.
constexpr uint32_t kInit = 0x1001, kShutDown = 0x1002, kVersion = 0x1010, kProgram = 0x1020,
                   kName = 0x1021, kCreate = 0x10002;

// A freshly loaded module for every test, so that no test sees the module state
// (service object, language) another one left behind.
PluginLibrary& Plugin() {
  // Entries are never erased, so a module stays loaded after its test ends, and driver pointers,
  // symbols and callbacks taken from it remain usable for the whole test. The map owns each
  // library; callers only borrow a reference.
  static std::map<std::string, std::unique_ptr<PluginLibrary>> loaded;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The key is suite and test name, for example "EntryMessages.AnswerWithoutAHost". Googletest
  // returns null when no test is running, so calls made then share a single entry.
  std::string key = test ? std::string(test->test_suite_name()) + "." + test->name() : "";
  std::unique_ptr<PluginLibrary>& lib = loaded[key];
  // Only the first call in a test constructs the library. Later calls reach the same copy, which
  // is why a service object handed over with kInit is still there for the next send. A failed load
  // is kept as well, so each test asserts ok() before it sends anything.
  if (!lib) lib = std::make_unique<PluginLibrary>(DRVSOFT_PLUGIN_PATH);
  return *lib;
}

// Copies the bytes at a byte offset from the start of the object, without needing a declared
// member or an aligned typed pointer. T has to be trivially copyable and exactly as wide as the
// field, since sizeof value decides how much is read.
template <typename T>
T FieldAt(const void* object, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(object) + offset, sizeof value);
  return value;
}

// A wide buffer filled with a sentinel, so that writes past the text show.
struct WideBuffer {
  // wmemset counts wide characters, not bytes, so all 64 are filled. Nothing terminates the array
  // until the plug-in writes a text with its own terminator; a string comparison makes sense only
  // after a request that answered 1.
  wchar_t data[64];
  WideBuffer() { std::wmemset(data, L'#', 64); }
};

// Relies on the fresh module: no service object has been handed over, so every answer here has to
// come from the plug-in alone.
TEST(EntryMessages, AnswerWithoutAHost) {
  ASSERT_TRUE(Plugin().ok()) << Plugin().error();
  EXPECT_EQ(Plugin().send(kVersion), 145);
  EXPECT_EQ(Plugin().send(0x1003), 0);
  EXPECT_EQ(Plugin().send(kShutDown), 0);

  WideBuffer name;
  EXPECT_EQ(Plugin().send(kName, name.data), 0) << "no host to ask for the name yet";
  // The sentinel is still in place, so a refused request leaves the caller's buffer untouched
  // instead of writing an empty text into it.
  EXPECT_EQ(name.data[0], L'#');

  WideBuffer version;
  EXPECT_EQ(Plugin().send(kProgram, version.data), 1);
  // Six characters are compared, five of text and the terminator at index 5, so a longer answer
  // such as "8.1.60" would fail. Index 6 is the first one the plug-in must not touch.
  EXPECT_EQ(std::wmemcmp(version.data, L"8.1.6", 6), 0);
  EXPECT_EQ(version.data[6], L'#') << "exactly five characters and a terminator";

  // Null buffers and names are refused, not written through.
  EXPECT_EQ(Plugin().send(kProgram, 0), 0);
  EXPECT_EQ(Plugin().send(kName, 0), 0);
  EXPECT_EQ(Plugin().send(kCreate, 0), 0);
  EXPECT_EQ(Plugin().send(kInit, 0, 0x1234), 0) << "no service object, nothing initialised";
  // Asks for the name once more to show that the refused initialisation left nothing behind: there
  // is still no service object to get it from, although a module value was passed along.
  EXPECT_EQ(Plugin().send(kName, name.data), 0);
}

TEST(EntryMessages, InitialiseAsksTheHostInOrder) {
  ASSERT_TRUE(Plugin().ok()) << Plugin().error();
  // The module keeps using this object after kInit, even after kShutDown, so it has to outlive
  // every later send in the test. Other tests load their own copy of the module and never reach
  // it.
  FakeApi host;
  // Never dereferenced by the test, only compared: the same value has to come back to the host in
  // the language request and in the registration.
  void* module = reinterpret_cast<void*>(0xABC0);
  ASSERT_EQ(Plugin().send(kInit, &host, reinterpret_cast<intptr_t>(module)), 5);

  // Fatal on purpose, because the lines below index the three records. The exact count also rules
  // out additional calls during initialisation.
  ASSERT_EQ(host.calls.size(), 3u);
  // Each record holds the slot called and its arguments. The order matters because the answers
  // feed each other: the language comes first (slot 2), then string 9 in that language (slot 3),
  // and only then the registration (slot 12), which carries that string as the description.
  EXPECT_EQ(host.calls[0].slot, 2);
  EXPECT_EQ(host.calls[0].a, reinterpret_cast<intptr_t>(module));
  EXPECT_EQ(host.calls[1].slot, 3);
  EXPECT_EQ(host.calls[1].a, 0x409);
  EXPECT_EQ(host.calls[1].b, 9);
  EXPECT_EQ(host.calls[2].slot, 12);
  // The fake host records the driver's name and its description as one text with a bar between
  // them, so this single comparison checks both.
  EXPECT_EQ(host.calls[2].text, "Veltrascope (Z Buffer)|Software depth-buffer renderer");
  EXPECT_EQ(host.calls[2].a, reinterpret_cast<intptr_t>(module));
  EXPECT_EQ(host.calls[2].b, 272);

  WideBuffer name;
  // The name is fetched when it is asked for, not remembered from initialisation: the newest call
  // on the host is a request for string 1, whereas initialisation asked for string 9.
  EXPECT_EQ(Plugin().send(kName, name.data), 1);
  EXPECT_STREQ(name.data, L"Z buffer");
  EXPECT_EQ(host.calls.back().slot, 3);
  EXPECT_EQ(host.calls.back().a, 0x409);
  EXPECT_EQ(host.calls.back().b, 1);

  // Shutting down keeps the service object: the name can still be asked for.
  EXPECT_EQ(Plugin().send(kShutDown), 0);
  WideBuffer again;
  EXPECT_EQ(Plugin().send(kName, again.data), 1);
  EXPECT_STREQ(again.data, L"Z buffer");
}

TEST(EntryMessages, CreatesTheDriverByItsNameInAnyCase) {
  ASSERT_TRUE(Plugin().ok()) << Plugin().error();
  FakeApi host;
  ASSERT_EQ(Plugin().send(kInit, &host), 5);

  // Letter case is ignored but the whole name has to match. One trailing space is enough to be
  // refused, and so is the first word alone.
  const struct {
    const char* name;
    bool creates;
  } cases[] = {
      {"Veltrascope (Z Buffer)", true}, {"veltrascope (z buffer)", true},
      {"VELTRASCOPE (Z BUFFER)", true}, {"Veltrascope (Z Buffer) ", false},
      {"Veltrascope", false},           {"", false},
  };
  for (const auto& c : cases) {
    // The entry function returns the new driver as an integer, with 0 for a refused name. The
    // caller owns one reference to whatever it gets.
    intptr_t made = Plugin().send(kCreate, c.name);
    EXPECT_EQ(made != 0, c.creates) << c.name;
    if (made != 0) call_slot<uint32_t>(reinterpret_cast<void*>(made), 2);  // Release
  }
}

TEST(DriverObject, BaseSlotsByPosition) {
  ASSERT_TRUE(Plugin().ok()) << Plugin().error();
  FakeApi host;
  ASSERT_EQ(Plugin().send(kInit, &host), 5);
  void* driver = reinterpret_cast<void*>(Plugin().send(kCreate, "Veltrascope (Z Buffer)"));
  ASSERT_NE(driver, nullptr);

  // The object starts with its eight-byte virtual table pointer, so offset 8 is the first data
  // field. The reference count follows at 12.
  EXPECT_EQ(FieldAt<uint32_t>(driver, 8), 0u);
  EXPECT_EQ(FieldAt<uint32_t>(driver, 12), 1u) << "the creator's reference";
  EXPECT_STREQ(call_slot<const char*>(driver, 3), "Veltrascope (Z Buffer)");
  EXPECT_EQ(call_slot<uint32_t>(driver, 4), 145u);
  // The type name is compared without regard to case but in full: the last name tried is one
  // letter short and is refused. The name of the driver interface is refused too, even though the
  // object implements that interface's slots.
  EXPECT_TRUE(call_slot<bool>(driver, 5, "W5_EXTENSION"));
  EXPECT_TRUE(call_slot<bool>(driver, 5, "w5_extension"));
  EXPECT_FALSE(call_slot<bool>(driver, 5, "w5_DRIVER"));
  EXPECT_FALSE(call_slot<bool>(driver, 5, "w5_extensio"));
  // Slots 8 and 9 answer -4 for each set of arguments tried. The 0x10 in the next call is no real
  // object, so the driver has to answer without reading through the pointer.
  EXPECT_EQ(call_slot<int>(driver, 8, static_cast<void*>(nullptr), 0u), -4);
  EXPECT_EQ(call_slot<int>(driver, 8, reinterpret_cast<void*>(0x10), 7u), -4);
  EXPECT_EQ(call_slot<int>(driver, 9, 3, static_cast<void*>(nullptr), static_cast<void*>(nullptr)),
            -4);

  // AddRef and Release both return the count after the change: 1 becomes 2, then 1, then 0.
  // Reading offset 12 in between ties that field to the returned numbers. After the 0 the pointer
  // must not be used again.
  EXPECT_EQ(call_slot<uint32_t>(driver, 1), 2u);
  EXPECT_EQ(FieldAt<uint32_t>(driver, 12), 2u);
  EXPECT_EQ(call_slot<uint32_t>(driver, 2), 1u);
  EXPECT_EQ(call_slot<uint32_t>(driver, 2), 0u) << "the last release destroys the driver";
}

TEST(DriverObject, ConstructorStateAtItsOffsets) {
  ASSERT_TRUE(Plugin().ok()) << Plugin().error();
  FakeApi host;
  // Has to be in place before the driver is created, since the constructor reads it. The value 0
  // differs from the default of 1, so the answer below can only have come from the host.
  host.settings["Render\\ZB\\Use2Thread"] = 0;
  ASSERT_EQ(Plugin().send(kInit, &host), 5);
  // Drops the calls made by initialisation, leaving only what the constructor asks for.
  host.calls.clear();
  void* driver = reinterpret_cast<void*>(Plugin().send(kCreate, "Veltrascope (Z Buffer)"));
  ASSERT_NE(driver, nullptr);

  // The constructor reads the two settings, in this order, from section 0 with
  // default 1, then the thread count of a frame drawn in bands with default 0.
  auto reads = host.callsTo(70);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].text, "Render\\ZB\\Use2Thread");
  EXPECT_EQ(reads[1].text, "Render\\ZB\\Refine");
  EXPECT_EQ(reads[2].text, "Render\\ZB\\Threads");
  for (const auto& r : reads) {
    EXPECT_EQ(r.a, 0);
    // The third read is recognised by its address, which works only because r is a reference into
    // reads. With a copy the addresses would never match, and a default of 1 would be expected for
    // the thread count too.
    EXPECT_EQ(r.b, &r == &reads[2] ? 0 : 1);
  }
  EXPECT_EQ(call_slot<int>(driver, 13, 15), 0) << "Use2Thread set to 0 by the host";
  EXPECT_EQ(call_slot<int>(driver, 13, 16), 1) << "Refine unset: its default";

  // Five pointers lie back to back from 16 to 55, and the 32-bit fields checked next start right
  // behind them at 56. All five are null until something is attached or set.
  for (std::size_t offset : {16u, 24u, 32u, 40u, 48u})
    EXPECT_EQ(FieldAt<void*>(driver, offset), nullptr) << offset;
  EXPECT_EQ(FieldAt<int32_t>(driver, 56), 0);
  EXPECT_EQ(FieldAt<int32_t>(driver, 60), 0);
  EXPECT_EQ(FieldAt<uint32_t>(driver, 64), 0u);
  EXPECT_EQ(FieldAt<uint32_t>(driver, 68), 0u);
  EXPECT_EQ(FieldAt<float>(driver, 72), 1.0f);
  EXPECT_EQ(FieldAt<float>(driver, 76), 1.0f);
  // Sixteen doubles form an identity matrix: elements 0, 5, 10 and 15 are 1. Element 5, for
  // instance, sits at 80 + 40 = 120, and the array ends at 208, where the next field begins.
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(FieldAt<double>(driver, 80 + 8 * k), k % 5 == 0 ? 1.0 : 0.0) << "element " << k;
  EXPECT_EQ(FieldAt<uint32_t>(driver, 208), 0u);

  // The two callbacks stored for the host are the exported framework functions.
  void* errorProc = FieldAt<void*>(driver, 216);
  auto getData = FieldAt<uint32_t (*)(TSCENE3D*, uint32_t)>(driver, 224);
  // The addresses can be equal only because symbol() looks in the same loaded copy that created
  // the driver. Another copy of the module would have its functions elsewhere.
  EXPECT_EQ(errorProc, Plugin().symbol("_Z12DRIVER_ErrorPKc"));
  EXPECT_EQ(reinterpret_cast<void*>(getData), Plugin().symbol("_Z14DRIVER_GetDataP8TSCENE3Dj"));
  ASSERT_NE(getData, nullptr);
  // Both queries are answered with a null scene, so these two values must not depend on one.
  EXPECT_EQ(getData(nullptr, 1), 4096u);
  EXPECT_EQ(getData(nullptr, 4), 32u);

  host.calls.clear();
  // The stored callback passes its text unchanged to the service object's slot 64, with 0 as the
  // first argument. It takes no driver or host argument, so it relies on the service object kept
  // from kInit.
  reinterpret_cast<void (*)(const char*)>(errorProc)("broken mesh");
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].slot, 64);
  EXPECT_EQ(host.calls[0].a, 0);
  EXPECT_EQ(host.calls[0].text, "broken mesh");

  call_slot<uint32_t>(driver, 2);
}

TEST(DriverObject, CreatedBeforeTheHostTakesDefaultSettings) {
  ASSERT_TRUE(Plugin().ok()) << Plugin().error();
  void* driver = reinterpret_cast<void*>(Plugin().send(kCreate, "Veltrascope (Z Buffer)"));
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(call_slot<int>(driver, 13, 15), 1);
  EXPECT_EQ(call_slot<int>(driver, 13, 16), 1);
  call_slot<uint32_t>(driver, 2);
}

TEST(ExportedData, InitialValues) {
  ASSERT_TRUE(Plugin().ok()) << Plugin().error();
  // Returns the address of an exported variable in this test's own module copy. No message has
  // been sent to that copy, so the values read are the ones it was loaded with.
  auto value = [](const char* name) {
    void* p = Plugin().symbol(name);
    EXPECT_NE(p, nullptr) << name;
    return p;
  };
  uint32_t bits;
  // Compared as a bit pattern rather than a decimal number, so a difference in the last bit of the
  // float fails as well.
  std::memcpy(&bits, value("light_distance"), 4);
  EXPECT_EQ(bits, 0x40350481u);
  EXPECT_EQ(*static_cast<float*>(value("default_glossiness")), 0.2f);
  EXPECT_EQ(*static_cast<int*>(value("g_NumberOfProcessors")), 1);
  EXPECT_EQ(*static_cast<const int*>(value("_lib_version")), 1);
  // Compares eight wide characters, the three letters and five zeros, so leftovers behind the
  // first terminator would show; a string comparison would stop there.
  EXPECT_EQ(std::wmemcmp(static_cast<wchar_t*>(value("current_lang")), L"eng\0\0\0\0\0", 8), 0);
  for (const char* zero : {"g_timeshowmode", "g_lang_notfound", "g_active_language", "bitperpixel"})
    EXPECT_EQ(*static_cast<int*>(value(zero)), 0) << zero;
  for (const char* no : {"windowsNT", "windows95", "_draw_dib_present"})
    EXPECT_FALSE(*static_cast<bool*>(value(no))) << no;
  for (const char* null : {"hResource", "g_app_name"})
    EXPECT_EQ(*static_cast<void**>(value(null)), nullptr) << null;
}

// Slot positions of every class the host and the module reach by position.
TEST(SlotPositions, MatchTheContract) {
  // Virtual functions take their slots in declaration order, those of the base class first, so
  // inserting or moving one shifts everything declared after it, derived classes included. An
  // override keeps the slot of its base, which is why DRIVER3D::SetBkImage is expected at 26 just
  // like the w5_DRIVER entry.
  const struct {
    const char* name;
    std::ptrdiff_t slot, expected;
  } cases[] = {
      {"DeleteThis", slot_of(&w5_interface::DeleteThis), 0},
      {"AddRef", slot_of(&w5_interface::AddRef), 1},
      {"Release", slot_of(&w5_interface::Release), 2},
      {"GetInterfaceName", slot_of(&w5_EXTENSION::GetInterfaceName), 3},
      {"GetInterfaceVersion", slot_of(&w5_EXTENSION::GetInterfaceVersion), 4},
      {"IsTypeOf", slot_of(&w5_EXTENSION::IsTypeOf), 5},
      {"SetParam", slot_of(&w5_EXTENSION::SetParam), 6},
      {"GetParam", slot_of(&w5_EXTENSION::GetParam), 7},
      {"QueryInfo", slot_of(&w5_EXTENSION::QueryInfo), 8},
      {"Invoke", slot_of(&w5_EXTENSION::Invoke), 9},
      {"Attach", slot_of(&w5_DRIVER::Attach), 10},
      {"GetTextureData", slot_of(&w5_DRIVER::GetTextureData), 11},
      {"GetDriverData", slot_of(&w5_DRIVER::GetDriverData), 12},
      {"GetCaps", slot_of(&w5_DRIVER::GetCaps), 13},
      {"GetInfo", slot_of(&w5_DRIVER::GetInfo), 14},
      {"Config", slot_of(&w5_DRIVER::Config), 15},
      {"QualifyForPlatform", slot_of(&w5_DRIVER::QualifyForPlatform), 16},
      {"PaintSolid", slot_of(&w5_DRIVER::PaintSolid), 17},
      {"PaintWired", slot_of(&w5_DRIVER::PaintWired), 18},
      {"SetMatrix", slot_of(&w5_DRIVER::SetMatrix), 19},
      {"OffsetZ", slot_of(&w5_DRIVER::OffsetZ), 20},
      {"RenderPhase", slot_of(&w5_DRIVER::RenderPhase), 21},
      {"PaintLines", slot_of(&w5_DRIVER::PaintLines), 22},
      {"SetSize", slot_of(&w5_DRIVER::SetSize), 23},
      {"Clear", slot_of(&w5_DRIVER::Clear), 24},
      {"Present", slot_of(&w5_DRIVER::Present), 25},
      {"SetBkImage", slot_of(&w5_DRIVER::SetBkImage), 26},
      {"RenderLine", slot_of(&w5_DRIVER::RenderLine), 27},
      {"RenderFace", slot_of(&w5_DRIVER::RenderFace), 28},
      {"RenderText", slot_of(&w5_DRIVER::RenderText), 29},
      {"SetDynamicsUp", slot_of(&w5_DRIVER::SetDynamicsUp), 30},
      {"DynamicsValid", slot_of(&w5_DRIVER::DynamicsValid), 31},
      {"DrawLine", slot_of(&w5_DRIVER::DrawLine), 32},
      {"SetPos", slot_of(&DRIVER3D::SetPos), 33},
      {"PaintVertexes", slot_of(&DRIVER3D::PaintVertexes), 34},
      {"PaintPointed", slot_of(&DRIVER3D::PaintPointed), 35},
      {"PaintPointed2", slot_of(&DRIVER3D::PaintPointed2), 36},
      {"PaintShadedPointed", slot_of(&DRIVER3D::PaintShadedPointed), 37},
      {"PaintClipWired", slot_of(&DRIVER3D::PaintClipWired), 38},
      {"PaintClipSolid", slot_of(&DRIVER3D::PaintClipSolid), 39},
      {"PaintColorPoints", slot_of(&DRIVER3D::PaintColorPoints), 40},
      {"LoadTexture", slot_of(&DRIVER3D::LoadTexture), 41},
      {"UpdateSubTexture", slot_of(&DRIVER3D::UpdateSubTexture), 42},
      {"Notify", slot_of(&DRIVER3D::Notify), 43},
      {"SetImage", slot_of(&DRIVER3D::SetImage), 44},
      {"PaintSprite", slot_of(&DRIVER3D::PaintSprite), 45},
      {"DeAttach", slot_of(&IZB::DeAttach), 46},
      {"DRIVER3D::GetInterfaceVersion", slot_of(&DRIVER3D::GetInterfaceVersion), 4},
      {"DRIVER3D::SetBkImage", slot_of(&DRIVER3D::SetBkImage), 26},

      {"w5_API::GetLanguage", slot_of(&w5_API::GetLanguage), 2},
      {"w5_API::GetString", slot_of(&w5_API::GetString), 3},
      {"w5_API::RegisterDriver", slot_of(&w5_API::RegisterDriver), 12},
      {"w5_API::CreateDriver", slot_of(&w5_API::CreateDriver), 20},
      {"w5_API::Message", slot_of(&w5_API::Message), 64},
      {"w5_API::GetSetting", slot_of(&w5_API::GetSetting), 70},
      {"w5_API::ShowMessage", slot_of(&w5_API::ShowMessage), 117},

      {"TOBJ3D::PrepareVertices", slot_of(&TOBJ3D::PrepareVertices), 35},
      {"TOBJ3D::GetVertexRequest", slot_of(&TOBJ3D::GetVertexRequest), 38},
      {"TOBJ3D::GetMapping", slot_of(&TOBJ3D::GetMapping), 99},
      {"TSCENE3D::GetColor", slot_of(&TSCENE3D::GetColor), 86},
      {"TSCENE3D::SettingsChanged", slot_of(&TSCENE3D::SettingsChanged), 153},
      {"TSCENE3D::ReportError", slot_of(&TSCENE3D::ReportError), 187},
      {"TSCENE3D::DriverRemoved", slot_of(&TSCENE3D::DriverRemoved), 205},
      {"TPicture::AddRef", slot_of(&TPicture::AddRef), 1},
      {"TPicture::Release", slot_of(&TPicture::Release), 2},
      {"TPicture::ConvertPicture", slot_of(&TPicture::ConvertPicture), 39},
      {"w5_CAMERA::CamToSub", slot_of(&w5_CAMERA::CamToSub), 10},
      {"w5_CAMERA::TransformProject", slot_of(&w5_CAMERA::TransformProject), 14},
      {"w5_CAMERA::ProjectArray", slot_of(&w5_CAMERA::ProjectArray), 15},
      {"w5_CAMERA::ProjectList", slot_of(&w5_CAMERA::ProjectList), 16},
      {"w5_CAMERA::ProjectPoints", slot_of(&w5_CAMERA::ProjectPoints), 17},
      {"w5_CAMERA::ClipSegment", slot_of(&w5_CAMERA::ClipSegment), 19},
      {"w5_CAMERA::ClipPolygon", slot_of(&w5_CAMERA::ClipPolygon), 20},
      {"w5_CAMERA::ClipTexturedPolygon", slot_of(&w5_CAMERA::ClipTexturedPolygon), 21},
      {"w5_CONTEXT::SetInterruptProc", slot_of(&w5_CONTEXT::SetInterruptProc), 7},
      {"w5_PICTURE::GetRow", slot_of(&w5_PICTURE::GetRow), 23},
      {"w5_STREAM::WriteWord", slot_of(&w5_STREAM::WriteWord), 24},
      {"w5_STREAM::ReadWord", slot_of(&w5_STREAM::ReadWord), 25},
      {"w5_STREAM::BeginChunk", slot_of(&w5_STREAM::BeginChunk), 39},
      {"w5_STREAM::EndChunk", slot_of(&w5_STREAM::EndChunk), 40},
      {"w5_STREAM::ChunkSize", slot_of(&w5_STREAM::ChunkSize), 41},
      {"w5_STREAM::ReadArray", slot_of(&w5_STREAM::ReadArray), 45},
      {"w5_STREAM::WriteArray", slot_of(&w5_STREAM::WriteArray), 46},
      {"w5_STREAM::WriteFloat", slot_of(&w5_STREAM::WriteFloat), 54},
      {"w5_STREAM::ReadFloat", slot_of(&w5_STREAM::ReadFloat), 55},
  };
  // Not fatal, so one run lists every shifted slot. An inserted function shows up as a run of
  // mismatches starting at the place where it was added.
  for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}

}  // namespace
