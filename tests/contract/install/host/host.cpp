// A host that knows drvSOFT only from its installed headers: it loads the
// installed plug-in, creates the driver, clears a small frame and reads it back
// through the driver data, the way any host application would.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "contract/contract.h"
#include "geometry/geometry.h"

namespace {

class Services : public w5_API {
 public:
  uint32_t GetLanguage(void*) override { return 0x409; }
  const wchar_t* GetString(uint32_t, uint32_t) override { return L"Z buffer"; }
  int RegisterDriver(void*, const char*, int, const wchar_t*) override { return 1; }
  DRIVER3D* CreateDriver(const char*) override { return nullptr; }
  int Message(uint32_t, const char*) override { return 0; }
  int32_t GetSetting(uint32_t, const char*, int32_t fallback) override { return fallback; }
  int ShowMessage(uint32_t, const wchar_t*) override { return 0; }
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s: %s\n", PLUGIN_PATH, what);
  std::exit(1);
}

}  // namespace

int main() {
  void* lib = dlopen(PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) Fail(dlerror());
  using Entry = intptr_t (*)(uint32_t, intptr_t, intptr_t);
  auto entry = reinterpret_cast<Entry>(dlsym(lib, "W5DLLFunc"));
  if (entry == nullptr) Fail("no entry function");

  Services services;
  if (entry(kMessageInitialise, reinterpret_cast<intptr_t>(&services),
            reinterpret_cast<intptr_t>(lib)) != kInitialised)
    Fail("initialisation refused");
  if (entry(kMessageInterfaceVersion, 0, 0) != kInterfaceVersion) Fail("another interface version");
  auto* driver = reinterpret_cast<DRIVER3D*>(
      entry(kMessageCreateDriver, reinterpret_cast<intptr_t>(kDriverName), 0));
  if (driver == nullptr) Fail("no driver");

  // Red in the low byte; the frame holds blue, green, red.
  driver->SetSize(5, 3);
  driver->RenderPhase(RPHASE_ACTIVATE);
  driver->Clear(0x00402010);
  const auto* bits =
      reinterpret_cast<const uint8_t*>(driver->GetDriverData(kDriverDataColorBits, 0));
  // Rows are padded to four bytes.
  const intptr_t size = driver->GetDriverData(kDriverDataColorSize, 0);
  const intptr_t pitch = 16;
  if (bits == nullptr || size != pitch * 3) Fail("no frame of 5x3 pixels");
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t* p = bits + y * pitch + x * 3;
      if (p[0] != 0x40 || p[1] != 0x20 || p[2] != 0x10) Fail("the cleared frame has other bytes");
    }
  driver->RenderPhase(RPHASE_DEACTIVATE);
  driver->Release();
  entry(kMessageShutDown, 0, 0);
  std::printf("%s: cleared a 5x3 frame\n", PLUGIN_PATH);
  return 0;
}
