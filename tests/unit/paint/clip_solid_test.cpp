// Meshes painted from clip-space vertices: the same bytes as screen painting when
// nothing needs clipping, which triangles reach the camera's clip, what is drawn
// of a clipped one, and a camera that answers more than the room holds.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "paint/material_state.h"
#include "paint_fixture.h"
#include "raster/textured.h"

namespace {

// Packs a colour the way Pixel returns it, blue in the lowest byte. Components must stay within 0
// to 255, or they spill into their neighbour.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

using Corners = std::array<POINT3D, 3>;

// Camera: focal 16, screen 16 x 16 centred at (8, 8), near plane at z = 0.5. At
// z = 2 the screen spans x and y from -1 to 1; "front" triangles run
// counter-clockwise on the screen.
constexpr Corners kInside = {{{-0.8f, -0.8f, 2}, {-0.8f, 0.8f, 2}, {0.8f, -0.8f, 2}}};
// The corners of kInside with the last two exchanged: the same pixels, wound the other way.
constexpr Corners kInsideBack = {{{-0.8f, -0.8f, 2}, {0.8f, -0.8f, 2}, {-0.8f, 0.8f, 2}}};
// The third corner lies behind the near plane: the clip leaves a quadrilateral.
constexpr Corners kThroughNear = {{{-0.8f, -0.8f, 2}, {-0.8f, 0.8f, 2}, {0.1f, -0.1f, 0.1f}}};
// The depths 0.2, 0.3 and 0.4 are all nearer than 0.5, so the three clip codes share a plane and
// the triangle can be dropped without asking the camera.
constexpr Corners kBehind = {{{-0.1f, -0.1f, 0.2f}, {-0.1f, 0.1f, 0.3f}, {0.1f, -0.1f, 0.4f}}};
// The nearest corner lands at x = 8 + 16 * 3 / 2 = 32, beyond the screen's 16: here too one plane
// is shared by all corners.
constexpr Corners kRightOf = {{{3, -0.5f, 2}, {3, 0.5f, 2}, {4, -0.5f, 2}}};
// Outside the left or the top plane or both, no plane shared by all three, yet
// missing the view volume.
constexpr Corners kAround = {{{-3, 0.5f, 2}, {-0.5f, -3, 2}, {-3, -3, 2}}};

// The usual course of a test: Tri adds triangles, PaintClip builds and paints them, Take keeps the
// frame, and Reference draws the expected one to compare with. Take must come before Reference,
// which clears the frame.
class ClipSolidTest : public PaintTest {
 protected:
  // The triangle as a face of its own, its vertices in clip space (`clip`) or
  // projected to the screen by the same camera.
  uint32_t Tri(TestMesh& m, const Corners& p, bool clip, RGB3 colour, MATERIAL3D* mat = nullptr,
               uint8_t extraBit = 0) {
    // Both kinds of vertex start from the same ClipVert result, so a screen mesh and a clip mesh
    // made from the same corners differ only in who does the projection. No vertices are shared
    // between triangles; the result is the triangle's index, which the colour and normal setters
    // take.
    uint32_t v[3];
    for (int k = 0; k < 3; ++k) {
      const RVert c = view.camera.ClipVert(p[k], extraBit);
      v[k] = m.Vertex(clip ? c : view.camera.ScreenVert(c), p[k]);
    }
    return m.Triangle(m.Face({v[0], v[1], v[2]}, mat), colour);
  }
  uint32_t Tri(const Corners& p, RGB3 colour, MATERIAL3D* mat = nullptr, uint8_t extraBit = 0) {
    return Tri(mesh, p, true, colour, mat, extraBit);
  }

  // Builds the mesh anew at each call, so a test may paint one mesh several times with other flags
  // or modes. The spec covers all its triangles, which must have been added by then.
  int PaintClip(TestMesh& m, uint8_t flags = 0, uint32_t mode = 0) {
    m.vertexSpace = kVertexClipSpace;
    m.Build();
    const RENDER_SPEC spec = Spec(0, m.TriangleCount(), flags, 1.0f, mode);
    return driver->PaintClipSolid(&m, &spec);
  }
  int PaintClip(uint8_t flags = 0, uint32_t mode = 0) { return PaintClip(mesh, flags, mode); }

  // Clears before drawing so that nothing of the tested paint gets into the expected frame, and
  // again afterwards so that the next paint starts empty.
  Snapshot Reference(const std::function<void()>& draw) {
    ClearFrame();
    draw();
    Snapshot s = Take();
    ClearFrame();
    return s;
  }
  void ExpectSame(const Snapshot& actual, const Snapshot& expected) {
    EXPECT_TRUE(charmap::Same(actual.ColourView(), expected.ColourView()));
    EXPECT_TRUE(charmap::Same(actual.DepthView(), expected.DepthView()));
  }
  // Counts pixels that are not black, so a triangle counted with it needs a colour other than
  // black.
  int Lit() const {
    int n = 0;
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) n += Pixel(x, y) != 0;
    return n;
  }

  // The camera's own clip of the triangle, projected: what a fill should be given.
  struct Clipped {
    // The list points into this object's own room. A copy would still point into the original, so
    // pass it by reference once it is filled.
    RVertex room[TestCamera::kRoom]{};
    RVertex* list[TestCamera::kRoom]{};
    int n = 0;
  };
  // Returns nothing and fills `out` because ASSERT_TRUE can stand only in a void function. The
  // calls made here go into the camera's log as well, so a test must check its call counts before
  // it comes here.
  void ClipByHand(const Corners& p, RGB3 colour, std::array<POINT2D, 3> uv, Clipped& out) {
    RVertex v[3]{};
    RVertex* in[3] = {&v[0], &v[1], &v[2]};
    for (int k = 0; k < 3; ++k) {
      const RVert c = view.camera.ClipVert(p[k]);
      // Lays the bytes of an RVert over the start of an RVertex, which works only while RVertex
      // begins with the same fields. The cast to void* tells the compiler that the raw copy is
      // meant.
      std::memcpy(static_cast<void*>(&v[k]), &c, sizeof c);
      v[k].r = colour.r;
      v[k].g = colour.g;
      v[k].b = colour.b;
      v[k].u = uv[k].x;
      v[k].v = uv[k].y;
    }
    // The count goes both ways: 3 corners in, the number of clipped vertices out.
    out.n = 3;
    ASSERT_TRUE(view.camera.ClipTexturedPolygon(in, &out.n, out.room));
    // Projects in place, stepping by the size of RVertex; after this the room holds screen
    // vertices.
    view.camera.ProjectArray(out.room, out.n, sizeof(RVertex));
    for (int i = 0; i < out.n; ++i) out.list[i] = &out.room[i];
  }
};

// --- Nothing to clip ----------------------------------------------------------------

TEST_F(ClipSolidTest, UnclippedMeshesGiveTheBytesOfScreenPainting) {
  Start(64, 64);
  // With focal 40 the textured triangle's second and third corners lie at 40 * -1.05 / 1.5 = -28
  // and 40 * 0.75 / 1 = 30 from the centre, an edge 58 pixels long.
  view.camera.focal = 40.0;  // long edges, so that textured triangles are subdivided
  view.scene.settingsRecord.flags = kSettingsCornerColors;
  view.scene.settingsRecord.twoSidedColoring = 1;
  FakePicture picture(4, 4);
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u)
      picture.Set(u, v, static_cast<uint8_t>(60 * u), static_cast<uint8_t>(60 * v), 200);
  MATERIAL3D* plain = materials.New();
  MATERIAL3D* textured = materials.WithLayer(kLayerTexture, &picture);
  MATERIAL3D* twoSided = materials.New();
  twoSided->sideFlags = kMaterialTwoSided;
  MATERIAL3D* reflecting = materials.WithLayer(kLayerReflection, &picture, 0.75f);
  MATRIX3D identity;
  identity.IdentityMatrix();
  driver->SetMatrix(&identity);

  // Run once for each mesh with the same calls in the same order, so the triangle indices agree
  // and one spec serves both. Each triangle takes another route: corner colours, texture, culled
  // back face, back colours, reflection.
  auto build = [&](TestMesh& m, bool clip) {
    m.scene = &view.scene;
    const uint32_t a = Tri(m, {{{-0.7f, -0.7f, 1.5f}, {-0.7f, 0.2f, 2.5f}, {0.1f, -0.6f, 2}}},
                           clip, {200, 40, 40}, plain);
    m.CornerColors(a, {255, 0, 0}, {0, 255, 0}, {0, 0, 255});
    // Long edges on the screen, at different depths.
    const uint32_t b = Tri(m, {{{0.0f, -0.2f, 1.0f}, {-1.05f, 1.05f, 1.5f}, {0.75f, 0.7f, 1.0f}}},
                           clip, {40, 200, 40}, textured);
    // Texture coordinates belong to the face, unlike the colours and normals here, which go by
    // triangle, hence the lookup of the face.
    m.FaceUV(0, m.TriangleAt(b).face, {{0.1f, 0.2f}, {0.9f, 0.3f}, {0.4f, 0.95f}});
    // Seen from behind: culled, unless two-sided (then in its back colours).
    Tri(m, {{{0.2f, -0.8f, 2}, {0.9f, -0.8f, 2}, {0.2f, 0.0f, 2}}}, clip, {9, 9, 9}, plain);
    const uint32_t d = Tri(m, {{{0.3f, -0.3f, 1.8f}, {0.8f, -0.7f, 1.8f}, {0.3f, 0.2f, 1.8f}}},
                           clip, {90, 90, 90}, twoSided);
    m.CornerBackColors(d, {10, 20, 30}, {200, 100, 0}, {0, 100, 200});
    const uint32_t e = Tri(m, {{{-0.9f, 0.3f, 2.2f}, {-0.9f, 0.9f, 2.2f}, {-0.2f, 0.3f, 2.2f}}},
                           clip, {70, 70, 70}, reflecting);
    // The normals lean further at each corner (x is 0, 0.3, 0.6), so the reflection is not one
    // constant over the triangle and a mix-up of corners would show.
    for (int k = 0; k < 3; ++k) m.CornerNormal(e, k, {0.3f * k, 0.2f, 0.9f});
  };
  TestMesh screen, clip;
  build(screen, false);
  build(clip, true);
  screen.Build();

  struct Case {
    uint8_t flags;
    uint32_t sceneFlags;
  };
  const Case cases[] = {
      {0, 0},
      {kSpecTextures, 0},
      {kSpecTextures, kSceneSubdivideTextures},
      {kSpecTextures | kSpecNoCulling, kSceneSubdivideTextures},
      {kSpecTextures | kSpecTranslucent, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << +c.flags << " scene " << c.sceneFlags);
    view.scene.sceneFlags = c.sceneFlags;
    ClearFrame();
    // Forgets the current material, so each of the two paints selects its own and neither gains
    // from what the other left set.
    ps.material = nullptr;
    const RENDER_SPEC spec = Spec(0, screen.TriangleCount(), c.flags, 0.6f);
    EXPECT_EQ(driver->PaintSolid(&screen, &spec), 1);
    const Snapshot expected = Take();
    ClearFrame();
    ps.material = nullptr;
    // Cleared after the screen painting, so the counts below are those of the clip painting alone.
    view.camera.log.clear();
    clip.vertexSpace = kVertexClipSpace;
    clip.Build();
    EXPECT_EQ(driver->PaintClipSolid(&clip, &spec), 1);
    const Snapshot actual = Take();
    ExpectSame(actual, expected);
    // All the corners are inside, so neither clip routine may run although the vertices came in
    // clip space.
    EXPECT_EQ(view.camera.Calls("ClipPolygon") + view.camera.Calls("ClipTexturedPolygon"), 0);
    if (c.sceneFlags != 0) {
      // Equal frames alone would not show that the subdividing path ran; its questions to the
      // camera do.
      EXPECT_GT(view.camera.Calls("CamToSub"), 0);
    }
  }
}

// --- Which triangles are clipped ----------------------------------------------------

TEST_F(ClipSolidTest, ClipCodesDecideBetweenDroppingDrawingAndClipping) {
  // The codes give three outcomes: a plane shared by all corners drops the triangle unasked, no
  // plane at all projects it directly, anything else goes to the clip, which may still leave
  // nothing. Bit 0 stands for no plane, so setting it must change none of this.
  struct Case {
    const char* name;
    Corners corners;
    uint8_t extraBit;
    int clips;    // ClipPolygon calls
    bool anyCall;  // does the camera hear of the triangle at all
    bool drawn;
  };
  const Case cases[] = {
      {"inside", kInside, 0, 0, true, true},
      {"inside, bit 0 set on every code", kInside, 1, 0, true, true},
      {"all behind the near plane", kBehind, 0, 0, false, false},
      {"all right of the screen", kRightOf, 0, 0, false, false},
      {"through the near plane", kThroughNear, 0, 1, true, true},
      {"around the view volume", kAround, 0, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMesh m;
    Tri(m, c.corners, true, {30, 60, 90}, nullptr, c.extraBit);
    ClearFrame();
    view.camera.log.clear();
    EXPECT_EQ(PaintClip(m), 1);
    // Checked before the expected frame is made, which asks the same camera and adds to its log.
    EXPECT_EQ(view.camera.Calls("ClipPolygon"), c.clips);
    EXPECT_EQ(!view.camera.log.empty(), c.anyCall);
    const Snapshot actual = Take();
    EXPECT_EQ(Lit() > 0, c.drawn);
    Snapshot expected;
    if (c.drawn) {
      Clipped cl;
      if (c.clips == 0) {
        // Unclipped: the three corners projected.
        RVertex v[3]{};
        for (int k = 0; k < 3; ++k) {
          const RVert s = view.camera.ScreenVert(view.camera.ClipVert(c.corners[k]));
          std::memcpy(static_cast<void*>(&v[k]), &s, sizeof s);
          cl.room[k] = v[k];
          cl.list[k] = &cl.room[k];
        }
        cl.n = 3;
      } else {
        // The fill is flat and has no texture, so zero texture coordinates will do.
        ClipByHand(c.corners, {30, 60, 90}, {}, cl);
      }
      expected = Reference([&] {
        // A flat fill takes its colour from the paint state and not from the vertices, so it is
        // set by hand to the triangle's colour.
        ps.flatRed = 30;
        ps.flatGreen = 60;
        ps.flatBlue = 90;
        ps.vertices = cl.list;
        DrawPolygon(static_cast<short>(cl.n), kDrawFlat);
      });
    } else {
      expected = Reference([] {});
    }
    ExpectSame(actual, expected);
  }
}

TEST_F(ClipSolidTest, ATriangleThroughTheNearPlaneIsCutToAQuadrilateral) {
  view.scene.settingsRecord.flags = kSettingsCornerColors;
  const uint32_t t = Tri(kThroughNear, {1, 1, 1});
  mesh.CornerColors(t, {250, 0, 0}, {0, 250, 0}, {0, 0, 250});
  PaintClip();
  const Snapshot actual = Take();
  // The cut side lies where the blue corner was cut off; beyond it nothing.
  EXPECT_GT(Pixel(4, 7) & 0xFF, 0u);
  // The cut falls 1.5 / 1.9 = 0.79 of the way to the third corner, where x is -0.8 + 0.9 * 0.79 =
  // -0.09, on the screen 8 - 16 * 0.09 / 0.5, about 5.1. Column 4 is just inside it and mostly
  // blue (0.79 * 250, near 197, at the cut itself); column 7 is past it.
  EXPECT_EQ(Pixel(7, 3), 0u);
  // The colours are carried through the cut: the camera's own clip of the corners.
  RVertex v[3]{};
  RVertex* in[3] = {&v[0], &v[1], &v[2]};
  const RGB3 c[3] = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}};
  for (int k = 0; k < 3; ++k) {
    const RVert cv = view.camera.ClipVert(kThroughNear[k]);
    std::memcpy(static_cast<void*>(&v[k]), &cv, sizeof cv);
    v[k].r = c[k].r;
    v[k].g = c[k].g;
    v[k].b = c[k].b;
  }
  RVertex room[TestCamera::kRoom];
  int n = 3;
  ASSERT_TRUE(view.camera.ClipPolygon(in, &n, room));
  // Two corners stay and the lost one becomes two on the near plane. Checked first because the
  // list below takes exactly four.
  ASSERT_EQ(n, 4);
  view.camera.ProjectArray(room, n, sizeof(RVertex));
  RVertex* list[4] = {&room[0], &room[1], &room[2], &room[3]};
  const Snapshot expected = Reference([&] {
    ps.vertices = list;
    // Without kDrawFlat the fill blends the colours of the vertices, which is what this test is
    // about.
    DrawPolygon(4, 0);
  });
  ExpectSame(actual, expected);
}

TEST_F(ClipSolidTest, AClippedTexturedTriangleIsDrawnAsAFanWhenSubdivisionIsAllowed) {
  FakePicture picture(4, 4);
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u)
      picture.Set(u, v, static_cast<uint8_t>(60 * u), static_cast<uint8_t>(60 * v), 150);
  MATERIAL3D* material = materials.WithLayer(kLayerTexture, &picture);
  const std::array<POINT2D, 3> uv = {POINT2D{0.1f, 0.1f}, POINT2D{0.2f, 0.9f},
                                     POINT2D{0.9f, 0.5f}};
  const uint32_t t = Tri(kThroughNear, {255, 255, 255}, material);
  mesh.FaceUV(0, mesh.TriangleAt(t).face, {uv[0], uv[1], uv[2]});

  // The same mesh is painted in both rounds; only the scene flag changes, and with it whether the
  // quadrilateral is filled whole or as two triangles.
  for (bool subdivide : {false, true}) {
    SCOPED_TRACE(subdivide);
    view.scene.sceneFlags = subdivide ? kSceneSubdivideTextures : 0;
    ClearFrame();
    ps.material = nullptr;
    view.camera.log.clear();
    PaintClip(kSpecTextures);
    const Snapshot actual = Take();
    EXPECT_GT(Lit(), 0);
    EXPECT_EQ(view.camera.Calls("ClipTexturedPolygon"), 1);
    EXPECT_EQ(view.camera.Calls("ClipPolygon"), 0);
    // One camera-space point per clipped vertex, each asked once.
    EXPECT_EQ(view.camera.Calls("CamToSub"), subdivide ? 4 : 0);

    Clipped cl;
    ClipByHand(kThroughNear, {255, 255, 255}, uv, cl);
    // The fan below uses the fourth vertex, so a clip with fewer must end the test here.
    ASSERT_EQ(cl.n, 4);
    const Snapshot expected = Reference([&] {
      ps.material = nullptr;
      // The fill reads its texture from the paint state, so the material is selected through the
      // driver as painting would do. Clearing it first makes this a new selection.
      driver->SelectMaterial(material, 0);
      ps.flatRed = ps.flatGreen = ps.flatBlue = 255;
      if (subdivide) {
        // The fan 0-1-2 and 0-2-3 uses six corners but only four vertices: that is why the camera
        // is asked for four points above and not six.
        RVertex* first[3] = {cl.list[0], cl.list[1], cl.list[2]};
        RVertex* second[3] = {cl.list[0], cl.list[2], cl.list[3]};
        ps.vertices = first;
        tDrawSolidPolygon(3, kDrawFlat);
        ps.vertices = second;
        tDrawSolidPolygon(3, kDrawFlat);
      } else {
        ps.vertices = cl.list;
        tDrawSolidPolygon(4, kDrawFlat);
      }
      ps.material = nullptr;
    });
    ExpectSame(actual, expected);
  }
}

TEST_F(ClipSolidTest, ACameraAnsweringMoreVerticesThanTheRoomHoldsClipsNothing) {
  FakePicture picture(2, 2);
  picture.Fill(200, 200, 200);
  MATERIAL3D* textured = materials.WithLayer(kLayerTexture, &picture);
  // The room ends at 10 vertices: 11 is the first count too many, and 2 is too few for a polygon.
  // A count taken on trust would send the projection past the array, so it must be checked on each
  // route that clips: plain, textured, subdivided, and the visibility test.
  struct Case {
    const char* name;
    int reported;
    MATERIAL3D* material;
    uint8_t flags;
    bool subdivide;
  };
  const Case cases[] = {
      {"untextured, 11", 11, nullptr, 0, false},
      {"untextured, far too many", 1 << 20, nullptr, 0, false},
      {"untextured, 2", 2, nullptr, 0, false},
      {"textured, 11", 11, textured, kSpecTextures, false},
      {"textured, subdivided, 11", 11, textured, kSpecTextures, true},
      {"two-sided visibility test, 11", 11, nullptr, kSpecNoCulling, false},
  };
  view.scene.settingsRecord.twoSidedColoring = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMesh m;
    m.scene = &view.scene;
    const uint32_t t = Tri(m, kThroughNear, true, {50, 50, 50}, c.material);
    // The back colour goes with two-sided colouring, which together with kSpecNoCulling leads to
    // the visibility test, a clip of its own before any drawing.
    m.BackColor(t, {1, 2, 3});
    m.FaceUV(0, 0, {{0, 0}, {1, 0}, {0, 1}});
    view.scene.sceneFlags = c.subdivide ? kSceneSubdivideTextures : 0;
    view.camera.reportCount = c.reported;
    ClearFrame();
    // A triangle that is given up does not fail the paint: the call still returns 1.
    EXPECT_EQ(PaintClip(m, c.flags), 1);
    EXPECT_EQ(Lit(), 0);
    // The count is refused before the projection, not only before the fill.
    EXPECT_EQ(view.camera.Calls("ProjectArray"), 0);
  }
  view.camera.reportCount = 0;
}

TEST_F(ClipSolidTest, ClippedPolygonsOfNineOrTenVerticesAreDrawnInTwoPieces) {
  FakePicture picture(2, 2);
  picture.Fill(200, 150, 100);
  MATERIAL3D* textured = materials.WithLayer(kLayerTexture, &picture);
  // The two largest counts that the room takes; the test above refuses 11.
  for (int n : {9, 10}) {
    SCOPED_TRACE(n);
    // What the camera answers: a regular polygon of n corners at depth 2.
    view.camera.cannedClip.clear();
    for (int i = 0; i < n; ++i) {
      // The minus sign makes the polygon run counter-clockwise on the screen, where y points down;
      // the other way round it would be a back face and culled. The radius 0.85 at depth 2 is 6.8
      // pixels, which keeps it inside the 16 x 16 screen.
      const double a = -2.0 * 3.14159265358979 * i / n;
      RVertex v{};
      TestCamera::SetClipPoint(v, {static_cast<float>(0.85 * std::cos(a)),
                                   static_cast<float>(0.85 * std::sin(a)), 2.0f});
      // The camera hands out these vertices in place of its own clip, so the triangle painted
      // below matters only in that it crosses a plane and gets there.
      view.camera.cannedClip.push_back(v);
    }
    TestMesh m;
    Tri(m, kThroughNear, true, {30, 60, 90});
    ClearFrame();
    PaintClip(m);
    const Snapshot actual = Take();
    EXPECT_GT(Pixel(8, 8), 0u);
    // Flat, at one depth: any split of the polygon covers the same pixels, here a
    // fan of triangles.
    std::vector<RVertex> screen(view.camera.cannedClip);
    // Works on a copy, since the projection overwrites its input and the camera still needs the
    // clip-space points for the textured paint.
    view.camera.ProjectArray(screen.data(), n, sizeof(RVertex));
    const Snapshot expected = Reference([&] {
      ps.flatRed = 30;
      ps.flatGreen = 60;
      ps.flatBlue = 90;
      // A fan from vertex 0 has n - 2 triangles: 7 for nine corners, 8 for ten.
      for (int i = 2; i < n; ++i) {
        RVertex* tri[3] = {&screen[0], &screen[i - 1], &screen[i]};
        ps.vertices = tri;
        DrawPolygon(3, kDrawFlat);
      }
    });
    ExpectSame(actual, expected);

    // Textured, the same polygon is drawn too.
    TestMesh t;
    const uint32_t u = Tri(t, kThroughNear, true, {255, 255, 255}, textured);
    t.FaceUV(0, t.TriangleAt(u).face, {{0, 0}, {1, 0}, {0, 1}});
    ClearFrame();
    ps.material = nullptr;
    PaintClip(t, kSpecTextures);
    // Probes at the centre, near the top and near the bottom, since one lit pixel would not tell
    // of a missing piece. The flat sides of the nine-cornered polygon are still 6.8 * cos(20
    // degrees) = 6.4 pixels from the centre, so row 2 lies within it.
    EXPECT_GT(Pixel(8, 8), 0u);
    EXPECT_GT(Pixel(8, 2), 0u);
    EXPECT_GT(Pixel(8, 13), 0u);
  }
  view.camera.cannedClip.clear();
}

// --- Visibility with culling off ----------------------------------------------------

TEST_F(ClipSolidTest, CullingOffWithTwoSidedColours) {
  view.scene.settingsRecord.twoSidedColoring = 1;
  // A drawn face is projected twice, once to see which side shows and once to be filled. With
  // culling on there is no separate visibility test, so the back face costs the one projection
  // that finds it out.
  struct Case {
    const char* name;
    Corners corners;
    uint8_t flags;
    uint32_t expected;   // at (5, 5)
    int projections;     // ProjectList and ProjectArray calls
  };
  const Case cases[] = {
      {"front face", kInside, kSpecNoCulling, Rgb(10, 200, 30), 2},
      {"back face in its back colour", kInsideBack, kSpecNoCulling, Rgb(90, 0, 250), 2},
      {"back face culled by the clip routine", kInsideBack, 0, 0, 1},
      // Wholly outside: the visibility test alone asks the camera, nothing else.
      {"around the view volume", kAround, kSpecNoCulling, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMesh m;
    m.BackColor(Tri(m, c.corners, true, {10, 200, 30}), {90, 0, 250});
    ClearFrame();
    view.camera.log.clear();
    EXPECT_EQ(PaintClip(m, c.flags), 1);
    // For both windings the triangle covers the pixels where x + y is below 16, so (5, 5) is well
    // inside and tells front colour, back colour and nothing apart.
    EXPECT_EQ(Pixel(5, 5), c.expected);
    EXPECT_EQ(view.camera.Calls("ProjectList") + view.camera.Calls("ProjectArray"),
              c.projections);
    // The case is picked by its name, so this text and the one in the table must stay equal. Its
    // single log entry is the visibility test's clip; once that leaves nothing, the fill must not
    // clip again.
    if (std::string(c.name) == "around the view volume") {
      EXPECT_EQ(view.camera.log.size(), 1u);
      EXPECT_EQ(Lit(), 0);
    }
  }
}

// --- Layers and edges ----------------------------------------------------------------

TEST_F(ClipSolidTest, TheReflectionLayerWorksInEveryRenderMode) {
  FakePicture picture(4, 4);
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u)
      picture.Set(u, v, static_cast<uint8_t>(60 * u), static_cast<uint8_t>(60 * v), 150);
  MATERIAL3D* material = materials.WithLayer(kLayerReflection, &picture, 1.0f);
  material->reflectionTint[0] = 1.0f;
  material->reflectionTint[1] = 0.5f;
  // Fixes the direction the camera answers for reflections, so the layer depends on the normals
  // and the tint and not on the view.
  view.camera.reflectTo = {0, 0, 1};
  TestMesh screen;
  const uint32_t s = Tri(screen, kInside, false, {70, 80, 90}, material);
  const uint32_t t = Tri(kInside, {70, 80, 90}, material);
  for (int k = 0; k < 3; ++k) {
    screen.CornerNormal(s, k, {0.2f * k, -0.3f, 0.9f});
    mesh.CornerNormal(t, k, {0.2f * k, -0.3f, 0.9f});
  }
  screen.Build();
  // Unclipped painting shows the layer in mode 0.
  ps.material = nullptr;
  // Mode 0 through the screen path gives the one frame that all fifteen modes of the clip path are
  // held against.
  const RENDER_SPEC spec = Spec(0, 1, kSpecTextures, 1.0f, 0);
  driver->PaintSolid(&screen, &spec);
  const Snapshot expected = Take();
  for (uint32_t mode = 0; mode <= 14; ++mode) {
    SCOPED_TRACE(mode);
    ClearFrame();
    ps.material = nullptr;
    PaintClip(kSpecTextures, mode);
    const Snapshot actual = Take();
    ExpectSame(actual, expected);
  }
}

TEST_F(ClipSolidTest, WireOnlyEdgesAreClippedAsSegments) {
  MATERIAL3D* wire = materials.New();
  wire->flags = kMaterialWireOnly;
  const uint32_t t = Tri(kThroughNear, {255, 255, 255}, wire);
  // One bit for each edge; edge e runs from corner e to corner (e + 1) % 3, as the expected frame
  // below draws them.
  mesh.TriangleAt(t).edgeFlags = 0x07;
  PaintClip();
  // Edges 1 and 2 end behind the near plane and are clipped; edge 0 is not.
  EXPECT_EQ(view.camera.Calls("ClipSegment"), 2);
  // One projection for each of the three segments, the two clipped ones included.
  EXPECT_EQ(view.camera.Calls("ProjectList"), 3);
  EXPECT_EQ(view.camera.Calls("ClipPolygon"), 0);
  const Snapshot actual = Take();
  // The outline stays open: edges 1 and 2 stop at the near plane and no line joins their cut ends,
  // as it would if the triangle had been clipped as a polygon.
  const Snapshot expected = Reference([&] {
    for (int e = 0; e < 3; ++e) {
      RVert a = view.camera.ClipVert(kThroughNear[e]), b = view.camera.ClipVert(kThroughNear[(e + 1) % 3]);
      if (e != 0) {
        // The ASSERT leaves only this lambda; the comparison after it still runs, on an incomplete
        // frame.
        ASSERT_TRUE(view.camera.ClipSegment(&a, &b));
      }
      RVert sa = view.camera.ScreenVert(a), sb = view.camera.ScreenVert(b);
      DrawSolidLine(&sa, &sb, RColor{255, 255, 255});
    }
  });
  ExpectSame(actual, expected);
  // Inside the outline nothing is filled.
  EXPECT_EQ(Pixel(4, 6), 0u);
}

}  // namespace
