// drvsoft-view: a model in a window, drawn by the drvSOFT plug-in.
//
// Exit status: 0 when the window was closed, 2 bad arguments, 4 the plug-in or
// the display could not be used.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "viewer.h"

using namespace drvsoft;
using namespace w5host;

namespace {

constexpr const char* kProgram = "drvsoft-view";

// A "A,B,C" option of n finite numbers.
bool Finite(const std::vector<double>& values, size_t n) {
  if (values.size() != n) return false;
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

CLI::Option* AddNumbers(CLI::App& app, const std::string& name, std::vector<double>* out,
                        size_t n, const std::string& help) {
  return app.add_option(name, *out, help)->delimiter(',')->expected(static_cast<int>(n));
}

int Usage(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  return static_cast<int>(FrameStatus::kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  // GTK takes its own options (--display and the like) first.
  const bool display = gtk_init_check(&argc, &argv);

  ViewerOptions options;
  CLI::App app{"Shows model files in a window drawn by the drvSOFT plug-in.\n"
               "Mouse: left drag orbits, middle or shift + left drag pans, right drag or the\n"
               "wheel zooms, control + left drag zooms into a box. Keys: e edges, w wireframe,\n"
               "p points, t textures, f fog, 2 two-sided, r fit the camera again, q quit.\n"
               "Model files dropped on the window replace the model.",
               kProgram};
  std::vector<double> resolution, background, background2, color, position, focal, viewUp;
  std::string up = "+Y";
  bool noTextures = false;
  app.add_option("files", options.files, "model files");
  AddNumbers(app, "--resolution", &resolution, 2, "W,H of the drawing area (default 800,600)");
  AddNumbers(app, "--bg-color", &background, 3, "R,G,B from 0 to 1 (default 0.2,0.2,0.2)");
  AddNumbers(app, "--bg-color2", &background2, 3, "R,G,B: the bottom colour of a vertical gradient");
  AddNumbers(app, "--color", &color, 3, "R,G,B from 0 to 1: one colour for every surface");
  AddNumbers(app, "--camera-position", &position, 3, "X,Y,Z");
  AddNumbers(app, "--camera-focal-point", &focal, 3, "X,Y,Z");
  AddNumbers(app, "--camera-view-up", &viewUp, 3, "X,Y,Z");
  app.add_option("--camera-view-angle", options.camera.viewAngle, "vertical, degrees (default 30)");
  app.add_option("--camera-azimuth-angle", options.camera.azimuth, "degrees about the view-up vector");
  app.add_option("--camera-elevation-angle", options.camera.elevation, "degrees about the view's right axis");
  app.add_option("--up", up, "the up axis: -X, +X, -Y, +Y (default), -Z or +Z");
  app.add_option("--opacity", options.modes.opacity, "surface opacity from 0 to 1");
  app.add_flag("-e,--edges", options.modes.edges, "mesh edges over the surfaces");
  app.add_flag("--wireframe", options.modes.wireframe, "edges only");
  app.add_flag("--points", options.modes.points, "vertices only");
  app.add_flag("--no-textures", noTextures, "materials without their textures");
  app.add_flag("--geometry-only", options.modes.geometryOnly, "ignore the file's materials and textures");
  app.add_flag("--fog", options.modes.fog, "depth fog towards the background colour");
  app.add_flag("--two-sided", options.modes.twoSided, "back faces drawn and lit with their own colours");
  app.add_option("--line-width", options.modes.lineWidth, "pixels (default 1)");
  app.add_option("--point-size", options.modes.pointSize, "pixels (default 1)");
  app.add_option("--plugin", options.plugin, "the plug-in (default $DRVSOFT_PLUGIN or beside the program)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    return 0;
  } catch (const CLI::ParseError& e) {
    return Usage(e.what());
  }

  if (!resolution.empty()) {
    if (!Finite(resolution, 2) || resolution[0] != std::floor(resolution[0]) ||
        resolution[1] != std::floor(resolution[1]) || resolution[0] < 1 || resolution[1] < 1 ||
        resolution[0] > kMaxFrameSide || resolution[1] > kMaxFrameSide)
      return Usage("--resolution: expected W,H in whole pixels from 1 to " +
                   std::to_string(kMaxFrameSide));
    options.width = static_cast<int>(resolution[0]);
    options.height = static_cast<int>(resolution[1]);
  }
  auto colour = [](const std::vector<double>& v, const char* name, Rgb* out) {
    if (!Finite(v, 3) || *std::min_element(v.begin(), v.end()) < 0 ||
        *std::max_element(v.begin(), v.end()) > 1) {
      Usage(std::string(name) + ": expected R,G,B from 0 to 1");
      return false;
    }
    *out = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
    return true;
  };
  if (!background.empty() && !colour(background, "--bg-color", &options.modes.background))
    return static_cast<int>(FrameStatus::kUsage);
  if (!background2.empty()) {
    Rgb c;
    if (!colour(background2, "--bg-color2", &c)) return static_cast<int>(FrameStatus::kUsage);
    options.modes.background2 = c;
  }
  if (!color.empty()) {
    Rgb c;
    if (!colour(color, "--color", &c)) return static_cast<int>(FrameStatus::kUsage);
    options.modes.color = c;
  }
  for (auto [values, name, target] :
       {std::tuple{&position, "--camera-position", &options.camera.position},
        std::tuple{&focal, "--camera-focal-point", &options.camera.focalPoint},
        std::tuple{&viewUp, "--camera-view-up", &options.camera.viewUp}}) {
    if (values->empty()) continue;
    if (!Finite(*values, 3)) return Usage(std::string(name) + ": expected three finite numbers X,Y,Z");
    *target = Vec3{(*values)[0], (*values)[1], (*values)[2]};
  }
  if (!(options.camera.viewAngle > 0 && options.camera.viewAngle < 180))
    return Usage("--camera-view-angle: expected degrees between 0 and 180");
  if (!std::isfinite(options.camera.azimuth) || !std::isfinite(options.camera.elevation))
    return Usage("--camera-azimuth-angle and --camera-elevation-angle: expected finite degrees");
  if (!ParseUpAxis(up, &options.camera.up)) return Usage("--up: expected -X, +X, -Y, +Y, -Z or +Z");
  if (!(options.modes.opacity >= 0 && options.modes.opacity <= 1))
    return Usage("--opacity: expected a number from 0 to 1");
  if (!(options.modes.lineWidth > 0 && options.modes.lineWidth <= 256) ||
      !(options.modes.pointSize > 0 && options.modes.pointSize <= 256))
    return Usage("--line-width and --point-size: expected pixels from 0 to 256");
  options.modes.textures = !noTextures;

  if (!display) {
    std::fprintf(stderr, "%s: cannot open the display\n", kProgram);
    return static_cast<int>(FrameStatus::kFailure);
  }
  FrameError error;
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
