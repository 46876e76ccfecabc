// The tool's input files (models, and whatever else it is told to read) are
// checked and opened in one place, so that each is refused for the same reasons
// with the same words.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace w5host
