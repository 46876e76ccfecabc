// drvsoft-view: a model in a window, drawn by the drvSOFT plug-in.
//
// Exit status: 0 when the window was closed, 2 bad arguments, 4 the plug-in or
// the display could not be used.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "output_file.h"
#include "viewer.h"

using namespace drvsoft;
using namespace w5host;

namespace {

constexpr const char* kProgram = "drvsoft-view";

int Usage(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  return static_cast<int>(FrameStatus::kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  // GTK takes its own options (--display and the like) first.
  const bool display = gtk_init_check(&argc, &argv);
  // A screenshot cut short by an interrupt leaves no temporary file behind.
  w5host::RemoveTemporaryFilesOnSignals();

  ViewerOptions options;
  std::string about = "Shows model files in a window drawn by the drvSOFT plug-in.\n";
  for (const ViewerAction& a : ViewerActions()) about += std::string("  ") + a.input + ": " + a.effect + "\n";
  CLI::App app{about, kProgram};
  app.add_option("files", options.files, "model files");
  tool::SharedArguments shared(app, tool::kView);
  try {
    tool::ParseCommandLine(app, argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    return 0;
  } catch (const CLI::ParseError& e) {
    // One line, whatever CLI11 would say over several.
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    return Usage(what + " (see --help)");
  }

  tool::SceneSettings scene = tool::DefaultSettings(tool::kView);
  std::string mistake;
  if (!shared.Apply(&scene, &mistake)) return Usage(mistake);
  FrameError error;
  if (!CheckFrameSize(scene.width, scene.height, 1, &error)) return Usage(error.message);
  scene.modes.textures = !scene.noTextures;
  options.width = scene.width;
  options.height = scene.height;
  options.camera = scene.camera;
  options.modes = scene.modes;
  options.plugin = scene.plugin;
  options.memoryLimit = scene.memoryLimit;
  options.threads = tool::ThreadCount(scene);
  options.trackball = scene.trackball;
  options.errorDialogs = true;

  if (!display) {
    std::fprintf(stderr, "%s: cannot open the display\n", kProgram);
    return static_cast<int>(FrameStatus::kFailure);
  }
  std::unique_ptr<Viewer> viewer = Viewer::Create(options, &error);
  if (!viewer) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.message.c_str());
    return static_cast<int>(error.status == FrameStatus::kOk ? FrameStatus::kFailure : error.status);
  }
  g_signal_connect(viewer->window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(viewer->window());
  gtk_main();
  return 0;
}
