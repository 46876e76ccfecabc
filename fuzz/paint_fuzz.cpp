// The mesh painters with arbitrary meshes, materials and painting requests. Host
// records are trusted, so the generator keeps every index in range (faces,
// corners, vertices, slots, normals, colours, mapping pairs, the request's run of
// triangles); everything else is arbitrary: coordinates, depths and clip codes,
// clip-space points, colours, flags, layer amounts and matrices, textures of 24
// and 32 bits, opacities, and the host interrupting the painter part way. The
// frame's buffers are the driver's own, so the sanitizer sees any access outside
// them; the row padding, which only a stray write reaches, is checked by hand.
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "paint_fixture.h"

namespace {

RGB3 Rgb(FuzzInput& in) { return RGB3{in.Byte(), in.Byte(), in.Byte()}; }
POINT3D Point(FuzzInput& in, float small) {
  return POINT3D(in.Float(small), in.Float(small), in.Float(small));
}

// Up to three materials, with textures, grey and reflection layers.
struct Materials {
  TestMaterials store;
  std::deque<FakePicture> pictures;
  std::vector<MATERIAL3D*> list;

  explicit Materials(FuzzInput& in) {
    const int n = in.In(0, 3);
    for (int i = 0; i < n; ++i) {
      MATERIAL3D* m = store.New();
      m->sideFlags = in.Byte();
      m->flags = in.Bool() ? 0 : in.Any<uint32_t>();
      for (int layer : {kLayerTexture, kLayerReflection, kLayerGreyTexture}) {
        if (!in.Bool()) continue;
        TEXLAYER3D& l = m->layers[layer];
        pictures.emplace_back(in.In(1, 9), in.In(1, 9), in.Bool() ? 24 : 32);
        FakePicture& p = pictures.back();
        for (int v = 0; v < p.picHeight; ++v)
          for (int u = 0; u < p.picWidth; ++u) p.Set(u, v, in.Byte(), in.Byte(), in.Byte(), in.Byte());
        l.layerPicture = &p;
        l.layerAmount = in.Float(2.0f);
        l.layerChannel = in.In<uint16_t>(0, 2);
        if (in.Bool())
          for (float& e : l.layerMatrix) e = in.Float(4.0f);
      }
      m->baseColor = Point(in, 1.5f);
      for (float& t : m->reflectionTint) t = in.Float(1.5f);
      m->opacityFactor = in.Float(1.5f);
      list.push_back(m);
    }
  }
  MATERIAL3D* Pick(FuzzInput& in) {
    const size_t k = in.In<size_t>(0, list.size());
    return k == list.size() ? nullptr : list[k];
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const bool clipped = in.Bool();
  const int w = in.In(1, 48), h = in.In(1, 48);

  FakeApi host;
  api = &host;
  PaintView view;
  view.camera.screenWidth = w;
  view.camera.screenHeight = h;
  view.camera.centerX = w / 2.0;
  view.camera.centerY = h / 2.0;
  view.camera.focal = in.Bool() ? 16.0 : in.Finite(1000);
  view.camera.reflectFrom = _point3d{in.Float(2), in.Float(2), in.Float(2)};
  view.camera.reflectTo = _point3d{in.Float(2), in.Float(2), in.Float(2)};
  view.scene.sceneFlags = in.Any<uint32_t>();
  view.scene.settingsRecord.flags = in.Any<uint32_t>();
  view.scene.settingsRecord.twoSidedColoring = in.Byte();
  for (uint32_t& c : view.scene.colors.entry) c = in.Any<uint32_t>();
  std::unique_ptr<IZB, void (*)(IZB*)> driver(new IZB(), [](IZB* d) { d->DeleteThis(); });
  char widgetStandIn = 0;
  driver->Attach(reinterpret_cast<GtkWidget*>(&widgetStandIn), &view.viewport, nullptr, 0);
  if (in.Bool()) driver->context = &view.context;
  driver->SetSize(w, h);
  driver->RenderPhase(RPHASE_ACTIVATE);
  driver->Clear(in.Any<uint32_t>());
  driver->OffsetZ(in.In(-4, 4));
  if (in.Bool()) driver->SetParam(1001, 0, w5_VALUE_UINT);

  Materials materials(in);
  TestMesh mesh;
  mesh.scene = &view.scene;
  mesh.defaultMaterial = materials.Pick(in);
  mesh.displayFlags = in.Any<uint32_t>();

  // Vertices: screen positions near the frame or anywhere, or clip-space points.
  const uint32_t nv = in.In(3u, 24u);
  for (uint32_t i = 0; i < nv; ++i) {
    RVert v{};
    if (clipped) {
      // The host's camera projects what it clipped; its points stay finite.
      v = view.camera.ClipVert(POINT3D(in.Finite(64), in.Finite(64), in.Finite(64)), in.Byte());
    } else {
      v.x = in.Coordinate(w);
      v.y = in.Coordinate(h);
      v.z = in.Bool() ? in.In<int32_t>(-100000, 100000) : in.Any<int32_t>();
      v.clipCode = in.Bool() ? 0 : in.Byte();
    }
    // Object-space positions reach the host's camera (subdivision projects
    // midpoints through it); the host keeps them finite.
    mesh.Vertex(v, POINT3D(in.Finite(10), in.Finite(10), in.Finite(10)));
  }
  const uint32_t nn = in.In(0u, 6u), nc = in.In(0u, 6u);
  for (uint32_t i = 0; i < nn; ++i) mesh.Normal(Point(in, 1.5f));
  for (uint32_t i = 0; i < nc; ++i) mesh.VertexColor(Point(in, 1.5f));

  // Faces of 3 to 6 vertices, with optional normal, colour and mapping lists.
  const uint32_t nf = in.In(1u, 6u);
  std::vector<size_t> faceSize;
  for (uint32_t f = 0; f < nf; ++f) {
    const size_t n = in.In<size_t>(3, 6);
    std::vector<uint32_t> list(n), normals(n), colours(n);
    for (size_t k = 0; k < n; ++k) {
      list[k] = in.In(0u, nv - 1);
      normals[k] = nn > 0 ? in.In(0u, nn - 1) : 0;
      colours[k] = nc > 0 ? in.In(0u, nc - 1) : 0;
    }
    mesh.Face(list, materials.Pick(in), in.Bool() ? 0 : in.Any<uint32_t>());
    if (in.Bool()) mesh.FaceColor(f, Point(in, 1.5f));
    if (nn > 0 && in.Bool()) mesh.FaceNormals(f, normals);
    if (nc > 0 && in.Bool()) mesh.FaceColorIndices(f, colours);
    for (uint16_t channel = 0; channel < 3; ++channel) {
      if (!in.Bool()) continue;
      std::vector<POINT2D> uv(n);
      for (POINT2D& p : uv) p = POINT2D{in.Float(4), in.Float(4)};
      mesh.FaceUV(channel, f, uv);
    }
    faceSize.push_back(n);
  }

  // Triangles whose corners sit at slots inside their face's lists.
  const uint32_t nt = in.In(0u, 12u);
  for (uint32_t t = 0; t < nt; ++t) {
    const uint32_t f = in.In(0u, nf - 1);
    const uint16_t last = static_cast<uint16_t>(faceSize[f] - 1);
    std::array<uint16_t, 3> slots = {0, 1, 2};
    if (in.Bool()) slots = {in.In<uint16_t>(0, last), in.In<uint16_t>(0, last), in.In<uint16_t>(0, last)};
    const uint32_t tri = mesh.Triangle(f, Rgb(in), slots, in.Byte());
    if (in.Bool()) mesh.CornerColors(tri, Rgb(in), Rgb(in), Rgb(in));
    if (in.Bool()) mesh.BackColor(tri, Rgb(in));
    if (in.Bool()) mesh.CornerBackColors(tri, Rgb(in), Rgb(in), Rgb(in));
    if (in.Bool()) mesh.CornerNormal(tri, in.In(0, 2), Point(in, 1.5f));
  }
  for (uint32_t e = 0, ne = nt > 0 ? in.In(0u, 8u) : 0; e < ne; ++e)
    mesh.Edge(in.In(0u, nt - 1), in.Bool() ? kNoTriangle : in.In(0u, nt - 1), in.In(0, 2),
              in.In(0, 2), in.In(0, 3));
  mesh.Build();

  // The host interrupts after the n'th mapping it is asked for.
  const int interruptAt = in.In(0, 4);
  mesh.onGetMapping = [&](int call) {
    if (call == interruptAt) view.context.Interrupt();
  };

  RENDER_SPEC spec{};
  spec.renderMode = in.Bool() ? in.In(0u, 14u) : in.Any<uint32_t>();
  spec.firstTriangle = in.In(0u, nt);
  spec.triangleCount = in.In(0u, nt - spec.firstTriangle);
  spec.specOpacity = in.Float(1.5f);
  spec.specFlags = in.Byte();

  // The row padding, filled with a sentinel.
  const size_t rowBytes = 3 * static_cast<size_t>(w);
  for (int m = 0; m < h; ++m)
    std::memset(ps.colorBits + m * ps.colorPitch + rowBytes, 0xA7, ps.colorPitch - rowBytes);

  const int result = clipped ? driver->PaintClipSolid(&mesh, &spec) : driver->PaintSolid(&mesh, &spec);
  FUZZ_CHECK(result >= -1 && result <= 1, "a painter answered %d", result);
  for (int m = 0; m < h; ++m)
    for (size_t i = rowBytes; i < ps.colorPitch; ++i)
      FUZZ_CHECK(ps.colorBits[m * ps.colorPitch + i] == 0xA7, "row padding written in memory row %d", m);
  FUZZ_CHECK(view.context.interruptProc == nullptr,
             "the painter left its interrupt procedure installed");

  driver->RenderPhase(RPHASE_DEACTIVATE);
  driver.reset();
  api = nullptr;
  std::memset(static_cast<void*>(&ps), 0, sizeof ps);
  return 0;
}
