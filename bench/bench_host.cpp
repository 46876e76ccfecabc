// The reference host's own work: importing a model and building its mesh records,
// and what it does for each frame (transform, clip codes, projection, lighting),
// on the glmark2 bunny (about 70 000 triangles) and on a grid shaped like the
// scene benchmark's S1 (257 x 193 vertices, 98 304 triangles, vertex colours).
// Items are vertices, so items per second reads as the host's vertex rate.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <string>

#include "bench_main.h"
#include "camera.h"
#include "frame_finish.h"
#include "mesh.h"
#include "model.h"

namespace {

const char* const kBunny = "/usr/share/glmark2/models/bunny.obj";

// A camera looking at the box from its front, the box filling the frame.
w5host::Camera CameraFor(const POINT3D& lo, const POINT3D& hi) {
  w5host::Camera cam;
  cam.SetScreen(1024, 768);
  cam.Perspective(40);
  double cx = (lo.x + hi.x) / 2, cy = (lo.y + hi.y) / 2, cz = (lo.z + hi.z) / 2;
  double size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  cam.LookAt(_point3d{cx + 0.3 * size, cy + 0.2 * size, cz - 1.6 * size}, _point3d{cx, cy, cz},
             _point3d{0, 1, 0});
  cam.FitDepth(_point3d{lo.x, lo.y, lo.z}, _point3d{hi.x, hi.y, hi.z});
  return cam;
}

bool LoadBunny(w5host::Model& model, benchmark::State& state) {
  std::string error;
  if (!std::filesystem::exists(kBunny)) {
    state.SkipWithError("glmark2-data's bunny.obj is absent");
    return false;
  }
  if (!w5host::ImportModel(kBunny, model, error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  return true;
}

void BM_ImportBunny(benchmark::State& state) {
  for (auto _ : state) {
    w5host::Model model;
    if (!LoadBunny(model, state)) return;
    w5host::HostMesh mesh(model);
    benchmark::DoNotOptimize(mesh.triangles);
    state.counters["triangles"] = mesh.triangleCount();
  }
}
// The file is read in a child process, whose time the process's CPU clock does not
// see: the wall clock is the figure.
BENCHMARK(BM_ImportBunny)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mesh records alone, from a model already read.
void BM_BuildBunnyMesh(benchmark::State& state) {
  w5host::Model model;
  if (!LoadBunny(model, state)) return;
  for (auto _ : state) {
    w5host::HostMesh mesh(model);
    benchmark::DoNotOptimize(mesh.edges);
  }
}
BENCHMARK(BM_BuildBunnyMesh)->Unit(benchmark::kMillisecond);

// S1's grid as a model: cells of one unit, depths and colours from the same kind of
// generator, and one normal per vertex across the surface the depths make (central
// differences), as a smooth-shaded model file gives them.
w5host::Model S1Grid() {
  w5host::Model m;
  uint32_t state = 1;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int j = 0; j <= 192; ++j)
    for (int i = 0; i <= 256; ++i) {
      float r = float(next() >> 24) / 255.0f, g = float(next() >> 24) / 255.0f,
            b = float(next() >> 24) / 255.0f;
      float d = 0.1f + 0.8f * float(next() >> 8) * (1.0f / 16777216.0f);
      m.positions.push_back(POINT3D{float(i), float(j), d});
      m.colors.push_back(POINT3D{r, g, b});
    }
  auto z = [&](int i, int j) {
    i = std::clamp(i, 0, 256), j = std::clamp(j, 0, 192);
    return m.positions[std::size_t(j) * 257 + std::size_t(i)].z;
  };
  for (int j = 0; j <= 192; ++j)
    for (int i = 0; i <= 256; ++i) {
      float dx = (z(i + 1, j) - z(i - 1, j)) * 0.5f, dy = (z(i, j + 1) - z(i, j - 1)) * 0.5f;
      float len = std::sqrt(dx * dx + dy * dy + 1.0f);
      // The faces wind clockwise seen from -z, so the surface faces -z, the camera.
      m.normals.push_back(POINT3D{dx / len, dy / len, -1.0f / len});
    }
  m.faceStart.push_back(0);
  for (uint32_t j = 0; j < 192; ++j)
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t v00 = j * 257 + i, v10 = v00 + 1, v01 = v00 + 257, v11 = v01 + 1;
      for (uint32_t v : {v00, v10, v11}) m.faceIndices.push_back(v);
      m.faceStart.push_back(uint32_t(m.faceIndices.size()));
      for (uint32_t v : {v00, v11, v01}) m.faceIndices.push_back(v);
      m.faceStart.push_back(uint32_t(m.faceIndices.size()));
      m.faceMaterial.insert(m.faceMaterial.end(), {0, 0});
    }
  m.materials.resize(1);
  m.materials[0].specular = {0.4f, 0.4f, 0.4f};
  m.materials[0].shininess = 20;
  return m;
}

// The vertices alone (the driver's request), the lighting alone, both (a frame), and
// a frame of Gouraud painting, which needs the corner colours only.
enum Work { kVertices, kLighting, kFrame, kGouraudFrame };

void Frame(benchmark::State& state, w5host::HostMesh& mesh, Work work) {
  w5host::Camera cam = CameraFor(mesh.boundsMin, mesh.boundsMax);
  w5_VIEWPORT vp{nullptr, &cam};
  const MATRIX3D& m = cam.WorldToCamera();
  void* request = mesh.GetVertexRequest(w5host::kRequestVertices, 0x20000000);
  mesh.lightTriangles = work != kGouraudFrame;
  for (auto _ : state) {
    if (work == kVertices) benchmark::DoNotOptimize(mesh.PrepareVertices(request, &m, &vp, nullptr));
    if (work == kLighting) mesh.Light(m);
    if (work >= kFrame) benchmark::DoNotOptimize(mesh.Prepare(m, &vp));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(mesh.numVertices));
  state.counters["vertices"] = mesh.numVertices;
  state.counters["corners"] = mesh.cornerCount;
  state.counters["normals"] = mesh.normalCount();
  state.counters["triangles"] = mesh.triangleCount();
}

void BM_BunnyFrame(benchmark::State& state) {
  w5host::Model model;
  if (!LoadBunny(model, state)) return;
  w5host::HostMesh mesh(model);
  Frame(state, mesh, Work(state.range(0)));
}
BENCHMARK(BM_BunnyFrame)->ArgName("work")->Arg(kVertices)->Arg(kLighting)->Arg(kFrame)
    ->Arg(kGouraudFrame)->Unit(benchmark::kMillisecond);

void BM_S1GridFrame(benchmark::State& state) {
  w5host::HostMesh mesh(S1Grid());
  Frame(state, mesh, Work(state.range(0)));
}
BENCHMARK(BM_S1GridFrame)->ArgName("work")->Arg(kVertices)->Arg(kLighting)->Arg(kFrame)
    ->Arg(kGouraudFrame)->Unit(benchmark::kMillisecond);

// FXAA over a full-HD picture of circles, whose outlines are edges at every
// slope, against the same picture's size drawn: the smoothing's cost per frame.
void BM_SmoothEdges(benchmark::State& state) {
  w5host::Image picture;
  picture.width = 1920;
  picture.height = 1080;
  picture.rgb.resize(size_t{1920} * 1080 * 3);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const int dx = x % 120 - 60, dy = y % 120 - 60;
      const uint8_t v = dx * dx + dy * dy < 45 * 45 ? 230 : 40;
      uint8_t* p = &picture.rgb[(size_t(y) * picture.width + x) * 3];
      p[0] = v, p[1] = static_cast<uint8_t>(v / 2), p[2] = 90;
    }
  for (auto _ : state) {
    w5host::Image work = picture;
    w5host::frame::SmoothEdges(&work);
    benchmark::DoNotOptimize(work.rgb.data());
  }
}
BENCHMARK(BM_SmoothEdges)->Unit(benchmark::kMillisecond);

}  // namespace

DRVSOFT_BENCHMARK_MAIN()