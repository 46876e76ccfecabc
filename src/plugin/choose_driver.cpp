// Choosing a rendering driver by name, with the software driver as the fallback,
// and taking a driver away from its scene. Only the host's service object and the
// driver interface are used, so any driver can be chosen.
#include <cstring>

#include "contract/framework.h"
#include "contract/interface.h"
#include "contract/records.h"

namespace {

// What a driver of this build must answer to GetCaps(18), (19) and (20): values
// that change when a driver is compiled with other settings than the host.
constexpr int kBuildCapCodes[3] = {18, 19, 20};
constexpr int kBuildCapValues[3] = {312, 812, 336};

// The requested name, the software driver at the first fallback; the next one ends
// the search.
constexpr int kLastAttempt = 1;

constexpr uint32_t kNoticeLevel = 1;

bool BuiltConsistently(DRIVER3D* driver) {
  for (int i = 0; i < 3; ++i)
    if (driver->GetCaps(kBuildCapCodes[i]) != kBuildCapValues[i]) return false;
  return true;
}

}  // namespace

bool ChooseDriver(DRIVER3D** driver, const char* name) {
  TWaiting busy;
  return _ChooseDriver(driver, name, 0);
}

bool _ChooseDriver(DRIVER3D** driver, const char* name, int depth) {
  if (depth > kLastAttempt) {
    w5Error("Software driver not found!");
    return false;
  }
  if (name == nullptr || name[0] == '\0') name = kDriverName;

  if (*driver != nullptr) {
    if (AsciiEqualNoCase((*driver)->GetInterfaceName(), name)) return true;
    DRIVER3D* current = *driver;
    RemoveDriver(current, true);
    *driver = nullptr;
  }

  bool wrongVersion = false;
  if (DRIVER3D* created = api->CreateDriver(name)) {
    if (created->GetInterfaceVersion() == kInterfaceVersion) {
      // A driver built with other settings is reported, and still used.
      if (!BuiltConsistently(created))
        w5Error("Driver (%s) was not properly compiled.\n"
                "Please recompile it, using correct compiler settings",
                name);
      *driver = created;
      return true;
    }
    wrongVersion = true;
    created->Release();
    // The software driver itself is unusable: there is nothing to fall back to.
    if (std::strcmp(name, kDriverName) == 0) {
      *driver = nullptr;
      return false;
    }
  }

  *driver = nullptr;
  const bool chosen = _ChooseDriver(driver, nullptr, depth + 1);
  // Told after the fallback, so that the notice follows whatever it brought.
  if (wrongVersion) api->Message(kNoticeLevel, "Driver version not valid, please recompile driver;");
  return chosen;
}

bool RemoveDriver(DRIVER3D*& driver, bool notify) {
  if (driver == nullptr) return false;
  DRIVER3D* leaving = driver;
  if (notify && leaving->scene != nullptr) leaving->scene->DriverRemoved(0, 0);
  driver = nullptr;
  if (TSCENE3D* scene = leaving->scene) scene->driver = nullptr;
  leaving->Release();
  return true;
}
