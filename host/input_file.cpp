#include "input_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace w5host {

InputFile::InputFile(InputFile&& other) noexcept
    : status(other.status), error(other.error), fd(other.fd), size(other.size) {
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
  file.status = Classify(info);
  if (!file.ok()) {
    ::close(fd);
    return file;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.fd = fd;
  file.size = uint64_t(info.st_size);
  if (file.size == 0 && !allowEmpty) {
    file.status = InputFileStatus::kEmpty;
    ::close(fd);
    file.fd = -1;
  }
  return file;
}

}  // namespace w5host
