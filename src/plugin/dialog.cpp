// Error reporting: every message ends in a modal GTK error dialog.
#include "contract/framework.h"

#include <gtk/gtk.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

constexpr int kFormatChars = 512;   // a formatted message is cut to this, terminator included
constexpr int kShownBytes = 256;    // the dialog shows 255 bytes and the terminator
constexpr char kDialogTitle[] = "Orbivue code error";

// 1 while a dialog runs. gtk_dialog_run spins a nested main loop on the host's
// thread, and a handler it dispatches may raise another error: that one is
// dropped, not stacked on top of the first.
int dialogRunning = 0;

// Copies whole characters of the current encoding, at most capacity - 1 bytes,
// and terminates. A byte sequence that is not a character ends the copy.
void CopyWholeCharacters(const char* text, char* out, size_t capacity) {
  std::mbstate_t state{};
  const size_t longest = MB_CUR_MAX;
  size_t used = 0;
  for (;;) {
    const size_t available = strnlen(text + used, longest);
    if (available == 0) break;
    const size_t length = std::mbrlen(text + used, available, &state);
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0)
      break;
    if (used + length >= capacity) break;
    used += length;
  }
  std::memcpy(out, text, used);
  out[used] = '\0';
}

int ShowErrorDialog(const char* text) {
  // The text goes in through "%s" so that it is shown as it is, never read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(dialog), kDialogTitle);
  dialogRunning = 1;
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  dialogRunning = 0;
  return 0;
}

}  // namespace

int _w5Error(const wchar_t* text) {
  if (dialogRunning == 1) return 0;
  char shown[kShownBytes];
  // Converted into the real size of the copy, cut at a whole character.
  WidetoUTF8String(text, shown, sizeof shown);
  return ShowErrorDialog(shown);
}

int _w5Error(const char* text) {
  if (dialogRunning == 1) return 0;
  char shown[kShownBytes];
  CopyWholeCharacters(text != nullptr ? text : "", shown, sizeof shown);
  return ShowErrorDialog(shown);
}

int w5Error(const wchar_t* format, ...) {
  wchar_t text[kFormatChars] = {};
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    std::vswprintf(text, kFormatChars, format, args);
    va_end(args);
  }
  // vswprintf leaves a text that does not fit unterminated.
  text[kFormatChars - 1] = L'\0';
  return _w5Error(text);
}

int w5Error(const char* format, ...) {
  char text[kFormatChars] = {};
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  return _w5Error(text);
}

int w5ASSERT(const char* file, int line, const char* comment) {
  return w5Error("Assertion failed in file %s [%d]\n%s", file != nullptr ? file : "(null)", line,
                 comment != nullptr ? comment : "no comment");
}
