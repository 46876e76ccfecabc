// Running drvsoft-render as a user does: a separate process with arguments, its
// exit status and what it printed, in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;      // exit status, or -1 when the program did not exit normally
  bool hung = false;    // killed after the time limit
  std::string out, err;

  // The lines written to stderr.
  std::vector<std::string> ErrLines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < err.size()) {
      size_t end = err.find('\n', start);
      if (end == std::string::npos) end = err.size();
      lines.push_back(err.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A test's own folder under the temporary directory, removed afterwards.
class Folder : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_.path() / name; }
  std::vector<std::string> Files() const { return dir_.Files(); }

  // Runs the program with the arguments in the test's folder; a run longer than
  // the limit counts as a hang and is killed.
  Outcome Render(const std::vector<std::string>& args, int limitSeconds = 120) const {
    Outcome run;
    fs::path out = dir_.path() / ".stdout", err = dir_.path() / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{DRVSOFT_RENDER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    std::string cwd = fs::current_path().string();
    fs::current_path(dir_.path());
    int spawned = posix_spawn(&pid, DRVSOFT_RENDER, &actions, nullptr, argv.data(), environ);
    fs::current_path(cwd);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << DRVSOFT_RENDER;
      return run;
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
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  // Left in place when the test fails, for its output to be looked at.
  TempDir dir_{TempDir::OnFailure::Keep};
};

}  // namespace e2e
