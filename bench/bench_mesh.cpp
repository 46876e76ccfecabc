// Host meshes through the mesh painter beside the same triangles handed to the
// fills directly: S1 (98 304 small Gouraud triangles) and S3 (the textured grid,
// Gouraud-modulated), each as one mesh of quadrilateral faces split into two
// triangles by their slots, lit per corner. The difference is the painter's own
// cost per triangle; the painter's benchmarks time the direct fills beside every
// frame and report the painter's share of the fill time as painter_%. Only the
// drawing is timed; the frame is cleared outside it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench_main.h"
#include "driver/IZB.h"
#include "host_fakes.h"
#include "mesh_fixture.h"
#include "scenes/driver_scenes.h"

namespace {

using Clock = std::chrono::steady_clock;

// A driver with a frame of the scenes' size, active, attached to a scene whose
// settings ask for lit corner colours.
struct MeshFrame {
  FakeView view;
  FakeContext context;
  IZB* driver;

  MeshFrame() : driver(new IZB()) {
    view.scene.settingsRecord.flags = kSettingsCornerColors;
    driver->Attach(nullptr, &view.viewport, nullptr, 0);
    driver->context = &context;
    driver->SetSize(scenes::kWidth, scenes::kHeight);
    driver->RenderPhase(RPHASE_ACTIVATE);
  }
  ~MeshFrame() {
    driver->RenderPhase(RPHASE_DEACTIVATE);
    driver->DeleteThis();
  }
  void Clear() { driver->Clear(0); }
  size_t Bytes() const { return static_cast<size_t>(driver->colorSize); }
};

// A grid of cols x rows quadrilateral cells on (cols + 1) x (rows + 1) shared
// screen vertices, each cell a face (v00, v10, v11, v01) of two triangles: slots
// 0, 1, 2 and 0, 2, 3, the diagonal from the top-left corner as the scenes have it.
void AddGrid(TestMesh& mesh, const std::vector<RVertex>& vertices, int cols, int rows,
             MATERIAL3D* material) {
  for (const RVertex& v : vertices) mesh.Vertex(v);
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      const uint32_t v00 = static_cast<uint32_t>(j * (cols + 1) + i), v10 = v00 + 1,
                     v01 = v00 + static_cast<uint32_t>(cols + 1), v11 = v01 + 1;
      const uint32_t f = mesh.Face({v00, v10, v11, v01}, material);
      const RVertex &a = vertices[v00], &b = vertices[v10], &c = vertices[v11],
                    &d = vertices[v01];
      const uint32_t t0 = mesh.Triangle(f, {a.r, a.g, a.b}, {0, 1, 2});
      mesh.CornerColors(t0, {a.r, a.g, a.b}, {b.r, b.g, b.b}, {c.r, c.g, c.b});
      const uint32_t t1 = mesh.Triangle(f, {a.r, a.g, a.b}, {0, 2, 3});
      mesh.CornerColors(t1, {a.r, a.g, a.b}, {c.r, c.g, c.b}, {d.r, d.g, d.b});
    }
}

// Both ways of drawing a scene must give the same frame, or the comparison means
// nothing.
void CheckSame(const std::vector<uint8_t>& a, MeshFrame& f, const char* scene) {
  if (std::memcmp(a.data(), f.driver->colorBuffer, a.size()) != 0) {
    std::fprintf(stderr, "%s: the painter's frame differs from the direct fills'\n", scene);
    std::abort();
  }
}

// ---- S1 ------------------------------------------------------------------------

struct SmallTriangleMesh {
  scenes::DriverSmallTriangles direct;
  TestMesh mesh;
  MATERIAL3D material{};
  RENDER_SPEC spec{};

  SmallTriangleMesh() {
    AddGrid(mesh, direct.vertices, 256, 192, &material);
    mesh.Build();
    spec.triangleCount = mesh.TriangleCount();
    spec.specOpacity = 1.0f;
    spec.specFlags = kSpecNoCulling;  // the scene's winding does not matter
  }
};

SmallTriangleMesh& S1() {
  static SmallTriangleMesh s;
  return s;
}

// The painted frame is timed, and the fills alone beside every painted frame too,
// so that the painter's share is measured in pairs, whatever else the machine is
// doing. `beforeFrame` runs ahead of each painted frame.
template <class Scene, class BeforeFrame>
void TimePainter(benchmark::State& state, MeshFrame& f, Scene& s, BeforeFrame beforeFrame) {
  double painted = 0, direct = 0;
  for (auto _ : state) {
    f.Clear();
    beforeFrame();
    const auto t0 = Clock::now();
    f.driver->PaintSolid(&s.mesh, &s.spec);
    const double p = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(p);
    state.PauseTiming();
    f.Clear();
    const auto t1 = Clock::now();
    s.direct.Draw();
    direct += std::chrono::duration<double>(Clock::now() - t1).count();
    painted += p;
    state.ResumeTiming();
  }
  state.counters["tris/s"] = benchmark::Counter(static_cast<double>(s.mesh.TriangleCount()),
                                                benchmark::Counter::kIsIterationInvariantRate);
  state.counters["painter_%"] = direct > 0 ? 100.0 * (painted - direct) / direct : 0.0;
}

void BM_S1_DrawPolygon(benchmark::State& state) {
  MeshFrame f;
  SmallTriangleMesh& s = S1();
  for (auto _ : state) {
    f.Clear();
    const auto t0 = Clock::now();
    s.direct.Draw();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  state.counters["tris/s"] =
      benchmark::Counter(static_cast<double>(s.direct.Triangles()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_S1_DrawPolygon)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_S1_PaintSolid(benchmark::State& state) {
  MeshFrame f;
  SmallTriangleMesh& s = S1();
  f.Clear();
  s.direct.Draw();
  const std::vector<uint8_t> reference(f.driver->colorBuffer, f.driver->colorBuffer + f.Bytes());
  f.Clear();
  f.driver->PaintSolid(&s.mesh, &s.spec);
  CheckSame(reference, f, "S1");
  TimePainter(state, f, s, [] {});
}
BENCHMARK(BM_S1_PaintSolid)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- S3 ------------------------------------------------------------------------

struct TexturedMesh {
  scenes::DriverTexturedGrid direct;
  TestMesh mesh;
  FakePicture picture{scenes::kTextureSize, scenes::kTextureSize};
  MATERIAL3D material{};
  RENDER_SPEC spec{};

  TexturedMesh() {
    for (int t = 0; t < scenes::kTextureSize; ++t)
      for (int s = 0; s < scenes::kTextureSize; ++s) {
        uint8_t r, g, b;
        scenes::GridTexel(s, t, r, g, b);
        picture.Set(s, t, b, g, r);
      }
    material = direct.material;
    material.layers[kLayerTexture].layerPicture = &picture;
    AddGrid(mesh, direct.vertices, 64, 96, &material);
    // The texture coordinates per vertex; each face's list runs parallel to its
    // vertex list.
    for (uint32_t f = 0, j = 0; j < 96; ++j)
      for (uint32_t i = 0; i < 64; ++i, ++f) {
        const uint32_t v00 = j * 65 + i, v10 = v00 + 1, v01 = v00 + 65, v11 = v01 + 1;
        std::vector<POINT2D> uv;
        for (uint32_t v : {v00, v10, v11, v01}) uv.push_back({direct.vertices[v].u, direct.vertices[v].v});
        mesh.FaceUV(0, f, uv);
      }
    mesh.Build();
    spec.triangleCount = mesh.TriangleCount();
    spec.specOpacity = 1.0f;
    spec.specFlags = kSpecNoCulling | kSpecTextures;
  }
};

TexturedMesh& S3() {
  static TexturedMesh s;
  return s;
}

void BM_S3_tDrawSolidPolygon(benchmark::State& state) {
  MeshFrame f;
  TexturedMesh& s = S3();
  for (auto _ : state) {
    f.Clear();
    const auto t0 = Clock::now();
    s.direct.Draw();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  state.counters["tris/s"] = benchmark::Counter(static_cast<double>(s.direct.Triangles()),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_S3_tDrawSolidPolygon)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_S3_PaintSolid(benchmark::State& state) {
  MeshFrame f;
  TexturedMesh& s = S3();
  f.Clear();
  s.direct.Draw();
  const std::vector<uint8_t> reference(f.driver->colorBuffer, f.driver->colorBuffer + f.Bytes());
  f.Clear();
  ps.material = nullptr;
  f.driver->PaintSolid(&s.mesh, &s.spec);
  CheckSame(reference, f, "S3");
  // The material is selected afresh in every frame, as a new frame would.
  TimePainter(state, f, s, [] { ps.material = nullptr; });
}
BENCHMARK(BM_S3_PaintSolid)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

DRVSOFT_BENCHMARK_MAIN();
