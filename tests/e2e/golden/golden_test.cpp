// Each golden scene drawn through drvsoft-render must give its golden picture
// exactly, every byte of every pixel, on one thread and on several (the frame
// drawn in bands gives the bytes of one thread). A failure keeps the new picture and a
// difference picture (changed pixels in red) in the test's folder and names them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "frame.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

struct Scene {
  std::string name;
  // The first word is the path the test looks for before drawing; all words go to the renderer in
  // file order.
  std::vector<std::string> args;
};

// The scene table shared with scripts/goldens.
std::vector<Scene> ReadScenes() {
  std::vector<Scene> scenes;
  // If the table cannot be opened, the loop ends at once and the list is empty, so no scene is
  // tested.
  std::ifstream in(DRVSOFT_SOURCE "/tests/e2e/scenes.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Scene s;
    words >> s.name;
    for (std::string w; words >> w;) {
      // rfind with position 0 matches only at the start of the word, and substr drops the prefix's
      // 9 characters: "@glmark2/a/b.obj" becomes "/usr/share/glmark2/a/b.obj".
      if (w.rfind("@glmark2/", 0) == 0) w = "/usr/share/glmark2/" + w.substr(9);
      else if (w.rfind("@assimp/", 0) == 0) w = "/usr/share/assimp/models/" + w.substr(8);
      else if (w.rfind("assets/", 0) == 0) w = DRVSOFT_SOURCE "/" + w;
      s.args.push_back(w);
    }
    // A line of blanks yields no name and is dropped; a name without arguments is kept and fails
    // the test's first assertion.
    if (!s.name.empty()) scenes.push_back(s);
  }
  return scenes;
}

class Golden : public e2e::Folder,
               public ::testing::WithParamInterface<std::tuple<Scene, int>> {};

TEST_P(Golden, PictureIsExact) {
  const Scene& scene = std::get<0>(GetParam());
  const int threads = std::get<1>(GetParam());
  ASSERT_FALSE(scene.args.empty());
  if (!fs::exists(scene.args[0])) GTEST_SKIP() << scene.args[0] << " is absent";
  std::vector<std::string> args = scene.args;
  bool sized = false;
  for (const std::string& a : args) sized = sized || a == "--resolution";
  if (!sized) args.insert(args.end(), {"--resolution", "320,240"});
  // No configuration file of the user's changes the pictures.
  args.insert(args.end(), {"--output", scene.name + ".png", "--threads", std::to_string(threads),
                           "--dry-run"});
  e2e::Outcome run = Render(args);
  ASSERT_EQ(run.status, 0) << run.err;

  fs::path golden = fs::path(DRVSOFT_SOURCE) / "tests/golden" / (scene.name + ".png");
  w5host::Image expected, actual;
  w5host::FrameError error;
  ASSERT_TRUE(w5host::ReadPng(golden.string(), &expected, &error))
      << error.message << "\n(scripts/goldens makes the golden pictures)";
  ASSERT_TRUE(w5host::ReadPng(Path(scene.name + ".png").string(), &actual, &error)) << error.message;
  w5host::Image difference;
  w5host::ImageDifference d = w5host::CompareImages(actual, expected, 0, &difference);
  if (d.differing != 0) w5host::WritePng(Path(scene.name + ".diff.png").string(), difference, nullptr);
  EXPECT_TRUE(d.sameSize) << actual.width << "x" << actual.height << " against " << expected.width
                          << "x" << expected.height;
  EXPECT_EQ(d.differing, 0u) << d.differing << " pixels differ by up to " << d.largest << "; see "
                             << Path(scene.name + ".png") << " and " << Path(scene.name + ".diff.png");
}

INSTANTIATE_TEST_SUITE_P(Scenes, Golden,
                         ::testing::Combine(::testing::ValuesIn(ReadScenes()),
                                            ::testing::Values(1, 2, 3, 7, 8)),
                         [](const ::testing::TestParamInfo<std::tuple<Scene, int>>& info) {
                           std::string name = std::get<0>(info.param).name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name + "_threads" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
