// Capture into a host picture, downsampling of a double-size image, and the
// driver's bookkeeping of background and texture pictures.
#include <random>
#include <vector>

#include "driver_fixture.h"

namespace {

// Adds a test pattern in which each pixel of a small frame names its own position, so a flipped,
// shifted or skewed copy cannot pass for a correct one. The driver has to be sized before the
// pattern is painted.
class CaptureTest : public DriverTest {
 protected:
  // Pixel (x, screen row y) gets the bytes (x, y, 100 + x + y) in buffer order.
  void PaintCoordinates() {
    for (int y = 0; y < driver->state.height; ++y)
      for (int x = 0; x < driver->state.width; ++x) {
        // Rows lie bottom first in memory. In a 5 x 3 frame with a pitch of 16, screen row 2
        // starts at byte 0 and screen row 0 at byte 32.
        uint8_t* p = driver->colorBuffer + (driver->state.height - 1 - y) * driver->state.colorPitch + 3 * x;
        p[0] = uint8_t(x);
        p[1] = uint8_t(y);
        p[2] = uint8_t(100 + x + y);
      }
  }
};

TEST_F(CaptureTest, CaptureCopiesTheFrameTopRowFirstInBufferOrder) {
  driver->SetSize(5, 3);
  PaintCoordinates();
  FakeCapture picture(5, 3);
  EXPECT_EQ(driver->GetImage(&picture), 1);
  // The picture's rows are 15 bytes with no padding and run top first, while the driver's are 16
  // bytes and run bottom first, so a plain block copy would fail this comparison.
  const FrameView captured{picture.pixels.data(), 5, 3, 15, false};
  EXPECT_TRUE(FramesEqual(captured, Buffer()));
  // The bottom memory row lands in the picture's last row, and is asked for first.
  EXPECT_EQ(picture.Row(2)[0], 0);
  EXPECT_EQ(picture.Row(2)[1], 2);
  // Column 0 of screen row 2 holds 100 + 0 + 2.
  EXPECT_EQ(picture.Row(2)[2], 102);
  EXPECT_EQ(picture.rowsAsked, (std::vector<int>{2, 1, 0}));
}

// The size must match exactly in both directions; a smaller picture is not filled in part and a
// larger one is not padded.
TEST_F(CaptureTest, CaptureRefusesOtherSizes) {
  driver->SetSize(5, 3);
  PaintCoordinates();
  const struct {
    int w, h;
  } cases[] = {{4, 3}, {6, 3}, {5, 2}, {5, 4}, {0, 0}};
  for (const auto& c : cases) {
    FakeCapture picture(c.w, c.h);
    EXPECT_EQ(driver->GetImage(&picture), 0) << c.w << " x " << c.h;
    EXPECT_TRUE(picture.Untouched());
    // No row may even be asked for, so the size has to be checked before the copy begins.
    EXPECT_TRUE(picture.rowsAsked.empty());
  }
  EXPECT_EQ(driver->GetImage(nullptr), 0);

  // Not active: nothing to capture.
  driver->RenderPhase(RPHASE_DEACTIVATE);
  // This picture has the right size, so the refusal comes from the inactive state alone.
  FakeCapture picture(5, 3);
  EXPECT_EQ(driver->GetImage(&picture), 0);
  EXPECT_TRUE(picture.Untouched());
}

// SetImage stores the pointer and reads nothing from the picture; a later call replaces it and
// null clears it.
TEST_F(CaptureTest, SetImageOnlyKeepsTheLastPicture) {
  FakeCapture a(1, 1), b(1, 1);
  EXPECT_EQ(driver->SetImage(&a), 1);
  EXPECT_EQ(driver->SetImage(&b), 1);
  EXPECT_EQ(driver->pendingImage, &b);
  EXPECT_EQ(driver->SetImage(nullptr), 1);
  EXPECT_EQ(driver->pendingImage, nullptr);
  EXPECT_TRUE(a.Untouched());
}

// A source image of (2w) x (2h) pixels with rows `pitch` bytes apart.
std::vector<uint8_t> RandomSource(int w, int h, int pitch, std::mt19937& random) {
  // The pitch must be at least 6 * w, the bytes of 2w pixels. Any padding is filled with random
  // bytes too, so a reader that strays into it gets a wrong average.
  std::vector<uint8_t> s(static_cast<size_t>(pitch) * 2 * h);
  for (uint8_t& b : s) b = uint8_t(random());
  (void)w;
  return s;
}

TEST_F(CaptureTest, ResampleAveragesTwoByTwoBlocks) {
  driver->SetSize(2, 1);
  // One channel holding 0, 1, 2, 3 averages to 1 (truncated); 255s stay 255.
  const uint8_t source[2][12] = {
      {0, 255, 9, 1, 255, 9, 10, 0, 0, 20, 0, 0},
      {2, 255, 9, 3, 255, 8, 30, 0, 0, 43, 0, 1},
  };
  EXPECT_EQ(driver->Resample(&source[0][0], 12), 1);
  // Each byte is the sum of four source bytes divided by 4 and truncated: 9 + 9 + 9 + 8 = 35 gives
  // 8, and 10 + 20 + 30 + 43 = 103 gives 25. Four times 255 is 1020, so the sum needs more than a
  // byte.
  const uint8_t expected[6] = {1, 255, 8, 25, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(driver->colorBuffer[i], expected[i]) << "byte " << i;

  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(99);
  // The first two pitches, 44 and 20, are 2 bytes more than the pixels need; the last, 96, is
  // exact.
  const struct {
    int w, h, pitch;
  } sizes[] = {{7, 5, 44}, {3, 9, 20}, {16, 2, 96}};
  for (const auto& c : sizes) {
    driver->SetSize(c.w, c.h);
    std::vector<uint8_t> src = RandomSource(c.w, c.h, c.pitch, random);
    ASSERT_EQ(driver->Resample(src.data(), c.pitch), 1);
    Frame want(c.w, c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        for (int k = 0; k < 3; ++k) {
          // Output pixel x starts at source pixel 2x, which is byte 6x. a[3] is the same channel
          // one pixel to the right, and b is the row after.
          const uint8_t* a = src.data() + 2 * y * c.pitch + 6 * x + k;
          const uint8_t* b = a + c.pitch;
          // Memory row y of the output comes from source rows 2y and 2y + 1.
          want.bytes[y * want.pitch + 3 * x + k] = uint8_t((a[0] + a[3] + b[0] + b[3]) / 4);
        }
    EXPECT_TRUE(FramesEqual(Buffer(), want.View())) << c.w << " x " << c.h;
  }
}

// A plain function pointer cannot carry captured state, so the count is kept at namespace scope
// and each case has to reset it.
int calls = 0;
// Answers 1 for the first two rows; from the third call on the case's parameter decides. 0x100 has
// a low byte of 0 and stops, 0x101 has a low byte of 1 and goes on.
int StopAfterTwoRows(w5_CONTEXT*, uintptr_t parameter) {
  ++calls;
  return calls > 2 ? static_cast<int>(parameter) : 1;
}

// The question comes before a row is written, so a stop at the third call leaves two rows done.
// Rows are written in memory order, starting from row 0.
TEST_F(CaptureTest, ResampleGivesTheHostAChanceToStopBeforeEachRow) {
  driver->SetSize(2, 4);
  // The source for 2 x 4 output pixels has 4 pixels, or 12 bytes, in each of 8 rows. All bytes are
  // 200, so every average is 200 and a row left unwritten shows as 0.
  const std::vector<uint8_t> source(12 * 8, 200);
  FakeContext context;
  // The context lives on this test's stack, so the driver may hold the pointer only while the test
  // runs.
  driver->context = &context;

  const struct {
    const char* what;
    uint32_t cancel;
    w5_INTERRUPTPROC proc;
    uintptr_t parameter;
    int rowsWritten;
    int procCalls;
  } cases[] = {
      {"no procedure", 0, nullptr, 0, 4, 0},
      {"cancelled", 1, nullptr, 0, 0, 0},
      {"procedure stops at the third row", 0, StopAfterTwoRows, 0, 2, 3},
      {"only the low byte of the answer counts", 0, StopAfterTwoRows, 0x100, 2, 3},
      {"a nonzero low byte goes on", 0, StopAfterTwoRows, 0x101, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(driver->colorBuffer, 0, ColorBytes());
    context.cancelFlag = c.cancel;
    context.SetInterruptProc(c.proc, c.parameter);
    calls = 0;
    // A stopped or cancelled run still answers 1; the caller cannot tell from the result that rows
    // are missing.
    EXPECT_EQ(driver->Resample(source.data(), 12), 1);
    EXPECT_EQ(calls, c.procCalls);
    for (int m = 0; m < 4; ++m)
      EXPECT_EQ(driver->colorBuffer[m * driver->state.colorPitch], m < c.rowsWritten ? 200 : 0)
          << "memory row " << m;
  }

  // Without a progress context the work simply runs.
  driver->context = nullptr;
  std::memset(driver->colorBuffer, 0, ColorBytes());
  EXPECT_EQ(driver->Resample(source.data(), 12), 1);
  EXPECT_EQ(driver->colorBuffer[3 * driver->state.colorPitch], 200);
}

TEST_F(CaptureTest, ResampleRefusesMissingInputAndInactiveFrames) {
  // Two rows at a pitch of 12: the first 6 bytes of each are the 2 x 2 block for one output pixel,
  // the rest is padding whose zeros would pull the average below 9.
  const uint8_t source[24] = {9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0,
                              9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(driver->Resample(source, 12), 0) << "no buffer yet";
  driver->SetSize(1, 1);
  EXPECT_EQ(driver->Resample(nullptr, 12), 0);

  // A marker that differs from the average of 9, so a write made while inactive would be seen.
  driver->colorBuffer[0] = 1;
  driver->RenderPhase(RPHASE_DEACTIVATE);
  EXPECT_EQ(driver->Resample(source, 12), 0) << "not active";
  EXPECT_EQ(driver->colorBuffer[0], 1);
  driver->RenderPhase(RPHASE_ACTIVATE);
  EXPECT_EQ(driver->Resample(source, 12), 1);
  EXPECT_EQ(driver->colorBuffer[0], 9);
}

TEST_F(CaptureTest, BackgroundPictureHoldsOneReference) {
  FakePicture p, q;
  // A width other than 0, so that loadedWidth still being 0 at the end proves that no size was
  // recorded.
  p.picWidth = 8;
  EXPECT_EQ(driver->SetBkImage(&p), 1);
  EXPECT_EQ(p.refCount, 2u);
  EXPECT_EQ(driver->bkImage, &p);

  // Setting the same picture again, when the driver holds the only reference,
  // keeps it alive with its count unchanged.
  p.Release();
  ASSERT_EQ(p.refCount, 1u);
  // The driver now holds the last reference. Releasing the old picture before taking the new
  // reference would bring the count to 0 and delete the very picture being set.
  EXPECT_EQ(driver->SetBkImage(&p), 1);
  EXPECT_EQ(p.refCount, 1u);
  EXPECT_FALSE(p.deleted);

  EXPECT_EQ(driver->SetBkImage(&q), 1);
  EXPECT_TRUE(p.deleted) << "the old picture's last reference is let go";
  // One reference is the test's own and one the driver's; setting null gives the driver's back.
  EXPECT_EQ(q.refCount, 2u);
  EXPECT_EQ(driver->SetBkImage(nullptr), 1);
  EXPECT_EQ(q.refCount, 1u);
  EXPECT_EQ(driver->bkImage, nullptr);
  // No texture bookkeeping happens for the background.
  EXPECT_EQ(p.loadedWidth, 0);
  EXPECT_EQ(q.texUseCount, 0);
}

TEST_F(CaptureTest, LoadingATextureRecordsItsSize) {
  const struct {
    const char* what;
    unsigned char load;
    bool sub;
    int32_t loadedW, loadedH;
  } cases[] = {
      {"load", 1, false, 32, 16},
      {"any nonzero load", 0x80, false, 32, 16},
      {"unload", 0, false, -1, -1},
      {"partial update reloads it whole", 0, true, 32, 16},
  };
  for (const auto& c : cases) {
    FakePicture picture;
    picture.picWidth = 32;
    picture.picHeight = 16;
    // A start value that no real size has, so a recorded size can be told from none.
    picture.loadedWidth = picture.loadedHeight = -1;
    // The partial update names only a 3 x 3 area at level 2, yet the full 32 x 16 is recorded,
    // because the whole picture is taken as loaded again.
    int result = c.sub ? driver->UpdateSubTexture(&picture, 2, 1, 1, 3, 3, 0)
                       : driver->LoadTexture(&picture, c.load, 3, 1);
    EXPECT_EQ(result, 1) << c.what;
    EXPECT_EQ(picture.loadedWidth, c.loadedW) << c.what;
    EXPECT_EQ(picture.loadedHeight, c.loadedH) << c.what;
    // Loading takes no lasting reference, unlike setting the background picture.
    EXPECT_EQ(picture.refCount, 1u);
  }
  // A null picture is accepted: there is nothing to record and the answer is still 1.
  EXPECT_EQ(driver->LoadTexture(nullptr, 1, 0, 0), 1);
  EXPECT_EQ(driver->UpdateSubTexture(nullptr, 0, 0, 0, 0, 0, 0), 1);
}

}  // namespace
