// drvsoft-render: model files in, PNG pictures out, without a display.
//
// Exit status: 0 success, 1 the picture differs from --ref, 2 bad or conflicting
// arguments, 3 an input file cannot be read, 4 the plug-in or writing failed.
#include <CLI/CLI.hpp>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frame.h"
#include "manpage.h"
#include "options.h"
#include "output_file.h"
#include "reader_bound.h"

namespace fs = std::filesystem;
using namespace w5host;
namespace tool = drvsoft::tool;

namespace {

// The name that starts each line Say writes, and the name given to CLI11, the manual page and
// PrintVersion, so they agree wherever it appears.
constexpr const char* kProgram = "drvsoft-render";

// What the drawing code reads once ParseArguments has checked it. Apart from SceneSettings it
// holds no flags for help, version or the list of readers, since those runs end inside
// ParseArguments.
struct Options {
  std::vector<std::string> inputs;
  std::string output;
  std::string reference;
  double referenceThreshold = 0.0;  // share of full scale a channel may differ by
  int width = 0, height = 0;
  CameraOptions camera;
  RenderModes modes;
  int turntable = 0;
  int jobs = 1;
  // Already resolved by ThreadCount with the job count taken into account, so RunJobs hands it to
  // the renderer unchanged in each worker.
  int threads = 1;
  bool progress = false, verbose = false, quiet = false, timings = false;
  bool noRender = false;
  int animationIndex = 0;
  // Empty means no time was asked for, which is different from 0, the start of the animation;
  // RunJobs and DescribeFirst switch the animation on only when a value is present.
  std::optional<double> animationTime;
  std::string plugin;
  uint64_t memoryLimit = 0;
};

// One picture to make: a model, a turntable frame (or -1) and where it goes.
struct Job {
  // An index into Options::inputs, not a path. RunJobs compares it with the index of the model it
  // loaded last to tell whether it must load again.
  size_t input;
  int frame;
  std::string output;
};

// Messages go to stderr so that stdout holds only what was asked for: the picture with "--output
// -", the list of readers, or the description DescribeFirst prints.
void Say(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str()); }

// Turns an error into one line and the process's exit status, so a caller can write "return
// Report(error)" or keep the number as a job's status.
int Report(const FrameError& error) {
  Say(error.message);
  return static_cast<int>(error.status);
}

constexpr const char* kDescription =
    "Renders model files into PNG pictures through the drvSOFT plug-in, without a display.";

// The exit statuses listed here are the numbers that Report and the usage lambda return from
// FrameStatus, so a change on one side needs the same change on the other.
const tool::ManPage kManPage = {
    kProgram,
    "render model files into PNG pictures without a display",
    "[OPTION]... MODEL... --output FILE.png",
    "drvsoft-render draws each model file (any format the model importer reads; see "
    "--readers-list) through the drvSOFT software rendering plug-in and writes a PNG "
    "picture. It needs no display and no graphics hardware. The option names are those of "
    "the f3d viewer, so the same command line works with either.\n"
    "\n"
    "Without camera options the camera looks at the centre of the model along -Z (turned by "
    "--up) from where the bounding sphere fills the view. With several models, --output names "
    "a folder and each picture takes its model's name; a turntable numbers its frames from "
    "--output. A picture is written to a temporary file and renamed into place, so a failed "
    "run leaves no partial file.\n"
    "\n"
    "  drvsoft-render bunny.obj --output bunny.png --resolution 640,480 --ssaa 2\n"
    "  drvsoft-render parts/*.stl --output pictures/ --jobs 8",
    {},
    {},
    {{"0", "pictures written"},
     {"1", "the picture differs from --ref (the difference is written beside the output as "
           "NAME.diff.png)"},
     {"2", "bad or conflicting arguments"},
     {"3", "an input file is missing, unreadable or not a model or picture"},
     {"4", "the plug-in could not be loaded or the picture could not be written"}},
    "DRVSOFT_PLUGIN names the plug-in to load when --plugin is not given.",
    "drvsoft-view(1), drvsoft-thumbnailer(1)",
};

// Parses and checks the arguments; returns -1 to go on, otherwise the exit status.
int ParseArguments(int argc, char** argv, Options* o) {
  // The checks below run from the cheapest question to the most specific. Requests that only print
  // something return 0 or their own status before any model or output is required, and -1 is kept
  // for "go on" because every exit status is zero or more.
  CLI::App app{kDescription, kProgram};
  // An option given twice takes its last value, so that a wrapper's defaults
  // can be overridden by the arguments that follow them.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::vector<std::string> files;
  // Without TakeAll the default set just above would apply to the model list too, and "a.obj
  // b.obj" would keep only b.obj.
  app.add_option("inputs", files, "model files")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  tool::SharedArguments shared(app, tool::kRender);
  // Asked from the raw arguments, before they are parsed, but after the options are registered,
  // because the page is written from app.
  if (tool::ManPageAsked(argc, argv)) {
    tool::WriteManPage(std::cout, app, kManPage);
    return 0;
  }

  // Prints one line and gives the status for bad arguments, so that each check below is a single
  // return.
  auto usage = [](const std::string& message) {
    Say(message);
    return static_cast<int>(FrameStatus::kUsage);
  };
  try {
    tool::ParseCommandLine(app, argc, argv);
  } catch (const CLI::ParseError& e) {
    // One line, whatever CLI11 would say over several.
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    return usage(what + " (see --help)");
  }
  // Answered before Apply checks the values, so a bad value or configuration file does not keep
  // the user from reading the help.
  if (shared.Given("help")) {
    std::ostringstream help;
    tool::WriteHelp(help, tool::kRender, "[OPTIONS] MODEL...", kDescription);
    std::printf("%s", help.str().c_str());
    return 0;
  }

  tool::SceneSettings scene = tool::DefaultSettings(tool::kRender);
  std::string mistake;
  // The defaults are in place first and Apply writes over them, so an option that is absent keeps
  // its default. The files are passed along because configuration sections can depend on their
  // names.
  if (!shared.Apply(&scene, &mistake, files)) return usage(mistake);
  // This has to wait for Apply, as --plugin or the configuration may choose which plug-in's
  // version is printed.
  if (scene.version) return tool::PrintVersion(kProgram, scene.plugin);
  if (scene.readersList) {
    for (const std::string& e : FrameRenderer::Readers()) std::printf("%s\n", e.c_str());
    return 0;
  }
  // The option is a negative one, while the renderer's mode is positive. This must be set before
  // modes is copied into Options below.
  scene.modes.textures = !scene.noTextures;
  o->inputs = files;
  // Models given as plain arguments come first, then those that arrived through the settings. The
  // order fixes the job order and which model DescribeFirst describes.
  o->inputs.insert(o->inputs.end(), scene.inputs.begin(), scene.inputs.end());
  o->output = scene.output;
  o->reference = scene.reference;
  o->referenceThreshold = scene.referenceThreshold;
  o->width = scene.width;
  o->height = scene.height;
  o->camera = scene.camera;
  o->modes = scene.modes;
  o->plugin = scene.plugin;
  o->memoryLimit = scene.memoryLimit;
  o->turntable = scene.turntable;
  o->jobs = scene.jobs;
  o->progress = scene.progress;
  o->verbose = scene.verbose;
  o->quiet = scene.quiet;
  o->timings = scene.timings;
  o->noRender = scene.noRender;
  o->animationIndex = scene.animationIndex;
  o->animationTime = scene.animationTime;
  o->threads = tool::ThreadCount(scene, o->jobs);
  FrameError error;
  // The supersampling factor is part of the check along with the width and height, so an
  // impossible frame is refused before the plug-in is loaded.
  if (!CheckFrameSize(o->width, o->height, o->modes.ssaa, &error)) return Report(error);
  if (o->inputs.empty()) return usage("no model file given (see --help)");
  // Describing a model writes no picture, so the rules about --output and --ref that follow do not
  // apply to it.
  if (o->noRender) return -1;
  if (!o->reference.empty() && o->inputs.size() > 1)
    return usage("--ref compares one model's picture; " + std::to_string(o->inputs.size()) +
                 " models given");
  // A run with --ref alone is allowed: the picture is drawn and compared, and only a difference
  // picture may be written.
  if (o->output.empty() && o->reference.empty()) return usage("no --output given");
  // A turntable is let through here because MakeJobs can put its numbered frames, named after the
  // model, into a folder.
  if (!o->output.empty() && fs::is_directory(o->output) && o->inputs.size() == 1 && !o->turntable)
    return usage("--output " + o->output + " is a directory");
  if (o->inputs.size() > 1 && !fs::is_directory(o->output))
    return usage("--output must be an existing folder for several models");
  if (o->output == "-" && o->turntable)
    return usage("--output - writes one picture to standard output, not a turntable");
  // A picture written over its own reference would always match it, and one
  // written over a model would destroy it.
  auto same = [](const std::string& a, const std::string& b) {
    std::error_code failed;
    // The output often does not exist yet, so weakly_canonical is used: it resolves links in the
    // part of the path that exists and tidies the rest. "pictures/../a.png" and "a.png" therefore
    // compare equal.
    return fs::weakly_canonical(fs::absolute(a, failed), failed) ==
           fs::weakly_canonical(fs::absolute(b, failed), failed);
  };
  if (!o->output.empty() && !o->reference.empty() && same(o->output, o->reference))
    return usage("--output and --ref name the same file, " + o->output);
  for (const std::string& input : o->inputs)
    if (!o->output.empty() && same(o->output, input))
      return usage("--output would overwrite the model " + input);
  return -1;
}

// Where each picture goes: the output itself; for several models, the model's
// name in the output folder; turntable frames numbered from either.
std::vector<Job> MakeJobs(const Options& o) {
  // Jobs of one model stand next to each other, which lets RunJobs keep it loaded. Two models with
  // a turntable of 3 give six jobs: input 0 with frames 0, 1, 2, then input 1 with the same
  // frames. Without a turntable each model gives one job with frame -1.
  std::vector<Job> jobs;
  int frames = o.turntable > 0 ? o.turntable : 1;
  for (size_t i = 0; i < o.inputs.size(); ++i) {
    std::string base = o.output;
    if (o.inputs.size() > 1 || (o.turntable > 0 && fs::is_directory(o.output)))
      base = (fs::path(o.output) / fs::path(o.inputs[i]).stem()).string() + ".png";
    for (int f = 0; f < frames; ++f)
      jobs.push_back({i, o.turntable > 0 ? f : -1,
                      o.turntable > 0 ? NumberedPath(base, f, frames) : base});
  }
  return jobs;
}

// What a worker tells the parent after each picture (fits one atomic pipe write).
struct JobReport {
  // The struct crosses the pipe as raw bytes between processes of the same program, so it must
  // stay free of pointers and strings. The times are in seconds.
  int32_t status;
  double load, prepare, raster, encode;
};

// Adds up the reports of finished pictures, whether they come straight from RunJobs or through the
// pipe in RunWorkers. It lives in the parent only, so it needs no locking, and it keeps counting
// when no bar is shown because main needs the totals and the worst status.
class Progress {
 public:
  Progress(size_t total, bool shown) : total_(total), shown_(shown) {}
  void Done(const JobReport& report) {
    ++done_;
    times_.load += report.load;
    times_.prepare += report.prepare;
    times_.raster += report.raster;
    times_.encode += report.encode;
    // The statuses are ordered by number, so the largest stands for the whole run: a picture that
    // differs (1) and an unreadable model (3) give 3.
    if (report.status > worst_) worst_ = report.status;
    if (!shown_) return;
    const int width = 30;
    // Whole-number division: 3 of 8 pictures give 3 * 30 / 8 = 11 marks and 19 spaces. The total
    // is never zero here, because Done is called once for a job that exists.
    int filled = static_cast<int>(done_ * width / total_);
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "##############################",
                 width - filled, "", done_, total_);
    if (done_ == total_) std::fprintf(stderr, "\n");
    std::fflush(stderr);
  }
  int worst() const { return worst_; }
  const FrameTimings& times() const { return times_; }

 private:
  size_t total_, done_ = 0;
  bool shown_;
  int worst_ = 0;
  FrameTimings times_;
};

// The steady clock does not jump when the system time is set, so a duration cannot come out
// negative.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Renders the given jobs in this process, reporting each through done().
template <typename Done>
int RunJobs(const Options& o, const std::vector<Job>& jobs, Done done) {
  auto started = std::chrono::steady_clock::now();
  FrameError error;
  auto renderer = FrameRenderer::Create(&error, o.plugin);
  if (!renderer) {
    Report(error);
    // Without a renderer no job can run, but each is still reported so that the bar reaches its
    // total and the status is counted.
    for (size_t i = 0; i < jobs.size(); ++i) done(JobReport{int32_t(error.status), 0, 0, 0, 0});
    return int(error.status);
  }
  if (!o.quiet) renderer->SetMessageSink([](const std::string& m) { Say(m); }, o.verbose);
  // The modes come first: a model is loaded with or without its materials.
  renderer->SetModes(o.modes);
  FrameRenderer::LoadOptions load;
  load.memoryLimit = o.memoryLimit;
  // A load that takes a while shows how much of the file is read (one process
  // only: the workers of --jobs would write over each other).
  std::string loading;
  auto loadStart = std::chrono::steady_clock::now();
  int shown = -1;
  if (o.progress && o.jobs == 1)
    load.progress = [&](double done) {
      // Called during LoadModel. It stays silent for the first quarter of a second, so quick loads
      // print nothing, and then writes only when the whole percentage changes. It reads loading,
      // loadStart and shown by reference, which is why they are reset before each load.
      const int percent = static_cast<int>(done * 100.0);
      if (percent == shown || Seconds(loadStart) < 0.25) return;
      shown = percent;
      std::fprintf(stderr, "\r%s: loading %3d%%", loading.c_str(), percent);
      std::fflush(stderr);
    };
  renderer->SetLoadOptions(load);
  renderer->SetAnimation(o.animationTime.has_value(), o.animationIndex, o.animationTime.value_or(0));
  renderer->SetThreads(o.threads);
  // Loading the plug-in counts as loading, once.
  double startup = Seconds(started);
  // startup is added to the first job's load time and then set to zero, so the plug-in's loading
  // is counted once in each process, not once for each picture.
  int worst = 0;
  size_t loaded = SIZE_MAX;
  int loadStatus = 0;
  Image image;
  for (const Job& job : jobs) {
    renderer->timings().Reset();
    int status = 0;
    const std::string& input = o.inputs[job.input];
    if (job.input != loaded) {
      // Noted before the load is tried, so a model that fails is not read again for each of its
      // frames; loadStatus carries the failure to them instead.
      loaded = job.input;
      renderer->ClearModels();
      loading = input, loadStart = std::chrono::steady_clock::now(), shown = -1;
      const bool ok = renderer->LoadModel(input, &error);
      // shown is still -1 when no percentage was printed. Otherwise the line is finished here, and
      // the spaces after "loaded" cover what is left of "loading 100%".
      if (shown >= 0) std::fprintf(stderr, "\r%s: loaded      \n", input.c_str());
      loadStatus = ok ? 0 : Report(error);
      if (loadStatus == 0 && o.verbose) Say(input + ": loaded");
    }
    if (loadStatus != 0) {
      status = loadStatus;
    } else {
      CameraOptions camera = o.camera;
      // Each frame starts from a fresh copy of the camera, so angles do not build up from frame to
      // frame. With 36 frames, frame 9 adds 360 * 9 / 36 = 90 to the azimuth that was asked for;
      // the last adds 350, so the first view is not repeated.
      if (job.frame >= 0) camera.azimuth += 360.0 * job.frame / o.turntable;
      if (!renderer->SetSize(o.width, o.height, &error) || !renderer->SetCamera(camera, &error)) {
        status = Report(error);
      } else {
        if (!renderer->RenderImage(&image, &error)) status = Report(error);
      }
    }
    // The picture is written before it is compared, so one that differs from the reference is
    // still there to look at.
    if (status == 0 && !job.output.empty()) {
      auto t = std::chrono::steady_clock::now();
      if (!WritePng(job.output, image, &error)) status = Report(error);
      renderer->timings().encode += Seconds(t);
    }
    if (status == 0 && !o.reference.empty()) {
      Image reference;
      if (!ReadPng(o.reference, &reference, &error)) {
        status = Report(error);
      } else {
        // The share is turned into steps of an 8-bit channel and rounded down: 0.02 gives
        // floor(5.1) = 5.
        int threshold = static_cast<int>(std::floor(o.referenceThreshold * 255.0));
        Image difference;
        ImageDifference d = CompareImages(image, reference, threshold, &difference);
        if (d.differing > 0) {
          // The difference goes beside the output with the extension replaced: "out/bunny.png"
          // gives "out/bunny.diff.png". With no output file, or with standard output, it takes the
          // model's name in the current folder.
          std::string diffPath =
              (o.output.empty() || o.output == "-" ? fs::path(input).stem().string()
                                : job.output.substr(0, job.output.size() -
                                                           fs::path(job.output).extension().string().size())) +
              ".diff.png";
          std::string what = d.sameSize ? std::to_string(d.differing) + " pixels differ (by up to " +
                                              std::to_string(d.largest) + ")"
                                        : "the sizes differ (" + std::to_string(image.width) + "x" +
                                              std::to_string(image.height) + " against " +
                                              std::to_string(reference.width) + "x" +
                                              std::to_string(reference.height) + ")";
          if (WritePng(diffPath, difference, &error))
            Say(o.reference + ": " + what + "; difference in " + diffPath);
          else
            Say(o.reference + ": " + what + "; " + error.message);
          // A difference that cannot be written changes only the message; the status still says
          // that the pictures differ.
          status = static_cast<int>(FrameStatus::kMismatch);
        } else if (o.verbose) {
          Say(o.reference + ": the picture matches");
        }
      }
    }
    if (status == 0 && o.verbose && !job.output.empty()) Say("wrote " + job.output);
    // A failed job does not stop the loop, so the remaining pictures are still made and the worst
    // status is returned at the end.
    worst = std::max(worst, status);
    const FrameTimings& t = renderer->timings();
    done(JobReport{status, t.load + startup, t.prepare, t.raster, t.encode});
    startup = 0;
  }
  return worst;
}

// Takes seconds and prints milliseconds. With several workers the first four figures are sums over
// all processes, so together they can exceed the whole run, which is measured by the clock.
void PrintTimings(const FrameTimings& t, double total) {
  std::fprintf(stderr,
               "timings: load %.1f ms, prepare %.1f ms, raster %.1f ms, encode %.1f ms, "
               "whole run %.1f ms\n",
               t.load * 1e3, t.prepare * 1e3, t.raster * 1e3, t.encode * 1e3, total * 1e3);
}

// Several processes, each with its own copy of the plug-in's raster state; each
// takes every n-th job, so it loads each model it renders once.
int RunWorkers(const Options& o, const std::vector<Job>& jobs, Progress* progress) {
  // No more workers than jobs, as the extra ones would load the plug-in and find nothing to draw.
  int workers = std::min<int>(o.jobs, static_cast<int>(jobs.size()));
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    Say(std::string("cannot start workers: ") + std::strerror(errno));
    return static_cast<int>(FrameStatus::kFailure);
  }
  // Text still in a stdio buffer would be copied into each child by fork and printed again when
  // the child flushes.
  std::fflush(nullptr);
  // The workers' model readers together take no more address space than the
  // machine has memory, however many workers there are.
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 when it cannot tell, and then no bound is shared. It is done before the fork
  // so that every worker starts with it in place.
  if (pages > 0 && pageSize > 0) ShareReaderBound(uint64_t(pages) * uint64_t(pageSize));
  const pid_t parent = getpid();
  std::vector<pid_t> children;
  for (int w = 0; w < workers; ++w) {
    pid_t pid = fork();
    if (pid < 0) {
      Say(std::string("cannot start workers: ") + std::strerror(errno));
      // Workers already started carry on and are waited for below. The jobs of those that did not
      // start are not drawn, and the smaller number of children makes the run a failure.
      break;
    }
    if (pid == 0) {
      // A worker ends with the run, its temporary picture and its reader with it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The parent may have ended between fork and prctl, in which case the signal would never
      // come. A changed parent id shows that, and the worker leaves at once.
      if (getppid() != parent) _exit(int(FrameStatus::kFailure));
      close(pipeEnds[0]);
      std::vector<Job> mine;
      // With 7 jobs and 3 workers, worker 0 takes jobs 0, 3 and 6, worker 1 takes 1 and 4, and
      // worker 2 takes 2 and 5. Every job has exactly one owner, so the workers need not talk to
      // each other.
      for (size_t j = w; j < jobs.size(); j += workers) mine.push_back(jobs[j]);
      int status = RunJobs(o, mine, [&](const JobReport& r) {
        ssize_t n = write(pipeEnds[1], &r, sizeof r);
        (void)n;
      });
      std::fflush(nullptr);
      // _exit skips the exit handlers and static destructors copied from the parent, and does not
      // flush stdio, which is why that is done by hand just before.
      _exit(status);
    }
    children.push_back(pid);
  }
  // The parent must drop its own writing end: read reports the end only when every copy is closed,
  // so the loop below would otherwise wait forever after the last worker ended.
  close(pipeEnds[1]);
  JobReport report;
  size_t got = 0;
  while (true) {
    // A read may return part of a report, so bytes are gathered until a whole one is there. If 24
    // bytes arrive first, got is 24 and the next read asks only for the rest.
    ssize_t n = read(pipeEnds[0], reinterpret_cast<char*>(&report) + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == sizeof report) {
      progress->Done(report);
      got = 0;
    }
  }
  close(pipeEnds[0]);
  int worst = children.size() == static_cast<size_t>(workers) ? 0 : int(FrameStatus::kFailure);
  for (pid_t pid : children) {
    int wstatus = 0;
    // Each child is waited for even after a failure, and a wait broken off by a signal is tried
    // again, so none is left behind.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A worker killed by a signal has no exit status and may not have reported its last job, so it
    // counts as a failure.
    int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : int(FrameStatus::kFailure);
    if (!WIFEXITED(wstatus)) Say("a worker ended with signal " + std::to_string(WTERMSIG(wstatus)));
    worst = std::max(worst, status);
  }
  return std::max(worst, progress->worst());
}

std::string Triple(const Vec3& v) {
  // Room to spare: %g writes at most 13 characters for a double, so three with two commas and the
  // final zero need 42.
  char text[96];
  std::snprintf(text, sizeof text, "%g,%g,%g", v[0], v[1], v[2]);
  return text;
}

// What the first file holds and the camera it would be drawn with, on stdout.
int DescribeFirst(const Options& o) {
  // Goes through the same steps as RunJobs up to the camera but draws nothing. Size and camera are
  // still set, because the pose printed at the end is the one the renderer worked out from them
  // and the model.
  FrameError error;
  auto renderer = FrameRenderer::Create(&error, o.plugin);
  if (!renderer) return Report(error);
  if (!o.quiet) renderer->SetMessageSink([](const std::string& m) { Say(m); }, false);
  renderer->SetModes(o.modes);
  renderer->SetAnimation(o.animationTime.has_value(), o.animationIndex, o.animationTime.value_or(0));
  if (!renderer->LoadModel(o.inputs[0], &error)) return Report(error);
  if (!renderer->SetSize(o.width, o.height, &error) || !renderer->SetCamera(o.camera, &error))
    return Report(error);
  const ModelInfo& m = renderer->Models().front();
  std::printf("file: %s\n", m.path.c_str());
  std::printf("vertices: %zu\nfaces: %zu (%zu triangles)\nlines: %zu\npoints: %zu\n", m.vertices,
              m.faces, m.triangles, m.lines, m.points);
  if (m.bounds.valid)
    std::printf("bounds: %s to %s\n", Triple(m.bounds.min).c_str(), Triple(m.bounds.max).c_str());
  std::printf("materials: %zu\n", m.materials.size());
  for (size_t i = 0; i < m.materials.size(); ++i)
    std::printf("  %zu: %s\n", i, m.materials[i].empty() ? "(no name)" : m.materials[i].c_str());
  std::printf("cameras: %zu\n", m.cameras.size());
  for (size_t i = 0; i < m.cameras.size(); ++i) {
    const CameraPose& p = m.cameras[i].pose;
    std::printf("  %zu: %s: position %s, focal point %s, view up %s, view angle %g\n", i,
                m.cameras[i].name.c_str(), Triple(p.eye).c_str(), Triple(p.target).c_str(),
                Triple(p.up).c_str(), p.viewAngle);
  }
  std::printf("animations: %zu\n", m.animations.size());
  for (size_t i = 0; i < m.animations.size(); ++i)
    std::printf("  %zu: %s: %g s, %u nodes, %u morph channels\n", i,
                m.animations[i].name.empty() ? "(no name)" : m.animations[i].name.c_str(),
                m.animations[i].seconds, m.animations[i].nodes, m.animations[i].morphs);
  // Reading animationTime here relies on a model being posed only when SetAnimation was switched
  // on, which happens only when a time was given.
  if (m.posed)
    std::printf("posed: animation %d at %g s, %u skinned and %u morphed meshes\n", o.animationIndex,
                *o.animationTime, m.skinnedMeshes, m.morphedMeshes);
  const CameraPose& c = renderer->pose();
  std::printf("camera: position %s, focal point %s, view up %s, view angle %g\n",
              Triple(c.eye).c_str(), Triple(c.target).c_str(), Triple(c.up).c_str(), c.viewAngle);
  return 0;
}

}  // namespace

// Arguments become Options, Options become a list of jobs, and the jobs run either in this process
// or spread over workers. Both ways report to the same Progress, whose worst status is joined with
// the one returned.
int main(int argc, char** argv) {
  auto started = std::chrono::steady_clock::now();
  Options o;
  int parsed = ParseArguments(argc, argv, &o);
  if (parsed >= 0) return parsed;
  if (o.noRender) return DescribeFirst(o);
  std::vector<Job> jobs = MakeJobs(o);
  // Two models of the same name would write one picture, the second over the first.
  for (size_t i = 0; i < jobs.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (jobs[j].output == jobs[i].output && jobs[j].input != jobs[i].input) {
        // Inputs are compared by index, so the same file given twice is refused too, while the
        // frames of one turntable are not compared with each other. Nothing has been drawn at this
        // point.
        Say(o.inputs[jobs[j].input] + " and " + o.inputs[jobs[i].input] + " would both be drawn into " +
            jobs[i].output + "; give them apart (one run each, or files of other names)");
        return static_cast<int>(FrameStatus::kUsage);
      }
  // An interrupted run leaves no temporary picture behind.
  RemoveTemporaryFilesOnSignals();
  // A turntable shows the bar unasked, but only on a terminal, so logs are not filled with it;
  // --progress shows it anywhere, and --quiet overrides both.
  bool bar = !o.quiet && (o.progress || (o.turntable > 0 && isatty(STDERR_FILENO)));
  Progress progress(jobs.size(), bar);
  int status;
  // A single picture is drawn in this process even when --jobs is larger, as a fork would gain
  // nothing.
  if (o.jobs > 1 && jobs.size() > 1)
    status = RunWorkers(o, jobs, &progress);
  else
    status = std::max(RunJobs(o, jobs, [&](const JobReport& r) { progress.Done(r); }), progress.worst());
  if (o.timings) PrintTimings(progress.times(), Seconds(started));
  return status;
}
