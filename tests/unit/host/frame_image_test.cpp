// PNG files written and read back, failed writes that leave nothing behind,
// comparison with a reference, numbered names and the frame sizes accepted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "frame.h"
#include "temp_dir.h"

using namespace drvsoft;
namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, so that tests can run at once.
class FrameImage : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  std::vector<std::string> Files() const { return dir_.Files(); }
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  TempDir dir_;
};

Image Noise(int w, int h, unsigned seed) {
  Image image{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
  std::mt19937 random(seed);
  for (uint8_t& b : image.rgb) b = static_cast<uint8_t>(random());
  return image;
}

TEST_F(FrameImage, PngRoundTrip) {
  // Odd widths, a single pixel and a single row: rows are not padded in the file.
  for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {1, 9}, {33, 1}, {64, 48}}) {
    Image image = Noise(w, h, w * 100 + h);
    std::string path = Path("round.png");
    FrameError error;
    ASSERT_TRUE(WritePng(path, image, &error)) << error.message;
    Image back;
    ASSERT_TRUE(ReadPng(path, &back, &error)) << error.message;
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_EQ(back.rgb, image.rgb) << w << "x" << h;
  }
  EXPECT_EQ(Files(), std::vector<std::string>{"round.png"});
}

TEST_F(FrameImage, FailedWritesLeaveNothing) {
  Image image = Noise(8, 8, 1);
  fs::create_directories(Path("taken"));
  struct Case {
    std::string path;
  } cases[] = {{Path("missing/out.png")}, {Path("taken")}};
  for (const Case& c : cases) {
    FrameError error;
    EXPECT_FALSE(WritePng(c.path, image, &error)) << c.path;
    EXPECT_EQ(error.status, FrameStatus::kFailure);
    EXPECT_NE(error.message.find(c.path), std::string::npos) << error.message;
  }
  // The folder holds what it held: no temporary file and no partial picture.
  EXPECT_EQ(Files(), std::vector<std::string>{"taken"});
  EXPECT_TRUE(fs::is_empty(Path("taken")));

  // A picture whose pixels do not match its size is not written at all.
  Image broken = image;
  broken.rgb.pop_back();
  EXPECT_FALSE(WritePng(Path("broken.png"), broken, nullptr));
  EXPECT_FALSE(fs::exists(Path("broken.png")));
}

TEST_F(FrameImage, UnreadableReferencesAreRefused) {
  Image image = Noise(16, 16, 2);
  ASSERT_TRUE(WritePng(Path("good.png"), image, nullptr));
  std::ifstream in(Path("good.png"), std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), {});
  WriteBytes(Path("empty.png"), "");
  WriteBytes(Path("text.png"), "not a picture at all\n");
  WriteBytes(Path("truncated.png"), png.substr(0, png.size() / 2));
  fs::create_directories(Path("folder.png"));
  for (const char* name : {"empty.png", "text.png", "truncated.png", "folder.png", "absent.png"}) {
    Image out;
    FrameError error;
    EXPECT_FALSE(ReadPng(Path(name), &out, &error)) << name;
    EXPECT_EQ(error.status, FrameStatus::kInput) << name;
    EXPECT_NE(error.message.find(name), std::string::npos) << error.message;
  }
}

TEST_F(FrameImage, ComparisonFindsOnePixel) {
  Image reference = Noise(20, 10, 3);
  Image picture = reference;
  Image difference;
  ImageDifference same = CompareImages(picture, reference, 0, &difference);
  EXPECT_TRUE(same.sameSize);
  EXPECT_EQ(same.differing, 0u);

  // One channel of one pixel off by 3: found at thresholds below 3, not at 3.
  uint8_t& b = picture.rgb[(4 * 20 + 13) * 3 + 2];
  b = static_cast<uint8_t>(b < 128 ? b + 3 : b - 3);
  for (int threshold : {0, 2, 3}) {
    ImageDifference d = CompareImages(picture, reference, threshold, &difference);
    EXPECT_EQ(d.differing, threshold < 3 ? 1u : 0u) << threshold;
    EXPECT_EQ(d.largest, 3);
  }
  CompareImages(picture, reference, 0, &difference);
  ASSERT_EQ(difference.width, 20);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint8_t* p = difference.Pixel(x, y);
      bool red = p[0] == 255 && p[1] == 0 && p[2] == 0;
      EXPECT_EQ(red, x == 13 && y == 4) << x << "," << y;
    }

  Image smaller = Noise(19, 10, 3);
  ImageDifference d = CompareImages(smaller, reference, 255, nullptr);
  EXPECT_FALSE(d.sameSize);
  EXPECT_GT(d.differing, 0u);
}

TEST(FrameNames, NumberedPaths) {
  struct Case {
    std::string path;
    int frame, count;
    std::string expected;
  } cases[] = {
      {"out.png", 0, 1, "out_0000.png"},
      {"out.png", 7, 120, "out_0007.png"},
      {"a/b.c/spin.png", 12345, 20000, "a/b.c/spin_12345.png"},
      {"a/b.c/spin", 3, 10, "a/b.c/spin_0003.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberedPath(c.path, c.frame, c.count), c.expected);
}

TEST(FrameSizes, AcceptedAndRefused) {
  struct Case {
    int w, h, ssaa;
    bool ok;
  } cases[] = {
      {1, 1, 1, true},          {1280, 720, 2, true},      {16384, 1, 1, true},
      {8192, 8192, 1, true},    {0, 0, 1, false},          {-5, 10, 1, false},
      {10, 0, 1, false},        {100000, 100000, 1, false}, {16385, 1, 1, false},
      {8193, 8192, 1, false},   {8192, 8192, 2, false},    {640, 480, 3, false},
  };
  for (const Case& c : cases) {
    FrameError error;
    EXPECT_EQ(CheckFrameSize(c.w, c.h, c.ssaa, &error), c.ok) << c.w << "x" << c.h << " ssaa " << c.ssaa;
    if (!c.ok) {
      EXPECT_EQ(error.status, FrameStatus::kUsage);
    }
  }
}

}  // namespace
