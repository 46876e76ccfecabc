// drvsoft-thumbnailer: the freedesktop thumbnailer command line over the frame API.
//
//   drvsoft-thumbnailer -s SIZE INPUT OUTPUT
//
// INPUT is a path or a file:// URI, OUTPUT the PNG to write, at most SIZE pixels
// a side. File managers run thumbnailers on whatever lies in a folder, so the
// model is read and drawn in a worker process of its own, under a memory limit,
// and killed with everything it started when it runs past the time limit. The
// picture is written only once the worker has handed it over complete: a file
// that fails ends in a non-zero exit and no output.
//
// Exit status: 0 written, 2 bad arguments, 3 the input cannot be read or is not a
// model, 4 the plug-in or writing failed, the worker crashed or ran out of time.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <iostream>

#include "child.h"
#include "frame.h"
#include "manpage.h"
#include "options.h"

using namespace w5host;
namespace tool = drvsoft::tool;

namespace {

constexpr const char* kProgram = "drvsoft-thumbnailer";
constexpr int kMaxSize = 4096;

const tool::ManPage kManPage = {
    kProgram,
    "write a PNG thumbnail of a model file for a file manager",
    "[-s SIZE] INPUT OUTPUT",
    "drvsoft-thumbnailer is the freedesktop thumbnailer of model files: file managers run it "
    "as the entry drvsoft.thumbnailer says, drvsoft-thumbnailer -s SIZE INPUT OUTPUT, INPUT "
    "being a path or a file:// URI. It writes a square PNG of SIZE pixels a side, the model "
    "framed and lit as drvsoft-render draws it by default, supersampled, on a neutral "
    "background. It needs no display.\n"
    "\n"
    "The model is read and drawn in a worker process under the memory limit, which is ended, "
    "with everything it started, at the time limit. A file that cannot be drawn ends in a "
    "non-zero exit status and no output.\n"
    "\n"
    "  drvsoft-thumbnailer -s 256 file:///home/me/parts/bracket.stl /tmp/bracket.png",
    {},
    {},
    {{"0", "the thumbnail was written"},
     {"2", "bad arguments, or an INPUT that is not a local file"},
     {"3", "the input is missing, unreadable or not a model"},
     {"4", "the plug-in or writing failed, or the worker crashed or ran out of time"}},
    "DRVSOFT_PLUGIN names the plug-in to load when --plugin is not given.",
    "drvsoft-render(1), drvsoft-view(1)",
};

struct Options {
  std::string input, output, plugin;
  int size = 256;
  double timeLimit = 10.0;     // seconds
  double memoryLimit = 2048;   // megabytes of address space for the worker
};

std::string Default(double value) {
  char text[32];
  std::snprintf(text, sizeof text, " (default %g)", value);
  return text;
}

void Say(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str()); }

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A local path from a path or a file:// URI (an empty or "localhost" host,
// percent escapes decoded); false for other schemes and hosts, bad escapes and
// an escaped NUL.
bool LocalPath(const std::string& input, std::string* path) {
  const std::string scheme = "file://";
  if (input.compare(0, scheme.size(), scheme) != 0) {
    if (input.find("://") != std::string::npos) return false;
    *path = input;
    return true;
  }
  std::string rest = input.substr(scheme.size());
  if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
  if (rest.empty() || rest[0] != '/') return false;
  path->clear();
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      *path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return false;
    int hi = Hex(rest[i + 1]), lo = Hex(rest[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    *path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w, n -= static_cast<size_t>(w);
  }
  return true;
}

// What the worker hands back: a header, then the pixels or the message.
struct Reply {
  int32_t status;
  int32_t width, height;
  uint32_t bytes;
};

// The worker's last act: the picture, or the failure with its message.
[[noreturn]] void Answer(int out, const FrameError& error, const Image* picture) {
  Reply a{static_cast<int32_t>(error.status), 0, 0, 0};
  const void* body = error.message.data();
  if (picture) {
    a.width = picture->width, a.height = picture->height;
    a.bytes = static_cast<uint32_t>(picture->rgb.size());
    body = picture->rgb.data();
  } else {
    a.bytes = static_cast<uint32_t>(error.message.size());
  }
  bool sent = WriteAll(out, &a, sizeof a) && WriteAll(out, body, a.bytes);
  // No destructors, no exit handlers: the parent owns those.
  ::_exit(sent ? 0 : static_cast<int>(FrameStatus::kFailure));
}

// In the worker: the picture framed and lit as drvsoft-render draws it by
// default, square, supersampled so that edges at this size stay smooth.
[[noreturn]] void Work(const Options& o, const std::string& path, int out) {
  FrameError error;
  auto renderer = FrameRenderer::Create(&error, o.plugin);
  if (!renderer) Answer(out, error, nullptr);
  RenderModes modes;
  modes.ssaa = 2;
  renderer->SetModes(modes);
  Image image;
  if (!renderer->LoadModel(path, &error) || !renderer->SetSize(o.size, o.size, &error) ||
      !renderer->SetCamera(CameraOptions{}, &error) || !renderer->RenderImage(&image, &error))
    Answer(out, error, nullptr);
  Answer(out, FrameError{}, &image);
}

// Starts the worker in a process group of its own, so that a timeout ends the
// model reader it forks as well, and takes its answer.
int Thumbnail(const Options& o, const std::string& path) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    Say(std::string("cannot start the worker: ") + std::strerror(errno));
    return static_cast<int>(FrameStatus::kFailure);
  }
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    Say(std::string("cannot start the worker: ") + std::strerror(errno));
    return static_cast<int>(FrameStatus::kFailure);
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::setpgid(0, 0);
    // A file manager that gives up on a thumbnail ends the thumbnailer; the
    // worker, in a group of its own, goes with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(static_cast<int>(FrameStatus::kFailure));
    // The sanitizer's shadow memory needs far more address space than any limit
    // that means something.
    if (!kSanitizerShadowMemory) {
      rlimit as;
      as.rlim_cur = as.rlim_max = static_cast<rlim_t>(o.memoryLimit * 1024 * 1024);
      ::setrlimit(RLIMIT_AS, &as);
    }
    Work(o, path, fds[1]);
  }
  ::setpgid(pid, pid);  // whichever of the two runs first
  ::close(fds[1]);
  std::string got;
  const bool timedOut = !ReadUntilEnd(fds[0], o.timeLimit, &got);
  ::close(fds[0]);
  if (timedOut) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", o.timeLimit);
    Say(o.input + ": no thumbnail within " + seconds + " s");
    return static_cast<int>(FrameStatus::kFailure);
  }
  Reply a{};
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 || got.size() < sizeof a) {
    std::string how = WIFSIGNALED(wstatus) ? std::string(strsignal(WTERMSIG(wstatus)))
                                           : "exit status " + std::to_string(WEXITSTATUS(wstatus));
    Say(o.input + ": the worker stopped without an answer (" + how + ")");
    return static_cast<int>(FrameStatus::kFailure);
  }
  std::memcpy(&a, got.data(), sizeof a);
  if (got.size() != sizeof a + a.bytes) {
    Say(o.input + ": the worker's answer is incomplete");
    return static_cast<int>(FrameStatus::kFailure);
  }
  if (a.status != 0) {
    Say(got.substr(sizeof a));
    return a.status;
  }
  Image image;
  image.width = a.width, image.height = a.height;
  image.rgb.assign(got.begin() + sizeof a, got.end());
  if (image.width < 1 || image.height < 1 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    Say(o.input + ": the worker's picture has the wrong size");
    return static_cast<int>(FrameStatus::kFailure);
  }
  FrameError error;
  if (!WritePng(o.output, image, &error)) {
    Say(error.message);
    return static_cast<int>(error.status);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a PNG thumbnail of a model file, as a file manager asks for it.", kProgram};
  Options o;
  app.add_option("-s,--size", o.size,
                 "side of the thumbnail in pixels, 1 to " + std::to_string(kMaxSize) + Default(o.size))
      ->check(CLI::Range(1, kMaxSize).description(""))
      ->type_name("SIZE");
  app.add_option("input", o.input, "the model file: a path or a file:// URI")->required();
  app.add_option("output", o.output, "the PNG to write")->required();
  app.add_option("--time-limit", o.timeLimit,
                 "seconds before the file is given up, 0.01 to 3600" + Default(o.timeLimit))
      ->check(CLI::Range(0.01, 3600.0).description(""))
      ->type_name("SECONDS");
  app.add_option("--memory-limit", o.memoryLimit,
                 "megabytes of memory the reader and renderer may map, at least 16" +
                     Default(o.memoryLimit))
      ->check(CLI::Range(16.0, 1048576.0).description(""))
      ->type_name("MB");
  tool::SharedArguments shared(app, tool::kThumbnail);
  if (tool::ManPageAsked(argc, argv)) {
    tool::WriteManPage(std::cout, app, kManPage);
    return 0;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    Say(what + " (see --help)");
    return static_cast<int>(FrameStatus::kUsage);
  }
  tool::SceneSettings settings = tool::DefaultSettings(tool::kThumbnail);
  std::string mistake;
  if (!shared.Apply(&settings, &mistake)) {
    Say(mistake);
    return static_cast<int>(FrameStatus::kUsage);
  }
  o.plugin = settings.plugin;
  std::string path;
  if (!LocalPath(o.input, &path)) {
    Say(o.input + ": not a local file");
    return static_cast<int>(FrameStatus::kUsage);
  }
  return Thumbnail(o, path);
}
