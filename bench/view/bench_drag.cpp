// The viewer dragged over a heavy model: pointer motions queued at a steady rate
// for a few seconds, as a mouse delivers them, while the main loop draws what
// it can; then the release and the full frame after it.
//
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/bench_drag [--quick]
//       [--seconds S] [--size W,H] [--rate N]... [--dump DIR] [MODEL]
//
// Without a model it drags 24 copies of the glmark2 bunny in one file (1.67 M
// triangles), written to a temporary folder. Prints, per rate of motions, the
// pictures presented a second during the drag and the milliseconds from the
// release to the full frame on screen. --dump writes a quick frame and the full
// one as PNG, to see what a drag shows.
#include <gdk/gdk.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "heavy_model.h"
#include "viewer.h"

namespace {

using Clock = std::chrono::steady_clock;

GdkEvent* Pointer(GdkWindow* window, GdkEventType type, double x, double y, guint state) {
  GdkEvent* e = gdk_event_new(type);
  if (type == GDK_MOTION_NOTIFY) {
    e->motion.window = GDK_WINDOW(g_object_ref(window));
    e->motion.send_event = TRUE;
    e->motion.x = x, e->motion.y = y, e->motion.state = state;
    e->motion.device = gdk_display_get_core_pointer(gdk_display_get_default());
  } else {
    e->button.window = GDK_WINDOW(g_object_ref(window));
    e->button.send_event = TRUE;
    e->button.x = x, e->button.y = y, e->button.state = state, e->button.button = 1;
    e->button.device = gdk_display_get_core_pointer(gdk_display_get_default());
  }
  return e;
}

void Put(GdkEvent* e) {
  gdk_event_put(e);
  gdk_event_free(e);
}

// Runs the main loop until the deadline.
void RunUntil(Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    if (g_main_context_pending(nullptr)) gtk_main_iteration_do(FALSE);
    else std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::printf("bench_drag: no display; run it under xvfb-run\n");
    return 0;
  }
  double seconds = 5;
  int width = 1600, height = 1000;
  std::vector<int> rates;
  std::string model, dump;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") seconds = 1, rates = {60};
    else if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (a == "--rate" && i + 1 < argc) rates.push_back(std::atoi(argv[++i]));
    else if (a == "--dump" && i + 1 < argc) dump = argv[++i];
    else if (a == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%d,%d", &width, &height);
    else model = a;
  }
  if (rates.empty()) rates = {10, 30, 60, 125};
  std::filesystem::path folder;
  if (model.empty()) {
    folder = std::filesystem::temp_directory_path() / ("bench_drag." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    model = (folder / "bunnies.obj").string();
    if (!bench::WriteBunnies(model)) {
      std::printf("bench_drag: %s is missing (glmark2-data); name a model\n", bench::kBunny);
      return 0;
    }
  }

  drvsoft::ViewerOptions options;
  options.files = {model};
  options.width = width;
  options.height = height;
  options.plugin = DRVSOFT_PLUGIN_PATH;
  options.watchInterval = 0;
  w5host::FrameError error;
  auto viewer = drvsoft::Viewer::Create(options, &error);
  if (!viewer || !viewer->status().empty()) {
    std::printf("bench_drag: %s\n", viewer ? viewer->status().c_str() : error.message.c_str());
    return 1;
  }
  gtk_window_move(GTK_WINDOW(viewer->window()), 0, 0);
  gtk_widget_show_all(viewer->window());
  RunUntil(Clock::now() + std::chrono::milliseconds(500));
  while (viewer->frame_pending()) RunUntil(Clock::now() + std::chrono::milliseconds(50));
  const auto counts = viewer->renderer().ModelCounts();
  std::printf("%s: %llu triangles (%llu while moving), window %dx%d, full frame %.1f ms\n", model.c_str(),
              static_cast<unsigned long long>(counts.triangles),
              static_cast<unsigned long long>(counts.quickTriangles), width, height,
              viewer->last_frame_seconds() * 1e3);

  if (!dump.empty()) {
    w5host::Image image;
    for (bool quick : {true, false}) {
      viewer->renderer().SetQuick(quick);
      if (!viewer->renderer().RenderImage(&image, &error) ||
          !w5host::WritePng(dump + (quick ? "/quick.png" : "/full.png"), image, &error))
        std::printf("bench_drag: %s\n", error.message.c_str());
    }
  }

  GdkWindow* canvas = gtk_widget_get_window(viewer->canvas());
  for (int rate : rates) {
    double x = width / 2.0, y = height / 2.0;
    Put(Pointer(canvas, GDK_BUTTON_PRESS, x, y, 0));
    RunUntil(Clock::now() + std::chrono::milliseconds(20));
    const int before = viewer->frames_drawn();
    const auto start = Clock::now();
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    auto next = start;
    int motions = 0;
    while (next - start < std::chrono::duration<double>(seconds)) {
      // Round and round: three pixels a motion along a slow circle.
      x += 3.0 * std::cos(motions * 0.02), y += 3.0 * std::sin(motions * 0.02);
      Put(Pointer(canvas, GDK_MOTION_NOTIFY, x, y, GDK_BUTTON1_MASK));
      ++motions;
      next += period;
      RunUntil(next);
    }
    const double dragged = std::chrono::duration<double>(Clock::now() - start).count();
    const int pictures = viewer->frames_drawn() - before;
    const int lastWidth = viewer->frame_width(), lastHeight = viewer->frame_height();
    const auto released = Clock::now();
    Put(Pointer(canvas, GDK_BUTTON_RELEASE, x, y, GDK_BUTTON1_MASK));
    const int atRelease = viewer->frames_drawn();
    while (viewer->frames_drawn() == atRelease || viewer->last_frame_quick())
      RunUntil(Clock::now() + std::chrono::milliseconds(1));
    gdk_display_sync(gdk_display_get_default());
    const double settle = std::chrono::duration<double>(Clock::now() - released).count();
    std::printf("  %3d motions a second: %5.1f pictures a second (last %dx%d), release to full frame %.0f ms\n",
                rate, pictures / dragged, lastWidth, lastHeight, settle * 1e3);
  }
  viewer.reset();
  if (!folder.empty()) std::filesystem::remove_all(folder);
  return 0;
}
