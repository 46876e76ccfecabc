// Clearing: the flat fill, the vertical gradient to the scene's second background
// colour, the depth clear, the overlay flag, and the row helpers behind them.
#include <cstring>
#include <random>
#include <vector>

#include "driver/pixels.h"
#include "driver_fixture.h"

namespace {

// Red sits in the lowest byte and blue in the third, so Packed(255, 0, 0) is 0x0000FF; the top
// byte stays zero.
uint32_t Packed(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (b << 16); }

class ClearTest : public DriverTest {
 protected:
  // Every memory row m filled with the byte m + 1, padding included, so that
  // padding written or copied shows.
  void MarkRows() {
    // The mark is cut to a byte, so rows stay distinct only while there are fewer than 256; the
    // frames marked here have at most six.
    for (int m = 0; m < driver->state.height; ++m)
      std::memset(driver->colorBuffer + m * driver->state.colorPitch, m + 1,
                  driver->state.colorPitch);
  }
  // Takes a memory row, counted from the bottom of the screen, and a k below PaddingBytes(). A row
  // of 3 pixels has 9 colour bytes and a pitch of 12, so k runs from 0 to 2.
  uint8_t PaddingByte(int memoryRow, int k) const {
    return driver->colorBuffer[memoryRow * driver->state.colorPitch + 3 * driver->state.width + k];
  }
  int PaddingBytes() const { return driver->state.colorPitch - 3 * driver->state.width; }

  // One colour per screen row, top row first, as (r, g, b).
  Frame Rows(const std::vector<RGB3>& rows) const {
    // Set turns screen row y into memory row height - 1 - y, so rows[0] ends up last in memory.
    // rows needs an entry for every screen row. A View() of the result points into the frame and
    // is valid only while the frame lives, which in these tests is to the end of the full
    // expression.
    Frame f(driver->state.width, driver->state.height);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) f.Set(x, y, rows[y].b, rows[y].g, rows[y].r);
    return f;
  }
};

// Row r of h has the weight t = r * 256 / (h - 1), and each channel is (a * (256 - t) + b * t) /
// 256, rounded down. Five rows give t = 0, 64, 128, 192, 256, so black to white passes through 255
// * 64 / 256 = 63, then 127 and 191, and ends on exactly 255.
TEST_F(ClearTest, GradientRowsFromTheFirstColourToTheSecond) {
  const struct {
    const char* what;
    int w, h;
    uint32_t c1, c2;
    std::vector<RGB3> rows;  // top first
  } cases[] = {
      {"black to white", 3, 5, 0x000000, 0xFFFFFF,
       {{0, 0, 0}, {63, 63, 63}, {127, 127, 127}, {191, 191, 191}, {255, 255, 255}}},
      {"three rows: the middle is the average", 2, 3, Packed(255, 0, 0), Packed(0, 0, 255),
       {{255, 0, 0}, {127, 0, 127}, {0, 0, 255}}},
      {"t = 0, 85, 170, 256", 5, 4, Packed(100, 7, 0), Packed(200, 7, 0),
       {{100, 7, 0}, {133, 7, 0}, {166, 7, 0}, {200, 7, 0}}},
      // Only the channels take part: a top byte in the second colour still makes it
      // differ, and the rows mix the channels as usual.
      {"top byte", 1, 3, Packed(10, 20, 30), Packed(10, 20, 30) | 0xFF000000u,
       {{10, 20, 30}, {10, 20, 30}, {10, 20, 30}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    driver->SetSize(c.w, c.h);
    view.scene.colors.entry[kColorBackground2] = c.c2;
    // Marking has to follow SetSize, because it uses the current height and pitch, and precede
    // Clear, whose writes it is there to reveal.
    MarkRows();
    driver->Clear(c.c1);
    EXPECT_TRUE(FramesEqual(Buffer(), Rows(c.rows).View()));
    // Each row still holds its own mark, so the gradient neither writes padding nor copies whole
    // rows over one another.
    for (int m = 0; m < c.h; ++m)
      for (int k = 0; k < PaddingBytes(); ++k)
        EXPECT_EQ(PaddingByte(m, k), m + 1) << "padding of memory row " << m << " written";
  }
}

// With equal colours, or fewer than three rows, one colour fills the frame. Padding shows how: row
// 0 keeps its mark of 1, and copying the whole row carries that 1 into the rows above it.
TEST_F(ClearTest, FlatFillCopiesTheFirstRowWithItsPadding) {
  const struct {
    const char* what;
    int w, h;
    uint32_t c1, c2;
  } cases[] = {
      {"same second colour", 5, 6, Packed(0xFF, 0, 0), Packed(0xFF, 0, 0)},
      {"two rows are never a gradient", 7, 2, Packed(1, 2, 3), Packed(200, 100, 50)},
      {"one row", 9, 1, Packed(9, 8, 7), 0},
      {"no padding", 4, 3, Packed(0x80, 0x40, 0x20), Packed(0x80, 0x40, 0x20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    driver->SetSize(c.w, c.h);
    view.scene.colors.entry[kColorBackground2] = c.c2;
    MarkRows();
    driver->Clear(c.c1);
    const RGB3 rgb{uint8_t(c.c1), uint8_t(c.c1 >> 8), uint8_t(c.c1 >> 16)};
    EXPECT_TRUE(FramesEqual(Buffer(), Rows(std::vector<RGB3>(c.h, rgb)).View()));
    // At width 4 the 12 colour bytes fill the pitch, so the inner loop has nothing to check.
    for (int m = 0; m < c.h; ++m)
      for (int k = 0; k < PaddingBytes(); ++k)
        EXPECT_EQ(PaddingByte(m, k), 1) << "memory row " << m << " has row 0's padding";
  }
}

TEST_F(ClearTest, RedIsStoredLastInEachPixel) {
  driver->SetSize(3, 2);
  view.scene.colors.entry[kColorBackground2] = 0x0000FF;
  driver->Clear(0x0000FF);
  // Looks at the three pixels of memory row 0 only, in the stored order blue, green, red.
  for (int i = 0; i < 3 * 3; i += 3) {
    EXPECT_EQ(driver->colorBuffer[i], 0x00);
    EXPECT_EQ(driver->colorBuffer[i + 1], 0x00);
    EXPECT_EQ(driver->colorBuffer[i + 2], 0xFF);
  }
}

TEST_F(ClearTest, GradientMatchesAPlainReference) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 40; ++round) {
    // At least three rows, since shorter frames are filled flat and a single row would make the
    // divisor h - 1 zero.
    const int w = 1 + static_cast<int>(random() % 70), h = 3 + static_cast<int>(random() % 300);
    const uint32_t c1 = random() & 0xFFFFFF, c2 = random() & 0xFFFFFF;
    driver->SetSize(w, h);
    view.scene.colors.entry[kColorBackground2] = c2;
    driver->Clear(c1);
    std::vector<RGB3> rows(h);
    for (int r = 0; r < h; ++r) {
      const int t = r * 256 / (h - 1);
      auto mix = [t](uint32_t a, uint32_t b, int shift) {
        // The shift binds tighter than the mask, so this picks out one channel. The weights add up
        // to 256, which keeps the quotient within a byte.
        return uint8_t(((a >> shift & 0xFF) * (256 - t) + (b >> shift & 0xFF) * t) / 256);
      };
      rows[r] = {mix(c1, c2, 0), mix(c1, c2, 8), mix(c1, c2, 16)};
    }
    ASSERT_TRUE(FramesEqual(Buffer(), Rows(rows).View())) << w << " x " << h;
  }
}

TEST_F(ClearTest, DepthCellsTakeTheFarthestValue) {
  driver->SetSize(13, 5);
  // Zeroed first, so that the expected value can only come from Clear.
  std::memset(driver->zBuffer, 0, 4 * 13 * 5);
  driver->Clear(0);
  for (int i = 0; i < 13 * 5; ++i) ASSERT_EQ(driver->zBuffer[i], 0x7FFFFFFF) << "cell " << i;
}

TEST_F(ClearTest, WithoutSceneColoursTheClearIsFlat) {
  driver->SetSize(4, 5);
  // Five rows and a differing second colour would give a gradient if this entry were still read.
  view.scene.colors.entry[kColorBackground2] = 0xFFFFFF;
  const RGB3 rgb{0x12, 0x34, 0x56};
  const std::vector<RGB3> flat(5, rgb);

  view.scene.colorTable = nullptr;
  driver->Clear(Packed(0x12, 0x34, 0x56));
  EXPECT_TRUE(FramesEqual(Buffer(), Rows(flat).View())) << "no colour record";

  driver->Attach(Widget(), nullptr, nullptr, 0);
  // Wipes the result of the first clear, which would otherwise satisfy the second comparison by
  // itself.
  std::memset(driver->colorBuffer, 0, ColorBytes());
  driver->Clear(Packed(0x12, 0x34, 0x56));
  EXPECT_TRUE(FramesEqual(Buffer(), Rows(flat).View())) << "no scene";
}

TEST_F(ClearTest, InactiveDriverClearsNothing) {
  driver->SetSize(4, 4);
  MarkRows();
  // 64 bytes are the 16 depth cells of a 4 x 4 frame, each then reading 0x11111111.
  std::memset(driver->zBuffer, 0x11, 64);
  driver->RenderPhase(RPHASE_DEACTIVATE);
  driver->Clear(0xFFFFFF);
  driver->ClearConstantColor(0xFFFFFF);
  driver->ClearZBuffer();
  for (int m = 0; m < 4; ++m)
    for (uint32_t i = 0; i < driver->state.colorPitch; ++i)
      ASSERT_EQ(driver->colorBuffer[m * driver->state.colorPitch + i], m + 1);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(driver->zBuffer[i], 0x11111111);
}

TEST_F(ClearTest, ClearMarksOnlyItsOwnWidgetsOverlayGone) {
  char otherStandIn = 0;
  // The pointer serves only as a key for the overlay record and is never used as a real widget.
  GtkWidget* other = reinterpret_cast<GtkWidget*>(&otherStandIn);
  driver->SetSize(2, 2);
  driver->SetDynamicsUp(Widget());
  driver->SetDynamicsUp(other);
  driver->Clear(0);
  EXPECT_FALSE(driver->DynamicsValid(Widget()));
  EXPECT_TRUE(driver->DynamicsValid(other));
}

TEST(PixelRows, FillWritesExactlyTheGivenPixels) {
  for (int count = 0; count <= 70; ++count) {
    std::vector<uint8_t> row(3 * 70 + 8, 0xCC);
    drv::FillRow24(row.data(), count, 1, 2, 3);
    for (size_t i = 0; i < row.size(); ++i) {
      // For two pixels, bytes 0 to 5 are 1, 2, 3, 1, 2, 3 and the rest keep 0xCC; a count of zero
      // must leave the whole row alone.
      uint8_t want = i < size_t(3 * count) ? uint8_t(1 + i % 3) : 0xCC;
      ASSERT_EQ(row[i], want) << count << " pixels, byte " << i;
    }
  }
}

TEST(PixelRows, CellFillWritesExactlyTheGivenCells) {
  for (int count = 0; count <= 40; ++count) {
    // At least eight cells lie beyond the longest fill, so an overrun by a wide store shows.
    std::vector<int32_t> cells(48, 5);
    drv::FillCells32(cells.data(), count, -7);
    for (int i = 0; i < 48; ++i) ASSERT_EQ(cells[i], i < count ? -7 : 5) << count << " cells";
  }
}

TEST(PixelRows, FastSwapMatchesThePlainOne) {
  std::mt19937 random(7);
  for (int count = 0; count <= 130; ++count) {
    std::vector<uint8_t> src(3 * count);
    for (uint8_t& b : src) b = uint8_t(random());
    // The guard bytes after the row must stay as they are.
    std::vector<uint8_t> fast(3 * count + 16, 0xA5), plain(3 * count + 16, 0xA5);
    drv::SwapRow24(src.data(), fast.data(), count);
    drv::SwapRow24Plain(src.data(), plain.data(), count);
    ASSERT_EQ(fast, plain) << count << " pixels";
    // The plain swap is itself checked against the source, since an error common to both versions
    // would pass the comparison above. Bytes 1, 2, 3, 4, 5, 6 must become 3, 2, 1, 6, 5, 4.
    for (int x = 0; x < count; ++x) {
      ASSERT_EQ(plain[3 * x], src[3 * x + 2]);
      ASSERT_EQ(plain[3 * x + 1], src[3 * x + 1]);
      ASSERT_EQ(plain[3 * x + 2], src[3 * x]);
    }
  }
}

}  // namespace
