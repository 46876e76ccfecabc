// drvsoft-view's arguments: each mistake is one line on stderr and exit status 2,
// before any window opens; without a display the status is 4.
#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "options.h"

// Runs the viewer program as a child process and checks its exit status and what it writes to
// stderr. Both tests go through one helper, which builds the argument and environment arrays,
// spawns the child with stderr on a pipe, drains the pipe to its end and only then collects the
// status.
extern char** environ;

namespace {

struct Outcome {
  // Stays -1 when the pipe or the spawn fails or the child is ended by a signal, so it matches no
  // expected status.
  int status = -1;
  std::string err;
};

// Runs the viewer with no display, so that nothing can open a window.
Outcome View(const std::vector<std::string>& args) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
  std::vector<char*> argv{const_cast<char*>(DRVSOFT_VIEW_PATH)}, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Pointers are taken only once env is complete, since a growing vector moves its strings.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipes[2];
  Outcome run;
  if (pipe(pipes) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipes[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipes[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds its own write end open, the read loop below never sees end of file.
  close(pipes[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipes[0], buffer, sizeof buffer)) > 0) run.err.append(buffer, static_cast<size_t>(n));
  close(pipes[0]);
  int wstatus = 0;
  // Waiting comes after the reading, or a child blocked on a full pipe would never exit.
  if (spawned == 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
    run.status = WEXITSTATUS(wstatus);
  return run;
}

TEST(ViewerArguments, EachMistakeIsOneLineAndStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--resolution", "0,10"},        {"--resolution", "10"},
      {"--resolution", "20.5,10"},     {"--resolution", "100000,100000"},
      {"--bg-color", "1,2"},           {"--bg-color", "2,0,0"},
      {"--bg-color2", "0,0,-1"},       {"--color", "nan,0,0"},
      {"--camera-position", "1,nan,2"}, {"--camera-focal-point", "1,2"},
      {"--camera-view-angle", "180"},  {"--camera-azimuth-angle", "inf"},
      {"--up", "W"},                   {"--opacity", "nan"},
      {"--line-width", "0"},           {"--point-size", "1e9"},
      {"--bogus"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    const Outcome run = View(args);
    EXPECT_EQ(run.status, 2) << shown << "\n" << run.err;
    EXPECT_EQ(run.err.rfind("drvsoft-view: ", 0), 0u) << shown << run.err;
    // The first newline must be the last character. For empty output both sides equal npos, so the
    // prefix check above is what rejects it.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << shown << "not one line: " << run.err;
  }
}

// A value each shared option of the viewer accepts, in the middle of its limits;
// comma-separated lists and values that begin with '-' among them.
std::string Sample(const drvsoft::tool::OptionSpec& spec) {
  using drvsoft::tool::Range;
  using drvsoft::tool::ValueType;
  switch (spec.type) {
    case ValueType::kSize: return "1600,1000";
    case ValueType::kPoint: return "-1,2,3";
    case ValueType::kColor: return "0,0.5,1";
    case ValueType::kAxis: return "-Z";
    case ValueType::kText:
    case ValueType::kTexts: return "drvSOFT.so";
    case ValueType::kWhole: return std::to_string(static_cast<long>((spec.min + spec.max) / 2));
    case ValueType::kBytes: return "1.5GiB";
    case ValueType::kChoice: return "hidden";
    case ValueType::kNumber: return spec.range == Range::kAny ? "-30" : std::to_string((spec.min + spec.max) / 2);
    case ValueType::kFlag: return "";
  }
  return "";
}

// Options before or after the files, "--name value" or "--name=value", and "--"
// ending the options: every spelling is accepted (the run gets as far as the
// missing display), and a bad value is refused in every place.
TEST(ViewerArguments, OptionsBeforeOrAfterTheFiles) {
  std::vector<std::vector<std::string>> accepted = {
      {"--resolution", "1600,1000", "bunny.obj"},
      {"--resolution=1600,1000", "bunny.obj"},
      {"--bg-color", "0,0,0", "--camera-position", "-1,2,3", "bunny.obj", "--up", "-Z"},
      {"a.obj", "-e", "--color", "1,0,0", "b.obj", "--point-size", "4"},
      {"-g", "-x", "-k", "m.obj"},
      {"-gxk", "m.obj"},
      {"--camera-focal-point=1,2,3", "--", "-bunny.obj"},
      {"--", "bunny.obj", "--resolution", "1600,1000"},  // after "--", files whatever their names
  };
  std::vector<std::vector<std::string>> refused = {
      {"--resolution", "1600", "bunny.obj"},
      {"--resolution", "1600,1000", "--bogus", "bunny.obj"},
  };
  for (const drvsoft::tool::OptionSpec& spec : drvsoft::tool::SharedOptions()) {
    // Help and version end the run before the display is asked for, and a
    // configuration file is read before it; they have tests of their own.
    if (!(spec.programs & drvsoft::tool::kView) || spec.name == "help" || spec.name == "version" ||
        spec.name == "config")
      continue;
    const std::string name = "--" + std::string(spec.name), value = Sample(spec);
    if (spec.type == drvsoft::tool::ValueType::kFlag) {
      accepted.push_back({name, "m.obj"});
      accepted.push_back({"m.obj", name});
      continue;
    }
    accepted.push_back({name, value, "m.obj"});
    accepted.push_back({name + "=" + value, "m.obj"});
    accepted.push_back({"m.obj", name, value});
    accepted.push_back({name, value, "--", "m.obj"});
    if (spec.type != drvsoft::tool::ValueType::kText && spec.type != drvsoft::tool::ValueType::kTexts) {
      refused.push_back({name, "1,2,3,4", "m.obj"});
      refused.push_back({name + "=1,2,3,4", "m.obj"});
    }
  }
  auto shown = [](const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) out += a + " ";
    return out;
  };
  for (const auto& args : accepted) {
    const Outcome run = View(args);
    EXPECT_EQ(run.status, 4) << shown(args) << "\n" << run.err;
    EXPECT_EQ(run.err, "drvsoft-view: cannot open the display\n") << shown(args);
  }
  for (const auto& args : refused) {
    const Outcome run = View(args);
    EXPECT_EQ(run.status, 2) << shown(args) << "\n" << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << shown(args) << "not one line: " << run.err;
  }
}

TEST(ViewerArguments, HelpAndAMissingDisplay) {
  EXPECT_EQ(View({"--help"}).status, 0);
  EXPECT_EQ(View({"-h"}).status, 0);
  // The version needs the plug-in and no display.
  EXPECT_EQ(View({"--version", "--plugin", DRVSOFT_PLUGIN_PATH}).status, 0);
  const Outcome run = View({"model.obj"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "drvsoft-view: cannot open the display\n");
}

}  // namespace
