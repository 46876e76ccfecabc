// The reading child on a file that never ends: it dies with the process waiting
// for it, carries a processor-time limit of its own and no core file limit, and
// readers of several processes share one bound on what their caps take.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "model_isolate.h"
#include "reader_bound.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whether the process is gone, or a zombie nobody has reaped yet.
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ReadingChild, CarriesItsOwnLimits) {
  w5host::ImportOptions options;
  options.timeLimit = 7.5;
  auto limits = [](w5host::Model&, std::string& e) {
    rlimit core{}, cpu{};
    getrlimit(RLIMIT_CORE, &core);
    getrlimit(RLIMIT_CPU, &cpu);
    e = "core " + std::to_string(core.rlim_cur) + " " + std::to_string(core.rlim_max) + ", cpu " +
        std::to_string(cpu.rlim_cur) + " " + std::to_string(cpu.rlim_max);
    return false;
  };
  w5host::Model model;
  std::string error;
  EXPECT_FALSE(w5host::ReadIsolated(limits, "limits", model, error, options));
  EXPECT_EQ(error, "core 0 0, cpu 9 10");
}

// The process that reads is killed while its child spins for ever: the child
// must follow it at once, not run on with init for its parent.
TEST(ReadingChild, DiesWithItsParent) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    close(ends[0]);
    w5host::ImportOptions options;
    options.timeLimit = 600;
    auto spin = [&](w5host::Model&, std::string&) {
      const pid_t me = getpid();
      if (write(ends[1], &me, sizeof me) != sizeof me) _exit(1);
      std::atomic<unsigned> turns{0};
      for (;;) turns.fetch_add(1, std::memory_order_relaxed);
      return false;
    };
    w5host::Model model;
    std::string error;
    w5host::ReadIsolated(spin, "endless", model, error, options);
    _exit(0);
  }
  close(ends[1]);
  pid_t reader = -1;
  ASSERT_EQ(read(ends[0], &reader, sizeof reader), ssize_t(sizeof reader));
  close(ends[0]);
  ASSERT_EQ(kill(host, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!Gone(reader) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool gone = Gone(reader);
  if (!gone) kill(reader, SIGKILL);
  EXPECT_TRUE(gone) << "the reader " << reader << " outlived its parent";
}

// Two processes forked after the bound was made, each reading with a cap that
// takes the whole bound: the second reader starts only once the first ended.
TEST(ReadingChild, ReadersOfSeveralProcessesShareOneBound) {
  const pid_t tester = fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    w5host::ShareReaderBound(uint64_t{1} << 30);
    int ends[2];
    if (pipe(ends) != 0) _exit(2);
    pid_t workers[2];
    for (pid_t& w : workers) {
      w = fork();
      if (w == 0) {
        w5host::ImportOptions options;
        options.timeLimit = 30;
        auto note = [&](w5host::Model&, std::string&) {
          // Start and end times in milliseconds, as one atomic pipe write.
          const auto ms = [] {
            return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                               Clock::now().time_since_epoch()).count());
          };
          int64_t span[2] = {ms(), 0};
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          span[1] = ms();
          if (write(ends[1], span, sizeof span) != sizeof span) _exit(1);
          return false;
        };
        w5host::Model model;
        std::string error;
        w5host::ReadIsolated(note, "bounded", model, error, options);
        _exit(0);
      }
    }
    close(ends[1]);
    int64_t a[2], b[2];
    const bool got = read(ends[0], a, sizeof a) == sizeof a && read(ends[0], b, sizeof b) == sizeof b;
    for (pid_t w : workers) waitpid(w, nullptr, 0);
    // The spans may not overlap: one started after the other ended.
    _exit(got && (b[0] >= a[1] || a[0] >= b[1]) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(tester, &status, 0), tester);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no pipe, 3: the two readers ran at once";
}

}  // namespace
