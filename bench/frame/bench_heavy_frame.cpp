// The viewer's heavy frame without a window: a model (by default 24 copies of the
// glmark2 bunny in one file, 1.67 M triangles, written to a temporary folder)
// drawn at 1600 x 1000 from a few angles, at each thread count given, and each
// frame's time split into its parts:
//   prepare   the host's transform, clip codes, projection and lighting
//   paint     the painting calls (with several threads: recording, while the
//             bands draw the parts of the record already handed over)
//   finish    fog, the capture that waits for the last bands, and the read-back
// The pictures of every count are compared with those of the first, byte for byte.
//
//   build/bench/bench_heavy_frame [--frames N] [--size W,H] [--model FILE] [THREADS...]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "heavy_model.h"

#include "frame.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 9, width = 1600, height = 1000;
  std::string model;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d,%d", &width, &height) != 2) return 2;
    } else if (a == "--model" && i + 1 < argc) {
      model = argv[++i];
    } else {
      counts.push_back(std::max(1, std::atoi(a.c_str())));
    }
  }
  if (counts.empty()) counts = {1, 2, 4, 8, 15};
  std::filesystem::path temp;
  if (model.empty()) {
    temp = std::filesystem::temp_directory_path() / ("bench_heavy_frame." + std::to_string(getpid()));
    std::filesystem::create_directories(temp);
    model = (temp / "bunnies.obj").string();
    if (!bench::WriteBunnies(model)) {
      std::fprintf(stderr, "bench_heavy_frame: cannot read %s or write %s\n", bench::kBunny, model.c_str());
      return 1;
    }
  }
  w5host::FrameError error;
  auto renderer = w5host::FrameRenderer::Create(&error, DRVSOFT_PLUGIN_PATH);
  bool ok = renderer && renderer->LoadModel(model, &error) && renderer->SetSize(width, height, &error);
  if (!temp.empty()) std::filesystem::remove_all(temp);
  if (!ok) {
    std::fprintf(stderr, "bench_heavy_frame: %s\n", error.message.c_str());
    return 1;
  }
  std::printf("%dx%d, %d frames a count; medians in ms\n", width, height, frames);
  std::printf("%8s %9s %9s %9s %9s %s\n", "threads", "prepare", "paint", "finish", "frame", "bytes");
  std::vector<std::vector<uint8_t>> first;
  for (int threads : counts) {
    renderer->SetThreads(threads);
    std::vector<double> prepare, paint, finish, whole;
    bool same = true;
    // One frame unmeasured first, for the record's and the workers' start.
    for (int f = -1; f < frames; ++f) {
      w5host::CameraOptions camera;
      camera.azimuth = 360.0 * std::max(f, 0) / frames;
      if (!renderer->SetCamera(camera, &error)) {
        std::fprintf(stderr, "bench_heavy_frame: %s\n", error.message.c_str());
        return 1;
      }
      renderer->timings().Reset();
      w5host::Image image;
      auto t0 = Clock::now();
      ok = renderer->Render(&error);
      auto t1 = Clock::now();
      ok = ok && renderer->Capture(&image, &error);
      renderer->EndFrame();
      auto t2 = Clock::now();
      if (!ok) {
        std::fprintf(stderr, "bench_heavy_frame: %s\n", error.message.c_str());
        return 1;
      }
      if (f < 0) continue;
      const double prep = renderer->timings().prepare * 1e3;
      prepare.push_back(prep);
      paint.push_back(Ms(t1 - t0) - prep);
      finish.push_back(Ms(t2 - t1));
      whole.push_back(Ms(t2 - t0));
      if (first.size() < size_t(frames))
        first.push_back(image.rgb);
      else
        same = same && first[size_t(f)] == image.rgb;
    }
    std::printf("%8d %9.1f %9.1f %9.1f %9.1f %s\n", threads, Median(prepare), Median(paint), Median(finish),
                Median(whole), same ? "same" : "DIFFERENT");
    std::fflush(stdout);
  }
  return 0;
}
