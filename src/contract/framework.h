// The framework services the host's modules share: error dialogs and assertion
// reports, a time source, dynamic loading, conversions between narrow and wide
// strings, the operations that exist under their usual names but do nothing on
// this platform, and choosing a rendering driver by name.
//
// Narrow strings are in the process's multibyte encoding (LC_CTYPE, set by the
// host); wide strings are 32-bit wchar_t units. Every conversion stops at the
// source's terminator, writes only whole characters, never writes past the
// destination it is given and always leaves it terminated when it has room for
// one unit. A source character that cannot be converted ends the text there.
#pragma once

#include <cstdint>

#include "contract/interface.h"
#include "geometry/abi.h"

struct w5_GUID;

// ---------------------------------------------------------------------------
// Error reporting. Every message ends in a modal error dialog titled
// "Orbivue code error"; while one is open, further messages are dropped.

// Formats printf-style into 512 characters (the text cut to fit) and shows it.
// Returns 0.
DRVSOFT_API int w5Error(const wchar_t* format, ...);
DRVSOFT_API int w5Error(const char* format, ...);
// Shows a finished message as plain text; the first 255 bytes of its narrow form
// are shown, cut at a whole character. Returns 0.
DRVSOFT_API int _w5Error(const wchar_t* text);
DRVSOFT_API int _w5Error(const char* text);
// Reports a failed assertion at file and line, with "no comment" for a null
// comment. Returns 0.
DRVSOFT_API int w5ASSERT(const char* file, int line, const char* comment);

// A busy indicator kept alive for the length of a long operation; it shows
// nothing on this platform.
class DRVSOFT_API TWaiting {
 public:
  TWaiting();
  ~TWaiting();
  TWaiting(const TWaiting&) = delete;
  TWaiting& operator=(const TWaiting&) = delete;
};

// The calendar time in whole seconds.
DRVSOFT_API unsigned int w5GetTickCount();

// ---------------------------------------------------------------------------
// Dynamic loading.

// Opens the library with immediate binding. The name's multibyte form must fit
// in 259 bytes with its terminator and convert whole; otherwise nothing is
// opened. flag is not used. Returns the handle, or null.
DRVSOFT_API void* w5_LoadLibrary(const wchar_t* name, bool flag);
// False for a null handle; otherwise closes it and answers true.
DRVSOFT_API bool w5_FreeLibrary(void* handle);
// Null when either argument is null (the loader is not asked); otherwise the
// symbol's address, or null.
DRVSOFT_API void* w5_GetProcAddress(void* handle, const char* symbol);

// ---------------------------------------------------------------------------
// String conversions.

// Narrow to wide into a destination of 1024 units. Nothing happens when either
// pointer is null.
DRVSOFT_API void AtoW(const char* source, wchar_t* destination);
// Wide to narrow into a destination of 1024 bytes. Nothing happens when either
// pointer is null.
DRVSOFT_API void WtoA(const wchar_t* source, char* destination);
// Narrow to wide into a destination of n units. Returns 1 when converted (n = 0
// converts nothing and writes nothing), 0 when a pointer is null or n is
// negative, which writes nothing.
DRVSOFT_API int AtoWex(const char* source, wchar_t* destination, int n);
// Converts at most the first n wide characters of the source into a destination
// of 1024 bytes. Returns n, or 0 when nothing was done: a null pointer, or n of 0
// or below.
DRVSOFT_API int WtoAex(const wchar_t* source, char* destination, int n);
// The length of a wide string in characters, terminator not counted; 0 for null.
DRVSOFT_API int QueryWtoABufSize(const wchar_t* text);
// Four bytes for every byte of a narrow string, terminator not counted: room for
// its wide form. 0 for null.
DRVSOFT_API int QueryAtoWBufSize(const char* text);
// vswprintf into a destination of capacity units, answering what vswprintf
// answers; a text cut to fit is still terminated.
DRVSOFT_API int w5sprintf(wchar_t* destination, unsigned int capacity, const wchar_t* format, ...);
// Wide to narrow into a destination of |size| bytes (at most 1024 are used):
// - destination null: the byte length of the source's narrow form (0 for a null
//   source), nothing written;
// - source null: an empty string is written when the destination has room;
// - size > 0: destination[size - 1] is set to 0 and at most size - 1 characters
//   are converted; the result is WtoAex's for that count;
// - size < 0: the same with -size bytes, except that the last byte is left alone
//   unless the text reaches it;
// - size 0: nothing is written and the result is 0.
DRVSOFT_API int WidetoUTF8String(const wchar_t* source, char* destination, int size);

// ---------------------------------------------------------------------------
// Operations that do nothing on this platform: arguments are ignored and outputs
// are not written.

DRVSOFT_API void w5_GetSystemTimeAsFileTime(long* out);
DRVSOFT_API void w5FormatTime(const long& time, wchar_t* out);
DRVSOFT_API int w5InvalidateRect(GtkWidget* widget, const tagRECT* rect, unsigned char erase);
// Answers 0.
DRVSOFT_API int SendMessage(GtkWidget* widget, unsigned int message, unsigned int* wparam,
                            long* lparam);
// Send messages 120 and 121 with the pair (a, b) through SendMessage.
DRVSOFT_API void SetUpDownStep(GtkWidget* widget, double a, double b);
DRVSOFT_API void SetUpDownRange(GtkWidget* widget, double a, double b);

class DRVSOFT_API w5_GAPI {
 public:
  static int RegisterICON(void* module, const wchar_t* name, const w5_GUID* id);  // answers 0
};

class DRVSOFT_API w5_PLUGIN {
 public:
  static void ShowExceptionInfo(int code);
};

// ---------------------------------------------------------------------------
// Driver selection.

// Chooses the driver named name (the software driver "Veltrascope (Z Buffer)"
// for a null or empty name) for *driver, which holds the caller's current driver
// or null. A driver of another interface version is released and the software
// driver taken instead. On return *driver holds the chosen driver, with one
// reference owned by the caller, or null; the result says whether one was had.
DRVSOFT_API bool ChooseDriver(DRIVER3D** driver, const char* name);
// The worker; depth counts the fallbacks made so far.
DRVSOFT_API bool _ChooseDriver(DRIVER3D** driver, const char* name, int depth);
// Takes the driver away from its scene (telling the scene first when notify is
// set), sets the caller's pointer to null and releases the caller's reference.
// False when driver is null.
DRVSOFT_API bool RemoveDriver(DRIVER3D*& driver, bool notify);
