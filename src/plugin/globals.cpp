// The module's globals and the framework data it exports.
#include <cwchar>

#include "contract/interface.h"

// Null until the initialise message stores the host's object; DRIVER_Error and the localised-name
// message test for that.
w5_API* api = nullptr;
void* hInstance = nullptr;
uint32_t w5_language = 0;

CCritSec lockRender;
// The framework locks are constructed in this order and destroyed in the reverse.
CCritSec lockTesselate;
CCritSec lockBase;
CCritSec lockTMP;
CCritSec lockQUEUE;

extern "C" {
DRVSOFT_API int g_timeshowmode = 0;
DRVSOFT_API int g_lang_notfound = 0;
DRVSOFT_API int g_NumberOfProcessors = 1;
DRVSOFT_API wchar_t current_lang[8] = L"eng";
DRVSOFT_API bool windowsNT = false;
DRVSOFT_API bool windows95 = false;
DRVSOFT_API bool _draw_dib_present = false;
DRVSOFT_API void* hResource = nullptr;
DRVSOFT_API const wchar_t* g_app_name = nullptr;
DRVSOFT_API uint32_t g_active_language = 0;
DRVSOFT_API int bitperpixel = 0;
DRVSOFT_API float light_distance = 2.8284f;
DRVSOFT_API float default_glossiness = 0.2f;
// A namespace-scope const has internal linkage by default; this extern declaration lets the
// definition below be exported.
DRVSOFT_API extern const int _lib_version;
const int _lib_version = 1;
}

namespace {
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// Folds only A to Z, whatever the locale. A null never matches, not even another null.
bool AsciiEqualNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  }
  // At least one string has ended here, so equality means both did: "ab" against "abc" compares
  // the terminator with 'c' and fails.
  return *a == *b;
}
