// drvsoft-thumbnailer as a file manager runs it: the freedesktop command line,
// paths and file:// URIs, the picture drvsoft-render draws at that size, hostile
// files and the time limit, the thumbnailer entry against the MIME database, and
// the whole program inside a bubblewrap sandbox that shows it nothing but the
// input, a writable output folder and the system's libraries, without display or
// network, under a memory and a time limit.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame.h"
#include "sanitizer.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using e2e::Outcome;

constexpr const char* kBunny = "/usr/share/glmark2/models/bunny.obj";
constexpr const char* kBwrap = "/usr/bin/bwrap";
constexpr int kLimitSeconds = 60;

#ifdef DRVSOFT_ASAN
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

class Thumbnailer : public e2e::Folder {
 protected:
  // Runs argv (argv[0] a full path) in the test's folder with stdout and stderr
  // caught; memoryBytes > 0 sets the address-space limit of the child first. A
  // run past the time limit is killed and counts as hung.
  Outcome Run(std::vector<std::string> argv, uint64_t memoryBytes = 0,
              int limitSeconds = kLimitSeconds) const {
    Outcome run;
    fs::path out = dir_.path() / ".stdout", err = dir_.path() / ".stderr";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1), dup2(e, 2);
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      if (memoryBytes > 0) {
        rlimit as{memoryBytes, memoryBytes};
        setrlimit(RLIMIT_AS, &as);
      }
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        run.hung = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.out = e2e::ReadFile(out);
    run.err = e2e::ReadFile(err);
    fs::remove(out), fs::remove(err);
    return run;
  }

  Outcome Thumb(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{DRVSOFT_THUMBNAILER};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
  }

  // The folder's files other than the test's own.
  std::vector<std::string> Outputs(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }

  // Processes whose command line names the path: what a run left behind. A
  // process may end while its entry is read, which then counts as gone.
  static int Survivors(const std::string& path) {
    int found = 0;
    std::error_code failed;
    for (const auto& e : fs::directory_iterator("/proc", failed)) {
      int fd = open((e.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      std::string cmdline;
      char buffer[4096];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) cmdline.append(buffer, static_cast<size_t>(n));
      close(fd);
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      if (cmdline.find(path) != std::string::npos) ++found;
    }
    return found;
  }

  static w5host::Image Png(const fs::path& path) {
    w5host::Image image;
    w5host::FrameError error;
    EXPECT_TRUE(w5host::ReadPng(path.string(), &image, &error)) << error.message;
    return image;
  }
};

// The thumbnail is drvsoft-render's default picture at SIZE x SIZE, supersampled,
// whichever way the file is named.
TEST_F(Thumbnailer, DrawsWhatTheRendererDrawsForPathsAndUris) {
  if (!fs::exists(kBunny)) GTEST_SKIP() << kBunny << " is not installed";
  fs::copy_file(kBunny, Path("a bunny%.obj"));
  const std::string file = Path("a bunny%.obj").string();
  const std::string uri = "file://" + Path("a%20bunny%25.obj").string();
  const std::string host = "file://localhost" + Path("a%20bunny%25.obj").string();
  struct Case {
    std::string input;
    int size;
  } cases[] = {{file, 128}, {uri, 128}, {host, 128}, {file, 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " at " + std::to_string(c.size));
    const std::string size = std::to_string(c.size);
    Outcome thumb = Thumb({"-s", size, c.input, "thumb.png"});
    ASSERT_EQ(thumb.status, 0) << thumb.err;
    EXPECT_EQ(thumb.err, "");
    Outcome render = Render({file, "--output", "render.png", "--resolution", size + "," + size,
                             "--ssaa", "2", "--quiet"});
    ASSERT_EQ(render.status, 0) << render.err;
    w5host::Image a = Png(Path("thumb.png")), b = Png(Path("render.png"));
    EXPECT_EQ(a.width, c.size);
    EXPECT_EQ(a.height, c.size);
    EXPECT_TRUE(a.rgb == b.rgb) << "the thumbnail differs from drvsoft-render's picture";
    fs::remove(Path("thumb.png")), fs::remove(Path("render.png"));
  }
}

// Whatever goes wrong, the exit status says what and nothing is written.
TEST_F(Thumbnailer, RefusesWithoutWritingAnything) {
  fs::create_directory(Path("models"));
  e2e::WriteFile(Path("models/empty.stl"), "");
  e2e::WriteFile(Path("models/noise.glb"), std::string(4096, '\x9c'));
  // A binary STL promising two thousand million triangles in 84 bytes.
  std::string stl(84, '\0');
  stl[80] = '\xff', stl[81] = '\xff', stl[82] = '\xff', stl[83] = '\x7f';
  e2e::WriteFile(Path("models/promise.stl"), stl);
  e2e::WriteFile(Path("models/promise.ply"),
                 "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\n"
                 "property float x\nproperty float y\nproperty float z\nend_header\n0000");
  if (fs::exists(kBunny)) fs::copy_file(kBunny, Path("models/bunny.obj"));
  const std::string models = Path("models").string();
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"-s", "0", models + "/promise.stl", "out.png"}, 2},
      {{"-s", "5000", models + "/promise.stl", "out.png"}, 2},
      {{models + "/promise.stl"}, 2},
      {{"-s", "64", "http://example.org/a.stl", "out.png"}, 2},
      {{"-s", "64", "file://elsewhere/a.stl", "out.png"}, 2},
      {{"-s", "64", "file://" + models + "/a%2", "out.png"}, 2},
      {{"-s", "64", "file://" + models + "/a%00.stl", "out.png"}, 2},
      {{"-s", "64", models + "/missing.stl", "out.png"}, 3},
      {{"-s", "64", models, "out.png"}, 3},
      {{"-s", "64", models + "/empty.stl", "out.png"}, 3},
      {{"-s", "64", models + "/noise.glb", "out.png"}, 3},
      {{"-s", "64", models + "/promise.stl", "out.png"}, 3},
      {{"-s", "64", models + "/promise.ply", "out.png"}, 3},
      // A frame that cannot be finished in time: the worker and the reader it
      // forked are ended, and the caller hears of it.
      {{"-s", "64", "--time-limit", "0.01", models + "/bunny.obj", "out.png"}, 4},
      {{"-s", "64", kBunny, Path("no/such/folder/out.png").string()}, 4},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Outcome run = Thumb(c.args);
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(Outputs(dir_.path()), std::vector<std::string>{"models"});
    // Nothing of the run goes on: not the worker, nor the reader it forked.
    EXPECT_EQ(Survivors(models), 0);
  }
}

TEST_F(Thumbnailer, StaysWithinItsMemoryLimit) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  Outcome run = Thumb({"-s", "64", "--memory-limit", "16", kBunny, "out.png"});
  EXPECT_NE(run.status, 0);
  EXPECT_FALSE(fs::exists(Path("out.png")));
  // A file of a few megabytes stays within the default.
  run = Thumb({"-s", "64", kBunny, "out.png"});
  EXPECT_EQ(run.status, 0) << run.err;
}

// The entry names the MIME type of every format the renderer reads, as the
// shared MIME database and our own package of types name them, and nothing else.
TEST_F(Thumbnailer, EntryListsTheTypeOfEveryFormatRead) {
  std::ifstream entry(DRVSOFT_SOURCE "/share/thumbnailers/drvsoft.thumbnailer");
  std::set<std::string> listed;
  std::string line, exec;
  while (std::getline(entry, line)) {
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    if (line.rfind("MimeType=", 0) != 0) continue;
    std::istringstream types(line.substr(9));
    std::string type;
    while (std::getline(types, type, ';'))
      if (!type.empty()) listed.insert(type);
  }
  EXPECT_EQ(exec, "drvsoft-thumbnailer -s %s %u %o");

  // Extension to types, from the system's database and from ours.
  std::map<std::string, std::set<std::string>> byGlob;
  std::set<std::string> known;
  std::ifstream globs("/usr/share/mime/globs2");
  if (!globs) GTEST_SKIP() << "no shared MIME database";
  while (std::getline(globs, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    std::string type = line.substr(a + 1, b - a - 1), glob = line.substr(b + 1);
    glob = glob.substr(0, glob.find(':'));
    known.insert(type);
    if (glob.rfind("*.", 0) == 0) byGlob[glob.substr(2)].insert(type);
  }
  std::string ours = e2e::ReadFile(DRVSOFT_SOURCE "/share/mime/packages/drvsoft.xml");
  std::string type;
  for (size_t at = 0; (at = ours.find('<', at)) != std::string::npos; ++at) {
    auto quoted = [&](const std::string& key) {
      size_t k = ours.find(key, at), end = ours.find('>', at);
      if (k == std::string::npos || k > end) return std::string();
      k += key.size();
      return ours.substr(k, ours.find('"', k) - k);
    };
    if (ours.compare(at, 11, "<mime-type ") == 0) known.insert(type = quoted("type=\""));
    if (ours.compare(at, 6, "<glob ") == 0) {
      std::string glob = quoted("pattern=\"");
      ASSERT_EQ(glob.rfind("*.", 0), 0u) << glob;
      byGlob[glob.substr(2)].insert(type);
    }
  }
  // Types of the same extensions that belong to other kinds of file.
  const std::set<std::string> others = {
      "application/x-nintendo-3ds-rom",  // .3ds
      "text/x-cobol",                    // .cob
      "application/x-tgif",              // .obj
      "image/x-panasonic-rw",            // .raw
      "application/x-godot-scene",       // .scn
      "application/vnd.stardivision.mail", "application/x-genesis-rom",  // .smd
      "application/xml",                 // .xml
  };
  Outcome readers = Render({"--readers-list"});
  ASSERT_EQ(readers.status, 0);
  std::istringstream extensions(readers.out);
  std::string ext;
  std::set<std::string> wanted;
  while (std::getline(extensions, ext))
    for (const std::string& t : byGlob[ext])
      if (!others.count(t)) wanted.insert(t);
  for (const std::string& t : wanted) EXPECT_TRUE(listed.count(t)) << t << " is not in the entry";
  for (const std::string& t : listed) {
    EXPECT_TRUE(known.count(t)) << t << " is in no MIME database";
    EXPECT_TRUE(wanted.count(t)) << t << " names no format the renderer reads";
  }
}

// Inside bubblewrap: no display, no network, no other files of the user; the
// model is the one readable file of theirs and the output folder the one place
// it may write. A good model gives its thumbnail, a hostile one a non-zero exit
// and an empty folder, within the time limit.
TEST_F(Thumbnailer, WorksInsideTheSandboxOfAFileManager) {
  if (!fs::exists(kBwrap)) GTEST_SKIP() << "bubblewrap is not installed";
  if (!fs::exists(kBunny)) GTEST_SKIP() << kBunny << " is not installed";
  if (Run({kBwrap, "--ro-bind", "/", "/", "--unshare-all", "/bin/true"}).status != 0)
    GTEST_SKIP() << "this machine allows no user namespaces";
  fs::create_directory(Path("in"));
  fs::create_directory(Path("out"));
  fs::copy_file(kBunny, Path("in/bunny.obj"));
  std::string stl(84, '\0');
  stl[83] = '\x7f';
  e2e::WriteFile(Path("in/hostile.stl"), stl);
  const fs::path program = DRVSOFT_THUMBNAILER;
  const fs::path plugin = program.parent_path() / "drvSOFT.so";

  auto sandboxed = [&](const std::string& model, const std::vector<std::string>& extra) {
    std::vector<std::string> argv{kBwrap, "--unshare-all", "--die-with-parent", "--new-session",
                                  "--clearenv", "--setenv", "PATH", "/usr/bin:/bin",
                                  "--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"};
    for (const char* system : {"/usr", "/etc", "/lib", "/lib64", "/bin", "/sbin"})
      if (fs::exists(system)) {
        argv.insert(argv.end(), {fs::is_symlink(system) ? "--symlink" : "--ro-bind",
                                 fs::is_symlink(system) ? fs::read_symlink(system).string() : system,
                                 system});
      }
    argv.insert(argv.end(), {"--ro-bind", program.string(), "/opt/drvsoft/drvsoft-thumbnailer",
                             "--ro-bind", plugin.string(), "/opt/drvsoft/drvSOFT.so",
                             "--ro-bind", Path("in/" + model).string(), "/input/" + model,
                             "--bind", Path("out").string(), "/output"});
    // The sanitizer build's leak checker reads its suppressions from the tree.
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
      argv.insert(argv.end(), {"--setenv", "LSAN_OPTIONS", lsan});
      std::string s = lsan, key = "suppressions=";
      if (auto k = s.find(key); k != std::string::npos) {
        std::string file = s.substr(k + key.size(), s.find(':', k) - k - key.size());
        argv.insert(argv.end(), {"--ro-bind", file, file});
      }
    }
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) argv.insert(argv.end(), {"--setenv", name, value});
    argv.insert(argv.end(), {"/opt/drvsoft/drvsoft-thumbnailer", "-s", "256"});
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"file:///input/" + model, "/output/" + model + ".png"});
    const uint64_t memory = kAddressSanitizer ? 0 : uint64_t{1} << 30;
    return Run(argv, memory, 20);
  };

  Outcome good = sandboxed("bunny.obj", {});
  ASSERT_FALSE(good.hung);
  ASSERT_EQ(good.status, 0) << good.err;
  w5host::Image image = Png(Path("out/bunny.obj.png"));
  EXPECT_EQ(image.width, 256);
  EXPECT_EQ(image.height, 256);

  struct Case {
    std::string model;
    std::vector<std::string> extra;
  } hostile[] = {
      {"hostile.stl", {}},
      {"bunny.obj", {"--time-limit", "0.01"}},
  };
  fs::remove(Path("out/bunny.obj.png"));
  for (const Case& c : hostile) {
    SCOPED_TRACE(c.model);
    Outcome run = sandboxed(c.model, c.extra);
    EXPECT_FALSE(run.hung);
    EXPECT_GT(run.status, 0) << run.err;
    EXPECT_TRUE(Outputs(Path("out")).empty());
  }
}

}  // namespace
