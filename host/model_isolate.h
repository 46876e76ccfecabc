// A model file read in a child process of its own, so that a reader that crashes,
// runs out of memory or never stops on a malformed file costs the import alone.
#pragma once

#include <cstdint>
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

// Makes the reading children of this process and of every process it forks
// afterwards share one bound: their address-space caps (the memory limit and
// 2 GiB each) add up to no more than total at any time, a reader waiting, within
// its time limit, until its cap fits (a cap above the total takes all of it). A
// program that forks workers calls it once, before it forks them.
void ShareReaderBound(uint64_t total);

}  // namespace w5host
