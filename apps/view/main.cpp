// drvsoft-view: a model in a window, drawn by the drvSOFT plug-in.
//
// Exit status: 0 when the window was closed, 2 bad arguments, 4 the plug-in or
// the display could not be used.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <iostream>

#include "manpage.h"
#include "options.h"
#include "output_file.h"
#include "viewer.h"

using namespace drvsoft;
using namespace w5host;

namespace {

constexpr const char* kProgram = "drvsoft-view";

// Hands back the status for bad arguments along with the message, so that the argument checks in
// main can return its result directly.
int Usage(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  return static_cast<int>(FrameStatus::kUsage);
}

const tool::ManPage kManPage = {
    kProgram,
    "show model files in a window drawn by the drvSOFT plug-in",
    "[OPTION]... [MODEL]...",
    "drvsoft-view shows the models in a GTK+ 2 window, drawn by the drvSOFT software "
    "rendering plug-in and shown through its presentation. It takes the colour, camera and "
    "mode options of drvsoft-render, and answers to the mouse and keys below. A frame that "
    "takes long stops as soon as the mouse moves on.",
    "mouse and keys",
    {},  // the viewer's table of actions, when the page is written
    {{"0", "the window was closed"},
     {"2", "bad or conflicting arguments"},
     {"4", "the plug-in or the display could not be used"}},
    "DRVSOFT_PLUGIN names the plug-in to load when --plugin is not given. DISPLAY names the "
    "X display.",
    "drvsoft-render(1), drvsoft-thumbnailer(1)",
};

}  // namespace

// GTK strips its own options from argv before CLI11 sees them, and a missing display is remembered
// rather than reported at once. Help, the manual page, the version and argument errors therefore
// work without X.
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
  if (tool::ManPageAsked(argc, argv)) {
    // The constant page is copied so that the action table can be filled in. The manual, the help
    // text and the window's help overlay then all draw on the same table.
    tool::ManPage page = kManPage;
    for (const ViewerAction& a : ViewerActions()) page.inputs.emplace_back(a.input, a.effect);
    tool::WriteManPage(std::cout, app, page);
    return 0;
  }
  try {
    tool::ParseCommandLine(app, argc, argv);
  } catch (const CLI::ParseError& e) {
    // One line, whatever CLI11 would say over several.
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    return Usage(what + " (see --help)");
  }
  // Help is answered before Apply runs, so asking for it does not depend on the other options
  // being accepted there.
  if (shared.Given("help")) {
    std::ostringstream help;
    tool::WriteHelp(help, tool::kView, "[OPTIONS] [MODEL...]", about);
    std::printf("%s", help.str().c_str());
    return 0;
  }

  tool::SceneSettings scene = tool::DefaultSettings(tool::kView);
  std::string mistake;
  if (!shared.Apply(&scene, &mistake, options.files)) return Usage(mistake);
  if (scene.version) return tool::PrintVersion(kProgram, scene.plugin);
  FrameError error;
  // Create makes the same check, but a bad size found here is reported as a usage error even when
  // there is no display.
  if (!CheckFrameSize(scene.width, scene.height, 1, &error)) return Usage(error.message);
  // The command line holds the switch as a negative and the modes hold it as a positive, so it is
  // turned round before the modes are copied below.
  scene.modes.textures = !scene.noTextures;
  options.width = scene.width;
  options.height = scene.height;
  options.camera = scene.camera;
  options.modes = scene.modes;
  options.plugin = scene.plugin;
  options.memoryLimit = scene.memoryLimit;
  options.threads = tool::ThreadCount(scene);
  options.trackball = scene.trackball;
  options.animationIndex = scene.animationIndex;
  // A given time of 0 and no time at all both leave animationTime at 0; posed is what tells them
  // apart.
  options.posed = scene.animationTime.has_value();
  options.animationTime = scene.animationTime.value_or(0);
  // Without this, ShowError queues nothing and a failed load is reported by the label and on
  // stderr alone.
  options.errorDialogs = true;

  if (!display) {
    std::fprintf(stderr, "%s: cannot open the display\n", kProgram);
    return static_cast<int>(FrameStatus::kFailure);
  }
  std::unique_ptr<Viewer> viewer = Viewer::Create(options, &error);
  if (!viewer) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.message.c_str());
    // A null viewer must not end in exit status 0, so an error that left the status at kOk becomes
    // kFailure.
    return static_cast<int>(error.status == FrameStatus::kOk ? FrameStatus::kFailure : error.status);
  }
  // Closing the window, or q and Escape in the viewer, destroys it and so ends gtk_main. The
  // viewer itself lives until main returns; its own destroy handler has cleared window_ by then,
  // so its destructor does not destroy the window again.
  g_signal_connect(viewer->window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(viewer->window());
  gtk_main();
  return 0;
}
