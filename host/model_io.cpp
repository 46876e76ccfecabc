/*
 * Gives assimp read-only streams over files that have passed OpenInputFile. Open picks the route
 * by mode: plain reading gets an InputStream, which owns the opened file and keeps its own
 * position, while writing and updating modes go to assimp's default. Read and Seek share that
 * position, and pread leaves the descriptor's offset alone.
 */
#include "model_io.h"

#include <assimp/IOStream.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "input_file.h"

namespace w5host {
namespace {

// An input file read at a position of its own.
class InputStream final : public Assimp::IOStream {
 public:
  explicit InputStream(InputFile file) : file_(std::move(file)) {}

  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0 || position_ >= file_.size) return 0;
    const uint64_t wanted = std::min<uint64_t>(uint64_t(size) * count, file_.size - position_);
    // With 10 bytes left, size 4 and count 5, wanted is 10 and whole is 8: two elements are
    // returned and the last 2 bytes stay unread.
    const size_t whole = size_t(wanted / size) * size;  // whole elements only
    size_t got = 0;
    while (got < whole) {
      const ssize_t n = ::pread(file_.fd, static_cast<char*>(buffer) + got, whole - got,
                                off_t(position_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    position_ += got;
    return got / size;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    uint64_t to = offset;
    if (origin == aiOrigin_CUR) to = position_ + offset;
    // From the end, offset counts backwards: 10 in a 100-byte file gives 90.
    if (origin == aiOrigin_END) {
      if (offset > file_.size) return aiReturn_FAILURE;
      to = file_.size - offset;
    }
    // The end itself is a valid position, where Read returns 0; a refused seek leaves the position
    // unchanged.
    if (to > file_.size) return aiReturn_FAILURE;
    position_ = to;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return size_t(position_); }
  size_t FileSize() const override { return size_t(file_.size); }
  void Flush() override {}

 private:
  InputFile file_;
  uint64_t position_ = 0;
};

}  // namespace

// stat follows symbolic links, so a link counts as what it points to.
bool CheckedIOSystem::Exists(const char* path) const {
  struct stat info;
  return path != nullptr && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

Assimp::IOStream* CheckedIOSystem::Open(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  // A '+' such as in "r+" also asks for writing, which InputStream cannot do.
  if (mode[0] != 'r' || std::string(mode).find('+') != std::string::npos)
    return DefaultIOSystem::Open(path, mode);
  InputFile file = OpenInputFile(path, true);
  if (!file.ok()) return nullptr;
  return new InputStream(std::move(file));
}

}  // namespace w5host
