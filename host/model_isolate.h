// A model file read in a child process of its own, so that a reader that crashes,
// runs out of memory or never stops on a malformed file costs the import alone.
#pragma once

#include <functional>
#include <string>

#include "model.h"

namespace w5host {

// Runs read in a child process, its address space limited to the memory limit and
// 2 GiB more (not under AddressSanitizer), and takes its model, or its one-line
// refusal, over a pipe as bytes. A child that dies, or is still reading after the
// time limit, makes the file refused with the reason; name is the file's name in
// that refusal. Where no child can be made the file is read here.
// The child dies with the process that reads through it (and if that one cannot
// time it out, at its processor-time limit, a second or two past the time limit),
// and writes no core file.
bool ReadIsolated(const std::function<bool(Model&, std::string&)>& read, const std::string& name,
                  Model& model, std::string& error, const ImportOptions& options);

}  // namespace w5host
