// Checks made on a model file's bytes before the model reader sees them: inputs
// on which the system's assimp (5.2.5) reads past its buffer, never returns, or
// allocates for more than the file or the memory limit can hold.
//
// The checks are one table run in order by CheckModelBytes; the first that
// refuses gives the status, with the reason the user is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace w5host {

enum class GuardVerdict : uint8_t {
  kSound,
  kPlyControlByte,      // a control byte in a PLY header line
  kPlyNoEndHeader,      // the whole file read, and no end_header line in it
  kPlyHeaderTooLong,    // no end_header in as much of the file as the checks read
  kTextNul,             // a NUL byte in a file of a text format
  kDeclaredBeyondFile,  // a header declares more elements than the file can hold
  kDeclaredBeyondLimit, // the declared elements' mesh records exceed the memory limit
  kGlbBeyondFile,       // a binary glTF header or chunk claims more bytes than the file has
};

struct GuardStatus {
  GuardVerdict verdict = GuardVerdict::kSound;
  std::string reason;  // what the user is told; empty when sound

  bool sound() const { return verdict == GuardVerdict::kSound; }
};

// A model file's bytes: the whole file in memory, or an open file read where a
// check needs it.
struct ModelBytes {
  const uint8_t* data = nullptr;  // the file in memory, or null
  int fd = -1;                    // else the open file
  uint64_t size = 0;
  std::string kind;               // the file's extension or the reader's hint ("obj", ".PLY")

  // Up to n bytes from offset; fewer at the end or on a read error.
  std::size_t Read(uint64_t offset, uint8_t* out, std::size_t n) const;
};

// How much of the head of a file the header checks read.
constexpr std::size_t kGuardHeadBytes = 65536;

// Runs every check in turn on the bytes; the first refusal, or kSound.
GuardStatus CheckModelBytes(const ModelBytes& bytes, uint64_t memoryLimit);

// Whether files of the kind are text through and through.
bool IsTextModelKind(const std::string& kind);

}  // namespace w5host
