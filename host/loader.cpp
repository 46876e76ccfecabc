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

// Reads the Linux link to the running binary, so the answer does not depend on the current
// directory. Empty on failure, which makes Locate fall back to the bare file name.
std::string ExecutableFolder() {
  std::error_code failed;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return {};
  return self.parent_path().string();
}

// A path as dlopen must be given it to load that file and no other: absolute, so
// that it is never looked for along the library path.
std::string Absolute(const std::string& path) {
  if (path.empty()) return {};
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  return failed ? std::string() : absolute.lexically_normal().string();
}

}  // namespace

std::string Plugin::Locate(const std::string& path) { return Locate(path, ExecutableFolder()); }

std::string Plugin::Locate(const std::string& path, const std::string& programFolder) {
  if (!path.empty()) return Absolute(path);
  const char* env = std::getenv("DRVSOFT_PLUGIN");
  if (env != nullptr && *env != '\0') return Absolute(env);
  // Without its own folder the program knows of no plug-in: a bare name would be
  // searched for along the library path, which may hold the current folder.
  if (programFolder.empty()) return {};
  std::string beside = programFolder + "/drvSOFT.so";
  // An installed program finds the plug-in in the library folder instead.
  std::error_code failed;
  if (!std::filesystem::exists(beside, failed)) {
    std::string installed = programFolder + "/" DRVSOFT_PLUGIN_FROM_BINDIR;
    if (std::filesystem::exists(installed, failed)) return Absolute(installed);
  }
  return Absolute(beside);
}

Plugin::~Plugin() { ShutDown(); }

bool Plugin::Open(const std::string& path, std::string* error) {
  if (handle_ != nullptr) {
    if (error) *error = path + ": a plug-in is already open (" + path_ + ")";
    return false;
  }
  if (path.empty()) {
    if (error)
      *error = "no plug-in found: this program's own folder cannot be read; name drvSOFT.so "
               "with --plugin or DRVSOFT_PLUGIN";
    return false;
  }
  // The file looked at is the file loaded: dlopen is handed an absolute path,
  // which it never searches for.
  const std::string absolute = Absolute(path);
  std::error_code failed;
  if (absolute.empty() || !std::filesystem::is_regular_file(absolute, failed)) {
    if (error) *error = path + ": no such plug-in file";
    return false;
  }
  // RTLD_NODELETE: the library stays mapped after dlclose, since GTK+ keeps
  // pointers into any module that brought it in.
  void* handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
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
  path_ = absolute;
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
  // Clearing the flag makes a second call, such as the destructor's, do nothing. The handle and
  // entry stay set, so IsOpen remains true.
  initialised_ = false;
}

intptr_t Plugin::Send(uint32_t message, intptr_t param1, intptr_t param2) const {
  // Without a module the answer is 0, which the callers turn into an empty text, a null driver or
  // version 0.
  return entry_ != nullptr ? entry_(message, param1, param2) : 0;
}

uint32_t Plugin::InterfaceVersion() const { return static_cast<uint32_t>(Send(kInterfaceVersion)); }

std::wstring Plugin::ProgramVersion() const {
  // The module writes straight into this zeroed buffer; the text is then cut at its first
  // terminator.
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
  // The string is the mangled form of this exact signature, so the function type and the name must
  // change together.
  auto choose = Function<bool (*)(DRIVER3D**, const char*)>("_Z12ChooseDriverPP8DRIVER3DPKc");
  return choose != nullptr && initialised_ && choose(driver, name);
}

bool Plugin::RemoveDriver(DRIVER3D*& driver, bool notify) const {
  auto remove = Function<bool (*)(DRIVER3D*&, bool)>("_Z12RemoveDriverRP8DRIVER3Db");
  return remove != nullptr && remove(driver, notify);
}

}  // namespace w5host
