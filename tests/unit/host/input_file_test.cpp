// The tool's input files are checked and opened in one place: what is there and
// can be read is opened, everything else is refused with its reason, and a pipe is
// never waited on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "input_file.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using w5host::InputFileStatus;

TEST(InputFile, EachKindOfPathHasItsStatus) {
  const fs::path dir = fs::temp_directory_path() / ("input-file-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "model.obj") << "v 0 0 0\n";
  std::ofstream(dir / "empty.obj");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const struct {
    const char* what;
    std::string path;
    InputFileStatus status;
    const char* reason;
  } cases[] = {
      {"a regular file", (dir / "model.obj").string(), InputFileStatus::kOk, ""},
      {"missing", (dir / "nothing.obj").string(), InputFileStatus::kMissing,
       "No such file or directory"},
      {"a file on the path in place of a folder", (dir / "model.obj" / "x").string(),
       InputFileStatus::kMissing, "Not a directory"},
      {"a directory", dir.string(), InputFileStatus::kDirectory, "is a directory"},
      {"a device", "/dev/zero", InputFileStatus::kNotRegular, "not a regular file"},
      {"a pipe, which would be waited on", (dir / "pipe").string(), InputFileStatus::kNotRegular,
       "not a regular file"},
      {"empty", (dir / "empty.obj").string(), InputFileStatus::kEmpty, "empty file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const w5host::InputFile file = w5host::OpenInputFile(c.path);
    EXPECT_EQ(file.status, c.status);
    EXPECT_EQ(file.Reason(), c.reason);
    EXPECT_EQ(file.ok(), file.fd >= 0);
    if (file.ok()) {
      EXPECT_EQ(file.size, 8u);
      char first = 0;
      EXPECT_EQ(::pread(file.fd, &first, 1, 0), 1);
      EXPECT_EQ(first, 'v');
    }
  }
  EXPECT_TRUE(w5host::OpenInputFile((dir / "empty.obj").string(), true).ok());

  // A file that cannot be read; root reads everything, so there is nothing to see.
  if (::geteuid() != 0) {
    const fs::path locked = dir / "locked.obj";
    std::ofstream(locked) << "v 0 0 0\n";
    fs::permissions(locked, fs::perms::none);
    const w5host::InputFile file = w5host::OpenInputFile(locked.string());
    EXPECT_EQ(file.status, InputFileStatus::kUnreadable);
    EXPECT_EQ(file.Reason(), "Permission denied");
  }
  fs::remove_all(dir);
}

// A whole file read, or refused for its size, its time or the check that opened it.
TEST(InputFile, ReadWholeWithinItsBounds) {
  TempDir temp;
  const fs::path dir = temp.path();
  std::ofstream(dir / "model.obj") << "v 0 0 0\n";
  const std::string model = (dir / "model.obj").string();
  const struct {
    const char* what;
    std::string path;
    uint64_t most;
    double seconds;
    const char* reason;  // empty when it is read
  } cases[] = {
      {"read", model, 8, 10, ""},
      {"larger than allowed", model, 7, 10, "larger than 7 bytes"},
      {"out of time before it is done", model, 8, -1, "reading took longer than -1 seconds"},
      {"refused when opened", dir.string(), 8, 10, "is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes;
    std::string why;
    const bool read = w5host::ReadInputFile(w5host::OpenInputFile(c.path), c.most, &bytes, &why,
                                            c.seconds);
    EXPECT_EQ(why, c.reason);
    EXPECT_EQ(read, why.empty());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), read ? "v 0 0 0\n" : "");
  }
}

}  // namespace
