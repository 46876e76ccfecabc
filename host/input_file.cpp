/*
 * Turns a path into an open descriptor of a regular file, or a status saying why not, then reads
 * the whole file into memory under a size and a time limit. OpenInputFile comes first;
 * ReadInputFile takes its result and, if the opening failed, passes on the words of Reason. The
 * descriptor has one owner at a time, the InputFile, whose destructor closes it.
 */
#include "input_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace w5host {

InputFile::InputFile(InputFile&& other) noexcept
    : status(other.status), error(other.error), fd(other.fd), size(other.size) {
  // Two objects holding one number would close it twice, the second time perhaps as another file's
  // descriptor.
  other.fd = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    status = other.status, error = other.error, fd = other.fd, size = other.size;
    other.fd = -1;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd >= 0) ::close(fd);
}

std::string InputFile::Reason() const {
  switch (status) {
    case InputFileStatus::kOk: return {};
    case InputFileStatus::kMissing:
    // A default-constructed object is kMissing with error 0, which strerror would describe as
    // success; ENOENT stands in.
    case InputFileStatus::kUnreadable: return std::strerror(error != 0 ? error : ENOENT);
    case InputFileStatus::kDirectory: return "is a directory";
    case InputFileStatus::kNotRegular: return "not a regular file";
    case InputFileStatus::kEmpty: return "empty file";
  }
  return "unreadable";
}

namespace {

InputFileStatus Classify(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return InputFileStatus::kDirectory;
  if (!S_ISREG(info.st_mode)) return InputFileStatus::kNotRegular;
  return InputFileStatus::kOk;
}

}  // namespace

InputFile OpenInputFile(const std::string& path, bool allowEmpty) {
  InputFile file;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    file.error = errno;
    file.status = errno == ENOENT || errno == ENOTDIR ? InputFileStatus::kMissing
                                                      : InputFileStatus::kUnreadable;
    return file;
  }
  file.status = Classify(info);
  if (!file.ok()) return file;
  // Non-blocking, so that a file swapped for a pipe since it was looked at is not
  // waited on; the second look tells.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    file.error = errno;
    file.status = InputFileStatus::kUnreadable;
    return file;
  }
  if (::fstat(fd, &info) != 0) {
    file.error = errno;
    file.status = InputFileStatus::kUnreadable;
    ::close(fd);
    return file;
  }
  // fstat describes the opened descriptor, not the path, so this verdict and the size below belong
  // to the file that will be read.
  file.status = Classify(info);
  if (!file.ok()) {
    ::close(fd);
    return file;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Ownership passes to the object here; the returns above close the local descriptor themselves.
  file.fd = fd;
  file.size = uint64_t(info.st_size);
  if (file.size == 0 && !allowEmpty) {
    file.status = InputFileStatus::kEmpty;
    ::close(fd);
    file.fd = -1;
  }
  return file;
}

bool ReadInputFile(const InputFile& file, uint64_t maxBytes, std::vector<uint8_t>* out,
                   std::string* why, double seconds) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    out->clear();
    return false;
  };
  if (!file.ok()) return fail(file.Reason());
  if (file.size > maxBytes) return fail("larger than " + std::to_string(maxBytes) + " bytes");
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The size at opening fixes how much is read: bytes appended since are left out, and a shorter
  // file fails below.
  out->resize(std::size_t(file.size));
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::size_t got = 0;
  while (got < out->size()) {
    if (std::chrono::steady_clock::now() > until) {
      char limit[32];
      std::snprintf(limit, sizeof limit, "%g", seconds);
      return fail(std::string("reading took longer than ") + limit + " seconds");
    }
    // A short read only advances got: 2.5 MiB takes at least three calls. pread leaves the
    // descriptor's own position alone, so the same InputFile can be read again from its start.
    const ssize_t n = ::pread(file.fd, out->data() + got, std::min(kBlock, out->size() - got),
                              off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("read error: ") + std::strerror(errno));
    if (n == 0) return fail("the file shrank while it was read");
    got += std::size_t(n);
  }
  return true;
}

}  // namespace w5host
