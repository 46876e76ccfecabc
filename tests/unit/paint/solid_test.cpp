// Meshes painted from screen vertices: the call protocol with the host's
// interrupt, material runs, culling and the side seen, the colour sources, corner
// slots, wire-only materials, textures, subdivision, and faces without a material.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "contract/codes.h"
#include "paint/material_state.h"
#include "paint_fixture.h"
#include "raster/subdivide.h"
#include "raster/textured.h"

namespace {

using XY = std::array<double, 6>;

// Triangles of the 16 x 16 frame; "front" runs counter-clockwise on the screen.
constexpr XY kFront = {2, 2, 2, 13, 13, 2};
// The points of the front triangle with the last two exchanged, which turns the winding round but
// covers the same area. Pixel (5, 5) lies inside both, so one probe serves either side.
constexpr XY kBack = {2, 2, 13, 2, 2, 13};
// Four small ones side by side, for counting what was drawn.
constexpr XY kColumn[4] = {{0, 0, 0, 8, 4, 0}, {4, 0, 4, 8, 8, 0}, {8, 0, 8, 8, 12, 0},
                           {12, 0, 12, 8, 16, 0}};

// Packs red into the high byte, as `Pixel` reports it: Rgb(255, 0, 0) is 0xFF0000. The scene's
// colour entries have red in the low byte instead, so the two forms must not be mixed.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// Most tests paint a mesh, take a snapshot of it, and compare that with a reference drawn straight
// through the rasteriser. Colours and depths must both agree, so a wrong vertex or a wrong depth
// fails as surely as a wrong colour.
class SolidTest : public PaintTest {
 protected:
  // A triangle as a face of its own: three new screen vertices at depth z.
  uint32_t Tri(const XY& xy, RGB3 colour, MATERIAL3D* m = nullptr, int32_t z = 100) {
    const uint32_t a = mesh.ScreenVertex(xy[0], xy[1], z);
    const uint32_t b = mesh.ScreenVertex(xy[2], xy[3], z);
    const uint32_t c = mesh.ScreenVertex(xy[4], xy[5], z);
    return mesh.Triangle(mesh.Face({a, b, c}, m), colour);
  }

  int Paint(uint32_t first, uint32_t count, uint8_t flags = 0, float opacity = 1.0f,
            uint32_t mode = 0) {
    // The mesh is built anew on each call, so a test may go on adding faces, colours or normals
    // between two paints.
    mesh.Build();
    const RENDER_SPEC spec = Spec(first, count, flags, opacity, mode);
    return driver->PaintSolid(&mesh, &spec);
  }
  int PaintAll(uint8_t flags = 0, uint32_t mode = 0) {
    return Paint(0, mesh.TriangleCount(), flags, 1.0f, mode);
  }

  // The frame a direct drawing makes on a cleared frame; the frame is cleared after.
  Snapshot Reference(const std::function<void()>& draw) {
    // The frame is wiped before and after the reference drawing. The painted result must therefore
    // be taken with `Take` before this is called, or it is lost.
    ClearFrame();
    draw();
    Snapshot s = Take();
    ClearFrame();
    return s;
  }

  // Screen vertices of the xy triangle at depth z with the given colours and
  // texture coordinates, for reference drawings.
  struct Tri3 {
    // `p` points into `v` of the same object, so a copied Tri3 would still refer to the original's
    // vertices. That is why `Make` fills one in place and does not return it.
    RVertex v[3]{};
    RVertex* p[3] = {&v[0], &v[1], &v[2]};
  };
  static void Make(Tri3& t, const XY& xy, int32_t z, std::array<RGB3, 3> c = {},
                   std::array<POINT2D, 3> uv = {}) {
    for (int k = 0; k < 3; ++k) {
      // Screen positions are fixed point with 256 units to the pixel, so 13 becomes 3328; the
      // depth is stored unscaled.
      t.v[k].x = static_cast<int32_t>(xy[2 * k] * 256.0);
      t.v[k].y = static_cast<int32_t>(xy[2 * k + 1] * 256.0);
      t.v[k].z = z;
      t.v[k].r = c[k].r;
      t.v[k].g = c[k].g;
      t.v[k].b = c[k].b;
      t.v[k].u = uv[k].x;
      t.v[k].v = uv[k].y;
    }
  }
  static void DrawFlat(const XY& xy, RGB3 c, int32_t z = 100, unsigned char flags = 1) {
    Tri3 t;
    Make(t, xy, z);
    ps.flatRed = c.r;
    ps.flatGreen = c.g;
    ps.flatBlue = c.b;
    ps.vertices = t.p;
    DrawPolygon(3, flags);
  }

  void ExpectSame(const Snapshot& actual, const Snapshot& expected) {
    EXPECT_TRUE(charmap::Same(actual.ColourView(), expected.ColourView()));
    EXPECT_TRUE(charmap::Same(actual.DepthView(), expected.DepthView()));
  }

  // The colour in the middle of each of the four column triangles.
  std::array<uint32_t, 4> Columns() const {
    // Each probe lies well inside its triangle. The first one has corners (0, 0), (0, 8) and (4,
    // 0), and the centre of pixel (1, 2) gives 1.5 / 4 + 2.5 / 8 = 0.69, which is below 1; the
    // others are the same, shifted by 4 columns.
    return {Pixel(1, 2), Pixel(5, 2), Pixel(9, 2), Pixel(13, 2)};
  }
};

// --- The call -------------------------------------------------------------------

TEST_F(SolidTest, InstallsTheInterruptProcedureForTheLengthOfTheCall) {
  // A count of 0 is included because the procedure has to be installed and removed even when there
  // is nothing to draw.
  for (uint32_t count : {0u, 1u, 4u}) {
    SCOPED_TRACE(count);
    view.context.installs.clear();
    // The four triangles are added on the first pass only; later passes paint the same mesh with
    // another count.
    if (mesh.TriangleCount() == 0)
      for (const XY& xy : kColumn) Tri(xy, {255, 255, 255});
    ClearFrame();
    EXPECT_EQ(Paint(0, count), 1);
    // Exactly two installations: the procedure going in, then null taking it out again with the
    // same parameter.
    ASSERT_EQ(view.context.installs.size(), 2u);
    EXPECT_EQ(view.context.installs[0].proc, &ZeroIntProc);
    EXPECT_EQ(view.context.installs[1].proc, nullptr);
    EXPECT_EQ(view.context.installs[0].parameter, view.context.installs[1].parameter);
    EXPECT_EQ(view.context.interruptProc, nullptr);
    int drawn = 0;
    for (uint32_t c : Columns()) drawn += c != 0;
    EXPECT_EQ(drawn, static_cast<int>(count));
  }
  // Without a context the triangles are drawn all the same.
  driver->context = nullptr;
  ClearFrame();
  // First triangle 1, count 2: the middle two columns are drawn and the outer two stay black,
  // which also checks that the range starts where the request says.
  EXPECT_EQ(Paint(1, 2), 1);
  EXPECT_EQ(Columns(), (std::array<uint32_t, 4>{0, Rgb(255, 255, 255), Rgb(255, 255, 255), 0}));
}

TEST_F(SolidTest, AnInterruptEndsTheLoopAfterTheCurrentTriangle) {
  FakePicture picture(2, 2);
  MATERIAL3D* m[4];
  for (int i = 0; i < 4; ++i) {
    // Each triangle gets a material of its own, so the setup runs, and calls GetMapping, once for
    // each of them. Call number n then belongs to triangle n - 1, which gives the host a known
    // place to interrupt from.
    m[i] = materials.WithLayer(kLayerTexture, &picture, 1.0f, static_cast<uint16_t>(i));
    Tri(kColumn[i], {255, 255, 255}, m[i]);
  }
  const uint32_t white = Rgb(255, 255, 255);
  // The host interrupts from inside the material setup of triangle `at` - 1.
  struct Case {
    int at;
    int result;
    std::array<uint32_t, 4> columns;
  };
  // The triangle whose setup is interrupted is still drawn: an interrupt in call 2 leaves two
  // white columns and the result -1. In call 4 there is nothing left to skip, so the result is 1,
  // as it is for call 5, which never comes.
  const Case cases[] = {
      {1, -1, {white, 0, 0, 0}},
      {2, -1, {white, white, 0, 0}},
      {4, 1, {white, white, white, white}},  // during the last one: all were drawn
      {5, 1, {white, white, white, white}},  // never
  };
  // On one thread and with the frame drawn in bands, where the interrupted call
  // has recorded no more than it would have drawn.
  for (int threads : {0, 4})
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at << ", threads " << threads);
    host.settings[kSettingThreads] = threads;
    driver->Notify(DNOTIFY_SETTINGS, 0);
    ClearFrame();
    // Both logs start empty in each case, so the checks below see only this paint's calls.
    mesh.mappingCalls.clear();
    view.context.installs.clear();
    mesh.onGetMapping = [&](int call) {
      if (call == c.at) view.context.Interrupt();
    };
    // Textures off: the faces are drawn in their colours, the setup still runs.
    EXPECT_EQ(PaintAll(), c.result);
    // The buffer handed out holds the whole frame.
    EXPECT_EQ(driver->GetDriverData(kDriverDataColorBits, 0),
              reinterpret_cast<intptr_t>(driver->colorBuffer));
    EXPECT_EQ(Columns(), c.columns);
    ASSERT_FALSE(view.context.installs.empty());
    // The last installation has to be the null one after an interrupted call too, or the host
    // would keep a procedure belonging to a call that has ended.
    EXPECT_EQ(view.context.installs.back().proc, nullptr);
    EXPECT_EQ(view.context.interruptProc, nullptr);
  }
}

// Counts setups through the mapping number each material carries, 7 or 9, since the setup asks the
// mesh for that mapping.
TEST_F(SolidTest, MaterialSetupRunsOncePerRunOfOneMaterial) {
  FakePicture picture(2, 2);
  MATERIAL3D* a = materials.WithLayer(kLayerTexture, &picture, 1.0f, 7);
  MATERIAL3D* b = materials.WithLayer(kLayerGreyTexture, &picture, 1.0f, 9);
  // The faces form the runs a a, b b, a. The last one is set up again although its material was
  // seen before: a run ends where the material changes, and nothing older is remembered.
  for (MATERIAL3D* m : {a, a, b, b, a}) Tri(kFront, {1, 2, 3}, m);
  PaintAll(kSpecTextures);
  EXPECT_EQ(mesh.mappingCalls, (std::vector<uint16_t>{7, 9, 7}));

  // Without per-face materials every face has the default material: one setup.
  TestMesh plain;
  plain.scene = &view.scene;
  plain.defaultMaterial = a;
  const uint32_t p = plain.ScreenVertex(2, 2), q = plain.ScreenVertex(2, 13),
                 r = plain.ScreenVertex(13, 2);
  // These faces name no material, so all three fall back on the mesh's default one and form a
  // single run.
  for (int i = 0; i < 3; ++i) plain.Triangle(plain.Face({p, q, r}), {1, 2, 3});
  plain.Build();
  const RENDER_SPEC spec = Spec(0, 3, kSpecTextures);
  driver->PaintSolid(&plain, &spec);
  EXPECT_EQ(plain.mappingCalls, (std::vector<uint16_t>{7}));
}

// --- Visibility -------------------------------------------------------------------

TEST_F(SolidTest, CullingAndTheSideSeen) {
  enum Side { kFrontSide, kBackSide };
  struct Case {
    const char* name;
    Side side;
    uint8_t specFlags;
    uint8_t materialSides;  // kMaterialTwoSided or 0
    bool perFaceMaterial;   // false: the material is the object's default one
    uint32_t faceFlags;
    uint8_t twoSidedColoring;
    uint32_t expected;
  };
  const uint32_t front = Rgb(10, 200, 30), back = Rgb(90, 0, 250);
  // A back face is drawn when the request turns culling off, or when the face's own material or
  // the face flag makes it two-sided. It takes the back colour only when two-sided colouring is
  // also set; otherwise it shows the front colour, as in the third case. A result of 0 means
  // culled, as the frame was cleared to black.
  const Case cases[] = {
      {"front face", kFrontSide, 0, 0, true, 0, 1, front},
      {"back face culled", kBackSide, 0, 0, true, 0, 1, 0},
      {"no culling: back face in its front colour", kBackSide, kSpecNoCulling, 0, true, 0, 0,
       front},
      {"no culling, two-sided colouring: back colour", kBackSide, kSpecNoCulling, 0, true, 0, 1,
       back},
      {"no culling, two-sided colouring, front face", kFrontSide, kSpecNoCulling, 0, true, 0, 1,
       front},
      {"two-sided material", kBackSide, 0, kMaterialTwoSided, true, 0, 1, back},
      {"two-sided default material is not consulted", kBackSide, 0, kMaterialTwoSided, false, 0,
       1, 0},
      {"two-sided face flag", kBackSide, 0, 0, false, kFaceTwoSided, 1, back},
      {"other face flags", kBackSide, 0, 0, true, 0x0F, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMesh m;
    MATERIAL3D* material = materials.New();
    material->sideFlags = c.materialSides;
    // The winding alone decides which side is seen.
    const XY& xy = c.side == kFrontSide ? kFront : kBack;
    const uint32_t a = m.ScreenVertex(xy[0], xy[1]), b = m.ScreenVertex(xy[2], xy[3]),
                   d = m.ScreenVertex(xy[4], xy[5]);
    const uint32_t f = m.Face({a, b, d}, c.perFaceMaterial ? material : nullptr, c.faceFlags);
    // The same two-sided material is attached to the object and not to the face. Its side flag
    // then has no effect and the back face is culled.
    if (!c.perFaceMaterial) m.defaultMaterial = material;
    m.BackColor(m.Triangle(f, {10, 200, 30}), {90, 0, 250});
    m.Build();
    view.scene.settingsRecord.twoSidedColoring = c.twoSidedColoring;
    ClearFrame();
    const RENDER_SPEC spec = Spec(0, 1, c.specFlags);
    EXPECT_EQ(driver->PaintSolid(&m, &spec), 1);
    EXPECT_EQ(Pixel(5, 5), c.expected);
  }
}

// Front corners, back corners and the triangle's back colour are all different, so the one pixel
// read tells which source was used.
TEST_F(SolidTest, BackSideCornerColoursWhenCornerLit) {
  view.scene.settingsRecord.flags = kSettingsCornerColors;
  view.scene.settingsRecord.twoSidedColoring = 1;
  const uint32_t t = Tri(kBack, {1, 1, 1});
  mesh.CornerColors(t, {255, 0, 0}, {255, 0, 0}, {255, 0, 0});
  mesh.CornerBackColors(t, {0, 0, 200}, {0, 0, 200}, {0, 0, 200});
  // The triangle back colour is not the one taken when corners are lit.
  mesh.BackColor(t, {0, 99, 0});
  // The triangle is wound backwards, so without this flag it would be culled before any colour was
  // chosen.
  PaintAll(kSpecNoCulling);
  EXPECT_EQ(Pixel(5, 5), Rgb(0, 0, 200));
  // Without corner back colours there is no two-sided colouring: the lit front.
  TestMesh m;
  // The points follow the order of the back triangle again, this time in a mesh that has a
  // triangle back colour but no corner back colours.
  const uint32_t a = m.ScreenVertex(2, 2), b = m.ScreenVertex(13, 2), c = m.ScreenVertex(2, 13);
  const uint32_t u = m.Triangle(m.Face({a, b, c}), {1, 1, 1});
  m.CornerColors(u, {255, 0, 0}, {255, 0, 0}, {255, 0, 0});
  m.BackColor(u, {0, 99, 0});
  m.Build();
  ClearFrame();
  const RENDER_SPEC spec = Spec(0, 1, kSpecNoCulling);
  driver->PaintSolid(&m, &spec);
  EXPECT_EQ(Pixel(5, 5), Rgb(255, 0, 0));
}

// --- Colours ----------------------------------------------------------------------

TEST_F(SolidTest, FlatColourIsTheTriangleColourTimesTheFaceColour) {
  // The face colour scales each channel and the product is truncated: 255 x 1.0 = 255, 100 x 0.0 =
  // 0 and 255 x 0.5 = 127.5, stored as 127.
  const uint32_t t = Tri(kFront, {255, 100, 255});
  PaintAll();
  const Snapshot plain = Take();
  ExpectSame(plain, Reference([] { DrawFlat(kFront, {255, 100, 255}); }));

  mesh.FaceColor(mesh.TriangleAt(t).face, {1.0f, 0.0f, 0.5f});
  ClearFrame();
  PaintAll();
  const Snapshot modulated = Take();
  ExpectSame(modulated, Reference([] { DrawFlat(kFront, {255, 0, 127}); }));
}

TEST_F(SolidTest, CornerColoursAreShadedAndModulated) {
  view.scene.settingsRecord.flags = kSettingsCornerColors;
  const RGB3 c0{255, 0, 0}, c1{0, 255, 0}, c2{0, 0, 255};
  // The grey of 9 differs from every corner colour, so it can only appear if the painter falls
  // back on the triangle colour.
  const uint32_t t = Tri(kFront, {9, 9, 9});
  mesh.CornerColors(t, c0, c1, c2);
  auto shaded = [&](std::array<RGB3, 3> c) {
    return Reference([&] {
      Tri3 r;
      Make(r, kFront, 100, c);
      ps.vertices = r.p;
      // Flags 0 leave out flat filling, so the rasteriser interpolates the three vertex colours
      // over the triangle.
      DrawPolygon(3, 0);
    });
  };

  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::function<Snapshot()> expected;
  };
  const uint32_t face = mesh.TriangleAt(t).face;
  // The order of the cases matters, since the face colour (1, 1, 0.5) set by the second is still
  // there in the third. Vertex colours replace the lit corner colours: corner 1 has (0.5, 1, 1)
  // and becomes 127, 255, 127, while the white corners become 255, 255, 127. The highlight then
  // overrides all of it and is not scaled by the face colour: its blue stays 0x33.
  const Case cases[] = {
      {"lit corner colours", [] {}, [&] { return shaded({c0, c1, c2}); }},
      {"times the face colour", [&] { mesh.FaceColor(face, {1.0f, 1.0f, 0.5f}); },
       [&] { return shaded({c0, c1, RGB3{0, 0, 127}}); }},
      {"vertex colours through the face's index list, times the face colour",
       [&] {
         const uint32_t a = mesh.VertexColor({0.5f, 1.0f, 1.0f});
         const uint32_t b = mesh.VertexColor({1.0f, 1.0f, 1.0f});
         mesh.FaceColorIndices(face, {b, a, b});
       },
       [&] { return shaded({RGB3{255, 255, 127}, RGB3{127, 255, 127}, RGB3{255, 255, 127}}); }},
      {"highlighted: the flat highlight colour",
       [&] {
         view.scene.colors.entry[kColorHighlight] = 0x00336699;  // blue 0x33, red 0x99
         mesh.displayFlags = kDisplayHighlighted;
       },
       [&] { return Reference([] { DrawFlat(kFront, {0x99, 0x66, 0x33}); }); }},
  };
  // Each case adds to the ones before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    ClearFrame();
    PaintAll();
    const Snapshot actual = Take();
    ExpectSame(actual, c.expected());
  }

  // Without the scene's corner-colour setting the triangle colour is used, flat.
  view.scene.settingsRecord.flags = 0;
  // Takes away the highlight and makes the face colour neutral, so the triangle colour has to come
  // out unchanged. The vertex colours are still in the mesh, and without the setting they are not
  // used.
  mesh.displayFlags = 0;
  mesh.FaceColor(face, {1.0f, 1.0f, 1.0f});
  ClearFrame();
  PaintAll();
  const Snapshot actual = Take();
  ExpectSame(actual, Reference([] { DrawFlat(kFront, {9, 9, 9}); }));
}

TEST_F(SolidTest, CornersAreTheFaceVerticesAtTheTriangleSlots) {
  // A quadrilateral face of two triangles; the second uses slots 0, 2, 3.
  const uint32_t a = mesh.ScreenVertex(2, 2), b = mesh.ScreenVertex(2, 12),
                 c = mesh.ScreenVertex(12, 12), d = mesh.ScreenVertex(12, 2);
  const uint32_t f = mesh.Face({a, b, c, d});
  mesh.Triangle(f, {200, 0, 0});
  // Slots are positions in the face's vertex list and not vertex numbers: 0, 2, 3 stand for a, c
  // and d here. Together with the first triangle a, b, c they cover the square.
  mesh.Triangle(f, {0, 200, 0}, {0, 2, 3});
  PaintAll();
  const Snapshot actual = Take();
  ExpectSame(actual, Reference([] {
               // The depth is 0 because the vertices above were made without one; the depth
               // buffers are compared too.
               DrawFlat({2, 2, 2, 12, 12, 12}, {200, 0, 0}, 0);
               DrawFlat({2, 2, 12, 12, 12, 2}, {0, 200, 0}, 0);
             }));

  // Without slots every triangle is the face's first three vertices.
  TestMesh m;
  const uint32_t p = m.ScreenVertex(2, 2), q = m.ScreenVertex(2, 12), r = m.ScreenVertex(12, 12),
                 s = m.ScreenVertex(12, 2);
  // The fourth vertex must have no influence: only the half of the square given by p, q and r is
  // filled.
  m.Triangle(m.Face({p, q, r, s}), {0, 0, 200});
  m.Build();
  const RENDER_SPEC spec = Spec(0, 1);
  driver->PaintSolid(&m, &spec);
  const Snapshot first = Take();
  ExpectSame(first, Reference([] { DrawFlat({2, 2, 2, 12, 12, 12}, {0, 0, 200}, 0); }));
}

// --- Wire-only materials ----------------------------------------------------------

struct LineCall {
  std::array<int32_t, 3> a, b;
  uint32_t colour;
};
// The line routine is a plain function pointer and cannot carry state, so the recorded calls go
// into a variable outside the test. Each case empties it before painting.
std::vector<LineCall> lines;
void RecordLine(RVert* a, RVert* b, RColor c) {
  lines.push_back({XYZ(*a), XYZ(*b), Rgb(c.r, c.g, c.b)});
}

// Edge k runs from corner k to the next one and is drawn when bit k of the edge flags is set. 0x05
// has bits 0 and 2, which gives v0 to v1 and v2 to v0, in that order and direction.
TEST_F(SolidTest, WireOnlyMaterialsDrawTheFlaggedEdgesInsteadOfTheFace) {
  MATERIAL3D* wire = materials.New();
  wire->flags = kMaterialWireOnly;
  const uint32_t t = Tri(kFront, {40, 50, 60}, wire);
  // With corner lighting an edge has one colour, the mean of its two ends. Red and blue give (255
  // + 0) / 2 = 127 in both channels, hence 127, 0, 127 for the first edge. Without the setting
  // these colours are ignored and the triangle colour is used.
  mesh.CornerColors(t, {255, 0, 0}, {0, 0, 255}, {0, 255, 0});
  driver->lineProc = RecordLine;
  const std::array<int32_t, 3> v0{2 * 256, 2 * 256, 100}, v1{2 * 256, 13 * 256, 100},
      v2{13 * 256, 2 * 256, 100};

  struct Case {
    const char* name;
    uint8_t edgeFlags;
    uint32_t settings;
    std::vector<LineCall> expected;
  };
  const Case cases[] = {
      {"no edge flags: nothing", 0, 0, {}},
      {"edges in the triangle colour", 0x05, 0,
       {{v0, v1, Rgb(40, 50, 60)}, {v2, v0, Rgb(40, 50, 60)}}},
      {"corner lit: the truncated mean of the ends", 0x07, kSettingsCornerColors,
       {{v0, v1, Rgb(127, 0, 127)}, {v1, v2, Rgb(0, 127, 127)}, {v2, v0, Rgb(127, 127, 0)}}},
      {"bit 5 alone draws nothing", 0x20, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    mesh.TriangleAt(t).edgeFlags = c.edgeFlags;
    view.scene.settingsRecord.flags = c.settings;
    ClearFrame();
    PaintAll();
    // Has to stop the test when the counts differ, since the loop below uses one index for both
    // lists.
    ASSERT_EQ(lines.size(), c.expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].a, c.expected[i].a) << i;
      EXPECT_EQ(lines[i].b, c.expected[i].b) << i;
      EXPECT_EQ(lines[i].colour, c.expected[i].colour) << i;
    }
    EXPECT_EQ(Pixel(5, 5), 0u) << "the face was filled";
  }
  // Puts a real line routine back in place of the recorder.
  driver->lineProc = DrawSolidLine;
}

// --- Textures ---------------------------------------------------------------------

class TexturedTest : public SolidTest {
 protected:
  FakePicture picture{4, 4};
  const std::array<POINT2D, 3> uv = {POINT2D{0.1f, 0.1f}, POINT2D{0.1f, 0.9f},
                                     POINT2D{0.9f, 0.1f}};

  // Red and blue change with u and green with v, so a wrong coordinate on either axis shows up as
  // a wrong colour.
  void SetUp() override {
    SolidTest::SetUp();
    for (int v = 0; v < 4; ++v)
      for (int u = 0; u < 4; ++u)
        picture.Set(u, v, static_cast<uint8_t>(40 * u + 10), static_cast<uint8_t>(50 * v + 20),
                    static_cast<uint8_t>(200 - 30 * u));
  }

  // The triangle drawn textured by the textured entry itself.
  Snapshot TexturedReference(MATERIAL3D* m, int layer, std::array<POINT2D, 3> coords,
                             unsigned char flags, RColor flat, std::array<RGB3, 3> c = {}) {
    return Reference([&] {
      // Selecting a material that is already current keeps the old texture, even when another
      // layer is asked for. Resetting the pointer forces the requested layer to be loaded.
      ps.material = nullptr;
      driver->SelectMaterial(m, layer);
      Tri3 r;
      Make(r, kFront, 100, c, coords);
      ps.flatRed = flat.r;
      ps.flatGreen = flat.g;
      ps.flatBlue = flat.b;
      ps.vertices = r.p;
      tDrawSolidPolygon(3, flags);
      // Reset again so that the next paint makes its own selection and does not profit from the
      // reference's.
      ps.material = nullptr;
    });
  }
};

TEST_F(TexturedTest, LayersAndTheirColours) {
  struct Case {
    const char* name;
    int layer;
    uint8_t specFlags;
    uint32_t mode;
    bool withCoords;
    bool textured;
    RColor flat;  // the modulating colour of a textured fill, or the colour of a flat one
  };
  // The setup chooses the modulating colour by layer: the texture map leaves the triangle colour,
  // the grey texture sets 128, and the reflection without a tint at amount 1 gives 255. When the
  // texture is not used, because textures are off or the face has no coordinates, the same colour
  // fills the triangle flat.
  const Case cases[] = {
      {"texture map", kLayerTexture, kSpecTextures, 0, true, true, {70, 80, 90}},
      {"textures off", kLayerTexture, 0, 0, true, false, {70, 80, 90}},
      {"a face without coordinates", kLayerTexture, kSpecTextures, 0, false, false, {70, 80, 90}},
      {"second texture map on mid-grey", kLayerGreyTexture, kSpecTextures, 0, true, true,
       {128, 128, 128}},
      // The setup's colour stays when the faces are drawn untextured.
      {"second texture map, textures off", kLayerGreyTexture, 0, 0, true, false, {128, 128, 128}},
      {"reflection map, textures off", kLayerReflection, 0, 0, true, false, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMesh m;
    m.scene = &view.scene;
    // The material asks for mapping 3, so the coordinates must be stored under that number to be
    // found.
    MATERIAL3D* material = materials.WithLayer(c.layer, &picture, 1.0f, 3);
    const uint32_t a = m.ScreenVertex(kFront[0], kFront[1], 100),
                   b = m.ScreenVertex(kFront[2], kFront[3], 100),
                   d = m.ScreenVertex(kFront[4], kFront[5], 100);
    const uint32_t f = m.Face({a, b, d}, material);
    m.Triangle(f, {70, 80, 90});
    if (c.withCoords) m.FaceUV(3, f, {uv[0], uv[1], uv[2]});
    else m.FaceUV(3, f + 1, {uv[0], uv[1], uv[2]});  // coordinates of another face only
    m.Build();
    ClearFrame();
    // The materials of the different cases must not be mistaken for each other through a pointer
    // left over from the last paint.
    ps.material = nullptr;
    const RENDER_SPEC spec = Spec(0, 1, c.specFlags, 1.0f, c.mode);
    EXPECT_EQ(driver->PaintSolid(&m, &spec), 1);
    const Snapshot actual = Take();
    const Snapshot expected =
        c.textured ? TexturedReference(material, c.layer, uv, kDrawFlat, c.flat)
                   : Reference([&] { DrawFlat(kFront, {c.flat.r, c.flat.g, c.flat.b}); });
    ExpectSame(actual, expected);
  }
}

TEST_F(TexturedTest, ReflectionLayerInTheModesThatAllowIt) {
  MATERIAL3D* material = materials.WithLayer(kLayerReflection, &picture, 1.0f);
  // With amount 1 the tint alone gives the modulating colour: 1.0, 0.5 and 0 become 255, 127 and
  // 0.
  material->reflectionTint[0] = 1.0f;
  material->reflectionTint[1] = 0.5f;
  material->reflectionTint[2] = 0.0f;
  // View along +z; the corners' normals differ, so the coordinates do.
  view.camera.reflectFrom = {0, 0, 0};
  view.camera.reflectTo = {0, 0, 4};
  const uint32_t t = Tri(kFront, {70, 80, 90}, material);
  const POINT3D n[3] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, -0.6f, 0.8f}};
  for (int k = 0; k < 3; ++k) mesh.CornerNormal(t, k, n[k]);
  std::array<POINT2D, 3> coords;
  const POINT3D e(0, 0, 1);
  for (int k = 0; k < 3; ++k) {
    // The expected coordinates come from the conversion function itself, which has tests of its
    // own; what is checked here is that the painter passes it the right view direction and each
    // corner's own normal.
    float out[2];
    ReflectionCoords(&e, &n[k], out);
    coords[k] = {out[0], out[1]};
  }
  for (uint32_t mode = 0; mode <= 14; ++mode) {
    SCOPED_TRACE(mode);
    // In the other modes the reflection is not chosen. As this material has no other layer, the
    // triangle is then filled flat in its own colour.
    const bool allowed = mode == 0 || mode == 5 || mode == 7 || mode == 8 || mode == 13 ||
                         mode == 14;
    ClearFrame();
    // The material is the same in each pass, so without this reset a mode could show the texture
    // selected in the one before.
    ps.material = nullptr;
    PaintAll(kSpecTextures, mode);
    const Snapshot actual = Take();
    ExpectSame(actual, allowed ? TexturedReference(material, kLayerReflection, coords, kDrawFlat,
                                                   RColor{255, 127, 0})
                               : Reference([] { DrawFlat(kFront, {70, 80, 90}); }));
  }
}

TEST_F(TexturedTest, ReflectionWithoutNormalsUsesTheUpNormalEverywhere) {
  // There is no tint, so the amount gives a grey: 0.5 x 255 is 127 after truncation.
  MATERIAL3D* material = materials.WithLayer(kLayerReflection, &picture, 0.5f);
  view.camera.reflectFrom = {1, 2, 3};
  view.camera.reflectTo = {1, 1, 5};
  Tri(kFront, {70, 80, 90}, material);
  PaintAll(kSpecTextures);
  const Snapshot actual = Take();
  // The view direction is the difference of the two camera points, (1, 1, 5) - (1, 2, 3), brought
  // to unit length below.
  POINT3D e(0, -1, 2);
  e.Normalize();
  const POINT3D up(0, 1, 0);
  float out[2];
  ReflectionCoords(&e, &up, out);
  // With one normal for all corners the three coordinates coincide, so the whole triangle shows a
  // single place of the reflection picture.
  const POINT2D p{out[0], out[1]};
  ExpectSame(actual,
             TexturedReference(material, kLayerReflection, {p, p, p}, kDrawFlat, {127, 127, 127}));
}

TEST_F(TexturedTest, LongTexturedTrianglesAreSubdividedWhenTheSceneAllowsIt) {
  // The usual 16 x 16 frame is too small for edges long enough to need subdividing.
  Start(128, 128);
  // Camera-space corners whose projection is the screen triangle; the driver's
  // matrix is the identity, so positions are camera space already.
  const POINT3D cam[3] = {{-3.5f, -3.5f, 1}, {-3.5f, 3, 4}, {3.5f, -3.5f, 2}};
  MATERIAL3D* material = materials.WithLayer(kLayerTexture, &picture);
  uint32_t v[3];
  for (int k = 0; k < 3; ++k) {
    RVert sv{};
    int32_t x, y, z;
    view.camera.Project(cam[k], x, y, z);
    sv.x = x;
    sv.y = y;
    sv.z = z;
    // The vertex keeps both its projected position and its camera-space point. The two must belong
    // together, because subdivision starts from the space points while the plain fill uses the
    // projected ones.
    v[k] = mesh.Vertex(sv, cam[k]);
  }
  const uint32_t f = mesh.Face({v[0], v[1], v[2]}, material);
  mesh.Triangle(f, {255, 255, 255});
  mesh.FaceUV(0, f, {uv[0], uv[1], uv[2]});
  MATRIX3D identity;
  identity.IdentityMatrix();
  driver->SetMatrix(&identity);

  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    view.scene.sceneFlags = allowed ? kSceneSubdivideTextures : 0;
    view.camera.log.clear();
    ClearFrame();
    ps.material = nullptr;
    PaintAll(kSpecTextures);
    const Snapshot actual = Take();
    // Projecting points during the paint is the sign that the triangle was split; with the scene
    // flag off there must be no such call.
    EXPECT_EQ(view.camera.Calls("ProjectPoints") > 0, allowed);
    const Snapshot expected = Reference([&] {
      ps.material = nullptr;
      driver->SelectMaterial(material, 0);
      RVertex r[3]{};
      RVertex* p[3] = {&r[0], &r[1], &r[2]};
      for (int k = 0; k < 3; ++k) {
        // Only the part that a screen vertex fills is copied; the texture coordinates are added
        // afterwards from the same values the mesh was given.
        std::memcpy(static_cast<void*>(&r[k]), &mesh.VertexAt(v[k]), sizeof(RVert));
        r[k].u = uv[k].x;
        r[k].v = uv[k].y;
      }
      ps.flatRed = ps.flatGreen = ps.flatBlue = 255;
      ps.vertices = p;
      // The mask says which edges are to be split, and 0 means a plain fill. It is worked out only
      // when the scene allows subdivision, as the painter is expected to do.
      const int mask = allowed ? NeedSubDiv(p, 0) : 0;
      // Without this check a triangle that needs no splitting would pass in both modes and prove
      // nothing about subdivision.
      ASSERT_TRUE(!allowed || mask != 0);
      if (mask != 0)
        driver->tDrawSubDivided(p, cam, kDrawFlat, mask, 0);
      else
        tDrawSolidPolygon(3, kDrawFlat);
      ps.material = nullptr;
    });
    ExpectSame(actual, expected);
  }
}

// --- Faces without a material ------------------------------------------------------

TEST_F(SolidTest, AFaceWithoutAMaterialIsDrawnPlainAndSingleSided) {
  FakePicture picture(2, 2);
  picture.Fill(255, 255, 255);
  MATERIAL3D* textured = materials.WithLayer(kLayerTexture, &picture);
  // The per-face array is there, but faces 0 and 2 have no material.
  Tri(kColumn[0], {200, 10, 10});
  Tri(kColumn[1], {10, 200, 10}, textured);
  const uint32_t t = Tri(kColumn[2], {10, 10, 200});
  // Exchanging the last two points makes the fourth triangle a back face. With no material to make
  // it two-sided it is culled, and its column stays black.
  const XY backwards = {kColumn[3][0], kColumn[3][1], kColumn[3][4],
                        kColumn[3][5], kColumn[3][2], kColumn[3][3]};
  Tri(backwards, {99, 99, 99});
  mesh.FaceMaterial(mesh.TriangleAt(t).face, nullptr);
  EXPECT_EQ(PaintAll(), 1);
  EXPECT_EQ(Columns(), (std::array<uint32_t, 4>{Rgb(200, 10, 10), Rgb(10, 200, 10),
                                                Rgb(10, 10, 200), 0}));
}

// --- Opacity ----------------------------------------------------------------------

TEST_F(SolidTest, OpacityOfTheRequest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float opacity, factor;
    uint8_t flags;
    int32_t expected;
  };
  // The opacity is limited to 0..1 and scaled to 255 with truncation, so 0.5 gives 127; NaN counts
  // as 0. The material's factor takes part only when the flag asks for it: 0.5 x 0.5 x 255 = 63.75
  // gives 63, while the same factor without the flag leaves 127.
  const Case cases[] = {
      {0.5f, 1.0f, 0, 127},   {1.5f, 1.0f, 0, 255},  {-0.1f, 1.0f, 0, 0},
      {1.0f, 1.0f, 0, 255},   {0.0f, 1.0f, 0, 0},    {nan, 1.0f, 0, 0},
      {inf, 1.0f, 0, 255},    {-inf, 1.0f, 0, 0},    {0.5f, 0.5f, 0, 127},
      {0.5f, 0.5f, kSpecMaterialOpacity, 63},       {1.0f, nan, kSpecMaterialOpacity, 0},
      {0.5f, inf, kSpecMaterialOpacity, 255},
  };
  MATERIAL3D* material = materials.New();
  Tri(kFront, {255, 255, 255}, material);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opacity << " x " << c.factor << " flags " << +c.flags);
    material->opacityFactor = c.factor;
    // A value no case expects, so a paint that failed to set the opacity cannot pass on the result
    // of the case before.
    ps.opacity = -1;
    Paint(0, 1, c.flags, c.opacity);
    EXPECT_EQ(ps.opacity, c.expected);
  }
  // Translucent requests blend with it: white at 127 over black.
  ClearFrame();
  // The last case left an infinite factor in the material; it is made neutral before the blending
  // check.
  material->opacityFactor = 1.0f;
  Paint(0, 1, kSpecTranslucent, 0.5f);
  const Snapshot actual = Take();
  ExpectSame(actual, Reference([] {
               ps.opacity = 127;
               DrawFlat(kFront, {255, 255, 255}, 100, kDrawFlat | kDrawTranslucent);
             }));
}

}  // namespace
