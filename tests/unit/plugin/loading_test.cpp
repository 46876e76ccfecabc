// Dynamic loading over the system loader, on small libraries the test tree builds.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "contract/framework.h"
#include "temp_dir.h"
#include "text_fixtures.h"

namespace {

namespace fs = std::filesystem;

std::wstring Widen(const std::string& narrow) {
  std::wstring wide(narrow.size() + 1, L'\0');
  const size_t n = std::mbstowcs(wide.data(), narrow.c_str(), wide.size());
  wide.resize(n == static_cast<size_t>(-1) ? 0 : n);
  return wide;
}

// A scratch folder for copies of the probe library under other names.
class Loading : public Utf8Locale {
 protected:
  void SetUp() override {
    Utf8Locale::SetUp();
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = scratch_.path().string();
  }

  // A copy of the probe at dir_/<folders...>/name whose whole path is exactly
  // length bytes long.
  std::string ProbeCopyOfLength(size_t length) {
    std::string path = dir_;
    const std::string file = "/p.so";
    while (path.size() + file.size() < length) {
      const size_t room = length - path.size() - file.size();
      // Folders of at most 100 bytes, each with its slash; never leave 1 byte.
      size_t folder = room > 101 ? 100 : room - 1;
      if (room > 101 && room - 101 == 1) folder = 98;
      path += '/';
      path.append(folder, 'd');
    }
    fs::create_directories(path);
    path += file;
    fs::copy_file(FW_PROBE_PATH, path);
    return path;
  }

  TempDir scratch_;
  std::string dir_;
};

int CallAnswer(void* handle) {
  auto answer = reinterpret_cast<int (*)()>(w5_GetProcAddress(handle, "fw_probe_answer"));
  return answer == nullptr ? -1 : answer();
}

TEST_F(Loading, OpensFindsAndCloses) {
  void* handle = w5_LoadLibrary(Widen(FW_PROBE_PATH).c_str(), false);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(CallAnswer(handle), 42);
  EXPECT_EQ(w5_GetProcAddress(handle, "fw_probe_missing"), nullptr);
  EXPECT_EQ(w5_GetProcAddress(handle, nullptr), nullptr);
  EXPECT_TRUE(w5_FreeLibrary(handle));
}

TEST_F(Loading, FailuresGiveNull) {
  EXPECT_EQ(w5_LoadLibrary((Widen(dir_) + L"/absent.so").c_str(), true), nullptr);
  EXPECT_EQ(w5_LoadLibrary(nullptr, false), nullptr);
  EXPECT_FALSE(w5_FreeLibrary(nullptr));
}

// To the system loader a null handle means "search every loaded object", which
// finds malloc; the framework must not ask it.
TEST_F(Loading, NullHandleNeverReachesTheLoader) {
  ASSERT_NE(dlsym(RTLD_DEFAULT, "malloc"), nullptr);
  EXPECT_EQ(w5_GetProcAddress(nullptr, "malloc"), nullptr);
  EXPECT_EQ(w5_GetProcAddress(nullptr, "x"), nullptr);
}

// Immediate binding: a library with a reference nothing defines does not open,
// although lazy binding would open it.
TEST_F(Loading, BindsImmediately) {
  void* lazy = dlopen(FW_PROBE_UNRESOLVED_PATH, RTLD_LAZY);
  ASSERT_NE(lazy, nullptr) << dlerror();
  dlclose(lazy);
  EXPECT_EQ(w5_LoadLibrary(Widen(FW_PROBE_UNRESOLVED_PATH).c_str(), false), nullptr);
}

TEST_F(Loading, NonAsciiNameIsConvertedInTheCurrentEncoding) {
  const std::string path = dir_ + "/prüfung-東京.so";
  fs::copy_file(FW_PROBE_PATH, path);
  const std::wstring wide = Widen(path);

  void* handle = w5_LoadLibrary(wide.c_str(), false);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(CallAnswer(handle), 42);
  EXPECT_TRUE(w5_FreeLibrary(handle));

  // Without a UTF-8 encoding the name cannot be converted whole, and a name cut
  // at its first foreign character must not be opened.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(w5_LoadLibrary(wide.c_str(), false), nullptr);
}

// The name's multibyte form has 259 bytes with its terminator. A longer one is
// refused rather than cut, since a cut name would open another file.
TEST_F(Loading, NamesOf258BytesAndNoLonger) {
  const std::string fits = ProbeCopyOfLength(258);
  ASSERT_EQ(fits.size(), 258u);
  void* handle = w5_LoadLibrary(Widen(fits).c_str(), false);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(CallAnswer(handle), 42);
  EXPECT_TRUE(w5_FreeLibrary(handle));

  // A longer name whose first 258 bytes name a library that opens: the cut name
  // would open it.
  const std::string past = fits + "x";
  fs::copy_file(FW_PROBE_PATH, past);
  EXPECT_EQ(w5_LoadLibrary(Widen(past).c_str(), false), nullptr);

  for (size_t length : {259u, 300u}) {
    SCOPED_TRACE(length);
    const std::string tooLong = ProbeCopyOfLength(length);
    ASSERT_EQ(tooLong.size(), length);
    void* direct = dlopen(tooLong.c_str(), RTLD_NOW);
    ASSERT_NE(direct, nullptr) << dlerror();
    dlclose(direct);
    EXPECT_EQ(w5_LoadLibrary(Widen(tooLong).c_str(), false), nullptr);
  }
}

}  // namespace
