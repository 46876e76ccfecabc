// The frame API through the real plug-in: cleared frames and gradients read back
// pixel for pixel, supersampling, and the frame sizes it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frame.h"
#include "temp_dir.h"

using namespace w5host;

namespace {

std::unique_ptr<FrameRenderer> Open() {
  FrameError error;
  auto r = FrameRenderer::Create(&error, DRVSOFT_PLUGIN_PATH);
  EXPECT_TRUE(r) << error.message;
  return r;
}

// The value of a gradient channel at screen row r of h rows, from c1 at the top
// to c2 at the bottom in steps of 1/256.
int Gradient(int c1, int c2, int r, int h) {
  int t = r * 256 / (h - 1);
  return (c1 * (256 - t) + c2 * t) / 256;
}

TEST(FrameApi, ClearedFrameIsTheBackground) {
  auto r = Open();
  ASSERT_TRUE(r);
  RenderModes modes;
  modes.background = {1.0f, 0.5f, 0.0f};  // 255, 128 (0.5 rounds up), 0
  r->SetModes(modes);
  FrameError error;
  ASSERT_TRUE(r->SetSize(7, 5, &error)) << error.message;
  ASSERT_TRUE(r->SetCamera(CameraOptions{}, &error)) << error.message;
  Image image;
  ASSERT_TRUE(r->RenderImage(&image, &error)) << error.message;
  ASSERT_EQ(image.width, 7);
  ASSERT_EQ(image.height, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const uint8_t* p = image.Pixel(x, y);
      ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 128, 0}))
          << x << "," << y;
    }
}

TEST(FrameApi, GradientRowsTopToBottom) {
  // Rows run from the first colour at the top to the second at the bottom, in
  // red, green, blue order: a frame upside down or with its channels swapped
  // fails here.
  struct Case {
    int w, h, ssaa;
  } cases[] = {{5, 9, 1}, {3, 6, 2}, {1, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " ssaa " + std::to_string(c.ssaa));
    auto r = Open();
    ASSERT_TRUE(r);
    RenderModes modes;
    modes.background = {1.0f, 0.0f, 0.2f};   // 255, 0, 51
    modes.background2 = {0.0f, 1.0f, 0.6f};  // 0, 255, 153
    modes.ssaa = c.ssaa;
    r->SetModes(modes);
    FrameError error;
    ASSERT_TRUE(r->SetSize(c.w, c.h, &error)) << error.message;
    ASSERT_TRUE(r->SetCamera(CameraOptions{}, &error));
    Image image;
    ASSERT_TRUE(r->RenderImage(&image, &error)) << error.message;
    ASSERT_EQ(image.width, c.w);
    ASSERT_EQ(image.height, c.h);
    const int top[3] = {255, 0, 51}, bottom[3] = {0, 255, 153};
    const int H = c.h * c.ssaa;
    for (int y = 0; y < c.h; ++y)
      for (int k = 0; k < 3; ++k) {
        int expected;
        if (c.ssaa == 1) {
          expected = Gradient(top[k], bottom[k], y, H);
        } else {
          // Two rows of two equal pixels each, averaged and truncated.
          int a = Gradient(top[k], bottom[k], 2 * y, H), b = Gradient(top[k], bottom[k], 2 * y + 1, H);
          expected = (2 * a + 2 * b) / 4;
        }
        for (int x = 0; x < c.w; ++x)
          ASSERT_EQ(image.Pixel(x, y)[k], expected) << "pixel " << x << "," << y << " channel " << k;
      }
  }
}

TEST(FrameApi, FrameSizesOutsideTheLimitsAreRefused) {
  auto r = Open();
  ASSERT_TRUE(r);
  for (auto [w, h] : {std::pair{0, 0}, {100000, 100000}, {-1, 10}, {16385, 2}}) {
    FrameError error;
    EXPECT_FALSE(r->SetSize(w, h, &error)) << w << "x" << h;
    EXPECT_EQ(error.status, FrameStatus::kUsage);
  }
  // Nothing was set: a frame cannot be drawn.
  Image image;
  FrameError error;
  EXPECT_FALSE(r->RenderImage(&image, &error));
  EXPECT_EQ(error.status, FrameStatus::kFailure);
}

// A refused model's load is counted in the timings like any other, and the
// refusal says what the file is not, in words of our own.
TEST(FrameApi, RefusedLoadsAreTimedAndSaidPlainly) {
  auto r = Open();
  ASSERT_TRUE(r);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("frame-api-junk-" + std::to_string(getpid()) + ".qqq")).string();
  std::ofstream(path) << "neither a model nor anything else\n";
  r->timings().Reset();
  FrameError error;
  EXPECT_FALSE(r->LoadModel(path, &error));
  EXPECT_EQ(error.status, FrameStatus::kInput);
  EXPECT_EQ(error.message, path + ": not a model file any reader knows, or a damaged one");
  EXPECT_GT(r->timings().load, 0.0);
  std::filesystem::remove(path);
}

// A flat grid of n x n quads facing the camera, filling most of the frame.
std::string GridModel(const TempDir& dir, int n) {
  std::string path = dir.Path("grid.obj");
  std::ofstream out(path);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) out << "v " << i << " " << j << " 0\n";
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      int a = j * (n + 1) + i + 1;
      out << "f " << a << " " << a + 1 << " " << a + n + 2 << " " << a + n + 1 << "\n";
    }
  return path;
}

TEST(FrameApi, InterruptStopsTheFrameAndTheNextOneIsWhole) {
  // 80 x 80 quads: 12800 triangles, more than one painting call takes while a
  // poll is installed.
  TempDir dir;
  std::string path = GridModel(dir, 80);
  auto r = Open();
  ASSERT_TRUE(r);
  FrameError error;
  ASSERT_TRUE(r->LoadModel(path, &error)) << error.message;
  std::filesystem::remove(path);
  ASSERT_TRUE(r->SetSize(64, 48, &error));
  ASSERT_TRUE(r->SetCamera(CameraOptions{}, &error));
  Image whole;
  ASSERT_TRUE(r->RenderImage(&whole, &error)) << error.message;

  int polls = 0;
  r->SetInterruptPoll([&] { return ++polls >= 1; }, 0.0);
  Image image;
  EXPECT_FALSE(r->RenderImage(&image, &error));
  EXPECT_EQ(error.status, FrameStatus::kInterrupted);
  EXPECT_EQ(polls, 1);

  // A poll that never stops the frame changes nothing in it.
  r->SetInterruptPoll([&] { return false; }, 0.0);
  ASSERT_TRUE(r->RenderImage(&image, &error)) << error.message;
  EXPECT_EQ(image.rgb, whole.rgb);
  r->SetInterruptPoll(nullptr);
  ASSERT_TRUE(r->RenderImage(&image, &error)) << error.message;
  EXPECT_EQ(image.rgb, whole.rgb);
}

// A point of size N covers an N x N square of pixels, as OpenGL draws it, at
// any position within a pixel: points on their own (vertices of no face) and
// every vertex of a mesh in points mode, in frames drawn once and supersampled.
TEST(FrameApi, PointOfSizeNCoversNByNPixels) {
  // Points well apart, at fractions of a pixel that differ from one another.
  std::string points = "v 0 0 0\nv 1.013 0.021 0\nv 0.047 1.03 0\nv 1.251 0.77 0\nv 0.51 0.49 0\n";
  TempDir dir;
  std::string path = (dir.path() / "points.obj").string();
  std::ofstream(path) << points << "p 1 2 3 4 5\n";
  std::string mesh = (dir.path() / "triangles.obj").string();
  std::ofstream(mesh) << points << "f 1 2 3\nf 2 4 5\n";
  struct Case {
    const char* what;
    const std::string* file;
    bool pointsMode;
    int ssaa;
  } cases[] = {{"points", &path, false, 1},
               {"points, supersampled", &path, false, 2},
               {"a mesh in points mode", &mesh, true, 1}};
  for (const Case& c : cases)
    for (int n : {1, 2, 3, 10}) {
      SCOPED_TRACE(std::string(c.what) + ", size " + std::to_string(n));
      auto r = Open();
      ASSERT_TRUE(r);
      RenderModes modes;
      modes.background = {0, 0, 0};
      modes.color = Rgb{1, 1, 1};
      modes.points = c.pointsMode;
      modes.pointSize = float(n);
      modes.ssaa = c.ssaa;
      r->SetModes(modes);
      FrameError error;
      ASSERT_TRUE(r->LoadModel(*c.file, &error)) << error.message;
      ASSERT_TRUE(r->SetSize(97, 83, &error));
      ASSERT_TRUE(r->SetCamera(CameraOptions{}, &error));
      Image image;
      ASSERT_TRUE(r->RenderImage(&image, &error)) << error.message;
      if (c.ssaa == 2) {
        // Drawn at twice the size, a point covers 2N x 2N samples; four samples
        // make a pixel, which shows how many of them are lit.
        int samples = 0;
        for (uint8_t v : image.rgb) samples += (v * 4 + 127) / 255;
        EXPECT_EQ(samples, 3 * 5 * 4 * n * n);
        continue;
      }
      // Each point's pixels, found from its top-left one, must be a full square
      // of lit pixels with nothing lit around it.
      auto lit = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
        const uint8_t* p = image.Pixel(x, y);
        return p[0] != 0 || p[1] != 0 || p[2] != 0;
      };
      int squares = 0, pixels = 0;
      for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
          if (!lit(x, y)) continue;
          ++pixels;
          if (lit(x - 1, y) || lit(x, y - 1)) continue;
          ++squares;
          for (int j = -1; j <= n; ++j)
            for (int i = -1; i <= n; ++i) {
              bool inside = i >= 0 && j >= 0 && i < n && j < n;
              EXPECT_EQ(lit(x + i, y + j), inside) << "the point at " << x << "," << y << ", pixel "
                                                   << i << "," << j << " of it";
            }
        }
      EXPECT_EQ(squares, 5);
      EXPECT_EQ(pixels, 5 * n * n);
    }
}

TEST(FrameApi, MissingPluginIsOneLine) {
  FrameError error;
  auto r = FrameRenderer::Create(&error, "/nonexistent/drvSOFT.so");
  EXPECT_FALSE(r);
  EXPECT_EQ(error.status, FrameStatus::kFailure);
  EXPECT_NE(error.message.find("/nonexistent/drvSOFT.so"), std::string::npos) << error.message;
  EXPECT_EQ(error.message.find('\n'), std::string::npos);
}

}  // namespace
