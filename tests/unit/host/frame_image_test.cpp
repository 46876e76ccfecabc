// PNG files written and read back, failed writes that leave nothing behind,
// comparison with a reference, numbered names, and the frame and picture sizes
// accepted.
#include <gtest/gtest.h>
#include <spng.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>

#include "frame.h"
#include "picture.h"
#include "temp_dir.h"

using namespace w5host;
namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, so that tests can run at once.
class FrameImage : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  std::vector<std::string> Files() const { return dir_.Files(); }
  // Binary mode keeps newline bytes as given. The stream is a temporary that closes at the end of
  // the statement, so the file is complete before a reader opens it.
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  TempDir dir_;
};

// Three bytes a pixel, rows tightly packed. The same size and seed give the same picture on every
// run, and noise makes a swapped channel or a shifted row show up as a mismatch.
Image Noise(int w, int h, unsigned seed) {
  Image image{w, h, std::vector<uint8_t>(size_t(w) * h * 3), {}};
  std::mt19937 random(seed);
  for (uint8_t& b : image.rgb) b = static_cast<uint8_t>(random());
  return image;
}

TEST_F(FrameImage, PngRoundTrip) {
  // Odd widths, a single pixel and a single row: rows are not padded in the file.
  for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {1, 9}, {33, 1}, {64, 48}}) {
    // The seed differs for each size (7x3 gives 703, 1x9 gives 109), while the path stays the
    // same, so each write after the first also has to replace an existing file.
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
  // One name after five writes: replacing a picture leaves no temporary file beside it.
  EXPECT_EQ(Files(), std::vector<std::string>{"round.png"});
}

TEST_F(FrameImage, FailedWritesLeaveNothing) {
  Image image = Noise(8, 8, 1);
  fs::create_directories(Path("taken"));
  // Two ways for the destination to fail: its parent folder does not exist, or the path itself is
  // a folder.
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
  // 8 x 8 x 3 needs 192 bytes and 191 are left. The null error pointer also checks that a caller
  // may decline the message.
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
  // Half of the file still has a valid signature and header, so this case fails in the pixel data,
  // later than the text file does.
  WriteBytes(Path("truncated.png"), png.substr(0, png.size() / 2));
  fs::create_directories(Path("folder.png"));
  for (const char* name : {"empty.png", "text.png", "truncated.png", "folder.png", "absent.png"}) {
    Image out;
    FrameError error;
    EXPECT_FALSE(ReadPng(Path(name), &out, &error)) << name;
    // A picture that cannot be read is reported as kInput, unlike the failed writes above, which
    // give kFailure.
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
  // Step away from the nearer end of the byte's range, so that the change cannot wrap and is 3 for
  // any noise value.
  b = static_cast<uint8_t>(b < 128 ? b + 3 : b - 3);
  for (int threshold : {0, 2, 3}) {
    ImageDifference d = CompareImages(picture, reference, threshold, &difference);
    EXPECT_EQ(d.differing, threshold < 3 ? 1u : 0u) << threshold;
    // The largest difference is reported whatever the threshold, even at 3, where no pixel counts
    // as differing.
    EXPECT_EQ(d.largest, 3);
  }
  // The loop ended with threshold 3, at which the pixel does not count, so the difference picture
  // is made afresh at 0.
  CompareImages(picture, reference, 0, &difference);
  ASSERT_EQ(difference.width, 20);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint8_t* p = difference.Pixel(x, y);
      bool red = p[0] == 255 && p[1] == 0 && p[2] == 0;
      EXPECT_EQ(red, x == 13 && y == 4) << x << "," << y;
    }

  // Threshold 255 tolerates any difference between two bytes, so a count above zero here can only
  // come from the mismatch in size.
  Image smaller = Noise(19, 10, 3);
  ImageDifference d = CompareImages(smaller, reference, 255, nullptr);
  EXPECT_FALSE(d.sameSize);
  EXPECT_GT(d.differing, 0u);
}

// Image files of a given size, as small as their formats allow: one grey or
// black value throughout.
std::string Le(uint32_t v, int bytes) {
  std::string out;
  // Least significant byte first, as BMP stores its numbers: Le(40, 4) gives 28 00 00 00 in hex.
  // Bits above the requested bytes are dropped.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

std::string Bmp(int w, int h, int bits) {
  // BMP rows are padded to a multiple of 4 bytes. At 24 bits, 8193 pixels take 24579 bytes, and
  // (196632 + 31) / 32 * 4 gives 24580.
  const uint32_t row = (static_cast<uint32_t>(w) * bits + 31) / 32 * 4;
  const uint32_t palette = bits == 8 ? 256 * 4 : 0;
  // Pixels start after the 14-byte file header, the 40-byte info header and the palette: at 1078
  // with 8 bits, at 54 with 24.
  const uint32_t offset = 14 + 40 + palette;
  std::string out = "BM" + Le(offset + row * h, 4) + Le(0, 4) + Le(offset, 4);
  out += Le(40, 4) + Le(w, 4) + Le(h, 4) + Le(1, 2) + Le(bits, 2) + Le(0, 4) + Le(row * h, 4) +
         Le(2835, 4) + Le(2835, 4) + Le(bits == 8 ? 256 : 0, 4) + Le(0, 4);
  // One fill serves palette and pixels. With 8 bits each pixel is index 64, within the 256
  // entries, and every entry holds the same grey.
  out += std::string(palette + row * h, '\x40');
  return out;
}

std::string IndexedPng(int w, int h) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // Must be set before encoding starts, since the result is fetched from the encoder's own buffer
  // below.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(w);
  ihdr.height = static_cast<uint32_t>(h);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  spng_set_ihdr(ctx, &ihdr);
  spng_plte plte{};
  plte.n_entries = 2;
  plte.entries[1] = {200, 100, 50, 0};
  spng_set_plte(ctx, &plte);
  // Every pixel is index 1, which has to stay below n_entries.
  std::vector<uint8_t> indices(static_cast<size_t>(w) * h, 1);
  std::string out;
  if (spng_encode_image(ctx, indices.data(), indices.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    size_t size = 0;
    int status = 0;
    // The caller owns this buffer, hence the copy into the string and the free. If encoding fails,
    // the returned string is empty.
    void* bytes = spng_get_png_buffer(ctx, &size, &status);
    if (bytes != nullptr) out.assign(static_cast<const char*>(bytes), size);
    std::free(bytes);
  }
  spng_ctx_free(ctx);
  return out;
}

// Every reader of pictures and frames takes a side of exactly its limit and
// refuses one pixel more, across and down.
TEST_F(FrameImage, EachReaderTakesItsLargestSideAndNoMore) {
  // Each case overwrites this one file. Its name has no extension, so the reader can tell PNG from
  // BMP only by the content.
  const std::string file = Path("side");
  auto picture = [&](const std::string& bytes) {
    WriteBytes(file, bytes);
    std::string error;
    const bool read = static_cast<bool>(Picture::FromFile(file, &error));
    EXPECT_TRUE(read || !error.empty()) << "a refusal gives its reason";
    return read;
  };
  // Writing has to succeed even one pixel past a reader's limit. Otherwise the reader would be
  // given the file left by the case before, and its answer would mean nothing.
  auto rgbPng = [&](int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 90);
    std::string error;
    EXPECT_TRUE(WritePng(file, rgb.data(), w, h, static_cast<size_t>(w) * 3, &error)) << error;
  };
  // The limits are written out: a texture of 8192 pixels a side is one users
  // have, and a reference of 16384 the largest frame's.
  const struct {
    const char* reader;
    int limit;
    std::function<bool(int, int)> accepts;
  } readers[] = {
      {"an empty picture", 8192,
       [](int w, int h) { return static_cast<bool>(Picture::Create(w, h, 8)); }},
      {"a colour PNG texture", 8192,
       [&](int w, int h) {
         rgbPng(w, h);
         std::string error;
         return static_cast<bool>(Picture::FromFile(file, &error));
       }},
      {"an indexed PNG texture", 8192,
       [&](int w, int h) { return picture(IndexedPng(w, h)); }},
      {"an 8-bit BMP texture", 8192, [&](int w, int h) { return picture(Bmp(w, h, 8)); }},
      {"a 24-bit BMP texture", 8192, [&](int w, int h) { return picture(Bmp(w, h, 24)); }},
      {"a reference PNG", 16384,
       [&](int w, int h) {
         rgbPng(w, h);
         Image image;
         FrameError error;
         return ReadPng(file, &image, &error) && image.width == w && image.height == h;
       }},
  };
  // Strips one pixel thick reach the limit cheaply: 16384x1 is 49152 bytes of RGB, where a full
  // square would be about 805 million. They also test width and height separately.
  for (const auto& r : readers) {
    const int n = r.limit;
    EXPECT_TRUE(r.accepts(n, 1)) << r.reader << " " << n << "x1";
    EXPECT_TRUE(r.accepts(1, n)) << r.reader << " 1x" << n;
    EXPECT_FALSE(r.accepts(n + 1, 1)) << r.reader << " " << n + 1 << "x1";
    EXPECT_FALSE(r.accepts(1, n + 1)) << r.reader << " 1x" << n + 1;
  }
}

// The number goes before the extension, padded to four digits but never cut. A dot in a folder
// name is not an extension, so "a/b.c/spin" gets ".png" added.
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

// Besides the limit of 16384 a side there is one on the whole: 8192x8192 passes, while 8193x8192
// is refused with both sides in range. The ssaa factor counts too, as 8192x8192 passes at 1 and
// not at 2. A size of 100000x100000 has a pixel count that does not fit in 32 bits.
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
