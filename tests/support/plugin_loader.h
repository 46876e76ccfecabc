// Loads the plug-in the way a host does: dlopen by path, W5DLLFunc by name.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

class PluginLibrary {
 public:
  using EntryFn = intptr_t (*)(uint32_t, intptr_t, intptr_t);

  explicit PluginLibrary(const char* path) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      error_ = dlerror();
      return;
    }
    entry_ = reinterpret_cast<EntryFn>(dlsym(handle_, "W5DLLFunc"));
  }
  ~PluginLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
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
