// The thin platform layer: conversions between multibyte and wide strings, dynamic
// loading over dlopen, the time source, and the operations that do nothing here.
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "contract/framework.h"
#include "contract/records.h"

namespace {

// The fixed destinations of AtoW and WtoA, and the most WtoAex writes.
constexpr size_t kConvertUnits = 1024;
// The narrow form of a library name, terminator included.
constexpr size_t kLibraryNameBytes = 259;

struct Converted {
  size_t units;  // written to the destination, terminator not counted
  size_t chars;  // source characters consumed
};

// Narrow to wide into capacity units. Stops at the source's terminator or at the
// first byte sequence that is not a character of the current encoding, and at one
// unit short of the capacity so that the terminator always fits. The source is
// never read past its terminator: each step looks at most at the bytes before it.
Converted NarrowToWide(const char* source, wchar_t* destination, size_t capacity) {
  Converted done{0, 0};
  if (capacity == 0) return done;
  std::mbstate_t state{};
  const size_t longest = MB_CUR_MAX;
  while (done.units + 1 < capacity) {
    const size_t available = strnlen(source, longest);
    if (available == 0) break;
    wchar_t wc;
    const size_t used = std::mbrtowc(&wc, source, available, &state);
    // (size_t)-2 here means the sequence is cut short by the terminator.
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) break;
    destination[done.units++] = wc;
    source += used;
    ++done.chars;
  }
  destination[done.units] = L'\0';
  return done;
}

// Wide to narrow: at most maxChars source characters into capacity bytes, whole
// characters only, always terminated when capacity > 0. With a null destination
// it only counts the bytes. Stops at a character the encoding cannot represent.
Converted WideToNarrow(const wchar_t* source, size_t maxChars, char* destination,
                       size_t capacity) {
  Converted done{0, 0};
  if (destination != nullptr && capacity == 0) return done;
  std::mbstate_t state{};
  char piece[MB_LEN_MAX];
  for (; done.chars < maxChars && source[done.chars] != L'\0'; ++done.chars) {
    const size_t length = std::wcrtomb(piece, source[done.chars], &state);
    if (length == static_cast<size_t>(-1)) break;
    if (destination != nullptr) {
      if (done.units + length >= capacity) break;  // the terminator must still fit
      std::memcpy(destination + done.units, piece, length);
    }
    done.units += length;
  }
  if (destination != nullptr) destination[done.units] = '\0';
  return done;
}

}  // namespace

// ---------------------------------------------------------------------------
// String conversions.

void AtoW(const char* source, wchar_t* destination) {
  if (source == nullptr || destination == nullptr) return;
  NarrowToWide(source, destination, kConvertUnits);
}

void WtoA(const wchar_t* source, char* destination) {
  if (source == nullptr || destination == nullptr) return;
  WideToNarrow(source, SIZE_MAX, destination, kConvertUnits);
}

int AtoWex(const char* source, wchar_t* destination, int n) {
  if (source == nullptr || destination == nullptr || n < 0) return 0;
  NarrowToWide(source, destination, static_cast<size_t>(n));
  return 1;
}

int WtoAex(const wchar_t* source, char* destination, int n) {
  if (source == nullptr || destination == nullptr || n <= 0) return 0;
  WideToNarrow(source, static_cast<size_t>(n), destination, kConvertUnits);
  return n;
}

int QueryWtoABufSize(const wchar_t* text) {
  return text == nullptr ? 0 : static_cast<int>(std::wcslen(text));
}

int QueryAtoWBufSize(const char* text) {
  return text == nullptr ? 0 : static_cast<int>(std::strlen(text) * sizeof(wchar_t));
}

int w5sprintf(wchar_t* destination, unsigned int capacity, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vswprintf(destination, capacity, format, args);
  va_end(args);
  // vswprintf answers -1 for a text that does not fit and leaves the destination
  // unterminated; the caller still gets a string it can read.
  if (written < 0 && capacity > 0) destination[capacity - 1] = L'\0';
  return written;
}

int WidetoUTF8String(const wchar_t* source, char* destination, int size) {
  if (destination == nullptr)
    return source == nullptr ? 0 : static_cast<int>(WideToNarrow(source, SIZE_MAX, nullptr, 0).units);
  if (size == 0) return 0;
  // 64-bit, so that the most negative size has a magnitude.
  const int64_t capacity = size > 0 ? int64_t{size} : -int64_t{size};
  if (source == nullptr) {
    destination[0] = '\0';
    return 0;
  }
  if (size > 0) destination[size - 1] = '\0';
  const int64_t count = capacity - 1;
  if (count == 0) return 0;  // no character fits beside the terminator
  WideToNarrow(source, static_cast<size_t>(count), destination,
               static_cast<size_t>(std::min<int64_t>(capacity, kConvertUnits)));
  return static_cast<int>(count);
}

// ---------------------------------------------------------------------------
// Dynamic loading.

void* w5_LoadLibrary(const wchar_t* name, bool flag) {
  (void)flag;
  if (name == nullptr) return nullptr;
  char path[kLibraryNameBytes];
  const Converted done = WideToNarrow(name, SIZE_MAX, path, sizeof path);
  // A name cut short would open some other file: open only the whole name.
  if (name[done.chars] != L'\0') return nullptr;
  return dlopen(path, RTLD_NOW);
}

bool w5_FreeLibrary(void* handle) {
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

void* w5_GetProcAddress(void* handle, const char* symbol) {
  // A null handle is the loader's "search everywhere": never pass it on.
  if (handle == nullptr || symbol == nullptr) return nullptr;
  return dlsym(handle, symbol);
}

// ---------------------------------------------------------------------------
// Time and the busy indicator.

unsigned int w5GetTickCount() { return static_cast<unsigned int>(std::time(nullptr)); }

TWaiting::TWaiting() {}
TWaiting::~TWaiting() {}

// ---------------------------------------------------------------------------
// Operations that do nothing on this platform.

void w5_GetSystemTimeAsFileTime(long*) {}
void w5FormatTime(const long&, wchar_t*) {}
int w5InvalidateRect(GtkWidget*, const tagRECT*, unsigned char) { return 0; }
int w5_GAPI::RegisterICON(void*, const wchar_t*, const w5_GUID*) { return 0; }
void w5_PLUGIN::ShowExceptionInfo(int) {}
void* TPicture::GetBitmap(bool) { return nullptr; }

int SendMessage(GtkWidget*, unsigned int, unsigned int*, long*) { return 0; }

void SetUpDownStep(GtkWidget* widget, double a, double b) {
  SendMessage(widget, 120, reinterpret_cast<unsigned int*>(&a), reinterpret_cast<long*>(&b));
}

void SetUpDownRange(GtkWidget* widget, double a, double b) {
  SendMessage(widget, 121, reinterpret_cast<unsigned int*>(&a), reinterpret_cast<long*>(&b));
}
