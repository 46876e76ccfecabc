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

#include "frame.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBunny = "/usr/share/glmark2/models/bunny.obj";

// The bunny's vertices and faces, copied 24 times on a 6 x 4 grid of places (as
// bench_drag builds it).
bool WriteBunnies(const std::string& path) {
  std::ifstream in(kBunny);
  if (!in) return false;
  std::vector<std::string> faces;
  std::vector<double> xyz;
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("v ", 0) == 0) {
      std::istringstream s(line.substr(2));
      double p[3];
      s >> p[0] >> p[1] >> p[2];
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
      xyz.insert(xyz.end(), p, p + 3);
    } else if (line.rfind("f ", 0) == 0) {
      faces.push_back(line.substr(2));
    }
  }
  const size_t n = xyz.size() / 3;
  std::ofstream out(path);
  const double w = (hi[0] - lo[0]) * 1.1, d = (hi[2] - lo[2]) * 1.1;
  for (int copy = 0; copy < 24; ++copy)
    for (size_t v = 0; v < n; ++v)
      out << "v " << xyz[v * 3] + (copy % 6) * w << " " << xyz[v * 3 + 1] << " " << xyz[v * 3 + 2] + (copy / 6) * d
          << "\n";
  for (int copy = 0; copy < 24; ++copy)
    for (const std::string& f : faces) {
      out << "f";
      std::istringstream s(f);
      for (std::string corner; s >> corner;) out << " " << std::stoul(corner) + copy * n;
      out << "\n";
    }
  return static_cast<bool>(out);
}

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
    if (!WriteBunnies(model)) {
      std::fprintf(stderr, "bench_heavy_frame: cannot read %s or write %s\n", kBunny, model.c_str());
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
