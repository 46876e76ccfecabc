// Files the host writes (pictures), opened in one place so that each lands the
// same way: a regular file is written under a temporary name beside it and
// renamed into place when complete; what is not a regular file (a device, a
// pipe, a terminal, "-" for standard output) is never replaced but written into.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace w5host {

class OutputFile {
 public:
  // The temporary file's name for the target's path and the attempt (0, 1, ...);
  // the default is the target's name with the process and a random number.
  using Namer = std::function<std::string(const std::string& target, int attempt)>;

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes, and removes the temporary file unless Commit renamed it.
  ~OutputFile();

  // Opens path for writing. "-" is standard output. A path naming (through any
  // symbolic links) an existing file that is not regular is opened and written
  // as it is. Otherwise a temporary file is created beside the target (beside
  // the file a symbolic link leads to, so that the link stays), exclusively and
  // without following a link planted at its name, and with the target's mode
  // when it exists. False with the reason when none of that can be done.
  bool Open(const std::string& path, std::string* why, const Namer& namer = {});
  std::FILE* stream() const { return stream_; }
  // Flushes and closes; a temporary file is renamed over its target. False with
  // the reason when anything written did not reach the file.
  bool Commit(std::string* why);

 private:
  std::FILE* stream_ = nullptr;
  std::string target_, temporary_;
  int slot_ = -1;  // the temporary file's entry in what a signal removes
};

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of every
// OutputFile not yet committed before the process ends with the signal as it
// would have. Signals whose handling the program has already changed are left as
// they are. A program calls it once, at its start.
void RemoveTemporaryFilesOnSignals();

}  // namespace w5host
