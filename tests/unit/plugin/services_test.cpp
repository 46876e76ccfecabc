// The time source and the operations that do nothing on this platform: their
// results, and that they leave every output alone.
#include <gtest/gtest.h>

#include <ctime>

#include "contract/framework.h"
#include "contract/records.h"
#include "host_fakes.h"

namespace {

// The clock may pass to the next second between the calls, so the result is held between two
// readings instead of being compared with one.
TEST(TickCount, IsTheCalendarTimeInSeconds) {
  const unsigned int before = static_cast<unsigned int>(std::time(nullptr));
  const unsigned int now = w5GetTickCount();
  const unsigned int after = static_cast<unsigned int>(std::time(nullptr));
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

// Each output starts with a recognisable nonzero value, so that even a written zero would be
// noticed.
TEST(PlatformNoOps, AnswerZeroAndWriteNothing) {
  long fileTime = 12345;
  w5_GetSystemTimeAsFileTime(&fileTime);
  EXPECT_EQ(fileTime, 12345);

  wchar_t formatted[4] = {L'x', L'y', L'z', L'w'};
  const long when = 1700000000;
  w5FormatTime(when, formatted);
  // The array has no terminator, so the length must be given.
  EXPECT_EQ(std::wstring(formatted, 4), L"xyzw");

  const tagRECT rect{1, 2, 3, 4};
  EXPECT_EQ(w5InvalidateRect(nullptr, &rect, 1), 0);
  EXPECT_EQ(w5_GAPI::RegisterICON(nullptr, L"icon", nullptr), 0);
  w5_PLUGIN::ShowExceptionInfo(3);

  unsigned int wparam = 7;
  long lparam = 9;
  EXPECT_EQ(SendMessage(nullptr, 120, &wparam, &lparam), 0);
  EXPECT_EQ(wparam, 7u);
  EXPECT_EQ(lparam, 9);
  // These return nothing to compare; the test only needs the calls to come back.
  SetUpDownStep(nullptr, 0.5, 2.0);
  SetUpDownRange(nullptr, -1.0, 1.0);

  FakePicture* picture = FakePicture::OnHeap();
  EXPECT_EQ(picture->GetBitmap(true), nullptr);
  EXPECT_EQ(picture->GetBitmap(false), nullptr);
  // Drops the reference the picture was created with.
  picture->Release();
}

}  // namespace
