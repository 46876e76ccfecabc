// drvsoft-render as a user meets it: each kind of bad argument or bad input
// gives one line and its own exit status and leaves no picture behind; --ref
// finds a single changed pixel; several jobs give the pictures one job gives.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "frame.h"
#include "support.h"

namespace {

using e2e::Outcome;
namespace fs = std::filesystem;

// The macro has to expand to a string literal, because it is joined with the text after it at
// compile time.
const std::string kScene = DRVSOFT_ASSETS "/default/scene.obj";
// These models belong to a system package, not to this project, so the test that uses them is
// skipped when they are absent.
const char* kAssimpModels = "/usr/share/assimp/models";

// Relative names passed to Render and names passed to Path() meet in the same folder: a run told
// to write a.png is checked at Path("a.png"). Files() lists what that folder holds.
class RenderCli : public e2e::Folder {
 protected:
  // The run ended with the status, said so in one line, and wrote nothing.
  void ExpectRefused(const Outcome& run, int status, const std::string& mention,
                     const std::string& what) {
    // Checked apart from the status, so that a run that did not finish is not mistaken for one
    // that chose a wrong exit status.
    EXPECT_FALSE(run.hung) << what;
    EXPECT_EQ(run.status, status) << what << "\n" << run.err;
    auto lines = run.ErrLines();
    EXPECT_EQ(lines.size(), 1u) << what << "\n" << run.err;
    // The count above is an EXPECT and does not stop the test, so an empty list has to be caught
    // before lines[0] is read.
    if (!lines.empty()) {
      // rfind with position 0 tests for a prefix: it can match at the very start only.
      EXPECT_EQ(lines[0].rfind("drvsoft-render: ", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(mention), std::string::npos) << what << ": " << lines[0];
    }
    // This demands an empty folder, so the helper suits tests that put no files of their own
    // there. UnreadableInputExitsWithThree repeats the checks itself for that reason.
    EXPECT_EQ(Files(), std::vector<std::string>{}) << what;
  }
};

TEST_F(RenderCli, BadArgumentsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string mention;
  } cases[] = {
      {{}, "no model file"},
      {{kScene}, "no --output"},
      {{kScene, "--output", "a.png", "--resolution", "0,0"}, "0x0"},
      {{kScene, "--output", "a.png", "--resolution", "100000,100000"}, "100000x100000"},
      {{kScene, "--output", "a.png", "--resolution", "640"}, "--resolution"},
      {{kScene, "--output", "a.png", "--resolution", "64.5,48"}, "--resolution"},
      {{kScene, "--output", "a.png", "--resolution", "8192,8192", "--ssaa", "2"}, "supersampled"},
      // Each refusal names the limit passed.
      {{kScene, "--output", "a.png", "--resolution", "16384,16384"},
       "16384x16384 has 268435456 pixels, more than the 67108864 a frame may have"},
      {{kScene, "--output", "a.png", "--resolution", "16385,1"}, "has a side over 16384 pixels"},
      {{kScene, "--output", "a.png", "--resolution", "2147483648,1"},
       "'2147483648,1' is larger than any frame (a side takes 1 to 16384 pixels)"},
      // Decimal numbers only.
      {{kScene, "--output", "a.png", "--resolution", "0x10,16"}, "expected two whole numbers"},
      {{kScene, "--output", "a.png", "--camera-position", "nan,0,1"}, "--camera-position"},
      {{kScene, "--output", "a.png", "--camera-focal-point", "0,inf,0"}, "--camera-focal-point"},
      {{kScene, "--output", "a.png", "--camera-view-up", "0,1"}, "--camera-view-up"},
      {{kScene, "--output", "a.png", "--camera-view-angle", "nan"}, "--camera-view-angle"},
      {{kScene, "--output", "a.png", "--camera-view-angle", "180"}, "--camera-view-angle"},
      {{kScene, "--output", "a.png", "--camera-azimuth-angle", "nan"}, "--camera-azimuth-angle"},
      {{kScene, "--output", "a.png", "--up", "W"}, "--up"},
      {{kScene, "--output", "a.png", "--bg-color", "2,0,0"}, "--bg-color"},
      {{kScene, "--output", "a.png", "--opacity", "1.5"}, "--opacity"},
      {{kScene, "--output", "a.png", "--line-width", "0"}, "--line-width"},
      {{kScene, "--output", "a.png", "--ssaa", "3"}, "--ssaa"},
      {{kScene, "--output", "a.png", "--jobs", "0"}, "--jobs"},
      {{kScene, "--output", "a.png", "--threads", "2.5"}, "--threads: expected a whole number"},
      {{kScene, "--output", "a.png", "--threads", "0"}, "--threads"},
      {{kScene, "--output", "a.png", "--turntable", "0"}, "--turntable"},
      {{kScene, "--output", "a.png", "--ref-threshold", "-1"}, "--ref-threshold"},
      {{kScene, "--output", "a.png", "--memory-limit", "8X"}, "--memory-limit"},
      {{kScene, "--output", "a.png", "--memory-limit", "1K"}, "1 MiB to 1 PiB"},
      {{kScene, "--output", "a.png", "--quiet", "--verbose"}, "excludes"},
      {{kScene, "--output", "a.png", "--wireframe", "--points"}, "excludes"},
      {{kScene, "--output", "a.png", "--ref", "b.png", "--turntable", "4"}, "excludes"},
      {{kScene, kScene, "--output", "a.png"}, "folder"},
      {{kScene, kScene, "--ref", "b.png"}, "--ref"},
      {{kScene, "--output", "a.png", "--frobnicate"}, "--frobnicate"},
      {{kScene, "--output", "a.png", "--ref", "./a.png"}, "same file"},
      {{kScene, "--output", kScene}, "overwrite the model"},
      // Values that are numbers but make no camera, found once the model is known.
      {{kScene, "--output", "a.png", "--camera-position", "0,0,5", "--camera-focal-point", "0,0,0",
        "--camera-view-up", "0,0,1"},
       "view-up"},
      {{kScene, "--output", "a.png", "--camera-position", "1,2,3", "--camera-focal-point", "1,2,3"},
       "focal point"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    ExpectRefused(Render(c.args), 2, c.mention, what);
  }
}

// Status 3 covers input that is absent, empty, malformed or a folder, for models and for reference
// pictures alike.
TEST_F(RenderCli, UnreadableInputExitsWithThree) {
  e2e::WriteFile(Path("empty.obj"), "");
  e2e::WriteFile(Path("text.obj"), "this is not a model\x01\x02\x03\n");
  // The length has to be passed because the text contains zero bytes; without it the string would
  // end after five bytes. The result is a complete 12-byte binary glTF header, version 2, that
  // announces 0xffff = 65535 bytes in a file that holds just those 12.
  e2e::WriteFile(Path("truncated.glb"), std::string("glTF\x02\x00\x00\x00\xff\xff\x00\x00", 12));
  // The first four bytes match the start of the PNG signature, so a check that looks no further
  // would take this for a picture.
  e2e::WriteFile(Path("noise.png"), "\x89PNG and then nothing");
  // A folder with a model's extension: the path exists, but there is no file content to read.
  fs::create_directories(Path("folder.obj"));
  struct Case {
    std::vector<std::string> args;
    std::string mention;
  } cases[] = {
      {{"absent.obj", "--output", "a.png"}, "absent.obj"},
      {{Path("empty.obj"), "--output", "a.png"}, "empty.obj"},
      {{Path("text.obj"), "--output", "a.png"}, "text.obj"},
      {{Path("truncated.glb"), "--output", "a.png"}, "truncated.glb"},
      {{Path("folder.obj"), "--output", "a.png"}, "folder.obj"},
      {{kScene, "--ref", "absent.png"}, "absent.png"},
      {{kScene, "--ref", Path("noise.png")}, "noise.png"},
  };
  for (const Case& c : cases) {
    Outcome run = Render(c.args);
    // Both elements exist in each case of the table, so indexing them is within bounds.
    std::string what = c.args[0] + " " + c.args[1];
    EXPECT_FALSE(run.hung) << what;
    EXPECT_EQ(run.status, 3) << what << "\n" << run.err;
    auto lines = run.ErrLines();
    // An ASSERT, since the next line reads lines[0]; a failure here ends the whole test, not just
    // this case.
    ASSERT_EQ(lines.size(), 1u) << what << "\n" << run.err;
    EXPECT_NE(lines[0].find(c.mention), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(Path("a.png"))) << what;
  }
  // The five inputs are still there and nothing has been added, neither a picture nor a temporary
  // file.
  EXPECT_EQ(Files(), (std::vector<std::string>{"empty.obj", "folder.obj", "noise.png", "text.obj",
                                               "truncated.glb"}));
}

TEST_F(RenderCli, UnreadableFileIsRefused) {
  // Permission bits do not stop root, so the run would succeed and the test would fail for the
  // wrong reason.
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which reads any file";
  // A copy of a model that is known to load, which leaves the missing permission as the one cause
  // of the refusal.
  e2e::WriteFile(Path("locked.obj"), e2e::ReadFile(kScene));
  fs::permissions(Path("locked.obj"), fs::perms::none);
  Outcome run = Render({"locked.obj", "--output", "a.png"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_FALSE(fs::exists(Path("a.png")));
}

TEST_F(RenderCli, InvalidModelCorpusIsRefusedCleanly) {
  fs::path corpus = fs::path(kAssimpModels) / "invalid";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << corpus << " is absent (Debian package assimp-testmodels)";
  // Every file there is refused with one line, except the one whose only fault
  // is a material it names but does not define: that cube is drawn with the
  // default material, as any viewer draws it.
  const std::set<std::string> usable{"malformed2.obj"};
  int files = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    std::string name = entry.path().filename().string();
    if (name == "readme.txt") continue;
    ++files;
    Outcome run = Render({entry.path().string(), "--output", "out.png", "--resolution", "64,48"}, 60);
    EXPECT_FALSE(run.hung) << name;
    if (usable.count(name)) {
      EXPECT_EQ(run.status, 0) << name << "\n" << run.err;
      w5host::Image image;
      EXPECT_TRUE(w5host::ReadPng(Path("out.png").string(), &image, nullptr)) << name;
      fs::remove(Path("out.png"));
      continue;
    }
    EXPECT_EQ(run.status, 3) << name << "\n" << run.err;
    auto lines = run.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << name << "\n" << run.err;
    EXPECT_NE(lines[0].find(name), std::string::npos) << lines[0];
    EXPECT_EQ(Files(), std::vector<std::string>{}) << name;
  }
  EXPECT_GT(files, 10);
}

// A model whose mesh would take more than --memory-limit is refused before it is
// built, the sizes said in binary units; under a larger limit it renders.
TEST_F(RenderCli, MemoryLimitRefusesWhatWouldNotFit) {
  // A binary STL of a 100 x 100 grid: 20000 facets, 10201 vertices once joined.
  std::string stl(80, '\0');
  const uint32_t n = 20000;
  stl.append(reinterpret_cast<const char*>(&n), 4);
  for (int j = 0; j < 100; ++j)
    for (int i = 0; i < 100; ++i) {
      const float x = float(i), y = float(j);
      const float facets[2][12] = {{0, 0, 1, x, y, 0, x + 1, y, 0, x + 1, y + 1, 0},
                                   {0, 0, 1, x, y, 0, x + 1, y + 1, 0, x, y + 1, 0}};
      for (const auto& f : facets) stl.append(reinterpret_cast<const char*>(f), 48).append(2, '\0');
    }
  e2e::WriteFile(Path("grid.stl"), stl);
  Outcome refused = Render({Path("grid.stl"), "--output", "a.png", "--memory-limit", "1M"});
  EXPECT_EQ(refused.status, 3) << refused.err;
  ASSERT_EQ(refused.ErrLines().size(), 1u) << refused.err;
  EXPECT_NE(refused.err.find("grid.stl: "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find(" would need "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find(" MiB, over the memory limit of 1 MiB"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(Path("a.png")));
  Outcome fits = Render({Path("grid.stl"), "--output", "a.png", "--memory-limit", "64MiB",
                         "--resolution", "32,24"});
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_TRUE(fs::exists(Path("a.png")));
}

TEST_F(RenderCli, UnwritableOutputLeavesNothing) {
  // The parent folder does not exist and is not created on the way: the run ends with status 4,
  // and the folder stays empty.
  Outcome run = Render({kScene, "--output", "missing/a.png", "--resolution", "32,24"});
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_EQ(run.ErrLines().size(), 1u) << run.err;
  EXPECT_EQ(Files(), std::vector<std::string>{});

  // A folder in the place of the output file counts as a bad argument, status 2, not as a failed
  // write, status 4.
  fs::create_directories(Path("taken.png"));
  run = Render({kScene, "--output", "taken.png", "--resolution", "32,24"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_TRUE(fs::is_empty(Path("taken.png")));
}

// Neither request needs a model or an output, and both answer on standard output with status 0.
TEST_F(RenderCli, InformationRequests) {
  Outcome help = Render({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--camera-position"), std::string::npos);
  Outcome readers = Render({"--readers-list"});
  EXPECT_EQ(readers.status, 0) << readers.err;
  // The newlines on both sides make this a match of a whole line, so obj is not found inside a
  // longer word. The newline put before the output lets its first line match as well.
  for (const char* extension : {"\nobj\n", "\ngltf\n", "\nglb\n", "\n3ds\n", "\nply\n", "\nstl\n"})
    EXPECT_NE(("\n" + readers.out).find(extension), std::string::npos) << extension;
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

TEST_F(RenderCli, ProgressTimingsAndQuiet) {
  const std::vector<std::string> base{kScene, "--resolution", "32,24", "--turntable", "3",
                                      "--output", "spin.png"};
  // Copies the shared arguments and appends to the copy, so base stays the same for the next run.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  Outcome shown = Render(with({"--progress", "--timings"}));
  EXPECT_EQ(shown.status, 0) << shown.err;
  // The bar has to reach the last of the three frames and then end its line, so that later output
  // does not run into it. Progress and timings both go to standard error.
  EXPECT_NE(shown.err.find("] 3/3\n"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("timings: load "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find(" ms, prepare "), std::string::npos) << shown.err;

  // Not a terminal and not asked: no bar; quiet says nothing at all.
  Outcome plain = Render(with({}));
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  Outcome quiet = Render(with({"--quiet", "--jobs", "2"}));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  // The frame number goes between the stem and the extension: spin.png with three frames gives
  // spin_0000.png to spin_0002.png. The three runs overwrite the same names, and no other file
  // remains.
  EXPECT_EQ(Files(), (std::vector<std::string>{"spin_0000.png", "spin_0001.png", "spin_0002.png"}));
}

TEST_F(RenderCli, WarningsAreSaidUnlessQuiet) {
  // A triangle whose material names a texture that is not there: drawn without it,
  // and the user is told even when no details were asked for.
  {
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete on disk before the program is started.
    std::ofstream(Path("t.obj")) << "mtllib t.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                    "vt 0 0\nvt 1 0\nvt 0 1\nusemtl t\nf 1/1 2/2 3/3\n";
    std::ofstream(Path("t.mtl")) << "newmtl t\nKd 1 1 1\nmap_Kd gone.png\n";
  }
  const std::vector<std::string> base{Path("t.obj").string(), "--resolution", "32,24"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  Outcome told = Render(with({"--output", "a.png"}));
  EXPECT_EQ(told.status, 0) << told.err;
  auto lines = told.ErrLines();
  // The missing texture gives one line even though the model has three corners that use it.
  ASSERT_EQ(lines.size(), 1u) << told.err;
  EXPECT_EQ(lines[0].rfind("drvsoft-render: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("gone.png"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("drawn without it"), std::string::npos) << lines[0];

  // Quiet drops the message but changes nothing else: the run still succeeds.
  Outcome quiet = Render(with({"--output", "b.png", "--quiet"}));
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");

  Outcome verbose = Render(with({"--output", "c.png", "--verbose"}));
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  // Verbose adds lines to the warning rather than replacing it.
  EXPECT_GT(verbose.ErrLines().size(), 1u) << verbose.err;
  EXPECT_NE(verbose.err.find("gone.png"), std::string::npos) << verbose.err;
}

TEST_F(RenderCli, WhatTheModelLibrarySaysIsShownWithVerboseOnly) {
  // The reader prints a line of its own on this file before it gives up.
  const std::string file = std::string(kAssimpModels) + "/OpenGEX/empty_camera.ogex";
  if (!fs::exists(file)) GTEST_SKIP() << file << " is absent (assimp-testmodels)";
  ExpectRefused(Render({file, "--output", "a.png"}), 3, "empty_camera.ogex", "by default");
  const Outcome verbose = Render({file, "--output", "a.png", "--verbose"});
  EXPECT_EQ(verbose.status, 3) << verbose.err;
  bool said = false;
  for (const std::string& line : verbose.ErrLines()) {
    EXPECT_EQ(line.rfind("drvsoft-render: ", 0), 0u) << line;
    said = said || line.find("nullptr returned by creating DDLNode") != std::string::npos;
  }
  EXPECT_TRUE(said) << verbose.err;
  EXPECT_EQ(verbose.out, "");
}

TEST_F(RenderCli, BackFacesShownUnlessHidden) {
  // A square wound away from the fitted camera: seen from behind.
  std::ofstream(Path("away.obj")) << "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 4 3 2 1\n";
  const struct Case {
    std::vector<std::string> options;
    bool drawn;
  } cases[] = {
      {{}, true},
      {{"--backface-type", "visible"}, true},
      {{"--backface-type", "hidden"}, false},
      {{"--backface-type=hidden", "--two-sided"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{Path("away.obj").string(), "--resolution", "32,24", "--bg-color",
                                  "0,0,0", "--output", "out.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string shown;
    for (const std::string& a : c.options) shown += a + " ";
    SCOPED_TRACE(shown);
    const Outcome run = Render(args);
    ASSERT_EQ(run.status, 0) << run.err;
    w5host::Image image;
    ASSERT_TRUE(w5host::ReadPng(Path("out.png").string(), &image, nullptr));
    int covered = 0;
    for (std::size_t i = 0; i < image.rgb.size(); i += 3)
      covered += (image.rgb[i] | image.rgb[i + 1] | image.rgb[i + 2]) != 0;
    if (c.drawn) {
      EXPECT_GT(covered, 32 * 24 / 4);
    } else {
      EXPECT_EQ(covered, 0);
    }
  }
  const Outcome unknown = Render({Path("away.obj").string(), "--backface-type", "culled", "--output", "x.png"});
  EXPECT_EQ(unknown.status, 2) << unknown.err;
  ASSERT_EQ(unknown.ErrLines().size(), 1u) << unknown.err;
  EXPECT_NE(unknown.err.find("--backface-type: expected one of: visible hidden"), std::string::npos)
      << unknown.err;
  EXPECT_FALSE(fs::exists(Path("x.png")));
}

TEST_F(RenderCli, NeedsNoDisplay) {
  // A display that does not exist: a run that opened one would fail.
  setenv("DISPLAY", ":4711", 1);
  // Removed as well, or a session running under Wayland would still offer a display. The change is
  // made to the environment of the test process, so it also holds for tests that run later in it.
  unsetenv("WAYLAND_DISPLAY");
  // Two jobs and two frames, so that rendering in parallel is covered along with a single run's
  // setup.
  Outcome run = Render({kScene, "--resolution", "40,30", "--output", "a.png", "--jobs", "2",
                        "--turntable", "2"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Files(), (std::vector<std::string>{"a_0000.png", "a_0001.png"}));
}

TEST_F(RenderCli, RepeatedOptionTakesTheLastValue) {
  // scripts/run puts its defaults first; the user's arguments after them win.
  Outcome run = Render({kScene, "--resolution", "64,48", "--output", "first.png", "--resolution",
                        "20,10", "--output", "last.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  w5host::Image image;
  ASSERT_TRUE(w5host::ReadPng(Path("last.png").string(), &image, nullptr));
  EXPECT_EQ(image.width, 20);
  EXPECT_EQ(image.height, 10);
  EXPECT_EQ(Files(), std::vector<std::string>{"last.png"});
}

TEST_F(RenderCli, ReferenceFindsOneChangedPixel) {
  const std::vector<std::string> base{kScene, "--resolution", "64,48"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ASSERT_EQ(Render(with({"--output", "a.png"})).status, 0);
  w5host::Image a;
  ASSERT_TRUE(w5host::ReadPng(Path("a.png"), &a, nullptr));
  ASSERT_EQ(a.width, 64);

  // The same picture matches, and is written again as asked.
  Outcome same = Render(with({"--ref", "a.png", "--output", "again.png"}));
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(e2e::ReadFile(Path("again.png")), e2e::ReadFile(Path("a.png")));

  // One channel of one pixel moved by 40.
  w5host::Image b = a;
  uint8_t& v = b.rgb[(17 * 64 + 40) * 3 + 1];
  v = static_cast<uint8_t>(v < 128 ? v + 40 : v - 40);
  ASSERT_TRUE(w5host::WritePng(Path("b.png"), b, nullptr));
  Outcome differs = Render(with({"--ref", "b.png", "--output", "c.png"}));
  EXPECT_EQ(differs.status, 1) << differs.err;
  ASSERT_EQ(differs.ErrLines().size(), 1u) << differs.err;
  EXPECT_NE(differs.err.find("1 pixels differ"), std::string::npos) << differs.err;
  w5host::Image diff;
  ASSERT_TRUE(w5host::ReadPng(Path("c.diff.png"), &diff, nullptr)) << differs.err;
  int red = 0;
  for (int y = 0; y < diff.height; ++y)
    for (int x = 0; x < diff.width; ++x) {
      const uint8_t* p = diff.Pixel(x, y);
      if (p[0] == 255 && p[1] == 0 && p[2] == 0) {
        ++red;
        EXPECT_EQ(x, 40);
        EXPECT_EQ(y, 17);
      }
    }
  EXPECT_EQ(red, 1);

  // A reference of another size differs everywhere.
  EXPECT_EQ(Render({kScene, "--resolution", "32,48", "--ref", "a.png"}).status, 1);
}

// The threshold is a share of full scale: a channel may differ by threshold x 255
// and no more. Each threshold is tried with the largest difference it allows and
// the smallest it refuses, so that rounding the allowance either way is caught.
TEST_F(RenderCli, ReferenceThresholdAllowsItsShareAndNoMore) {
  const std::vector<std::string> base{kScene, "--resolution", "64,48"};
  ASSERT_EQ(Render({kScene, "--resolution", "64,48", "--output", "a.png"}).status, 0);
  w5host::Image a;
  ASSERT_TRUE(w5host::ReadPng(Path("a.png"), &a, nullptr));
  const struct {
    const char* threshold;
    int change;
    int status;
  } cases[] = {
      {"0", 1, 1},       {"0.1", 25, 0}, {"0.1", 26, 1},  // 25.5 allowed
      {"0.2", 51, 0},    {"0.2", 52, 1},                  // exactly 51 allowed
      {"0.5", 127, 0},   {"0.5", 128, 1},                 // 127.5 allowed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.threshold) + " with a change of " + std::to_string(c.change));
    // Every channel of one pixel moved by the change, up or down as it fits.
    w5host::Image b = a;
    for (int k = 0; k < 3; ++k) {
      uint8_t& v = b.rgb[(17 * 64 + 40) * 3 + k];
      ASSERT_TRUE(v + c.change <= 255 || v - c.change >= 0) << int{v};
      v = static_cast<uint8_t>(v + c.change <= 255 ? v + c.change : v - c.change);
    }
    ASSERT_TRUE(w5host::WritePng(Path("b.png"), b, nullptr));
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--ref", "b.png", "--ref-threshold", c.threshold});
    Outcome run = Render(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    fs::remove(Path("scene.diff.png"));
  }
}

// Options stand before or after the model, with their values as the next
// argument or after '='; "--" ends the options, so that a model whose name
// begins with '-' can be given. Each spelling gives the picture of the first.
TEST_F(RenderCli, ArgumentsInAnyOrder) {
  for (const char* name : {"scene.obj", "scene.mtl", "checker.png", "crate.png", "sign.png"})
    fs::copy_file(fs::path(DRVSOFT_ASSETS "/default") / name, Path(name));
  fs::copy_file(Path("scene.obj"), Path("-scene.obj"));
  const std::vector<std::vector<std::string>> orders = {
      {"scene.obj", "--resolution", "48,32", "--bg-color", "0,0.5,0", "--camera-azimuth-angle", "-30",
       "--up", "-Y", "--camera-focal-point", "-0.1,0,0", "-e", "--output", "out.png"},
      {"--resolution", "48,32", "--bg-color", "0,0.5,0", "--camera-azimuth-angle", "-30", "--up", "-Y",
       "--camera-focal-point", "-0.1,0,0", "-e", "--output", "out.png", "scene.obj"},
      {"--resolution=48,32", "--bg-color=0,0.5,0", "--camera-azimuth-angle=-30", "--up=-Y",
       "--camera-focal-point=-0.1,0,0", "--edges", "--output=out.png", "scene.obj"},
      {"--bg-color", "0,0.5,0", "scene.obj", "--resolution=48,32", "--up", "-Y", "-e",
       "--camera-focal-point", "-0.1,0,0", "--camera-azimuth-angle", "-30", "--output", "out.png"},
      {"--resolution", "48,32", "--bg-color", "0,0.5,0", "--camera-azimuth-angle", "-30", "--up", "-Y",
       "--camera-focal-point", "-0.1,0,0", "-e", "--output", "out.png", "--", "-scene.obj"},
  };
  std::string first;
  for (const auto& args : orders) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    Outcome run = Render(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string picture = e2e::ReadFile(Path("out.png"));
    if (first.empty()) {
      first = picture;
      w5host::Image image;
      ASSERT_TRUE(w5host::ReadPng(Path("out.png"), &image, nullptr));
      EXPECT_EQ(image.width, 48);
      EXPECT_EQ(image.height, 32);
      // The corner is background: the colour given, not the default.
      EXPECT_EQ(image.Pixel(0, 0)[0], 0);
      EXPECT_EQ(image.Pixel(0, 0)[1], 128);
    }
    EXPECT_EQ(picture, first);
    fs::remove(Path("out.png"));
  }
}

TEST_F(RenderCli, JobsGiveTheSamePictures) {
  const std::vector<std::string> base{kScene, "--resolution", "48,32", "--turntable", "5"};
  auto run = [&](const std::string& folder, const std::string& jobs) {
    // The program does not create a missing output folder, as UnwritableOutputLeavesNothing shows,
    // so it has to exist first.
    fs::create_directories(Path(folder));
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--output", folder + "/spin.png", "--jobs", jobs});
    return Render(args);
  };
  Outcome one = run("one", "1");
  ASSERT_EQ(one.status, 0) << one.err;
  Outcome three = run("three", "3");
  ASSERT_EQ(three.status, 0) << three.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Path("one"))) names.push_back(e.path().filename().string());
  // directory_iterator gives entries in an unspecified order, so the names are sorted before they
  // are compared with the list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"spin_0000.png", "spin_0001.png", "spin_0002.png",
                                             "spin_0003.png", "spin_0004.png"}));
  for (const std::string& n : names)
    EXPECT_EQ(e2e::ReadFile(Path("one/" + n)), e2e::ReadFile(Path("three/" + n))) << n;

  // Frame 0 of a turntable is the plain picture.
  ASSERT_EQ(Render({kScene, "--resolution", "48,32", "--output", "plain.png"}).status, 0);
  // Compares across two invocations: a turntable of five frames has to start at the same camera,
  // and give the same bytes, as a run without one.
  EXPECT_EQ(e2e::ReadFile(Path("plain.png")), e2e::ReadFile(Path("one/spin_0000.png")));

  // Several models at once, one picture each in the folder; a missing one does
  // not stop the others, and its status is the run's.
  fs::create_directories(Path("many"));
  // With an existing folder as the output, the picture is named after the model: scene.obj gives
  // many/scene.png.
  Outcome many = Render({kScene, "absent.obj", "--resolution", "48,32", "--output", "many", "--jobs", "2"});
  EXPECT_EQ(many.status, 3) << many.err;
  // The missing model gives one line in total, although two jobs are at work.
  EXPECT_EQ(many.ErrLines().size(), 1u) << many.err;
  EXPECT_EQ(e2e::ReadFile(Path("many/scene.png")), e2e::ReadFile(Path("plain.png")));
}

}  // namespace

namespace {

// An output that is not a regular file is written into, never replaced: "-" is
// standard output, and a pipe named by --output gets the picture and stays a
// pipe; a plain file gets the same bytes.
TEST_F(RenderCli, OutputsThatAreNoFilesAreWrittenInto) {
  const std::vector<std::string> args{kScene, "--resolution", "40,30"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = args;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  ASSERT_EQ(Render(with({"--output", "plain.png"})).status, 0);
  const std::string picture = e2e::ReadFile(Path("plain.png"));
  ASSERT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");

  Outcome out = Render(with({"--output", "-"}));
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, picture);
  EXPECT_FALSE(fs::exists(Path("-")));

  // The pipe is held open at both ends here, so that neither side waits.
  const fs::path fifo = Path("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writeEnd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(readEnd, 0);
  const int pipeSize = fcntl(readEnd, F_SETPIPE_SZ, 1 << 20);
  ASSERT_GE(pipeSize, int(picture.size()));
  Outcome piped = Render(with({"--output", "pipe.png"}));
  EXPECT_EQ(piped.status, 0) << piped.err;
  close(writeEnd);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(readEnd, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
  close(readEnd);
  EXPECT_EQ(got, picture);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Files(), (std::vector<std::string>{"pipe.png", "plain.png"}));

  Outcome spin = Render(with({"--output", "-", "--turntable", "3"}));
  EXPECT_EQ(spin.status, 2) << spin.err;
  EXPECT_TRUE(spin.out.empty());
}

// Two models of one name would be drawn into one picture, the second over the
// first: the run is refused before anything is drawn.
TEST_F(RenderCli, ModelsOfOneNameAreRefused) {
  fs::create_directories(Path("a"));
  fs::create_directories(Path("b"));
  fs::create_directories(Path("out"));
  fs::copy_file(kScene, Path("a/m.obj"));
  fs::copy_file(kScene, Path("b/m.obj"));
  Outcome run = Render({"a/m.obj", "b/m.obj", "--output", "out", "--resolution", "32,24"});
  EXPECT_EQ(run.status, 2) << run.err;
  ASSERT_EQ(run.ErrLines().size(), 1u) << run.err;
  EXPECT_NE(run.err.find("a/m.obj and b/m.obj would both be drawn into out/m.png"), std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(Path("out")));
}

}  // namespace

namespace {

// Runs stopped by SIGTERM or SIGINT at a spread of moments, many of them while
// the picture is being written: none leaves its temporary file behind, and each
// ends by the signal or, when it came too late, with its picture written.
TEST_F(RenderCli, InterruptedRunsLeaveNoTemporaryFile) {
  int seen = 0;
  for (int k = 0; k < 12; ++k) {
    const int signal = k % 2 ? SIGINT : SIGTERM;
    std::vector<std::string> all{DRVSOFT_RENDER, kScene, "--resolution", "2048,2048", "--output",
                                 Path("big.png").string()};
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, DRVSOFT_RENDER, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Wait for the temporary file to appear, or for the run to end, then stop it
    // a little later each time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    for (;;) {
      bool writing = false;
      for (const std::string& name : Files()) writing = writing || name.find(".tmp") != std::string::npos;
      if (writing || std::chrono::steady_clock::now() > until) break;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(k * 2));
      kill(pid, signal);
      waitpid(pid, &status, 0);
    }
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal);
      ++seen;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (const std::string& name : Files())
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name << ", run " << k;
    fs::remove(Path("big.png"));
  }
  EXPECT_GT(seen, 0) << "no run was stopped while it wrote";
}

}  // namespace
