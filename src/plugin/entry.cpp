// The module's one entry point and the driver-name comparison it uses.
#include <cstring>
#include <cwchar>
#include <new>

#include "contract/codes.h"
#include "contract/interface.h"
#include "driver/IZB.h"

namespace {

constexpr uint32_t kStringName = 1;
constexpr uint32_t kStringDescription = 9;
constexpr int kRegistrationKind = 272;

constexpr wchar_t kProgramVersion[] = L"8.1.6";

// The order matters: api must be set before GetLanguage is called through it, and the language it
// answers selects the description string. Both stay in globals, because the localised-name message
// needs them later.
intptr_t Initialise(w5_API* host, void* module) {
  // Without a service object there is nobody to register with; the module stays
  // uninitialised rather than calling through a null pointer.
  if (host == nullptr) return 0;
  hInstance = module;
  api = host;
  w5_language = api->GetLanguage(hInstance);
  const wchar_t* description = api->GetString(w5_language, kStringDescription);
  api->RegisterDriver(hInstance, kDriverName, kRegistrationKind, description);
  InitRender();
  return kInitialised;
}

// Answers 1 after copying, 0 when either pointer is null. No capacity is passed, so the buffer
// must hold the text and its terminator: six wchar_t for "8.1.6".
intptr_t CopyWide(wchar_t* buffer, const wchar_t* text) {
  if (buffer == nullptr || text == nullptr) return 0;
  std::wcscpy(buffer, text);
  return 1;
}

}  // namespace

void InitRender() {}
void DoneRender() {}

// What param1 and param2 hold depends on the message; an unknown message answers 0.
extern "C" DRVSOFT_API intptr_t W5DLLFunc(uint32_t message, intptr_t param1, intptr_t param2) {
  switch (message) {
    case kMessageInitialise:
      return Initialise(reinterpret_cast<w5_API*>(param1), reinterpret_cast<void*>(param2));
    case kMessageShutDown:
      DoneRender();
      return 0;
    case kMessageInterfaceVersion:
      return kInterfaceVersion;
    case kMessageProgramVersion:
      return CopyWide(reinterpret_cast<wchar_t*>(param1), kProgramVersion);
    case kMessageLocalisedName:
      // Until initialisation has stored api there is no host to ask for the string.
      if (api == nullptr) return 0;
      if (param1 == 0) return 0;
      return CopyWide(reinterpret_cast<wchar_t*>(param1), api->GetString(w5_language, kStringName));
    case kMessageCreateDriver: {
      const char* name = reinterpret_cast<const char*>(param1);
      // A null name compares unequal, so it also answers 0.
      if (!AsciiEqualNoCase(name, kDriverName)) return 0;
      IZB* driver = new (std::nothrow) IZB();
      // Converted to the base pointer before becoming an integer, since the two addresses may
      // differ. A failed allocation stays null and answers 0.
      return reinterpret_cast<intptr_t>(static_cast<DRIVER3D*>(driver));
    }
    default:
      return 0;
  }
}
