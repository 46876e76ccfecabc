// Presentation into a real window: the frame read back pixel for pixel, the capture
// served by a presentation, and presentations that draw nothing.
#include <sys/resource.h>

#include <cstdio>
#include <random>

#include "window_fixture.h"
#include "sanitizer.h"

namespace {

using PresentTest = WindowTest;

// Fills the frame with random bytes and answers them as the window should show
// them: rows top-down, red first.
WindowPixels RandomFrame(IZB* d, std::mt19937& random) {
  WindowPixels want;
  want.width = d->state.width;
  want.height = d->state.height;
  want.rgb.resize(static_cast<size_t>(want.width) * want.height * 3);
  for (int m = 0; m < want.height; ++m) {
    uint8_t* row = d->colorBuffer + static_cast<size_t>(m) * d->state.colorPitch;
    for (int x = 0; x < want.width; ++x) {
      uint8_t* p = row + 3 * x;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(random());
      // Memory row m is screen row H - 1 - m; the buffer holds blue, green, red.
      uint8_t* w = &want.rgb[(static_cast<size_t>(want.height - 1 - m) * want.width + x) * 3];
      w[0] = p[2];
      w[1] = p[1];
      w[2] = p[0];
    }
  }
  return want;
}

std::string FirstDifference(const WindowPixels& got, const WindowPixels& want) {
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      for (int k = 0; k < 3; ++k)
        if (got.At(x, y)[k] != want.At(x, y)[k]) {
          char text[160];
          std::snprintf(text, sizeof text, "(%d, %d): window %02x %02x %02x, frame %02x %02x %02x",
                        x, y, got.At(x, y)[0], got.At(x, y)[1], got.At(x, y)[2], want.At(x, y)[0],
                        want.At(x, y)[1], want.At(x, y)[2]);
          return text;
        }
  return "none";
}

TEST_F(PresentTest, WindowShowsTheFrameTopDownInRedGreenBlue) {
  std::mt19937 random(4242);
  const struct {
    int w, h;
  } sizes[] = {{kLayoutWidth, kLayoutHeight}, {37, 23}, {1, 1}, {61, 5}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
    Paint(0x11, 0x22, 0x33);
    driver->SetSize(s.w, s.h);
    const WindowPixels want = RandomFrame(driver, random);
    EXPECT_EQ(driver->Present(Content(), nullptr), 1);
    const WindowPixels all = Read();
    const WindowPixels shown = Read(s.w, s.h);
    EXPECT_TRUE(shown == want) << "first difference " << FirstDifference(shown, want);
    // Beyond the frame the window keeps what it showed.
    for (int y = 0; y < kLayoutHeight; ++y)
      for (int x = 0; x < kLayoutWidth; ++x) {
        if (x < s.w && y < s.h) continue;
        const uint8_t* p = all.At(x, y);
        ASSERT_TRUE(p[0] == 0x11 && p[1] == 0x22 && p[2] == 0x33) << "(" << x << ", " << y << ")";
      }
  }
}

TEST_F(PresentTest, KnownPixelsLandWhereTheyShould) {
  driver->SetSize(4, 3);
  std::memset(driver->colorBuffer, 0, static_cast<size_t>(driver->colorSize));
  // Bytes 10 20 30 in the bottom-left pixel (memory row 0) and 1 2 3 at the top
  // right (memory row 2).
  uint8_t* bottomLeft = driver->colorBuffer;
  bottomLeft[0] = 10, bottomLeft[1] = 20, bottomLeft[2] = 30;
  uint8_t* topRight = driver->colorBuffer + 2 * driver->state.colorPitch + 9;
  topRight[0] = 1, topRight[1] = 2, topRight[2] = 3;
  FakeCapture capture(4, 3);
  driver->SetImage(&capture);
  EXPECT_EQ(driver->Present(Content(), nullptr), 1);
  const WindowPixels shown = Read(4, 3);
  EXPECT_EQ(shown.At(0, 2)[0], 30);
  EXPECT_EQ(shown.At(0, 2)[1], 20);
  EXPECT_EQ(shown.At(0, 2)[2], 10);
  EXPECT_EQ(shown.At(3, 0)[0], 3);
  EXPECT_EQ(shown.At(3, 0)[2], 1);
  // The capture keeps the buffer's order; the bottom row is its last row.
  EXPECT_EQ(capture.Row(2)[0], 10);
  EXPECT_EQ(capture.Row(2)[1], 20);
  EXPECT_EQ(capture.Row(2)[2], 30);
  EXPECT_EQ(capture.Row(0)[9], 1);
  EXPECT_EQ(driver->pendingImage, nullptr) << "served once";
}

TEST_F(PresentTest, PresentationServesOnlyTheLastCapture) {
  driver->SetSize(6, 4);
  view.scene.colors.entry[kColorBackground2] = 0x0000FF;
  driver->Clear(0xFF0000);  // a gradient from blue to red
  FakeCapture a(6, 4), b(6, 4), wrongSize(5, 4);
  driver->SetImage(&a);
  driver->SetImage(&b);
  EXPECT_EQ(driver->Present(Content(), nullptr), 1);
  EXPECT_TRUE(a.Untouched());
  const FrameView captured{b.pixels.data(), 6, 4, 18, false};
  EXPECT_TRUE(FramesEqual(captured, {driver->colorBuffer, 6, 4, driver->state.colorPitch, true}));

  // A capture of the wrong size is let go unfilled.
  driver->SetImage(&wrongSize);
  EXPECT_EQ(driver->Present(Content(), nullptr), 1);
  EXPECT_TRUE(wrongSize.Untouched());
  EXPECT_EQ(driver->pendingImage, nullptr);
}

TEST_F(PresentTest, InactiveDriverDrawsNothingAndKeepsTheCapture) {
  driver->SetSize(20, 10);
  driver->Clear(0x00FF00);
  Paint(0x40, 0x50, 0x60);
  const WindowPixels before = Read();
  FakeCapture capture(20, 10);
  driver->SetImage(&capture);
  driver->RenderPhase(RPHASE_DEACTIVATE);
  EXPECT_EQ(driver->Present(Content(), nullptr), 1);
  EXPECT_TRUE(Read() == before);
  EXPECT_EQ(driver->pendingImage, &capture);
  EXPECT_TRUE(capture.Untouched());

  // After activation the same presentation draws and serves the capture.
  driver->RenderPhase(RPHASE_ACTIVATE);
  EXPECT_EQ(driver->Present(Content(), nullptr), 1);
  EXPECT_EQ(Read(1, 1).At(0, 0)[1], 0xFF);
  EXPECT_FALSE(capture.Untouched());
  EXPECT_EQ(driver->pendingImage, nullptr);
}

TEST_F(PresentTest, MissingBuffersDrawNothing) {
  Paint(0x40, 0x50, 0x60);
  const WindowPixels before = Read();
  EXPECT_EQ(driver->Present(Content(), nullptr), 1) << "never sized";
  driver->SetSize(1 << 20, 1 << 12);  // cannot be had
  EXPECT_EQ(driver->Present(Content(), nullptr), 1);
  EXPECT_EQ(driver->Present(nullptr, nullptr), 1);
  EXPECT_TRUE(Read() == before);
}

// The image handed to the window is allocated per presentation; when that fails
// nothing is drawn and the presentation still answers 1. The address space is
// limited just above what the process uses, so the frame-sized allocation fails.
TEST_F(PresentTest, NoMemoryForTheWindowImageDrawsNothing) {
#ifdef DRVSOFT_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
  driver->SetSize(4000, 3000);  // a 36 MB window image
  ASSERT_NE(driver->colorBuffer, nullptr);
  driver->Clear(0xFFFFFF);
  Paint(0x40, 0x50, 0x60);
  const WindowPixels before = Read();
  FakeCapture capture(4000, 3000);
  driver->SetImage(&capture);

  long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  ASSERT_NE(statm, nullptr);
  ASSERT_EQ(std::fscanf(statm, "%ld", &pages), 1);
  std::fclose(statm);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (8u << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const int result = driver->Present(Content(), nullptr);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);

  EXPECT_EQ(result, 1);
  EXPECT_TRUE(Read() == before) << "nothing drawn";
  EXPECT_EQ(driver->pendingImage, &capture) << "a presentation that drew nothing serves no capture";
  // With the memory back the same presentation draws.
  EXPECT_EQ(driver->Present(Content(), nullptr), 1);
  EXPECT_EQ(Read(1, 1).At(0, 0)[0], 0xFF);
  EXPECT_EQ(driver->pendingImage, nullptr);
#endif
}

}  // namespace
