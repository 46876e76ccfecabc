// The service object without a plug-in: settings files, the string table, where
// messages go, and driver creation refused for names nobody registered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "service.h"
#include "slots.h"
#include "temp_dir.h"

namespace {

using w5host::Service;
using w5host::Settings;

TEST(Settings, ParsesKeyValueLines) {
  Settings s;
  std::string error;
  // The text mixes both comment marks, a blank line, spaces around the equals sign or none, and
  // one line ending in \r\n, whose carriage return must not end up in the value.
  ASSERT_TRUE(s.Parse("# comment\n"
                      "Render\\ZB\\Refine = 0\n"
                      "\n"
                      "  ; another comment\n"
                      "Render\\ZB\\Use2Thread=1\r\n"
                      "hex = 0x10\n"
                      "negative = -7\n",
                      "host.ini", &error))
      << error;
  // Each default differs from the stored value, so a lookup that misses its key cannot pass by
  // accident.
  EXPECT_EQ(s.Get("Render\\ZB\\Refine", 1), 0);
  EXPECT_EQ(s.Get("Render\\ZB\\Use2Thread", 0), 1);
  EXPECT_EQ(s.Get("hex", 0), 16);
  EXPECT_EQ(s.Get("negative", 0), -7);
  EXPECT_EQ(s.Get("missing", 42), 42) << "a key not set gives the default";
}

TEST(Settings, BadLinesAreRefusedByNumber) {
  const struct {
    const char* text;
    int line;
  } cases[] = {
      {"a = 1\nno equals sign\n", 2}, {"= 3\n", 1},           {"a = one\n", 1},
      {"a = 1 2\n", 1},              {"a = 99999999999\n", 1}, {"a =\n", 1},
  };
  for (const auto& c : cases) {
    // A fresh object for each case, so that Has("a") below speaks of this text alone.
    Settings s;
    std::string error;
    EXPECT_FALSE(s.Parse(c.text, "host.ini", &error)) << c.text;
    // rfind with position 0 matches only at the start, so this checks a prefix and leaves the
    // reason's wording free.
    EXPECT_EQ(error.rfind("host.ini:" + std::to_string(c.line) + ": ", 0), 0u) << error;
    EXPECT_FALSE(s.Has("a")) << "nothing of a refused file is taken";
  }
}

TEST(Settings, FromAFile) {
  TempDir dir;
  const std::string path = dir.Path("host.ini");
  std::ofstream(path) << "Render\\ZB\\Refine = 0\n";
  Service service;
  std::string error;
  ASSERT_TRUE(service.settings().Load(path, &error)) << error;
  // The driver asks through slot 70 with section 0 and default 1.
  EXPECT_EQ(call_slot<int32_t>(static_cast<w5_API*>(&service), 70, 0u, "Render\\ZB\\Refine", 1), 0);
  // This key is not in the file, so the caller's default of 1 comes back.
  EXPECT_EQ(call_slot<int32_t>(static_cast<w5_API*>(&service), 70, 0u, "Render\\ZB\\Use2Thread", 1), 1);
  std::filesystem::remove(path);
  EXPECT_FALSE(service.settings().Load(path, &error));
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
}

TEST(Service, StringsMessagesAndRegistration) {
  Service service;
  w5_API* api = &service;
  EXPECT_EQ(call_slot<uint32_t>(api, 2, static_cast<void*>(nullptr)), Service::kEnglish);
  for (uint32_t n : {1u, 7u, 8u, 9u}) {
    const wchar_t* s = call_slot<const wchar_t*>(api, 3, Service::kEnglish, n);
    ASSERT_NE(s, nullptr);
    EXPECT_GT(std::wcslen(s), 0u) << "string " << n;
  }
  // An unknown number gives an empty string and not null; EXPECT_STREQ would fail on null.
  EXPECT_STREQ(call_slot<const wchar_t*>(api, 3, 0x407u, 12345u), L"");

  std::vector<w5host::UserMessage> seen;
  service.SetSink([&](const w5host::UserMessage& m) { seen.push_back(m); });
  // Slot 64 takes narrow text and slot 117 wide text; both end in the one sink, which tells them
  // apart by the slot number.
  call_slot<int>(api, 64, 1u, "Driver version not valid");
  call_slot<int>(api, 117, 0u, L"Out Of Memory \u00e9");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].slot, 64);
  EXPECT_EQ(seen[0].level, 1u);
  EXPECT_EQ(seen[0].text, "Driver version not valid");
  EXPECT_EQ(seen[1].slot, 117);
  EXPECT_EQ(seen[1].text, "Out Of Memory \xc3\xa9") << "wide text arrives as UTF-8";

  // Only the address of id matters: it stands in for a module handle and is compared as a pointer
  // below.
  int id = 0;
  EXPECT_EQ(call_slot<int>(api, 12, static_cast<void*>(&id), "Veltrascope (Z Buffer)", 272,
                           L"Software depth-buffer renderer"),
            1);
  ASSERT_EQ(service.Registrations().size(), 1u);
  EXPECT_EQ(service.Registrations()[0].kind, 272);
  EXPECT_EQ(service.Registrations()[0].module, &id);
  // No plug-in to create it with, and an unregistered name: nothing either way.
  EXPECT_EQ(call_slot<DRIVER3D*>(api, 20, "Veltrascope (Z Buffer)"), nullptr);
  EXPECT_EQ(call_slot<DRIVER3D*>(api, 20, "Other"), nullptr);
  EXPECT_EQ(call_slot<DRIVER3D*>(api, 20, static_cast<const char*>(nullptr)), nullptr);
}

TEST(Service, MessagesWithoutASinkGoToStderr) {
  Service service;
  // Capturing has to begin before the first message, or that text would go to the real stderr and
  // be lost to the comparison.
  testing::internal::CaptureStderr();
  service.Message(0, "first");
  service.ShowMessage(0, L"second");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "drvSOFT: first\ndrvSOFT: second\n");
}

TEST(Service, WideTextToUtf8) {
  // 0xD800 is a lone surrogate and 0x110000 is one past the last code point; each becomes U+FFFD,
  // the bytes EF BF BD, and the "a" before them is kept.
  const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), 0};
  EXPECT_EQ(w5host::ToUtf8(bad), "a\xef\xbf\xbd\xef\xbf\xbd");
  // Beyond U+FFFF four bytes are needed: 0x1F600 splits into the bit groups 0, 1F, 18 and 00,
  // giving F0 9F 98 80.
  EXPECT_EQ(w5host::ToUtf8(L"\U0001F600"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(w5host::ToUtf8(nullptr), "");
}

}  // namespace
