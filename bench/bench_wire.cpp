// Wireframes at 1024 x 768: the 147,904 edges of the small-triangle grid painted
// through PaintWired with coplanar lines, beside the same edges handed straight to
// the coplanar line (the raw line walk the painter's overhead is measured against),
// and the short-lines scene drawn directly.
#include <cstdint>
#include <vector>

#include "bench_main.h"
#include "contract/codes.h"
#include "driver/IZB.h"
#include "host_fakes.h"
#include "mesh_fixture.h"
#include "scenes/driver_scenes.h"
#include "scenes/scene_data.h"

namespace {

constexpr uint32_t kWireColour = 0x00FFFFFF;

// The small-triangle grid as a host mesh: one face per triangle, the triangle its
// face's three vertices, and every edge of the grid once, with the triangles on
// both sides.
struct GridMesh {
  TestMesh mesh;
  static constexpr uint32_t kColumns = 256, kRows = 192;

  GridMesh() {
    const scenes::SmallTriangles s = scenes::MakeSmallTriangles();
    for (const scenes::Vertex& v : s.vertices) {
      const RVertex r = scenes::ToDriver(v);
      mesh.Vertex(r);
    }
    for (size_t i = 0; i < s.indices.size(); i += 3) {
      const uint32_t f = mesh.Face({s.indices[i], s.indices[i + 1], s.indices[i + 2]});
      const uint8_t shade = static_cast<uint8_t>(i);
      mesh.Triangle(f, {shade, 128, 255});
    }
    // Cell (i, j) holds triangle U = (v00, v10, v11) and L = (v00, v11, v01).
    auto upper = [](uint32_t i, uint32_t j) { return 2 * (j * kColumns + i); };
    auto lower = [&](uint32_t i, uint32_t j) { return upper(i, j) + 1; };
    for (uint32_t j = 0; j < kRows; ++j)
      for (uint32_t i = 0; i < kColumns; ++i) {
        mesh.Edge(upper(i, j), j > 0 ? lower(i, j - 1) : kNoTriangle, 0, 1);  // top
        mesh.Edge(lower(i, j), i > 0 ? upper(i - 1, j) : kNoTriangle, 2, 0);  // left
        mesh.Edge(upper(i, j), lower(i, j), 0, 2);                            // diagonal
        if (j == kRows - 1) mesh.Edge(lower(i, j), kNoTriangle, 1, 2);        // bottom
        if (i == kColumns - 1) mesh.Edge(upper(i, j), kNoTriangle, 1, 2);     // right
      }
    mesh.Build();
  }
};

// A driver with a 1024 x 768 frame of its own, active, seeing through a camera whose
// depth shift is that of a near distance of 0.1 against a far one of 100.
struct WireFrame {
  FakeView view;
  IZB* driver;

  WireFrame() : driver(new IZB()) {
    view.camera.nearDistance = 0.1;
    view.camera.farDistance = 100.0;
    driver->Attach(nullptr, &view.viewport, nullptr, 0);
    driver->SetSize(scenes::kWidth, scenes::kHeight);
    driver->RenderPhase(RPHASE_ACTIVATE);
  }
  ~WireFrame() {
    driver->RenderPhase(RPHASE_DEACTIVATE);
    driver->DeleteThis();
  }
  void ClearOutsideTiming(benchmark::State& state) {
    state.PauseTiming();
    driver->Clear(0);
    state.ResumeTiming();
  }
};

GridMesh& Grid() {
  static GridMesh grid;
  return grid;
}

void BM_WirePainted(benchmark::State& state) {
  GridMesh& grid = Grid();
  WireFrame f;
  for (auto _ : state) {
    f.ClearOutsideTiming(state);
    f.driver->PaintWired(&grid.mesh, kWireColour, kWireCoplanar);
  }
  state.SetItemsProcessed(state.iterations() * grid.mesh.edgeCount);
}
BENCHMARK(BM_WirePainted)->Unit(benchmark::kMillisecond);

// The same lines, end first, with the same depth shift, from a list of vertex
// pointers made once: what is left when the painter's per-edge work is taken away.
void BM_WireRawLines(benchmark::State& state) {
  GridMesh& grid = Grid();
  WireFrame f;
  const TOBJ3D& m = grid.mesh;
  std::vector<RVert*> ends;
  for (uint32_t e = 0; e < m.edgeCount; ++e) {
    const EDGE3D edge = m.edges[e];
    const uint32_t* list = m.faceVertices[m.triangles[edge.triangleA].face];
    ends.push_back(&m.screenVertices[list[(edge.descriptor >> 6) & 3]]);
    ends.push_back(&m.screenVertices[list[(edge.descriptor >> 4) & 3]]);
  }
  const RColor c{255, 255, 255};
  const int32_t shift = f.driver->GetShift();
  for (auto _ : state) {
    f.ClearOutsideTiming(state);
    ps.zOffset -= shift;
    for (size_t i = 0; i < ends.size(); i += 2) DrawCoplanarLine(ends[i], ends[i + 1], c);
    ps.zOffset += shift;
  }
  state.SetItemsProcessed(state.iterations() * m.edgeCount);
}
BENCHMARK(BM_WireRawLines)->Unit(benchmark::kMillisecond);

// The short-lines scene: 100,000 one-pixel lines of about 20 pixels, drawn directly.
void BM_ShortLines(benchmark::State& state) {
  scenes::DriverFrame f(scenes::kWidth, scenes::kHeight);
  f.Install();
  scenes::DriverLines scene;
  for (auto _ : state) {
    state.PauseTiming();
    f.Clear();
    state.ResumeTiming();
    scene.Draw();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.Lines()));
}
BENCHMARK(BM_ShortLines)->Unit(benchmark::kMillisecond);

}  // namespace

DRVSOFT_BENCHMARK_MAIN();
