// Loads the plug-in the way a host does: dlopen by path, W5DLLFunc by name.
//
// Each loader maps a fresh copy of the library, so that every test starts from
// the module state of a newly loaded plug-in, and never unloads it: unloading a
// library that brought GTK+ in leaves the toolkit's caches pointing into unmapped
// code, which the leak checker reports as lost memory of an unknown module.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "temp_dir.h"

class PluginLibrary {
 public:
  using EntryFn = intptr_t (*)(uint32_t, intptr_t, intptr_t);

  explicit PluginLibrary(const char* path) {
    namespace fs = std::filesystem;
    // The copy is needed only until it is mapped.
    TempDir dir;
    fs::path copy = dir.path() / "drvSOFT.so";
    std::error_code failed;
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing, failed);
    if (failed) {
      error_ = "cannot copy " + std::string(path) + ": " + failed.message();
      return;
    }
    handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    fs::remove(copy, failed);
    if (handle_ == nullptr) {
      error_ = dlerror();
      return;
    }
    entry_ = reinterpret_cast<EntryFn>(dlsym(handle_, "W5DLLFunc"));
  }
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool ok() const { return handle_ != nullptr && entry_ != nullptr; }
  const std::string& error() const { return error_; }
  void* symbol(const char* name) const { return dlsym(handle_, name); }

  intptr_t send(uint32_t message, intptr_t p1 = 0, intptr_t p2 = 0) const {
    return entry_(message, p1, p2);
  }
  template <typename T>
  intptr_t send(uint32_t message, T* p1, intptr_t p2 = 0) const {
    return entry_(message, reinterpret_cast<intptr_t>(p1), p2);
  }

 private:
  void* handle_ = nullptr;
  EntryFn entry_ = nullptr;
  std::string error_;
};
