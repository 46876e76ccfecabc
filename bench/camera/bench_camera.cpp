// The host camera's per-vertex and per-polygon work: object to clip space with
// clip codes, projection to the screen, and clipping triangles that cross the
// view volume. Items are vertices or triangles, so items per second reads as
// the camera's rate.
#include <cstring>
#include <random>
#include <vector>

#include "bench_main.h"
#include "camera.h"

namespace {

constexpr int kVertices = 1 << 20;

w5host::Camera MakeCamera() {
  w5host::Camera cam;
  cam.SetScreen(1024, 768);
  cam.Perspective(50);
  cam.LookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
  cam.SetDepthRange(1, 20);
  return cam;
}

// Points in a box a quarter larger than what the camera sees at the origin's
// depth, so that about a third carry a clip code.
std::vector<POINT3D> Points(int n) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> xy(-3.5f, 3.5f), z(-3.0f, 3.0f);
  std::vector<POINT3D> p(n);
  for (POINT3D& q : p) q = POINT3D(xy(rng), xy(rng), z(rng));
  return p;
}

void BM_TransformProject(benchmark::State& state) {
  w5host::Camera cam = MakeCamera();
  const std::vector<POINT3D> points = Points(kVertices);
  std::vector<RVert> out(kVertices);
  const MATRIX3D m = cam.WorldToCamera();
  for (auto _ : state) {
    uint32_t summary = cam.TransformProject(&m, points.data(), out.data(), kVertices, 13);
    benchmark::DoNotOptimize(summary);
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_TransformProject)->Unit(benchmark::kMillisecond);

void BM_ProjectArray(benchmark::State& state) {
  w5host::Camera cam = MakeCamera();
  const std::vector<POINT3D> points = Points(kVertices);
  std::vector<RVert> clip(kVertices), out(kVertices);
  const MATRIX3D m = cam.WorldToCamera();
  cam.TransformProject(&m, points.data(), clip.data(), kVertices, 13);
  for (auto _ : state) {
    std::memcpy(out.data(), clip.data(), clip.size() * sizeof(RVert));
    cam.ProjectArray(out.data(), kVertices, 13);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_ProjectArray)->Unit(benchmark::kMillisecond);

// Triangles of about a tenth of the view across; arg 0: all inside (the copy
// path), arg 1: each crossing the volume's boundary.
void BM_ClipTriangles(benchmark::State& state) {
  w5host::Camera cam = MakeCamera();
  const bool crossing = state.range(0) != 0;
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> centre(-1.0f, 1.0f), offset(-0.3f, 0.3f), depth(-2.0f, 2.0f);
  constexpr int kTriangles = 4096;
  std::vector<RVertex> tris(3 * kTriangles);
  const MATRIX3D m = cam.WorldToCamera();
  for (int t = 0; t < kTriangles; ++t) {
    // Crossing triangles are centred on one of the side planes or the near plane.
    POINT3D c(centre(rng), centre(rng), depth(rng));
    if (crossing) {
      const int side = t % 3;
      if (side == 0) c.x = 2.33f;       // the right plane at the origin's depth
      else if (side == 1) c.y = -1.75f;  // the bottom plane
      else c.z = 4.0f;                   // the near plane, 1 in front of the eye
    }
    POINT3D p[3];
    for (int k = 0; k < 3; ++k) p[k] = POINT3D(c.x + offset(rng), c.y + offset(rng), c.z + offset(rng));
    cam.TransformProject(&m, p, &tris[3 * t], 3, 36);
    for (int k = 0; k < 3; ++k) {
      tris[3 * t + k].r = 200;
      tris[3 * t + k].u = 0.5f;
    }
  }
  RVertex out[w5host::Camera::kMaxClipped];
  int64_t made = 0;
  for (auto _ : state) {
    for (int t = 0; t < kTriangles; ++t) {
      RVertex* list[3] = {&tris[3 * t], &tris[3 * t + 1], &tris[3 * t + 2]};
      int n = 3;
      if (cam.ClipTexturedPolygon(list, &n, out)) made += n;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  state.counters["vertices out per triangle"] =
      benchmark::Counter(double(made) / double(state.iterations() * kTriangles));
}
BENCHMARK(BM_ClipTriangles)->Arg(0)->Arg(1);

}  // namespace

DRVSOFT_BENCHMARK_MAIN();
