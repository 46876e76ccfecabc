// The raster state's buffer layout and its small routines: colour conversion,
// colour modulation, the depth-free point, blend factors, row sizes and the
// interrupt cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raster/raster.h"

namespace {

// A small frame of the layout the driver gives its buffers, installed in ps.
class Frame : public ::testing::Test {
 protected:
  static constexpr int kW = 5, kH = 4;

  void SetUp() override {
    std::memset(&ps, 0, sizeof ps);
    pitch_ = ScanBytes(kW, 24);
    colour_.assign(static_cast<size_t>(pitch_) * kH, 0xEE);
    depth_.assign(static_cast<size_t>(kW) * kH, 0x7FFFFFFF);
    SetFrame(ps, colour_.data(), depth_.data(), kW, kH);
  }
  void TearDown() override { std::memset(&ps, 0, sizeof ps); }

  const uint8_t* Pixel(int x, int y) const {
    return colour_.data() + static_cast<size_t>(kH - 1 - y) * pitch_ + 3 * x;
  }
  int32_t Depth(int x, int y) const { return depth_[static_cast<size_t>(y) * kW + x]; }
  // Pixels whose colour bytes were written.
  int Written() const {
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (Pixel(x, y)[0] != 0xEE) ++n;
    return n;
  }

  static RVert At(int32_t x, int32_t y, int32_t z) {
    RVert v{};
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
  }

  int pitch_ = 0;
  std::vector<uint8_t> colour_;
  std::vector<int32_t> depth_;
};

TEST(ColourConversion, LimitsAndTruncates) {
  struct Case { POINT3D in; uint8_t r, g, b; };
  const Case cases[] = {
      {{1.5f, -0.2f, 0.5f}, 255, 0, 127},
      {{0.0f, 1.0f, 0.999f}, 0, 255, 254},
      {{NAN, 0.1f, 0.2f}, 0, 25, 51},
  };
  for (const Case& c : cases) {
    POINT3D in = c.in;
    RColor out{};
    cvt_RColor(&in, out);
    EXPECT_EQ(out.r, c.r);
    EXPECT_EQ(out.g, c.g);
    EXPECT_EQ(out.b, c.b);
    EXPECT_EQ(std::memcmp(&in, &c.in, sizeof in), 0) << "the source is left as it was";
  }
}

TEST(ColourConversion, Modulation) {
  RColor c{255, 128, 0};
  POINT3D half(0.5f, 0.5f, 0.5f);
  mul_Color(c, &half);
  EXPECT_EQ(c.r, 127);
  EXPECT_EQ(c.g, 64);
  EXPECT_EQ(c.b, 0);

  POINT3D saturate(2.0f, -1.0f, 1.0f);
  RColor s{200, 200, 200};
  mul_Color(s, &saturate);
  EXPECT_EQ(s.r, 255);
  EXPECT_EQ(s.g, 0);
  EXPECT_EQ(s.b, 200);

  // The unit factor returns every colour unchanged.
  POINT3D one(1, 1, 1);
  for (int v = 0; v < 256; ++v) {
    RColor k{static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v)};
    mul_Color(k, &one);
    ASSERT_EQ(k.r, v);
    ASSERT_EQ(k.g, 255 - v);
  }
}

TEST(SmallRoutines, BlendFactorAndScanBytes) {
  struct Blend { uint32_t colour, factor; };
  const Blend blends[] = {
      {0x00FFFFFF, 255}, {0xFE000000, 1}, {0xFF123456, 128}, {0x80000000, 127},
  };
  for (const Blend& b : blends) EXPECT_EQ(BlendFactor(b.colour), b.factor) << std::hex << b.colour;

  struct Scan { int width, bits, bytes; };
  const Scan scans[] = {
      {5, 24, 16}, {4, 24, 12}, {1, 8, 4}, {3, 32, 12}, {0, 24, 0},
      {5, 24 | 0x7F000000, 16},  // only the low 24 bits of the depth count
      {1920, 24, 5760},
  };
  for (const Scan& s : scans) EXPECT_EQ(ScanBytes(s.width, s.bits), s.bytes) << s.width << "x" << s.bits;
}

TEST(SmallRoutines, ZeroIntProcClearsTheCell) {
  uint32_t cells[3] = {7, 0xFFFFFFFFu, 9};
  EXPECT_EQ(ZeroIntProc(nullptr, reinterpret_cast<uintptr_t>(&cells[1])), 0);
  EXPECT_EQ(cells[0], 7u);
  EXPECT_EQ(cells[1], 0u);
  EXPECT_EQ(cells[2], 9u);
  EXPECT_EQ(ZeroIntProc(nullptr, 0), 0);
}

TEST(FrameLayout, FieldsOfTheDrawableArea) {
  struct Case { int32_t w, h; uint32_t colorPitch, zPitch, lastRow; int32_t width, height; };
  const Case cases[] = {
      {5, 4, 16, 20, 3, 5, 4},
      {4, 1, 12, 16, 0, 4, 1},
      {1920, 1080, 5760, 7680, 1079, 1920, 1080},
      {0, 7, 0, 0, 0, 0, 0},   // a side of 0 leaves nothing drawable
      {7, -1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    POLYGONstruct s{};
    s.opacity = 77;
    uint8_t colour = 0;
    int32_t depth = 0;
    SetFrame(s, &colour, &depth, c.w, c.h);
    EXPECT_EQ(s.colorBits, &colour);
    EXPECT_EQ(s.zBits, &depth);
    EXPECT_EQ(s.colorPitch, c.colorPitch) << c.w << "x" << c.h;
    EXPECT_EQ(s.zPitch, c.zPitch) << c.w << "x" << c.h;
    EXPECT_EQ(s.lastRow, c.lastRow) << c.w << "x" << c.h;
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.clipLeft, 0);
    EXPECT_EQ(s.clipTop, 0);
    EXPECT_EQ(s.clipRight, c.width - 1);
    EXPECT_EQ(s.clipBottom, c.height - 1);
    EXPECT_EQ(s.opacity, 77) << "other fields are left alone";
  }
}

TEST_F(Frame, RowsRunInOppositeDirections) {
  RVert p = At(1 * 256, 0, 42);
  ZbPutPixel(&p, RColor{10, 20, 30});
  // Screen row 0 is the last memory row of the colour buffer...
  const uint8_t* last = colour_.data() + static_cast<size_t>(kH - 1) * pitch_ + 3;
  EXPECT_EQ(last[0], 30);
  EXPECT_EQ(last[1], 20);
  EXPECT_EQ(last[2], 10);
  // ...and the first row of the depth buffer.
  EXPECT_EQ(depth_[1], 42);
  EXPECT_EQ(Written(), 1);
}

TEST_F(Frame, PointPlacementTruncatesTowardZero) {
  struct Case { int32_t x, y; int col, row; };  // col -1: nothing drawn
  const Case cases[] = {
      {-128, 0, 0, 0},       // -0.5 pixel truncates to column 0
      {-256, 0, -1, 0},      // -1 pixel is outside
      {4 * 256 + 255, 3 * 256 + 255, 4, 3},
      {5 * 256, 0, -1, 0},   // column == width
      {0, 4 * 256, -1, 0},   // row == height
      {INT32_MIN, INT32_MAX, -1, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    RVert p = At(c.x, c.y, 5);
    ZbPutPixel(&p, RColor{1, 2, 3});
    if (c.col < 0) {
      EXPECT_EQ(Written(), 0) << c.x << "," << c.y;
    } else {
      EXPECT_EQ(Written(), 1) << c.x << "," << c.y;
      EXPECT_EQ(Pixel(c.col, c.row)[2], 1) << c.x << "," << c.y;
      EXPECT_EQ(Depth(c.col, c.row), 5);
    }
  }
}

TEST_F(Frame, PointIgnoresDepthAndAddsOffset) {
  depth_[0] = -1000;  // nearer than anything drawn below
  ps.zOffset = -65536;
  RVert p = At(0, 0, 100);
  ZbPutPixel(&p, RColor{9, 9, 9});
  EXPECT_EQ(Pixel(0, 0)[0], 9);
  EXPECT_EQ(Depth(0, 0), 100 - 65536);

  // The sum saturates: a point pushed past the far end stays the farthest.
  ps.zOffset = 1;
  RVert far = At(0, 0, INT32_MAX);
  ZbPutPixel(&far, RColor{9, 9, 9});
  EXPECT_EQ(Depth(0, 0), INT32_MAX);
  ps.zOffset = -2;
  RVert near = At(0, 0, INT32_MIN + 1);
  ZbPutPixel(&near, RColor{9, 9, 9});
  EXPECT_EQ(Depth(0, 0), INT32_MIN);
}

TEST_F(Frame, DoubleCoordinatesDrawTwoByTwo) {
  // Half-pixel units, divided by 128 truncating toward zero; each of the four
  // pixels is tested against the bounds by itself. The frame is 5 x 4.
  struct Case {
    const char* what;
    int32_t x, y;
    int col, row;  // the top-left pixel of the block
    int written;
  } cases[] = {
      {"pixel (3, 1)", 3 * 128, 1 * 128, 3, 1, 4},
      {"a block at the last column and row keeps its one pixel inside", 4 * 128, 3 * 128, 4, 3, 1},
      {"-0.25 pixel truncates to column and row 0", -64, -64, 0, 0, 4},
      {"-1 half pixel leaves column -1 out", -128, 0, -1, 0, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    ps.doubleCoords = 1;
    RVert p = At(c.x, c.y, 7);
    ZbPutPixel(&p, RColor{4, 5, 6});
    EXPECT_EQ(Written(), c.written) << c.what;
    for (int y = c.row; y <= c.row + 1; ++y)
      for (int x = c.col; x <= c.col + 1; ++x) {
        if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
        EXPECT_EQ(Pixel(x, y)[0], 6) << c.what << ": " << x << "," << y;
        EXPECT_EQ(Depth(x, y), 7) << c.what;
      }
  }
}

}  // namespace
