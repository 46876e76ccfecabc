/*
 * Turns every value, array and chunk header into a transfer at one running position, shared by
 * both directions along with one stack of open chunks. Put and Get check direction and bounds,
 * then hand the bytes to the medium's WriteAt or ReadAt; a refusal sets a flag that nothing here
 * clears, so a caller can run a whole sequence and ask Failed() once at the end. Later calls are
 * still attempted after a failure. BeginChunk and EndChunk must pair up, since the top of the
 * stack bounds the reads and locates the size field to fill in.
 */
#include "stream.h"

#include <bit>
#include <cerrno>
#include <cstring>

namespace w5host {

// Values go to the medium in the machine's own order, which is therefore the
// little-endian order the format promises.
static_assert(std::endian::native == std::endian::little);

namespace {
constexpr uint64_t kHeaderBytes = 6;  // tag (2) and data size (4)
}

// The innermost end is enough for nested chunks, because BeginChunk admits a chunk only if it fits
// within the limit around it.
uint64_t Stream::Limit() const {
  if (writing_) return UINT64_MAX;
  return chunks_.empty() ? Size() : chunks_.back().end;
}

bool Stream::Put(const void* data, size_t size) {
  if (!writing_ || (size > 0 && data == nullptr) || !WriteAt(position_, data, size)) {
    failed_ = true;
    return false;
  }
  // The position moves only once the medium has taken all the bytes, so a failed transfer leaves
  // it where it was.
  position_ += size;
  return true;
}

bool Stream::Get(void* data, size_t size) {
  const uint64_t limit = Limit();
  // Comparing size with what is left, after position_ > limit is ruled out, avoids a sum that
  // could wrap.
  if (writing_ || position_ > limit || size > limit - position_ || (size > 0 && data == nullptr) ||
      !ReadAt(position_, data, size)) {
    failed_ = true;
    return false;
  }
  position_ += size;
  return true;
}

void Stream::WriteWord(uint16_t value) { Put(&value, sizeof value); }

uint16_t Stream::ReadWord() {
  uint16_t value = 0;
  // A short file read may have filled part of value, so failure answers an explicit 0.
  return Get(&value, sizeof value) ? value : 0;
}

void Stream::WriteFloat(float value) { Put(&value, sizeof value); }

float Stream::ReadFloat() {
  float value = 0.0f;
  return Get(&value, sizeof value) ? value : 0.0f;
}

bool Stream::Write32(uint32_t value) { return Put(&value, sizeof value); }

uint32_t Stream::Read32() {
  uint32_t value = 0;
  return Get(&value, sizeof value) ? value : 0;
}

int Stream::WriteArray(const void* source, uint32_t count, uint32_t size) {
  // The product needs 64 bits: 65536 items of 65536 bytes would come out as 0 in 32.
  const uint64_t total = uint64_t{count} * size;
  return Put(source, static_cast<size_t>(total)) ? 1 : 0;
}

int Stream::ReadArray(void* destination, uint32_t count, uint32_t size) {
  const uint64_t total = uint64_t{count} * size;
  return Get(destination, static_cast<size_t>(total)) ? 1 : 0;
}

void Stream::BeginChunk(uint16_t tag) {
  if (writing_) {
    const uint32_t placeholder = 0;
    Put(&tag, sizeof tag);
    Put(&placeholder, sizeof placeholder);
    chunks_.push_back({position_, 0});
    return;
  }
  uint16_t found = 0;
  uint32_t size = 0;
  const uint64_t limit = Limit();
  // The position is past the header when size is compared, so only data bytes count against the
  // limit. A differing tag leaves it there too; PeekChunk lets a caller look first.
  bool ok = Get(&found, sizeof found) && Get(&size, sizeof size) && found == tag &&
            size <= limit - position_;
  if (!ok) {
    failed_ = true;
    // An empty chunk stands in for the one that is not there, so that the
    // caller's EndChunk still pairs up and every read inside it fails.
    chunks_.push_back({position_, position_});
    return;
  }
  chunks_.push_back({position_, position_ + size});
}

void Stream::EndChunk() {
  if (chunks_.empty()) {
    failed_ = true;
    return;
  }
  const Open chunk = chunks_.back();
  chunks_.pop_back();
  if (writing_) {
    const uint64_t size = position_ - chunk.start;
    if (size > UINT32_MAX) {
      failed_ = true;
      return;
    }
    const uint32_t size32 = static_cast<uint32_t>(size);
    // Written past Put so that position_ stays at the end of the data. A chunk begun at 0 has
    // start 6 and its size field at 2; with 10 data bytes the position stays 16 and the field gets
    // 10.
    if (!WriteAt(chunk.start - 4, &size32, sizeof size32)) failed_ = true;
    return;
  }
  position_ = chunk.end;
}

uint32_t Stream::ChunkSize() {
  if (chunks_.empty()) return 0;
  const Open& chunk = chunks_.back();
  const uint64_t size = writing_ ? position_ - chunk.start : chunk.end - chunk.start;
  return static_cast<uint32_t>(size);
}

// Goes round Get, so neither the position nor the failure flag changes. A whole header must
// remain: with 5 bytes left the answer is false.
bool Stream::PeekChunk(uint16_t* tag) {
  const uint64_t limit = Limit();
  if (writing_ || tag == nullptr || position_ > limit || limit - position_ < kHeaderBytes)
    return false;
  return ReadAt(position_, tag, sizeof *tag);
}

// ---------------------------------------------------------------------------

MemoryStream::MemoryStream() : Stream(true) {}

MemoryStream::MemoryStream(std::vector<uint8_t> data) : Stream(false), data_(std::move(data)) {}

bool MemoryStream::WriteAt(uint64_t position, const void* data, size_t size) {
  // Checked before the resize, so a refused write leaves the data as it was.
  if (position > limit_ || size > limit_ - position) return false;
  const uint64_t end = position + size;
  if (end > data_.size()) data_.resize(static_cast<size_t>(end));
  if (size > 0) std::memcpy(data_.data() + position, data, size);
  return true;
}

bool MemoryStream::ReadAt(uint64_t position, void* data, size_t size) {
  if (position > data_.size() || size > data_.size() - position) return false;
  if (size > 0) std::memcpy(data, data_.data() + position, size);
  return true;
}

// ---------------------------------------------------------------------------

FileStream::FileStream(const std::string& path, Mode mode, std::string* error)
    : Stream(mode == kWrite), path_(path) {
  // Writing goes back to fill in chunk sizes, so the file is opened for update.
  file_ = std::fopen(path.c_str(), mode == kWrite ? "w+b" : "rb");
  if (file_ == nullptr) {
    if (error) *error = path + ": cannot open: " + std::strerror(errno);
    return;
  }
  if (mode == kRead) {
    if (std::fseek(file_, 0, SEEK_END) == 0) {
      const long end = std::ftell(file_);
      // When the size cannot be found it stays 0, and every read of at least one byte then fails.
      size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
  }
}

FileStream::~FileStream() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FileStream::WriteAt(uint64_t position, const void* data, size_t size) {
  if (file_ == nullptr || position > static_cast<uint64_t>(INT64_MAX)) return false;
  // Each transfer seeks first, because filling in a chunk size leaves the file's own position in
  // the middle of the data.
  if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) return false;
  if (size > 0 && std::fwrite(data, 1, size, file_) != size) return false;
  if (position + size > size_) size_ = position + size;
  return true;
}

bool FileStream::ReadAt(uint64_t position, void* data, size_t size) {
  if (file_ == nullptr || position > size_ || size > size_ - position) return false;
  if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) return false;
  return size == 0 || std::fread(data, 1, size, file_) == size;
}

bool FileStream::Close(std::string* error) {
  if (file_ == nullptr) {
    if (error) *error = path_ + ": not open";
    return false;
  }
  const bool flushed = std::fflush(file_) == 0;
  // Closed even when the flush failed; clearing file_ then keeps the destructor from closing it
  // again.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed || Failed() || Depth() != 0) {
    if (error)
      *error = path_ + (Depth() != 0 ? ": a chunk was left open" : ": write failed");
    return false;
  }
  return true;
}

}  // namespace w5host
