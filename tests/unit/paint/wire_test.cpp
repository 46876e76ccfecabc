// Wireframes and polylines: which edges are drawn, in which colour, with which line
// routine, width and depth shift, and the line state after every call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "contract/codes.h"
#include "line_fixture.h"

namespace {

constexpr RColor kRed{255, 0, 0}, kBlue{0, 0, 255}, kPurple{127, 0, 127};
constexpr uint32_t kArgument = 0x00306090;  // red 0x90, green 0x60, blue 0x30
constexpr RColor kArgumentColor{0x90, 0x60, 0x30};

// A square face of four vertices split into two triangles, and five edges:
//
//   v0 ---e0--- v1        t0 = slots 0, 1, 2 (v0 v1 v2), red, edge-flag bit 5
//   |  \    t0   |        t1 = slots 0, 2, 3 (v0 v2 v3), blue
//   e4   e2      e1
//   |  t1   \    |        e0  t0 corners 0->1  v0->v1  single        kind 0
//   v3 ---e3--- v2        e1  t0 corners 1->2  v1->v2  single        kind bit 2
//                         e2  t1 corners 0->1  v0->v2  t0 beyond     kind bit 3
//                         e3  t1 corners 1->2  v2->v3  single        kind 0
//                         e4  t1 corners 2->0  v3->v0  single        kind bits 2 and 3
class WireTest : public LineTest {
 protected:
  uint32_t v[4];
  uint32_t t0, t1;

  void SetUp() override {
    LineTest::SetUp();
    v[0] = mesh.ScreenVertex(2, 2, 100000);
    v[1] = mesh.ScreenVertex(12, 2, 120000);
    v[2] = mesh.ScreenVertex(12.5, 12.5, 140000);
    v[3] = mesh.ScreenVertex(2, 12, 110000);
    const uint32_t f = mesh.Face({v[0], v[1], v[2], v[3]});
    t0 = mesh.Triangle(f, {255, 0, 0}, {0, 1, 2}, 0x20);
    t1 = mesh.Triangle(f, {0, 0, 255}, {0, 2, 3});
    mesh.Edge(t0, kNoTriangle, 0, 1, 0);
    mesh.Edge(t0, kNoTriangle, 1, 2, 1);
    mesh.Edge(t1, t0, 0, 1, 2);
    mesh.Edge(t1, kNoTriangle, 1, 2, 0);
    mesh.Edge(t1, kNoTriangle, 2, 0, 3);
    mesh.Build();
  }

  RVert* At(uint32_t vertex) { return &mesh.VertexAt(vertex); }

  // An expected line, drawn from vertex `from` to vertex `to`.
  struct Line {
    int from, to;
    RColor color;
    bool wide;  // two pixels wide through the wide line
  };

  // The frame the lines make when drawn by `proc` with the given width and depth
  // offset; the frame is cleared before and after.
  Snapshot Drawn(const std::vector<Line>& lines, LINEPROC proc, float width = 0.0f,
                 int32_t zOffset = 0) {
    ClearFrame();
    const POLYGONstruct kept = ps;
    ps.zOffset = zOffset;
    for (const Line& l : lines) {
      ps.lineWidth = l.wide ? 2.0f : width;
      (l.wide ? DrawWidthLine : proc)(At(v[l.from]), At(v[l.to]), l.color);
    }
    ps = kept;
    Snapshot s = Take();
    ClearFrame();
    return s;
  }
};

// The edges drawn are each drawn from its end vertex to its start vertex, in the
// order of the edge list.
struct SelectionCase {
  const char* name;
  unsigned flags;
  std::vector<int> edges;  // drawn, by number
};

TEST_F(WireTest, FlagsChooseTheEdgesAndKindBitTwoDrawsTwoPixelsWide) {
  // Edge e as an expected line; wide only where kWireKindOnly makes kind bit 2 wide.
  auto line = [](int e, bool kindFlag) {
    static const int kEnds[5][2] = {{1, 0}, {2, 1}, {2, 0}, {3, 2}, {0, 3}};
    static const bool kKindBit2[5] = {false, true, false, false, true};
    return Line{kEnds[e][0], kEnds[e][1], kArgumentColor, kindFlag && kKindBit2[e]};
  };
  const SelectionCase cases[] = {
      {"every edge", 0u, {0, 1, 2, 3, 4}},
      {"marked only: an adjacent triangle marked, on either side", kWireMarkedOnly, {0, 1, 2}},
      {"kind bits only", kWireKindOnly, {1, 2, 4}},
      {"both", kWireMarkedOnly | kWireKindOnly, {1, 2}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Line> lines;
    for (int e : c.edges) lines.push_back(line(e, (c.flags & kWireKindOnly) != 0));
    const Snapshot expected = Drawn(lines, DrawSolidLine);
    EXPECT_EQ(driver->PaintWired(&mesh, kArgument, c.flags), 1);
    EXPECT_TRUE(FrameIs(expected));
    ClearFrame();
  }
}

TEST_F(WireTest, TriangleColoursAreMeanedAcrossAnEdgeWithTruncation) {
  const std::vector<Line> lines = {
      {1, 0, kRed, false}, {2, 1, kRed, false}, {2, 0, kPurple, false},
      {3, 2, kBlue, false}, {0, 3, kBlue, false}};
  const Snapshot expected = Drawn(lines, DrawSolidLine);
  EXPECT_EQ(driver->PaintWired(&mesh, kArgument, kWireTriangleColors), 1);
  EXPECT_TRUE(FrameIs(expected));
  EXPECT_EQ(Pixel(7, 7), 0x7F007Fu);  // on the shared diagonal
}

TEST_F(WireTest, WithoutTriangleSlotsCornersAreTheFaceListsFirstEntries) {
  // The same square as one face per triangle, each triangle its face's first three
  // vertices: no slot array.
  TestMesh plain;
  for (int k = 0; k < 4; ++k) plain.Vertex(mesh.VertexAt(v[k]));
  const uint32_t f0 = plain.Face({0, 1, 2}), f1 = plain.Face({0, 2, 3});
  const uint32_t a = plain.Triangle(f0, {255, 0, 0}), b = plain.Triangle(f1, {0, 0, 255});
  plain.Edge(a, kNoTriangle, 0, 1);
  plain.Edge(b, a, 0, 1);
  plain.Edge(b, kNoTriangle, 2, 0);
  plain.Build();
  ASSERT_EQ(plain.triangleSlots, nullptr);

  const Snapshot expected =
      Drawn({{1, 0, kRed, false}, {2, 0, kPurple, false}, {0, 3, kBlue, false}}, DrawSolidLine);
  EXPECT_EQ(driver->PaintWired(&plain, 0, kWireTriangleColors), 1);
  EXPECT_TRUE(FrameIs(expected));
}

// The routine, width and depth shift a call draws with, and what it leaves behind.
struct StateCase {
  const char* name;
  unsigned flags;
  float settingsWidth;
  float widthBefore;    // ps.lineWidth before the call
  float outputScale;    // the scene's; scaledOutput is set when above 1
  LINEPROC drawnWith;
  float widthDrawn;
  bool shifted;
  float widthAfter;
};

TEST_F(WireTest, LineStateDuringAndAfterTheCall) {
  // near 1, far 5: the driver's shift is 1 / 4 x 100000.
  camera.nearDistance = 1.0;
  camera.farDistance = 5.0;
  ASSERT_EQ(driver->GetShift(), 25000);
  const StateCase cases[] = {
      {"plain", 0u, 3.0f, 0.0f, 1.0f, DrawSolidLine, 0.0f, false, 0.0f},
      {"coplanar: shifted towards the viewer", kWireCoplanar, 3.0f, 0.0f, 1.0f,
       DrawCoplanarLine, 0.0f, true, 0.0f},
      {"settings width 1.5: wide, 1.0 afterwards", kWireSettingsWidth, 1.5f, 0.0f, 1.0f,
       DrawWidthLine, 1.5f, false, 1.0f},
      {"settings width 1.0 and coplanar", kWireSettingsWidth | kWireCoplanar, 1.0f, 0.0f, 1.0f,
       DrawCoplanarLine, 1.0f, true, 1.0f},
      {"settings width 0.5 at output scale 4", kWireSettingsWidth, 0.5f, 0.0f, 4.0f,
       DrawWidthLine, 2.0f, false, 1.0f},
      {"output scale 2 on the width in place, put back", kWireCoplanar, 3.0f, 0.75f, 2.0f,
       DrawWidthLine, 1.5f, true, 0.75f},
      {"output scale 1 leaves the settings width", kWireSettingsWidth, 1.0f, 0.0f, 1.0f,
       DrawSolidLine, 1.0f, false, 1.0f},
  };
  const std::vector<Line> all = {{1, 0, kArgumentColor, false}, {2, 1, kArgumentColor, false},
                                 {2, 0, kArgumentColor, false}, {3, 2, kArgumentColor, false},
                                 {0, 3, kArgumentColor, false}};
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    view.scene.settingsRecord.lineWidthSetting = c.settingsWidth;
    view.scene.outputScale = c.outputScale;
    driver->RenderPhase(RPHASE_SCALE);
    const int32_t zOffsetBefore = -3 << 16;
    ps.zOffset = zOffsetBefore;
    const Snapshot expected =
        Drawn(all, c.drawnWith, c.widthDrawn, zOffsetBefore - (c.shifted ? 25000 : 0));
    ps.lineWidth = c.widthBefore;
    driver->lineProc = DrawWidthLine;

    EXPECT_EQ(driver->PaintWired(&mesh, kArgument, c.flags), 1);
    EXPECT_TRUE(FrameIs(expected));
    EXPECT_EQ(driver->lineProc, DrawSolidLine);
    EXPECT_EQ(ps.lineWidth, c.widthAfter);
    EXPECT_EQ(ps.zOffset, zOffsetBefore);
    EXPECT_TRUE(context.InstalledAndRemovedOnce());

    driver->RenderPhase(RPHASE_RESET_SCALE);
    context.installs.clear();
    ClearFrame();
  }
}

TEST_F(WireTest, InterruptedCallReturnsMinusOneAndPutsTheLineStateBack) {
  camera.nearDistance = 1.0;
  camera.farDistance = 5.0;
  view.scene.settingsRecord.lineWidthSetting = 3.0f;
  context.fireOnInstall = true;
  for (unsigned flags : {0u, kWireCoplanar, kWireSettingsWidth | kWireCoplanar}) {
    SCOPED_TRACE(flags);
    ps.zOffset = 12345;
    ps.lineWidth = 0.5f;
    driver->lineProc = DrawCoplanarLine;
    EXPECT_EQ(driver->PaintWired(&mesh, kArgument, flags), -1);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(driver->lineProc, DrawSolidLine);
    EXPECT_EQ(ps.zOffset, 12345);
    EXPECT_EQ(ps.lineWidth, (flags & kWireSettingsWidth) != 0 ? 1.0f : 0.5f);
    EXPECT_TRUE(context.InstalledAndRemovedOnce());
    context.installs.clear();
  }
}

TEST_F(WireTest, NoEdgesAnswersZeroWithoutInstallingAnything) {
  TestMesh empty;
  empty.Build();
  driver->lineProc = DrawCoplanarLine;
  ps.zOffset = 7;
  EXPECT_EQ(driver->PaintWired(&empty, kArgument, kWireSettingsWidth | kWireCoplanar), 0);
  EXPECT_EQ(driver->PaintClipWired(&empty, kArgument, kWireSettingsWidth | kWireCoplanar), 0);
  EXPECT_TRUE(context.installs.empty());
  EXPECT_EQ(driver->lineProc, DrawCoplanarLine);
  EXPECT_EQ(ps.zOffset, 7);
}

TEST_F(WireTest, EdgeNamingAFourthCornerIsLeftOut) {
  mesh.Edge(t0, kNoTriangle, 3, 0);
  mesh.Edge(t1, kNoTriangle, 0, 3);
  mesh.Build();
  const std::vector<Line> all = {{1, 0, kArgumentColor, false}, {2, 1, kArgumentColor, false},
                                 {2, 0, kArgumentColor, false}, {3, 2, kArgumentColor, false},
                                 {0, 3, kArgumentColor, false}};
  const Snapshot expected = Drawn(all, DrawSolidLine);
  EXPECT_EQ(driver->PaintWired(&mesh, kArgument, 0), 1);
  EXPECT_TRUE(FrameIs(expected));
}

TEST_F(WireTest, CoplanarWireOverTheSolidMeshShowsEveryEdgePixel) {
  camera.farDistance = 11.0;
  // The square painted solid, in its triangles' red and blue.
  mesh.defaultMaterial = materials.New();
  const RENDER_SPEC spec = Spec(0, 2, kSpecNoCulling);
  auto solid = [&] {
    ClearFrame();
    ASSERT_EQ(driver->PaintSolid(&mesh, &spec), 1);
  };
  // Pixels of the wire alone, on an empty frame.
  auto wirePixels = [&](unsigned flags) {
    ClearFrame();
    driver->PaintWired(&mesh, kArgument, flags);
    std::vector<std::pair<int, int>> pixels;
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x)
        if (Pixel(x, y) != 0) pixels.push_back({x, y});
    return pixels;
  };
  auto hidden = [&](unsigned flags) {
    const auto pixels = wirePixels(flags);
    solid();
    driver->PaintWired(&mesh, kArgument, flags);
    int n = 0;
    for (auto [x, y] : pixels) n += Pixel(x, y) != Packed(kArgumentColor);
    return std::pair<int, size_t>{n, pixels.size()};
  };

  // A near distance of 0 makes the driver's shift 0: the coplanar lines alone, with
  // their copies off the edges, lose pixels to the faces.
  camera.nearDistance = 0.0;
  ASSERT_EQ(driver->GetShift(), 0);
  const auto [fighting, unshiftedPixels] = hidden(kWireCoplanar);
  EXPECT_GT(fighting, 0) << "the unshifted wire should lose some of its pixels to the faces";
  camera.nearDistance = 1.0;
  ASSERT_EQ(driver->GetShift(), 10000);
  const auto [lost, coplanarPixels] = hidden(kWireCoplanar);
  EXPECT_EQ(coplanarPixels, unshiftedPixels);
  EXPECT_EQ(lost, 0);
}

// Clip-space edges go through the clip line with the routine the flags chose.
TEST_F(WireTest, ClipSpaceEdgesAreClippedAndProjectedEndFirst) {
  camera.nearDistance = 1.0;
  camera.farDistance = 5.0;
  TestMesh clip;
  clip.scene = &view.scene;
  const uint32_t a = clip.Vertex(camera.ClipVert({-0.6f, -0.6f, 2}));
  const uint32_t b = clip.Vertex(camera.ClipVert({0.6f, -0.5f, 2}));
  const uint32_t c = clip.Vertex(camera.ClipVert({0.5f, 0.7f, 0.2f}));  // before the near plane
  const uint32_t d = clip.Vertex(camera.ClipVert({5, 5, 3}));            // right and below
  const uint32_t f = clip.Face({a, b, c, d});
  const uint32_t t = clip.Triangle(f, {255, 0, 0});
  const uint32_t u = clip.Triangle(f, {0, 0, 255}, {0, 2, 3});
  clip.Edge(t, kNoTriangle, 0, 1);  // a -> b, on the screen
  clip.Edge(t, u, 1, 2);            // b -> c, through the near plane
  clip.Edge(u, kNoTriangle, 1, 2);  // c -> d, from before the near plane to off the screen
  clip.Build();

  ps.zOffset = 0;
  for (unsigned flags : {kWireTriangleColors, kWireTriangleColors | kWireCoplanar}) {
    SCOPED_TRACE(flags);
    ClearFrame();
    driver->lineProc = (flags & kWireCoplanar) != 0 ? DrawCoplanarLine : DrawSolidLine;
    ps.zOffset = (flags & kWireCoplanar) != 0 ? -25000 : 0;
    driver->DrawClipLine(&clip.VertexAt(b), &clip.VertexAt(a), kRed);
    driver->DrawClipLine(&clip.VertexAt(c), &clip.VertexAt(b), kPurple);
    driver->DrawClipLine(&clip.VertexAt(d), &clip.VertexAt(c), kBlue);
    ps.zOffset = 0;
    const Snapshot expected = Take();
    ClearFrame();
    driver->lineProc = DrawWidthLine;

    EXPECT_EQ(driver->PaintClipWired(&clip, kArgument, flags), 1);
    EXPECT_TRUE(FrameIs(expected));
    EXPECT_GT(LitPixels(), 0);
    EXPECT_EQ(driver->lineProc, DrawSolidLine);
    EXPECT_EQ(ps.zOffset, 0);
  }
}

TEST_F(WireTest, InterruptFromInsideACameraCallEndsAfterTheCurrentEdge) {
  TestMesh clip;
  const uint32_t a = clip.Vertex(camera.ClipVert({-0.6f, -0.6f, 2}));
  const uint32_t b = clip.Vertex(camera.ClipVert({0.6f, -0.6f, 2}));
  const uint32_t c = clip.Vertex(camera.ClipVert({0.6f, 0.6f, 2}));
  const uint32_t f = clip.Face({a, b, c});
  const uint32_t t = clip.Triangle(f, {255, 0, 0});
  clip.Edge(t, kNoTriangle, 0, 1);
  clip.Edge(t, kNoTriangle, 1, 2);
  clip.Edge(t, kNoTriangle, 2, 0);
  clip.Build();

  // The host cancels while the second edge is being projected.
  driver->DrawClipLine(&clip.VertexAt(b), &clip.VertexAt(a), RColor{0x90, 0x60, 0x30});
  driver->DrawClipLine(&clip.VertexAt(c), &clip.VertexAt(b), RColor{0x90, 0x60, 0x30});
  const Snapshot expected = Take();
  ClearFrame();
  int projections = 0;
  camera.onCall = [&](const std::string& name) {
    if (name == "ProjectList" && ++projections == 2) context.Interrupt();
  };
  EXPECT_EQ(driver->PaintClipWired(&clip, kArgument, 0), -1);
  EXPECT_EQ(projections, 2);
  EXPECT_TRUE(FrameIs(expected));
  EXPECT_TRUE(context.InstalledAndRemovedOnce());
}

// ---------------------------------------------------------------------------
// Polylines.

class PolylineTest : public LineTest {
 protected:
  uint32_t p[4];
  void SetUp() override {
    LineTest::SetUp();
    p[0] = mesh.ScreenVertex(1, 1, 500);
    p[1] = mesh.ScreenVertex(10, 3, 600);
    p[2] = mesh.ScreenVertex(14, 13, 700);
    p[3] = mesh.ScreenVertex(3, 14, 800);
  }
  Snapshot Drawn(const std::vector<uint32_t>& points, RColor c, LINEPROC proc = DrawSolidLine) {
    ClearFrame();
    for (size_t j = 0; j + 1 < points.size(); ++j)
      proc(&mesh.VertexAt(points[j]), &mesh.VertexAt(points[j + 1]), c);
    Snapshot s = Take();
    ClearFrame();
    return s;
  }
};

// The colour sources in their order: the polyline's material, its own colour, the
// object's default material, white.
struct SourceCase {
  const char* name;
  bool material, color, defaultMaterial, highlighted;
  RColor expected;
};

TEST_F(PolylineTest, ColourComesFromTheFirstSourcePresent) {
  MATERIAL3D* own = materials.New();
  own->baseColor = {0.0f, 1.0f, 0.0f};
  MATERIAL3D* fallback = materials.New();
  fallback->baseColor = {0.0f, 0.0f, 0.5f};
  view.scene.colors.entry[kColorHighlight] = 0x00FF00FF;  // red 255, green 0, blue 255

  const SourceCase cases[] = {
      {"material first", true, true, true, false, {0, 255, 0}},
      {"own colour without a material", false, true, true, false, {255, 127, 0}},
      {"default material", false, false, true, false, {0, 0, 127}},
      {"white without any", false, false, false, false, {255, 255, 255}},
      {"highlighted over everything", true, true, true, true, {255, 0, 255}},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestMesh line;
    for (int k = 0; k < 4; ++k) line.Vertex(mesh.VertexAt(p[k]));
    // A polyline without a material of its own sits beside the first, so that the
    // material array is there with a null entry.
    line.Polyline({0, 1, 2}, c.color ? std::optional<POINT3D>({1.0f, 0.5f, 0.0f}) : std::nullopt,
                  c.material ? own : nullptr);
    line.defaultMaterial = c.defaultMaterial ? fallback : nullptr;
    line.displayFlags = c.highlighted ? kDisplayHighlighted : 0;
    line.Build();
    const Snapshot expected = Drawn({p[0], p[1], p[2]}, c.expected);
    EXPECT_EQ(driver->PaintLines(&line), 1);
    EXPECT_TRUE(FrameIs(expected));
    EXPECT_TRUE(context.InstalledAndRemovedOnce());
    context.installs.clear();
    ClearFrame();
  }
}

TEST_F(PolylineTest, PointCountsFromLengthsOrTheSharedCount) {
  MATERIAL3D* m = materials.New();
  m->baseColor = {1, 1, 1};
  mesh.Polyline({p[0], p[1], p[2], p[3]}, std::nullopt, m);
  mesh.Polyline({p[3]}, std::nullopt, m);  // one point: nothing
  mesh.Build();
  const Snapshot all = Drawn({p[0], p[1], p[2], p[3]}, {255, 255, 255});
  EXPECT_EQ(driver->PaintLines(&mesh), 1);
  EXPECT_TRUE(FrameIs(all));

  // Every polyline counted with the shared count of 2: the first stops after p0, p1;
  // the second, given the list p2, p3, draws that segment.
  ClearFrame();
  mesh.sharedLineLength = true;
  mesh.lineVertexCount = 2;
  mesh.Build();
  ASSERT_EQ(mesh.lineLengths, nullptr);
  mesh.lineVertices[1] = mesh.lineVertices[0] + 2;
  ClearFrame();
  DrawSolidLine(&mesh.VertexAt(p[0]), &mesh.VertexAt(p[1]), {255, 255, 255});
  DrawSolidLine(&mesh.VertexAt(p[2]), &mesh.VertexAt(p[3]), {255, 255, 255});
  const Snapshot two = Take();
  ClearFrame();
  EXPECT_EQ(driver->PaintLines(&mesh), 1);
  EXPECT_TRUE(FrameIs(two));
}

TEST_F(PolylineTest, UsesTheCurrentLineRoutineAndLeavesIt) {
  mesh.Polyline({p[0], p[1], p[2]});
  mesh.Build();
  const Snapshot expected = Drawn({p[0], p[1], p[2]}, {255, 255, 255}, DrawCoplanarLine);
  driver->lineProc = DrawCoplanarLine;
  EXPECT_EQ(driver->PaintLines(&mesh), 1);
  EXPECT_TRUE(FrameIs(expected));
  EXPECT_EQ(driver->lineProc, DrawCoplanarLine);
}

TEST_F(PolylineTest, ClipSpacePolylinesGoThroughTheClipLineAndCanBeInterrupted) {
  TestMesh clip;
  const uint32_t a = clip.Vertex(camera.ClipVert({-0.6f, -0.6f, 2}));
  const uint32_t b = clip.Vertex(camera.ClipVert({0.6f, -0.5f, 2}));
  const uint32_t c = clip.Vertex(camera.ClipVert({0.5f, 0.7f, 0.2f}));
  const uint32_t d = clip.Vertex(camera.ClipVert({-0.5f, 0.5f, 3}));
  clip.Polyline({a, b, c}, POINT3D{1, 0, 0});
  clip.Polyline({c, d, a}, POINT3D{0, 0, 1});
  clip.vertexSpace = kVertexClipSpace;
  clip.Build();

  driver->DrawClipLine(&clip.VertexAt(a), &clip.VertexAt(b), kRed);
  driver->DrawClipLine(&clip.VertexAt(b), &clip.VertexAt(c), kRed);
  const Snapshot first = Take();
  driver->DrawClipLine(&clip.VertexAt(c), &clip.VertexAt(d), kBlue);
  driver->DrawClipLine(&clip.VertexAt(d), &clip.VertexAt(a), kBlue);
  const Snapshot both = Take();
  ClearFrame();

  EXPECT_EQ(driver->PaintLines(&clip), 1);
  EXPECT_TRUE(FrameIs(both));

  // Cancelled during the first polyline: its second segment is still drawn, the
  // next polyline is not.
  ClearFrame();
  context.installs.clear();
  camera.onCall = [&](const std::string& name) {
    if (name == "ProjectList") context.Interrupt();
  };
  EXPECT_EQ(driver->PaintLines(&clip), -1);
  EXPECT_TRUE(FrameIs(first));
  EXPECT_TRUE(context.InstalledAndRemovedOnce());
}

}  // namespace
