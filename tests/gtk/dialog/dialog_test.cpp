// The error dialog as the user sees it: a modal error box titled "Orbivue code
// error" with one OK button, the message as plain text and cut to 255 bytes at a
// whole character, and errors raised while one is open dropped.
#include "dialog_catcher.h"

#include <functional>
#include <string>

namespace {

using ErrorDialog = GtkTest;

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::wstring RepeatWide(const std::wstring& piece, int times) {
  std::wstring out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Case {
  const char* name;
  std::function<int()> raise;
  std::string shown;
};

void ExpectShown(const Case& c) {
  SCOPED_TRACE(c.name);
  DialogCatcher catcher;
  EXPECT_EQ(c.raise(), 0);
  ASSERT_EQ(catcher.seen.size(), 1u);
  const SeenDialog& d = catcher.seen[0];
  EXPECT_EQ(d.title, "Orbivue code error");
  EXPECT_EQ(d.text, c.shown);
  EXPECT_FALSE(d.markup);
  EXPECT_TRUE(d.modal);
  EXPECT_FALSE(d.hasParent);
  EXPECT_EQ(d.messageType, GTK_MESSAGE_ERROR);
  EXPECT_EQ(d.buttonCount, 1);
  EXPECT_EQ(d.firstResponse, GTK_RESPONSE_OK);
  // Answered dialogs are destroyed, not left hidden.
  EXPECT_EQ(DialogCatcher::OpenMessageDialogs(), 0);
}

TEST_F(ErrorDialog, ShowsTheMessageAsPlainText) {
  const Case cases[] = {
      {"narrow format", [] { return w5Error("code %d in %s", 7, "Grüße"); }, "code 7 in Grüße"},
      {"wide format", [] { return w5Error(L"wide %ls %d", L"東京", 3); }, "wide 東京 3"},
      {"finished narrow text is no format", [] { return _w5Error("100%d %s"); }, "100%d %s"},
      {"finished wide text is no format", [] { return _w5Error(L"%d%%"); }, "%d%%"},
      {"markup is shown as it is", [] { return _w5Error("<b>bold</b> & more"); },
       "<b>bold</b> & more"},
      {"formatted text is not formatted again", [] { return w5Error("%s", "%d"); }, "%d"},
      {"assertion without comment", [] { return w5ASSERT("a", 7, nullptr); },
       "Assertion failed in file a [7]\nno comment"},
      {"assertion with comment", [] { return w5ASSERT("src/x.cpp", 120, "n > 0"); },
       "Assertion failed in file src/x.cpp [120]\nn > 0"},
  };
  for (const Case& c : cases) ExpectShown(c);
}

// The dialog shows at most 255 bytes; longer messages, narrow or wide, are cut
// before the first character that would not fit whole.
TEST_F(ErrorDialog, LongMessagesAreCutAtAWholeCharacter) {
  const Case cases[] = {
      {"ASCII", [] { return _w5Error(std::string(1000, 'x').c_str()); }, std::string(255, 'x')},
      {"two-byte characters", [] { return _w5Error(Repeat("ü", 300).c_str()); },
       Repeat("ü", 127)},
      {"two-byte characters after one ASCII", [] { return _w5Error(("a" + Repeat("ü", 300)).c_str()); },
       "a" + Repeat("ü", 127)},
      {"four-byte characters", [] { return _w5Error(Repeat("😀", 100).c_str()); },
       Repeat("😀", 63)},
      {"wide ASCII", [] { return _w5Error(std::wstring(2000, L'y').c_str()); },
       std::string(255, 'y')},
      {"wide two-byte characters", [] { return _w5Error(RepeatWide(L"ü", 600).c_str()); },
       Repeat("ü", 127)},
      {"wide three-byte characters", [] { return _w5Error(RepeatWide(L"東", 400).c_str()); },
       Repeat("東", 85)},
      {"wide format beyond 512 characters",
       [] { return w5Error(L"%ls%ls", std::wstring(600, L'z').c_str(), L"end"); },
       std::string(255, 'z')},
      {"narrow format beyond 512 bytes",
       [] { return w5Error("%s|%d", Repeat("é", 400).c_str(), 5); }, Repeat("é", 127)},
  };
  for (const Case& c : cases) ExpectShown(c);
}

TEST_F(ErrorDialog, NullTextShowsAnEmptyDialog) {
  const Case cases[] = {
      {"narrow", [] { return _w5Error(static_cast<const char*>(nullptr)); }, ""},
      {"wide", [] { return _w5Error(static_cast<const wchar_t*>(nullptr)); }, ""},
  };
  for (const Case& c : cases) ExpectShown(c);
}

// An error raised by a handler that runs inside the open dialog's loop is
// dropped; once the dialog is closed, errors are shown again.
TEST_F(ErrorDialog, ErrorsWhileADialogIsOpenAreDropped) {
  int innerNarrow = -1, innerWide = -1, innerAssert = -1;
  {
    DialogCatcher catcher;
    catcher.whileFirstOpen = [&] {
      innerNarrow = w5Error("inner %d", 1);
      innerWide = _w5Error(L"inner wide");
      innerAssert = w5ASSERT("b", 2, "c");
    };
    EXPECT_EQ(w5Error("outer"), 0);
    EXPECT_EQ(innerNarrow, 0);
    EXPECT_EQ(innerWide, 0);
    EXPECT_EQ(innerAssert, 0);
    ASSERT_EQ(catcher.seen.size(), 1u);
    EXPECT_EQ(catcher.seen[0].text, "outer");
  }
  ExpectShown({"after the dialog closed", [] { return w5Error(L"again"); }, "again"});
}

}  // namespace
