// Where written files land: a regular file replaced whole through a temporary
// file made exclusively beside it; a pipe, a device or standard output written
// into and never replaced; a symbolic link kept, its file replaced; no temporary
// file left by an interrupt.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "output_file.h"
#include "picture.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using w5host::OutputFile;

class OutputFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& leaf) const { return temp_.Path(leaf); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool Write(const std::string& path, const std::string& bytes,
                    const OutputFile::Namer& namer = {}) {
    OutputFile out;
    std::string why;
    if (!out.Open(path, &why, namer)) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), out.stream());
    return out.Commit(&why);
  }
  // Reads what was written into a pipe, holding both its ends open meanwhile so
  // that neither the writer nor this test waits on the other, and a writer that
  // replaced the pipe instead leaves it empty rather than waiting for ever.
  struct HeldPipe {
    explicit HeldPipe(const std::string& path)
        : read(open(path.c_str(), O_RDONLY | O_NONBLOCK)), write(open(path.c_str(), O_WRONLY)) {}
    std::string Drain() {
      close(write);
      std::string got;
      char buffer[4096];
      for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
      close(read);
      return got;
    }
    int read, write;
  };
  size_t Entries() const { return temp_.Files().size(); }
  TempDir temp_;
};

TEST_F(OutputFileTest, APipeIsWrittenIntoAndStaysAPipe) {
  const std::string fifo = Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  HeldPipe pipe(fifo);
  EXPECT_TRUE(Write(fifo, "picture bytes"));
  EXPECT_EQ(pipe.Drain(), "picture bytes");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Entries(), 1u);  // no temporary file beside it
}

TEST_F(OutputFileTest, ADeviceIsWrittenIntoNotReplaced) {
  // /dev/null through a link in the folder: the link and the device stay.
  const std::string link = Path("null");
  fs::create_symlink("/dev/null", link);
  EXPECT_TRUE(Write(link, "picture bytes"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFileTest, StandardOutputIsWrittenInto) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]), close(ends[1]);
    _exit(Write("-", "picture bytes") ? 0 : 1);
  }
  close(ends[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, "picture bytes");
}

TEST_F(OutputFileTest, ALinkToARegularFileStaysALink) {
  const std::string file = Path("file.png"), link = Path("link.png");
  ASSERT_TRUE(Write(file, "old"));
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  fs::create_symlink(file, link);
  EXPECT_TRUE(Write(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(file), "new");
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file keeps its mode";
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(OutputFileTest, NamesTakenBySomeoneElseArePassedOver) {
  // A link planted at the first temporary name, leading to a file of the
  // victim's, and a file at the second: neither is opened, the third is used.
  const std::string victim = Path("victim"), target = Path("out.png");
  ASSERT_TRUE(Write(victim, "victim's"));
  fs::create_symlink(victim, Path("planted-0"));
  ASSERT_TRUE(Write(Path("planted-1"), "someone's"));
  auto namer = [&](const std::string&, int attempt) {
    return Path("planted-" + std::to_string(attempt));
  };
  EXPECT_TRUE(Write(target, "picture", namer));
  EXPECT_EQ(Read(target), "picture");
  EXPECT_EQ(Read(victim), "victim's");
  EXPECT_TRUE(fs::is_symlink(Path("planted-0")));
  EXPECT_EQ(Read(Path("planted-1")), "someone's");
  EXPECT_FALSE(fs::exists(Path("planted-2")));
}

TEST_F(OutputFileTest, FailedCommitLeavesNeitherFileNorTemporary) {
  // The folder removed under the open temporary file: the rename fails.
  const std::string sub = Path("sub");
  fs::create_directories(sub);
  OutputFile out;
  std::string why;
  ASSERT_TRUE(out.Open(sub + "/out.png", &why, [&](const std::string&, int) { return sub + "/t"; }));
  fs::remove(sub + "/t");
  fs::remove(sub);
  EXPECT_FALSE(out.Commit(&why));
  EXPECT_FALSE(why.empty());
}

// A process stopped by a signal while its file is half written: the temporary
// file goes with it, once the cleanup is installed, and the process still ends
// by the signal. Without the cleanup the file stays, which shows the test sees it.
TEST_F(OutputFileTest, AnInterruptRemovesTheTemporaryFile) {
  for (int signal : {SIGINT, SIGTERM}) {
    for (bool cleanup : {true, false}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (cleanup ? "" : ", no cleanup installed"));
      const std::string temporary = Path("half.tmp");
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (cleanup) w5host::RemoveTemporaryFilesOnSignals();
        OutputFile out;
        std::string why;
        if (!out.Open(Path("out.png"), &why, [&](const std::string&, int) { return temporary; }))
          _exit(2);
        std::fputs("half a picture", out.stream());
        std::fflush(out.stream());
        raise(signal);
        _exit(3);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), signal);
      EXPECT_EQ(fs::exists(temporary), !cleanup);
      EXPECT_FALSE(fs::exists(Path("out.png")));
      fs::remove(temporary);
    }
  }
}

// The host's PNG writer goes through the same door: a pipe gets a whole PNG.
TEST_F(OutputFileTest, ThePngWriterWritesIntoAPipe) {
  const std::string fifo = Path("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  HeldPipe pipe(fifo);
  const uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::string error;
  EXPECT_TRUE(w5host::WritePng(fifo, rgb, 2, 2, 6, &error)) << error;
  EXPECT_EQ(pipe.Drain().substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
