#include "loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace w5host {

namespace {

constexpr size_t kTextUnits = 1024;  // room the module copies its texts into

std::string ExecutableFolder() {
  std::error_code failed;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return {};
  return self.parent_path().string();
}

}  // namespace

std::string Plugin::Locate(const std::string& path) {
  if (!path.empty()) return path;
  const char* env = std::getenv("DRVSOFT_PLUGIN");
  if (env != nullptr && *env != '\0') return env;
  std::string folder = ExecutableFolder();
  if (folder.empty()) return "drvSOFT.so";
  std::string beside = folder + "/drvSOFT.so";
  // An installed program finds the plug-in in the library folder instead.
  std::error_code failed;
  if (!std::filesystem::exists(beside, failed)) {
    std::string installed = folder + "/" DRVSOFT_PLUGIN_FROM_BINDIR;
    if (std::filesystem::exists(installed, failed)) return installed;
  }
  return beside;
}

Plugin::~Plugin() { ShutDown(); }

bool Plugin::Open(const std::string& path, std::string* error) {
  if (handle_ != nullptr) {
    if (error) *error = path + ": a plug-in is already open (" + path_ + ")";
    return false;
  }
  std::error_code failed;
  if (!std::filesystem::exists(path, failed)) {
    if (error) *error = path + ": no such plug-in file";
    return false;
  }
  // RTLD_NODELETE: the library stays mapped after dlclose, since GTK+ keeps
  // pointers into any module that brought it in.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* why = dlerror();
    if (error) *error = path + ": cannot load plug-in: " + (why ? why : "unknown reason");
    return false;
  }
  auto entry = reinterpret_cast<EntryFn>(dlsym(handle, "W5DLLFunc"));
  if (entry == nullptr) {
    dlclose(handle);
    if (error) *error = path + ": not a plug-in (no W5DLLFunc)";
    return false;
  }
  handle_ = handle;
  entry_ = entry;
  path_ = path;
  return true;
}

bool Plugin::Initialise(w5_API* service, std::string* error) {
  if (entry_ == nullptr) {
    if (error) *error = "no plug-in open";
    return false;
  }
  if (service == nullptr) {
    if (error) *error = path_ + ": no service object to initialise with";
    return false;
  }
  // The module's handle is what it hands back when it registers a driver.
  intptr_t result = entry_(kInitialise, reinterpret_cast<intptr_t>(service),
                           reinterpret_cast<intptr_t>(handle_));
  if (result != kInitialised) {
    if (error) *error = path_ + ": initialisation answered " + std::to_string(result);
    return false;
  }
  initialised_ = true;
  return true;
}

void Plugin::ShutDown() {
  if (!initialised_) return;
  entry_(kShutDown, 0, 0);
  initialised_ = false;
}

intptr_t Plugin::Send(uint32_t message, intptr_t param1, intptr_t param2) const {
  return entry_ != nullptr ? entry_(message, param1, param2) : 0;
}

uint32_t Plugin::InterfaceVersion() const { return static_cast<uint32_t>(Send(kInterfaceVersion)); }

std::wstring Plugin::ProgramVersion() const {
  std::wstring text(kTextUnits, L'\0');
  if (Send(kProgramVersion, reinterpret_cast<intptr_t>(text.data())) != 1) return {};
  text.resize(std::wcslen(text.c_str()));
  return text;
}

std::wstring Plugin::LocalisedName() const {
  if (!initialised_) return {};
  std::wstring text(kTextUnits, L'\0');
  if (Send(kLocalisedName, reinterpret_cast<intptr_t>(text.data())) != 1) return {};
  text.resize(std::wcslen(text.c_str()));
  return text;
}

DRIVER3D* Plugin::CreateDriver(const char* name) const {
  // The driver's constructor reads its settings through the service object, so
  // nothing is created before initialisation.
  if (!initialised_ || name == nullptr) return nullptr;
  return reinterpret_cast<DRIVER3D*>(Send(kCreateDriver, reinterpret_cast<intptr_t>(name)));
}

void* Plugin::Symbol(const char* name) const {
  return handle_ != nullptr && name != nullptr ? dlsym(handle_, name) : nullptr;
}

bool Plugin::ChooseDriver(DRIVER3D** driver, const char* name) const {
  auto choose = Function<bool (*)(DRIVER3D**, const char*)>("_Z12ChooseDriverPP8DRIVER3DPKc");
  return choose != nullptr && initialised_ && choose(driver, name);
}

bool Plugin::RemoveDriver(DRIVER3D*& driver, bool notify) const {
  auto remove = Function<bool (*)(DRIVER3D*&, bool)>("_Z12RemoveDriverRP8DRIVER3Db");
  return remove != nullptr && remove(driver, notify);
}

}  // namespace w5host
