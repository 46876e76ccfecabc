// Frames at the edge of what the driver accepts, and frames asked for when the
// address space has run out: a clear report, no buffer of the wrong size, nothing
// kept of a half-made frame, and a driver that still draws afterwards.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "contract/codes.h"
#include "driver_fixture.h"
#include "sanitizer.h"

#ifdef DRVSOFT_ASAN
#include <sanitizer/lsan_interface.h>
// An allocation the address space cannot hold comes back null, as the C
// allocator's does, instead of ending the program.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

namespace {

// Frames whose depth buffer is the largest a 32-bit size holds, and one pixel more.
TEST_F(DriverTest, LargestFramesAreHadAndOneMoreIsNot) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  const struct {
    const char* what;
    int w, h;
    bool had;
    int32_t colorSize, zCells;
  } cases[] = {
      {"widest row", 536870911, 1, true, 1610612736, 536870911},
      {"one pixel wider", 536870912, 1, false, 1610612736, kMax / 4},
      {"tallest column", 1, 536870911, true, 2147483644, 536870911},
      {"one row taller", 1, 536870912, false, kMax, kMax / 4},
      {"largest area of two odd sides", 486737, 1103, true, 1610613836, 536870911},
      {"one row more", 486737, 1104, false, 1612074048, kMax / 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.calls.clear();
    driver->SetSize(c.w, c.h);
    EXPECT_EQ(driver->colorSize, c.colorSize);
    EXPECT_EQ(driver->zCells, c.zCells);
    if (!c.had) {
      EXPECT_EQ(driver->colorBuffer, nullptr);
      EXPECT_EQ(driver->zBuffer, nullptr);
      EXPECT_EQ(driver->GetCaps(kCapsFrameMissing), 1);
      EXPECT_FALSE(host.callsTo(117).empty());
      EXPECT_EQ(ps.width, 0);
      continue;
    }
    ASSERT_NE(driver->colorBuffer, nullptr);
    ASSERT_NE(driver->zBuffer, nullptr);
    EXPECT_EQ(driver->GetCaps(kCapsFrameMissing), 0);
    EXPECT_TRUE(host.callsTo(117).empty());
    EXPECT_TRUE(PsIsState());
    // The last row's address ends the depth buffer exactly; the far corner of both
    // buffers is there to write (the sanitizer build checks the ends).
    const intptr_t lastRow =
        driver->GetDriverData(kDriverDataDepthRow, static_cast<uintptr_t>(c.h - 1));
    EXPECT_EQ(lastRow + static_cast<intptr_t>(driver->state.zPitch),
              reinterpret_cast<intptr_t>(driver->zBuffer + driver->zCells));
    EXPECT_EQ(driver->GetDriverData(kDriverDataDepthRow, static_cast<uintptr_t>(c.h)), 0);
    driver->zBuffer[driver->zCells - 1] = 1;
    driver->zBuffer[0] = 2;
    driver->colorBuffer[driver->colorSize - 1] = 3;
    driver->colorBuffer[0] = 4;
  }
  // Back to a frame of ordinary size.
  driver->SetSize(8, 8);
  EXPECT_EQ(driver->colorSize, 192);
  EXPECT_NE(driver->colorBuffer, nullptr);
}

// What a child process saw of one sizing under an address-space limit.
struct Outcome {
  int reports = -1;       // "Out Of Memory" messages to the host
  int otherMessages = -1;
  int missing = -1;       // capability 11: a frame size without its buffers
  bool halfKept = true;   // one buffer kept without the other
  bool smallFrameDrawn = false;  // a small frame sized and cleared under the same limit
  bool fullFrameAfter = false;   // the asked-for frame, once the limit is lifted
  bool leaked = true;
};

// The frame buffers are far above the threshold at which the C allocator maps
// memory of its own; what stays mapped is what was not given back.
size_t MappedBytes() {
#ifdef DRVSOFT_ASAN
  return 0;
#else
  return mallinfo2().hblkhd;
#endif
}

// The address space the process has mapped now, read without allocating.
size_t AddressSpace() {
  char text[128] = {};
  const int fd = open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  return std::strtoull(text, nullptr, 10) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

Outcome SizeUnderLimit(int w, int h, size_t headroom) {
  Outcome out;
  [[maybe_unused]] const size_t mappedBefore = MappedBytes();
  {
    FakeApi host;
    host.calls.reserve(64);
    api = &host;
    IZB* driver = new IZB();

    rlimit saved{};
    getrlimit(RLIMIT_AS, &saved);
    rlimit tight = saved;
    tight.rlim_cur = AddressSpace() + headroom;
    setrlimit(RLIMIT_AS, &tight);

    driver->SetSize(w, h);
    out.reports = 0;
    out.otherMessages = 0;
    for (const FakeApi::Call& c : host.calls)
      if (c.slot == 117 && c.text == "Out Of Memory")
        ++out.reports;
      else if (c.slot == 64 || c.slot == 117)
        ++out.otherMessages;
    out.missing = driver->GetCaps(kCapsFrameMissing);
    out.halfKept = (driver->colorBuffer == nullptr) != (driver->zBuffer == nullptr);

    driver->SetSize(16, 16);
    driver->RenderPhase(RPHASE_ACTIVATE);
    driver->Clear(0x00112233);
    out.smallFrameDrawn = driver->colorBuffer != nullptr &&
                          driver->GetCaps(kCapsFrameMissing) == 0 &&
                          driver->colorBuffer[0] == 0x11 && driver->colorBuffer[1] == 0x22 &&
                          driver->colorBuffer[2] == 0x33 && driver->zBuffer[255] == 0x7FFFFFFF;
    driver->RenderPhase(RPHASE_DEACTIVATE);

    setrlimit(RLIMIT_AS, &saved);
    driver->SetSize(w, h);
    out.fullFrameAfter = driver->colorBuffer != nullptr && driver->zBuffer != nullptr &&
                         driver->GetCaps(kCapsFrameMissing) == 0;
    driver->Release();
    api = nullptr;
  }
#ifdef DRVSOFT_ASAN
  out.leaked = __lsan_do_recoverable_leak_check() != 0;
#else
  out.leaked = MappedBytes() != mappedBefore;
#endif
  return out;
}

// Runs the sizing in a child process, so that the limit and whatever it breaks stay
// there.
Outcome InChild(int w, int h, size_t headroom) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    alarm(60);  // a child stuck in the allocator fails the test rather than hanging it
    // Fixed, so that frame buffers are always mapped on their own and counted.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const Outcome out = SizeUnderLimit(w, h, headroom);
    const ssize_t n = write(fds[1], &out, sizeof out);
    _exit(n == sizeof out ? 0 : 1);
  }
  close(fds[1]);
  Outcome out;
  const ssize_t n = read(fds[0], &out, sizeof out);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
  EXPECT_EQ(n, static_cast<ssize_t>(sizeof out));
  return out;
}

TEST(AddressSpaceLimit, SizingFailsClearlyAndTheDriverStaysUsable) {
  constexpr size_t kMB = 1 << 20;
  // A 1024 x 1024 frame: 3 MB of colour, 4 MB of depth.
  const struct {
    const char* what;
    size_t headroom;
    int reports, missing;
  } cases[] = {
      {"room for neither buffer", 1 * kMB, 2, 1},
      {"room for the colour buffer alone", 5 * kMB, 1, 1},
      {"room for both", 64 * kMB, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome out = InChild(1024, 1024, c.headroom);
    EXPECT_EQ(out.reports, c.reports);
    EXPECT_EQ(out.otherMessages, 0);
    EXPECT_EQ(out.missing, c.missing);
    EXPECT_FALSE(out.halfKept) << "a frame with one buffer was kept";
    EXPECT_TRUE(out.smallFrameDrawn) << "no small frame under the same limit";
    EXPECT_TRUE(out.fullFrameAfter) << "no whole frame once the limit was lifted";
    EXPECT_FALSE(out.leaked);
  }
}

}  // namespace
