// The plug-in loader: finds drvSOFT.so, maps it, and talks to it the way any host
// does, through its entry function W5DLLFunc and, where the host wants framework
// services, through the functions the plug-in exports.
#pragma once

#include <cstdint>
#include <string>

#include "contract/contract.h"

namespace w5host {

class Plugin {
 public:
  // Entry messages.
  static constexpr uint32_t kInitialise = kMessageInitialise;
  static constexpr uint32_t kShutDown = kMessageShutDown;
  static constexpr uint32_t kInterfaceVersion = kMessageInterfaceVersion;
  static constexpr uint32_t kProgramVersion = kMessageProgramVersion;
  static constexpr uint32_t kLocalisedName = kMessageLocalisedName;
  static constexpr uint32_t kCreateDriver = kMessageCreateDriver;

  // Where the plug-in is looked for, as an absolute path: the given path when it
  // is not empty, else $DRVSOFT_PLUGIN when set, else drvSOFT.so in the folder
  // of the running executable, else the installed one in ../lib/drvsoft from
  // there. A relative path names a file from the current folder. Empty when
  // none is given and the program's own folder cannot be read: nothing is then
  // searched for.
  static std::string Locate(const std::string& path = {});
  // The same with the program's folder given (empty: not known).
  static std::string Locate(const std::string& path, const std::string& programFolder);

  Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  // Shuts the module down if it was initialised. The library stays mapped: a
  // plug-in that brought GTK+ in cannot be unloaded safely.
  ~Plugin();

  // Maps the library at the path, made absolute so that the library path is
  // never searched, and finds its entry function; false with a one-line reason.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return entry_ != nullptr; }
  const std::string& Path() const { return path_; }

  // Message 0x1001 with the host's service object; false (with a reason) when the
  // module does not answer as an initialised module does.
  bool Initialise(w5_API* service, std::string* error);
  // Message 0x1002; does nothing when the module was not initialised.
  void ShutDown();
  bool IsInitialised() const { return initialised_; }

  intptr_t Send(uint32_t message, intptr_t param1 = 0, intptr_t param2 = 0) const;
  uint32_t InterfaceVersion() const;
  std::wstring ProgramVersion() const;
  std::wstring LocalisedName() const;
  // A new driver holding one reference for the caller, or null when the module
  // offers none by that name (or is not initialised).
  DRIVER3D* CreateDriver(const char* name) const;

  // The address of an exported symbol (a mangled name for C++ functions), or null.
  void* Symbol(const char* name) const;
  template <typename F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }

  // The framework's driver selection and removal, through the exported functions.
  // Both answer false when the plug-in does not export them.
  bool ChooseDriver(DRIVER3D** driver, const char* name) const;
  bool RemoveDriver(DRIVER3D*& driver, bool notify) const;

 private:
  using EntryFn = intptr_t (*)(uint32_t, intptr_t, intptr_t);
  void* handle_ = nullptr;
  EntryFn entry_ = nullptr;
  bool initialised_ = false;
  std::string path_;
};

}  // namespace w5host
