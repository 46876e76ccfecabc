// Chunked streams over memory and files. A chunk is a 16-bit tag, a 32-bit count
// of the data bytes that follow, and the data, which may hold further chunks.
// Everything is little-endian on the medium.
//
// A stream is either written or read. Writing, BeginChunk opens a chunk and
// EndChunk closes the innermost one, filling in its size. Reading, BeginChunk
// enters the next chunk (which must carry the given tag), ChunkSize answers the
// data size of the innermost chunk entered, and EndChunk skips what is left of
// it. A transfer that cannot be made in full (past the end of the data or of the
// chunk being read, a write the medium refuses, a tag that differs) fails: array
// transfers answer 0, single values read as 0, and the stream remembers that it
// failed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "geometry/stream.h"

namespace w5host {

class Stream : public w5_STREAM {
 public:
  bool Failed() const { return failed_; }
  // Tag of the next chunk at the reading position, without entering it; false
  // at the end of the innermost chunk or of the data.
  bool PeekChunk(uint16_t* tag);
  int Depth() const { return static_cast<int>(chunks_.size()); }

  void WriteWord(uint16_t value) override;                                    // 24
  uint16_t ReadWord() override;                                               // 25
  void BeginChunk(uint16_t tag) override;                                     // 39
  void EndChunk() override;                                                   // 40
  uint32_t ChunkSize() override;                                              // 41
  int ReadArray(void* destination, uint32_t count, uint32_t size) override;   // 45
  int WriteArray(const void* source, uint32_t count, uint32_t size) override;  // 46
  void WriteFloat(float value) override;                                      // 54
  float ReadFloat() override;                                                 // 55

  // Plain values.
  bool Write32(uint32_t value);
  uint32_t Read32();

 protected:
  explicit Stream(bool writing) : writing_(writing) {}

  // The medium: bytes at a position, and its size.
  virtual bool WriteAt(uint64_t position, const void* data, size_t size) = 0;
  virtual bool ReadAt(uint64_t position, void* data, size_t size) = 0;
  virtual uint64_t Size() const = 0;

  bool writing_;

 private:
  struct Open {
    uint64_t start;  // first data byte
    uint64_t end;    // reading: one past the last data byte
  };
  bool Put(const void* data, size_t size);
  bool Get(void* data, size_t size);
  uint64_t Limit() const;

  uint64_t position_ = 0;
  bool failed_ = false;
  std::vector<Open> chunks_;
};

class MemoryStream final : public Stream {
 public:
  // An empty stream to write into.
  MemoryStream();
  // A stream reading these bytes.
  explicit MemoryStream(std::vector<uint8_t> data);
  // Writing: a write that would make the data larger than this fails.
  void SetLimit(uint64_t bytes) { limit_ = bytes; }
  const std::vector<uint8_t>& Data() const { return data_; }

 protected:
  bool WriteAt(uint64_t position, const void* data, size_t size) override;
  bool ReadAt(uint64_t position, void* data, size_t size) override;
  uint64_t Size() const override { return data_.size(); }

 private:
  std::vector<uint8_t> data_;
  uint64_t limit_ = UINT64_MAX;
};

class FileStream final : public Stream {
 public:
  enum Mode { kRead, kWrite };
  // Opening failures leave the stream closed; every transfer then fails.
  FileStream(const std::string& path, Mode mode, std::string* error);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  bool IsOpen() const { return file_ != nullptr; }
  // Writing: flushes and closes; false when anything written failed.
  bool Close(std::string* error);

 protected:
  bool WriteAt(uint64_t position, const void* data, size_t size) override;
  bool ReadAt(uint64_t position, void* data, size_t size) override;
  uint64_t Size() const override { return size_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  uint64_t size_ = 0;
};

}  // namespace w5host
