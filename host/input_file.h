// The tool's input files (models, and whatever else it is told to read) are
// checked and opened in one place, so that each is refused for the same reasons
// with the same words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace w5host {

enum class InputFileStatus : uint8_t {
  kOk,          // a regular file, open for reading
  kMissing,     // no such file (or a folder on its path is not there)
  kUnreadable,  // there, but it cannot be looked at or opened
  kDirectory,
  kNotRegular,  // a device, a pipe or a socket: it could be read for ever
  kEmpty,
};

// An input file as checked: its status, and when it is kOk the open descriptor
// (closed with the object) and the size it had when opened.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile();

  InputFileStatus status = InputFileStatus::kMissing;
  int error = 0;       // errno of a failed look or open
  int fd = -1;
  uint64_t size = 0;

  bool ok() const { return status == InputFileStatus::kOk; }
  // Why the file cannot be used, e.g. "is a directory"; empty when it can.
  std::string Reason() const;
};

// Looks at the file before it opens it, so that a pipe is never waited on.
// Empty files are refused unless allowEmpty.
InputFile OpenInputFile(const std::string& path, bool allowEmpty = false);

// How long reading one whole input file may take, in seconds: a file on a
// stalled network mount or a slow device is given up on.
constexpr double kInputReadSeconds = 60.0;

// Reads the whole of a file OpenInputFile opened, of at most maxBytes, within
// the seconds (the clock is looked at between blocks of a mebibyte). False with
// the reason, e.g. "larger than 1073741824 bytes", when it cannot.
bool ReadInputFile(const InputFile& file, uint64_t maxBytes, std::vector<uint8_t>* out,
                   std::string* why, double seconds = kInputReadSeconds);

}  // namespace w5host
