// The f3d options beyond the camera and the scene, run as a user runs them:
// --version, configuration files, --no-background's alpha, the file's cameras
// against f3d's own picture, animated files at chosen times, --no-render, and
// the text and FXAA that finish a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame.h"
#include "support.h"

namespace {

using e2e::Outcome;
namespace fs = std::filesystem;

const std::string kScene = DRVSOFT_ASSETS "/default/scene.obj";
const std::string kModels = "/usr/share/assimp/models/";
const std::string kCameras = kModels + "glTF2/cameras/Cameras.gltf";
const std::string kNestedBox = kModels + "Collada/box_nested_animation.dae";
const std::string kSkin = kModels + "glTF2/simple_skin/simple_skin.gltf";
const std::string kMorphCube =
    kModels + "glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf";

w5host::Image Picture(const fs::path& path) {
  w5host::Image image;
  w5host::FrameError error;
  EXPECT_TRUE(w5host::ReadPng(path.string(), &image, &error)) << error.message;
  return image;
}

class F3dOptions : public e2e::Folder {
 protected:
  // Renders and reads the picture back; an empty picture when the run failed.
  w5host::Image Rendered(std::vector<std::string> args, const std::string& name = "out.png") {
    args.insert(args.end(), {"--output", name});
    // No configuration file of the user's, unless the test gives one.
    if (std::find(args.begin(), args.end(), "--config") == args.end()) args.push_back("--dry-run");
    const Outcome run = Render(args);
    EXPECT_EQ(run.status, 0) << run.err;
    if (run.status != 0) return {};
    return Picture(Path(name));
  }
};

TEST_F(F3dOptions, VersionNamesTheProgramAndThePlugIn) {
  const Outcome run = Render({"--version"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind(std::string("drvsoft-render ") + DRVSOFT_VERSION + "\n", 0), 0u) << run.out;
  // The plug-in's own version string, as its entry function gives it.
  EXPECT_NE(run.out.find("plug-in: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("drvSOFT.so, version "), std::string::npos) << run.out;
  const size_t at = run.out.find(", version ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(run.out.size(), at + 11) << "an empty version";

  // Without a plug-in the program's version is still told, and the status says why.
  const Outcome none = Render({"--version", "--plugin", "/nonexistent/drvSOFT.so"});
  EXPECT_EQ(none.status, 4);
  EXPECT_EQ(none.out.rfind(std::string("drvsoft-render ") + DRVSOFT_VERSION + "\n", 0), 0u);
  EXPECT_NE(none.out.find("plug-in: none"), std::string::npos) << none.out;

  // -h is --help.
  const Outcome help = Render({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, Render({"--help"}).out);
  for (const char* name : {"--version", "--no-background", "--camera-index", "--config", "--dry-run",
                           "--no-render", "-n, --filename", "-m, --metadata", "-a, --fxaa",
                           "-o, --point-sprites", "-e, --edges", "--animation-time", "--output",
                           "--ref", "--jobs", "--turntable", "--ssaa", "-g, --grid", "-x, --axis"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name;
}

TEST_F(F3dOptions, ConfigurationFileGivesOptionsTheCommandLineOverrides) {
  e2e::WriteFile(Path("config.json"), R"({
  "resolution": "64,48",
  "global": { "bg-color": [1, 0, 0] },
  "scene\\.obj$": { "camera-azimuth-angle": 90, "edges": true },
  "\\.stl$": { "bg-color": "0,0,1" }
})");
  const w5host::Image configured = Rendered({kScene, "--config", "config.json"});
  ASSERT_EQ(configured.width, 64);
  ASSERT_EQ(configured.height, 48);
  // The top-level and the global options, and not the section of other files.
  const uint8_t red[3] = {255, 0, 0};
  EXPECT_EQ(std::memcmp(configured.Pixel(0, 0), red, 3), 0);
  // The section that matches the file turns the camera and draws the edges.
  const w5host::Image same = Rendered({kScene, "--resolution", "64,48", "--bg-color", "1,0,0",
                                       "--camera-azimuth-angle", "90", "-e"},
                                      "same.png");
  EXPECT_EQ(configured.rgb, same.rgb);
  // A file given with --input is matched as well.
  EXPECT_EQ(Rendered({"--input", kScene, "--config", "config.json"}, "input.png").rgb, configured.rgb);
  // The command line wins.
  const w5host::Image overridden = Rendered({kScene, "--config", "config.json", "--resolution", "32,24"});
  EXPECT_EQ(overridden.width, 32);

  // The default file is read unless --dry-run.
  const fs::path home = Path("home");
  fs::create_directories(home / "drvsoft");
  e2e::WriteFile(home / "drvsoft" / "config.json", R"({"resolution": "40,30"})");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  const Outcome withDefault = Render({kScene, "--output", "d.png"});
  const Outcome dry = Render({kScene, "--output", "e.png", "--dry-run"});
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(withDefault.status, 0) << withDefault.err;
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(Picture(Path("d.png")).width, 40);
  EXPECT_EQ(Picture(Path("e.png")).width, 1000);
}

TEST_F(F3dOptions, BadConfigurationFileIsRefusedWithItsLine) {
  const struct {
    const char* what;
    const char* text;
    const char* where;  // file:line, and a word of the reason
    const char* mention;
  } cases[] = {
      {"not JSON", "{\n  \"resolution\": \"64,48\",\n  \"edges\" true\n}", "bad.json:3:", "JSON"},
      {"trailing comma", "{\n  \"edges\": true,\n}\n", "bad.json:3:", "JSON"},
      {"no object", "[1, 2]\n", "bad.json:1:", "object"},
      {"unknown option", "{\n  \"edges\": true,\n  \"frobnicate\": 1\n}", "bad.json:3:", "--frobnicate"},
      {"an option of the viewer only", "{\n\n  \"trackball\": true\n}", "bad.json:3:", "--trackball"},
      {"flag with a number", "{\n  \"global\": {\n    \"edges\": 1\n  }\n}", "bad.json:3:", "true or false"},
      {"value out of limits", "{\n  \"point-size\": 0\n}", "bad.json:2:", "--point-size"},
      {"a list that is no colour", "{\n  \"bg-color\": [1, 0]\n}", "bad.json:2:", "--bg-color"},
      {"bad pattern", "{\n  \"resolution\": \"64,48\",\n  \"*.obj\": { \"edges\": true }\n}",
       "bad.json:3:", "regular expression"},
      {"section for other files", "{\n  \"\\\\.stl$\": {\n    \"color\": \"red\"\n  }\n}",
       "bad.json:3:", "--color"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::WriteFile(Path("bad.json"), c.text);
    const Outcome run = Render({kScene, "--config", "bad.json", "--output", "a.png"});
    EXPECT_EQ(run.status, 2) << run.err;
    const auto lines = run.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(c.where), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.mention), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(Path("a.png")));
  }
  const Outcome missing = Render({kScene, "--config", "none.json", "--output", "a.png"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("none.json"), std::string::npos);
  // --config and --dry-run say opposite things.
  EXPECT_EQ(Render({kScene, "--config", "bad.json", "--dry-run", "--output", "a.png"}).status, 2);
}

// Alpha is the coverage of the drawing: a pixel is covered exactly when its
// colour does not depend on the background, which two renders over black and
// over white show; where the background shows through, alpha says how much.
TEST_F(F3dOptions, NoBackgroundAlphaIsTheCoverage) {
  const std::vector<std::string> scene = {kScene, "--geometry-only", "--resolution", "160,120",
                                          "--camera-azimuth-angle", "-30", "--camera-elevation-angle", "25"};
  auto with = [&](std::vector<std::string> extra, const std::string& name) {
    std::vector<std::string> args = scene;
    args.insert(args.end(), extra.begin(), extra.end());
    return Rendered(args, name);
  };
  const w5host::Image black = with({"--bg-color", "0,0,0"}, "black.png");
  const w5host::Image white = with({"--bg-color", "1,1,1"}, "white.png");
  const w5host::Image alpha = with({"--bg-color", "0,0,0", "--no-background"}, "alpha.png");
  ASSERT_EQ(alpha.alpha.size(), size_t{160} * 120);
  EXPECT_EQ(alpha.rgb, black.rgb) << "the colours are those of the picture without alpha";
  EXPECT_TRUE(black.alpha.empty());
  size_t covered = 0, wrong = 0;
  for (size_t i = 0; i < alpha.alpha.size(); ++i) {
    const bool drawn = std::memcmp(&black.rgb[i * 3], &white.rgb[i * 3], 3) == 0;
    covered += drawn;
    if (alpha.alpha[i] != (drawn ? 255 : 0)) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(covered, alpha.alpha.size() / 10);
  EXPECT_LT(covered, alpha.alpha.size() * 9 / 10);

  // Translucent surfaces let the background through by their opacity, and
  // supersampled edges by their share of the pixel: laid over black and over
  // white, the picture gives what is drawn over each, to rounding.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--opacity", "0.5"}, std::vector<std::string>{"--ssaa", "2"}}) {
    SCOPED_TRACE(extra[0]);
    auto more = [&](std::vector<std::string> args) {
      args.insert(args.end(), extra.begin(), extra.end());
      return args;
    };
    const w5host::Image overBlack = with(more({"--bg-color", "0,0,0"}), "b.png");
    const w5host::Image overWhite = with(more({"--bg-color", "1,1,1"}), "w.png");
    const w5host::Image laid = with(more({"--no-background"}), "a.png");
    ASSERT_EQ(laid.alpha.size(), size_t{160} * 120);
    size_t partial = 0, off = 0;
    for (size_t i = 0; i < laid.alpha.size(); ++i) {
      const int a = laid.alpha[i];
      partial += a > 0 && a < 255;
      for (int k = 0; k < 3; ++k) {
        const int c = laid.rgb[i * 3 + k];
        const int onBlack = (c * a + 127) / 255, onWhite = (c * a + 255 * (255 - a) + 127) / 255;
        if (std::abs(onBlack - overBlack.rgb[i * 3 + k]) > 1 || std::abs(onWhite - overWhite.rgb[i * 3 + k]) > 1)
          ++off;
      }
    }
    EXPECT_GT(partial, 100u) << "nothing lets the background through";
    EXPECT_EQ(off, 0u);
  }
}

// The silhouette of --camera-index 0 on a file with two cameras matches f3d's
// picture with the same option.
TEST_F(F3dOptions, FileCameraMatchesF3d) {
  if (!fs::exists(kCameras)) GTEST_SKIP() << kCameras << " is not installed";
  const std::vector<std::string> view = {"--camera-index", "0", "--resolution", "240,180",
                                         "--bg-color", "0,0,0"};
  std::vector<std::string> args = {kCameras};
  args.insert(args.end(), view.begin(), view.end());
  const w5host::Image ours = Rendered(args, "ours.png");

  // The file's cameras are told, and one it does not hold is refused.
  const Outcome told = Render({kCameras, "--no-render", "--dry-run"});
  EXPECT_EQ(told.status, 0) << told.err;
  EXPECT_NE(told.out.find("cameras: 2\n"), std::string::npos) << told.out;
  const Outcome absent = Render({kCameras, "--camera-index", "2", "--output", "x.png", "--dry-run"});
  EXPECT_EQ(absent.status, 2);
  EXPECT_NE(absent.err.find("2 cameras"), std::string::npos) << absent.err;

  if (!fs::exists("/usr/bin/f3d")) GTEST_SKIP() << "f3d is not installed: no picture to compare with";
  // f3d needs a display: the one the tests run under, or a server of its own.
  std::string command = std::getenv("DISPLAY") ? "/usr/bin/f3d" : "xvfb-run -a /usr/bin/f3d";
  command += " '" + kCameras + "' --dry-run --output '" + Path("f3d.png").string() + "'";
  for (const std::string& a : view) command += " " + a;
  command += " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 || !fs::exists(Path("f3d.png")))
    GTEST_SKIP() << "f3d did not render: " << command;
  const w5host::Image theirs = Picture(Path("f3d.png"));
  ASSERT_EQ(theirs.width, ours.width);
  ASSERT_EQ(theirs.height, ours.height);
  size_t both = 0, either = 0;
  for (int y = 0; y < ours.height; ++y)
    for (int x = 0; x < ours.width; ++x) {
      auto lit = [](const uint8_t* p) { return p[0] > 24 || p[1] > 24 || p[2] > 24; };
      const bool a = lit(ours.Pixel(x, y)), b = lit(theirs.Pixel(x, y));
      both += a && b;
      either += a || b;
    }
  ASSERT_GT(either, 500u) << "nothing drawn";
  EXPECT_GT(static_cast<double>(both) / either, 0.97) << both << " of " << either;
}

// An animated file at two times gives two pictures, and at one time always
// the same bytes; the camera is fixed, so that what moves is the model.
TEST_F(F3dOptions, AnimatedFilesAtATime) {
  const struct {
    const std::string& file;
    const char* camera;
    const char* early;
    const char* late;
    const char* posed;  // what --no-render says of the pose
  } cases[] = {
      {kNestedBox, "2,2,12", "0.1", "1.2", "1 skinned and 0 morphed"},
      {kSkin, "0.5,1,5", "0", "1.5", "1 skinned and 0 morphed"},
      {kMorphCube, "2,2,4", "0.2", "1.6", "0 skinned and 1 morphed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (!fs::exists(c.file)) continue;
    auto at = [&](const char* time, const std::string& name) {
      const Outcome run = Render({c.file, "--animation-time", time, "--camera-position", c.camera,
                                  "--camera-focal-point", "0,0,0", "--resolution", "160,120",
                                  // A black background, which no model here is drawn in.
                                  "--bg-color", "0,0,0",
                                  "--output", name, "--dry-run"});
      EXPECT_EQ(run.status, 0) << run.err;
      return e2e::ReadFile(Path(name));
    };
    const std::string early = at(c.early, "early.png"), late = at(c.late, "late.png");
    const std::string again = at(c.early, "again.png");
    ASSERT_FALSE(early.empty());
    EXPECT_TRUE(early != late) << "the model did not move";
    EXPECT_TRUE(early == again) << "the same time gave other bytes";
    EXPECT_TRUE(Picture(Path("early.png")).rgb != Picture(Path("late.png")).rgb);

    const Outcome told = Render({c.file, "--animation-time", c.late, "--no-render", "--dry-run"});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_NE(told.out.find("animations: 1\n"), std::string::npos) << told.out;
    EXPECT_NE(told.out.find(c.posed), std::string::npos) << told.out;
  }
  // An animation the file does not hold is refused as the file's fault.
  if (fs::exists(kNestedBox)) {
    const Outcome run = Render({kNestedBox, "--animation-time", "1", "--animation-index", "3",
                                "--output", "x.png", "--dry-run"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("1 animations"), std::string::npos) << run.err;
  }
}

TEST_F(F3dOptions, NoRenderTellsWhatTheFileHolds) {
  const Outcome run = Render({kScene, "--no-render", "--dry-run"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Files().empty());
  for (const char* line : {"vertices: ", "faces: ", "lines: ", "points: ", "bounds: ", "materials: ",
                           "cameras: 0\n", "animations: 0\n", "camera: position "})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  // A mistake in the file is said as in a render.
  EXPECT_EQ(Render({"missing.obj", "--no-render", "--dry-run"}).status, 3);
}

// The file name is written at the top, the numbers at the right edge, and
// nothing else of the picture changes; FXAA changes only pixels on edges.
TEST_F(F3dOptions, TextAndSmoothingFinishThePicture) {
  const std::vector<std::string> scene = {kScene, "--resolution", "320,240", "--camera-azimuth-angle",
                                          "-30", "--camera-elevation-angle", "25"};
  auto with = [&](std::vector<std::string> extra, const std::string& name) {
    std::vector<std::string> args = scene;
    args.insert(args.end(), extra.begin(), extra.end());
    return Rendered(args, name);
  };
  const w5host::Image plain = with({}, "plain.png");
  const struct {
    const char* option;
    int left, top, right, bottom;  // where changes may be
  } texts[] = {{"-n", 80, 0, 240, 30}, {"-m", 160, 40, 320, 200}};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.option);
    const w5host::Image written = with({t.option}, "text.png");
    size_t inside = 0, outside = 0;
    for (int y = 0; y < plain.height; ++y)
      for (int x = 0; x < plain.width; ++x) {
        if (std::memcmp(plain.Pixel(x, y), written.Pixel(x, y), 3) == 0) continue;
        (x >= t.left && x < t.right && y >= t.top && y < t.bottom ? inside : outside)++;
      }
    EXPECT_GT(inside, 200u);
    EXPECT_EQ(outside, 0u);
  }

  const w5host::Image smooth = with({"-a"}, "smooth.png");
  EXPECT_EQ(with({"--fxaa"}, "again.png").rgb, smooth.rgb);
  auto luma = [&](int x, int y) {
    const uint8_t* p = plain.Pixel(std::clamp(x, 0, plain.width - 1), std::clamp(y, 0, plain.height - 1));
    return 77 * p[0] + 150 * p[1] + 29 * p[2];
  };
  size_t changed = 0, flat = 0;
  for (int y = 0; y < plain.height; ++y)
    for (int x = 0; x < plain.width; ++x) {
      if (std::memcmp(plain.Pixel(x, y), smooth.Pixel(x, y), 3) == 0) continue;
      ++changed;
      int high = 0, low = 1 << 30;
      for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        high = std::max(high, luma(x + dx, y + dy));
        low = std::min(low, luma(x + dx, y + dy));
      }
      if (high - low < 65280 / 12) ++flat;
    }
  EXPECT_GT(changed, 500u);
  EXPECT_EQ(flat, 0u) << "pixels changed away from any edge";
}

}  // namespace
