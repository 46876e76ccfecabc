// A chunked stream in memory, reached through w5_STREAM's slots, for save and
// load tests. A chunk is framed as a 16-bit tag, a 32-bit data size and the data;
// values are stored in native byte order. Reads stay inside the chunk entered
// with EnterChunk. The stream can be told to fail writes or reads after a number
// of bytes, and logs the slot position of every call so that a test can check
// which operations were used, and in which order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "geometry/stream.h"

class MemStream final : public w5_STREAM {
 public:
  std::vector<uint8_t> bytes;
  // Writes beyond this many bytes of the medium are refused (the array write
  // reports it; the other writes drop the value silently).
  size_t writeLimit = std::numeric_limits<size_t>::max();
  // Reads beyond this many bytes of the medium fail (the array read reports it;
  // the other reads answer 0).
  size_t readLimit = std::numeric_limits<size_t>::max();
  int begun = 0, ended = 0;
  bool readFailed = false;
  std::vector<int> calls;  // slot positions, in call order
  // Off: reads run on past the end of the entered chunk into whatever follows, as
  // a careless host stream might; only the end of the medium stops them.
  bool boundReadsByChunk = true;

  // ---- Writing --------------------------------------------------------------
  void WriteWord(uint16_t value) override {
    calls.push_back(24);
    put(&value, 2);
  }
  void WriteFloat(float value) override {
    calls.push_back(54);
    put(&value, 4);
  }
  int WriteArray(const void* source, uint32_t count, uint32_t size) override {
    calls.push_back(46);
    return put(source, size_t(count) * size) ? 1 : 0;
  }
  void BeginChunk(uint16_t tag) override {
    calls.push_back(39);
    ++begun;
    put(&tag, 2);
    open_.push_back(bytes.size());
    const uint32_t zero = 0;
    put(&zero, 4);
  }
  void EndChunk() override {
    calls.push_back(40);
    ++ended;
    if (open_.empty()) return;
    const size_t at = open_.back();
    open_.pop_back();
    if (at + 4 > bytes.size()) return;
    const uint32_t size = uint32_t(bytes.size() - at - 4);
    std::memcpy(&bytes[at], &size, 4);
  }

  // ---- Reading ----------------------------------------------------------------
  // Rewinds to the start of the medium, outside any chunk.
  void Rewind() {
    pos_ = 0, chunkEnd_ = bytes.size(), chunkSize_ = 0, readFailed = false;
  }
  // Reads a chunk header at the read position (chunks follow each other; none
  // nests); returns its tag.
  uint16_t EnterChunk() {
    chunkEnd_ = bytes.size();
    uint16_t tag = 0;
    uint32_t size = 0;
    get(&tag, 2);
    get(&size, 4);
    chunkSize_ = size;
    chunkEnd_ = pos_ + size;
    return tag;
  }
  // The data size of the chunk at the start of the medium.
  uint32_t FirstChunkSize() const {
    uint32_t size = 0;
    if (bytes.size() >= 6) std::memcpy(&size, &bytes[2], 4);
    return size;
  }
  // Declares the whole medium one chunk's data (for records saved without one).
  void TreatAllAsChunk() {
    pos_ = 0, chunkEnd_ = bytes.size(), chunkSize_ = uint32_t(bytes.size()), readFailed = false;
  }
  size_t Remaining() const { return chunkEnd_ - pos_; }

  uint16_t ReadWord() override {
    calls.push_back(25);
    uint16_t v = 0;
    get(&v, 2);
    return v;
  }
  float ReadFloat() override {
    calls.push_back(55);
    float v = 0;
    get(&v, 4);
    return v;
  }
  uint32_t ChunkSize() override {
    calls.push_back(41);
    return chunkSize_;
  }
  int ReadArray(void* destination, uint32_t count, uint32_t size) override {
    calls.push_back(45);
    return get(destination, size_t(count) * size) ? 1 : 0;
  }

 private:
  bool put(const void* p, size_t n) {
    if (bytes.size() + n > writeLimit) return false;
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return true;
  }
  bool get(void* p, size_t n) {
    if ((boundReadsByChunk && pos_ + n > chunkEnd_) || pos_ + n > bytes.size() || pos_ + n > readLimit) {
      readFailed = true;
      return false;
    }
    std::memcpy(p, &bytes[pos_], n);
    pos_ += n;
    return true;
  }

  std::vector<size_t> open_;
  size_t pos_ = 0;
  size_t chunkEnd_ = std::numeric_limits<size_t>::max();
  uint32_t chunkSize_ = 0;
};
