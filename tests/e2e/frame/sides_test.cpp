// Both sides of a surface through the frame API and the real plug-in: faces seen
// from behind are drawn and lit as their fronts would be, whatever way the file
// winds them or turns their normals, unless back faces are hidden.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame.h"
#include "temp_dir.h"

using namespace w5host;

namespace {

using Rgb3 = std::array<int, 3>;

struct Picture {
  Image image;
  int covered = 0;  // pixels other than the background
  Rgb3 centre{};
};

// One model at 64 x 48, seen by the fitted camera (along -Z) on a black background.
Picture Draw(const std::string& path, const RenderModes& modes) {
  Picture out;
  FrameError error;
  auto r = FrameRenderer::Create(&error, DRVSOFT_PLUGIN_PATH);
  EXPECT_TRUE(r) << error.message;
  if (!r) return out;
  RenderModes m = modes;
  m.background = {0.0f, 0.0f, 0.0f};
  r->SetModes(m);
  EXPECT_TRUE(r->LoadModel(path, &error)) << error.message;
  EXPECT_TRUE(r->SetSize(64, 48, &error)) << error.message;
  EXPECT_TRUE(r->SetCamera(CameraOptions{}, &error)) << error.message;
  EXPECT_TRUE(r->RenderImage(&out.image, &error)) << error.message;
  if (out.image.rgb.empty()) return out;
  for (int y = 0; y < out.image.height; ++y)
    for (int x = 0; x < out.image.width; ++x) {
      const uint8_t* p = out.image.Pixel(x, y);
      out.covered += (p[0] | p[1] | p[2]) != 0;
    }
  const uint8_t* c = out.image.Pixel(32, 24);
  out.centre = {c[0], c[1], c[2]};
  return out;
}

// A square in the plane z = 0, its corners in the order given, with one normal
// for all of them (none when n is zero).
std::string Square(const TempDir& dir, const char* name, bool towardsViewer, float nz) {
  const std::string path = dir.Path(name);
  std::ofstream out(path);
  out << "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n";
  if (nz != 0) out << "vn 0 0 " << nz << "\n";
  const char* order = towardsViewer ? "1234" : "4321";
  out << "f";
  for (const char* c = order; *c; ++c) out << " " << *c << (nz != 0 ? "//1" : "");
  out << "\n";
  return path;
}

TEST(Sides, EitherWindingAndEitherNormalIsDrawnAndLitAlike) {
  TempDir dir;
  const std::string front = Square(dir, "front.obj", true, 1);
  const Picture reference = Draw(front, RenderModes{});
  ASSERT_GT(reference.covered, 64 * 48 / 4);
  ASSERT_GT(reference.centre[0], 100) << "the square facing the viewer is lit";

  const struct Case {
    const char* what;
    bool towardsViewer;
    float nz;
  } cases[] = {
      {"wound towards the viewer, normals away", true, -1},
      {"wound away, normals away", false, -1},
      {"wound away, normals towards the viewer", false, 1},
      {"wound away, no normals", false, 0},
      {"wound towards the viewer, no normals", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Square(dir, "case.obj", c.towardsViewer, c.nz);
    const Picture p = Draw(path, RenderModes{});
    EXPECT_EQ(p.covered, reference.covered);
    EXPECT_EQ(p.centre, reference.centre);
  }
}

TEST(Sides, BackFacesHiddenOnlyWhenAsked) {
  TempDir dir;
  const std::string away = Square(dir, "away.obj", false, -1);
  const std::string towards = Square(dir, "towards.obj", true, 1);
  RenderModes hidden;
  hidden.hideBackfaces = true;
  RenderModes hiddenTwoSided = hidden;
  hiddenTwoSided.twoSided = true;
  RenderModes twoSided;
  twoSided.twoSided = true;
  const struct Case {
    const char* what;
    const std::string& path;
    RenderModes modes;
    bool drawn;
  } cases[] = {
      {"seen from behind, by default", away, RenderModes{}, true},
      {"seen from behind, back faces hidden", away, hidden, false},
      {"seen from behind, hidden but two-sided", away, hiddenTwoSided, true},
      {"seen from behind, two-sided", away, twoSided, true},
      {"seen from the front, back faces hidden", towards, hidden, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Picture p = Draw(c.path, c.modes);
    if (c.drawn)
      EXPECT_GT(p.covered, 64 * 48 / 4);
    else
      EXPECT_EQ(p.covered, 0);
  }
}

// Real files that wind some or all faces the other way, or whose normals disagree
// with their winding: each is drawn, and lit.
TEST(Sides, RealFilesWoundTheOtherWay) {
  const std::string folder = "/usr/share/assimp/models/";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is absent (assimp-testmodels)";
  const struct Case {
    const char* file;
    int atLeast;   // pixels covered by default
    int meanAbove;  // their mean brightness
  } cases[] = {
      {"OBJ/multiple_spaces.obj", 50, 60},
      {"OBJ/regr_3429812.obj", 50, 60},
      {"HMP/terrain.hmp", 1000, 60},
      {"RAW/WithColor.raw", 50, 40},
      {"STL/Spider_binary.stl", 200, 80},
      {"STL/Spider_ascii.stl", 200, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Picture p = Draw(folder + c.file, RenderModes{});
    EXPECT_GE(p.covered, c.atLeast);
    long sum = 0;
    for (std::size_t i = 0; i < p.image.rgb.size(); i += 3)
      sum += p.image.rgb[i] + p.image.rgb[i + 1] + p.image.rgb[i + 2];
    EXPECT_GT(p.covered > 0 ? sum / 3 / p.covered : 0, c.meanAbove);
  }
}

}  // namespace
