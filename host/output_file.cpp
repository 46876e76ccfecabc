#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

namespace w5host {
namespace {

// The temporary files a signal removes. A signal handler may read only what is
// lock-free, so each entry is a path copied in before it is marked ready; an
// entry is marked free before its path is touched again.
constexpr int kSlots = 16;
enum : int { kFree, kFilling, kReady };
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
Slot slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

int Claim(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(kReady);
    return i;
  }
  return -1;  // more files open at once than a signal cleans up after
}

void Release(int& slot) {
  if (slot >= 0) slots[slot].state.store(kFree);
  slot = -1;
}

void RemoveAndEnd(int signal) {
  for (Slot& s : slots)
    if (s.state.load() == kReady) ::unlink(s.path);
  // The signal is blocked while this runs: raised again, it is taken as it would
  // have been once the handler returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

std::string DefaultName(const std::string& target, int) {
  static std::mutex lock;
  static std::mt19937_64 generator{std::random_device{}()};
  unsigned long long number;
  {
    std::lock_guard<std::mutex> hold(lock);
    number = generator();
  }
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%d-%016llx.tmp", static_cast<int>(::getpid()), number);
  return target + suffix;
}

}  // namespace

OutputFile::~OutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  Release(slot_);
}

bool OutputFile::Open(const std::string& path, std::string* why, const Namer& namer) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  if (stream_ != nullptr) return fail("already open");
  int fd = -1;
  if (path == "-") {
    fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(std::strerror(errno));
  } else {
    struct stat info;
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return fail("is a directory");
    if (exists && !S_ISREG(info.st_mode)) {
      // Replacing a device or a pipe would take it from everyone else using it.
      fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return fail(std::strerror(errno));
    } else {
      std::string target = path;
      struct stat link;
      if (exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code failed;
        const std::filesystem::path resolved = std::filesystem::canonical(path, failed);
        if (!failed) target = resolved.string();
      }
      std::string temporary;
      int reason = 0;
      for (int attempt = 0; attempt < 100 && fd < 0 && reason == 0; ++attempt) {
        temporary = namer ? namer(target, attempt) : DefaultName(target, attempt);
        // Put where a signal finds it before it is made: a signal may be taken
        // by any thread, at any moment. A name found taken is let go again.
        slot_ = Claim(temporary);
        // O_EXCL with O_NOFOLLOW: a name someone else made, link or file, is
        // never opened, only passed over.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
          reason = errno == EEXIST ? 0 : errno;
          Release(slot_);
        }
      }
      if (reason != 0) return fail(std::strerror(reason));
      if (fd < 0) return fail("no free temporary name beside it");
      if (exists) (void)::fchmod(fd, info.st_mode & 07777);
      target_ = target;
      temporary_ = temporary;
    }
  }
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    const int reason = errno;
    ::close(fd);
    return fail(std::strerror(reason));
  }
  return true;
}

bool OutputFile::Commit(std::string* why) {
  if (stream_ == nullptr) {
    if (why) *why = "not open";
    return false;
  }
  std::FILE* stream = stream_;
  stream_ = nullptr;
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  int reason = ok ? 0 : errno;
  if (std::fclose(stream) != 0 && ok) ok = false, reason = errno;
  if (ok && !temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0)
    ok = false, reason = errno;
  if (!ok && !temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  Release(slot_);
  if (!ok && why) *why = std::strerror(reason != 0 ? reason : EIO);
  return ok;
}

void RemoveTemporaryFilesOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now;
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction cleanup {};
    cleanup.sa_handler = RemoveAndEnd;
    sigemptyset(&cleanup.sa_mask);
    ::sigaction(signal, &cleanup, nullptr);
  }
}

}  // namespace w5host
