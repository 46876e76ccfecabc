// Objects drawn as points: pixels per vertex and per corner, crosses per vertex and
// per marked entry, screen-space and clip-space objects.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "line_fixture.h"

namespace {

// What the point painters make of one vertex, as the expected frame draws it.
void Cross(const RVert& p, int32_t before, int32_t after, RColor c) {
  RVert a = p, b = p;
  a.x -= before;
  b.x += after;
  DrawSolidLine(&a, &b, c);
  a = p;
  b = p;
  a.y -= before;
  b.y += after;
  DrawSolidLine(&a, &b, c);
}

class PointTest : public LineTest {
 protected:
  // Draws `expected` into a cleared frame and returns it; the frame is cleared again.
  template <class F>
  Snapshot Expected(F expected) {
    ClearFrame();
    expected();
    Snapshot s = Take();
    ClearFrame();
    return s;
  }
};

TEST_F(PointTest, PixelsPerVertexIgnoreDepthAndTheLineRoutine) {
  // A nearer pixel already there is overwritten: points do not test depth.
  const uint32_t a = mesh.ScreenVertex(3.5, 4.25, 900), b = mesh.ScreenVertex(10, 11, 50);
  mesh.VertexColor({1.0f, 0.0f, 0.0f});
  mesh.VertexColor({0.2f, 0.4f, 1.0f});
  mesh.Build();
  driver->lineProc = DrawWidthLine;

  struct Case {
    const char* name;
    std::function<int()> paint;
    RColor first, second;
  };
  const Case cases[] = {
      {"PaintPointed in the colour argument", [&] { return driver->PaintPointed(&mesh, 0x00FF8040); },
       {0x40, 0x80, 0xFF}, {0x40, 0x80, 0xFF}},
      {"PaintPointed2 in the vertices' colours", [&] { return driver->PaintPointed2(&mesh); },
       {255, 0, 0}, {51, 102, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RVert nearer = mesh.VertexAt(b);
    nearer.z = -1000;
    const Snapshot expected = Expected([&] {
      ZbPutPixel(&mesh.VertexAt(a), c.first);
      ZbPutPixel(&mesh.VertexAt(b), c.second);
    });
    ZbPutPixel(&nearer, {1, 2, 3});
    EXPECT_EQ(c.paint(), 1);
    EXPECT_TRUE(FrameIs(expected));
    EXPECT_EQ(Depth(10, 11), 50);
  }
  EXPECT_EQ(driver->lineProc, DrawWidthLine);
}

TEST_F(PointTest, PointedWithoutVertexColoursIsWhiteAndHighlightWinsOverThem) {
  mesh.ScreenVertex(3, 4);
  mesh.ScreenVertex(10, 11);
  mesh.Build();
  ASSERT_EQ(mesh.vertexColors, nullptr);
  EXPECT_EQ(driver->PaintPointed2(&mesh), 1);
  EXPECT_EQ(Pixel(3, 4), 0xFFFFFFu);
  EXPECT_EQ(Pixel(10, 11), 0xFFFFFFu);

  ClearFrame();
  view.scene.colors.entry[kColorHighlight] = 0x00FF0000;  // blue 255
  mesh.displayFlags = kDisplayHighlighted;
  EXPECT_EQ(driver->PaintPointed2(&mesh), 1);
  EXPECT_EQ(Pixel(3, 4), 0x0000FFu);
  EXPECT_EQ(Pixel(10, 11), 0x0000FFu);
  EXPECT_EQ(LitPixels(), 2);
}

TEST_F(PointTest, ShadedPointsArePerCornerAndTheLastCornerOfAVertexWins) {
  const uint32_t a = mesh.ScreenVertex(2, 2, 10), b = mesh.ScreenVertex(9, 5, 20);
  mesh.Corners({a, b, a});
  mesh.CornerColor(0, {255, 0, 0});
  mesh.CornerColor(1, {0, 255, 0});
  mesh.CornerColor(2, {0, 0, 255});
  mesh.Build();
  EXPECT_EQ(driver->PaintShadedPointed(&mesh), 1);
  EXPECT_EQ(Pixel(2, 2), 0x0000FFu);
  EXPECT_EQ(Pixel(9, 5), 0x00FF00u);
  EXPECT_EQ(Depth(9, 5), 20);
  EXPECT_EQ(LitPixels(), 2);

  // Without lit colours the corners are white.
  ClearFrame();
  mesh.cornerColors = nullptr;
  EXPECT_EQ(driver->PaintShadedPointed(&mesh), 1);
  EXPECT_EQ(Pixel(2, 2), 0xFFFFFFu);
  EXPECT_EQ(Pixel(9, 5), 0xFFFFFFu);
  EXPECT_EQ(LitPixels(), 2);
}

TEST_F(PointTest, VertexCrossesReachTwoPixelsEitherWay) {
  mesh.ScreenVertex(6, 7, 300);
  mesh.Build();
  driver->lineProc = DrawWidthLine;
  EXPECT_EQ(driver->PaintVertexes(&mesh, 0x0000FF00), 1);
  // Columns 4..7 of row 7 and rows 5..8 of column 6: each line leaves its last pixel.
  std::string map;
  for (int y = 4; y <= 9; ++y) {
    for (int x = 3; x <= 8; ++x) map += Pixel(x, y) == 0x00FF00u ? '#' : '.';
    map += '\n';
  }
  EXPECT_EQ(map,
            "......\n"
            "...#..\n"
            "...#..\n"
            ".####.\n"
            "...#..\n"
            "......\n");
  EXPECT_EQ(LitPixels(), 7);
  EXPECT_EQ(Depth(6, 7), 300);
}

// Clip-space objects: a vertex outside the view volume is skipped; one inside is
// projected from a copy, bit 0 of its code being no outcode.
TEST_F(PointTest, ClipSpaceVerticesAreProjectedFromCopiesOrSkipped) {
  const RVert inside = camera.ClipVert({-0.5f, 0.25f, 2}, 1);  // code 1
  const RVert behind = camera.ClipVert({0.1f, 0.1f, 0.2f});   // code 2
  const RVert right = camera.ClipVert({4, 0, 2}, 1);           // right of the screen
  ASSERT_EQ(inside.clipCode, 1);
  ASSERT_EQ(behind.clipCode, 2);
  mesh.Vertex(inside);
  mesh.Vertex(behind);
  mesh.Vertex(right);
  mesh.Corners({0, 1, 2, 0});
  mesh.UseCornerColors();
  mesh.vertexSpace = kVertexClipSpace;
  mesh.Build();
  const std::vector<RVert> before(mesh.screenVertices, mesh.screenVertices + 3);
  const RVert shown = camera.ScreenVert(inside);
  ASSERT_EQ(shown.x, 4 * 256);  // 8 + 16 x -0.5 / 2
  ASSERT_EQ(shown.y, 10 * 256);

  struct Case {
    const char* name;
    std::function<int()> paint;
    std::function<void()> expected;
  };
  const Case cases[] = {
      {"PaintPointed", [&] { return driver->PaintPointed(&mesh, 0xFFFFFF); },
       [&] { ZbPutPixel(&shown, {255, 255, 255}); }},
      {"PaintPointed2", [&] { return driver->PaintPointed2(&mesh); },
       [&] { ZbPutPixel(&shown, {255, 255, 255}); }},
      {"PaintShadedPointed: two corners of the one vertex shown",
       [&] { return driver->PaintShadedPointed(&mesh); },
       [&] {
         ZbPutPixel(&shown, {9, 9, 9});
         ZbPutPixel(&shown, {0, 200, 0});
       }},
      {"PaintVertexes", [&] { return driver->PaintVertexes(&mesh, 0xFFFFFF); },
       [&] { Cross(shown, 512, 512, {255, 255, 255}); }},
  };
  mesh.CornerColor(0, {9, 9, 9});
  mesh.CornerColor(3, {0, 200, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot expected = Expected(c.expected);
    camera.log.clear();
    EXPECT_EQ(c.paint(), 1);
    EXPECT_TRUE(FrameIs(expected));
    EXPECT_EQ(std::memcmp(mesh.screenVertices, before.data(), 3 * sizeof(RVert)), 0);
    for (const auto& call : camera.log) {
      EXPECT_EQ(call.name, "ProjectArray");
      EXPECT_EQ(call.count, 1);
    }
    ClearFrame();
  }
}

// ---------------------------------------------------------------------------
// Marked entries.

// A mesh whose vertex preparation answers a chosen status and says how it was
// asked, reporting to a scene that records the errors.
class ReportingScene : public FakeScene {
 public:
  std::vector<int> errors;
  int ReportError(int code) override {
    errors.push_back(code);
    return 0;
  }
};

class PreparedMesh : public TestMesh {
 public:
  int32_t status = 0;
  std::vector<std::string> calls;
  const MATRIX3D* matrix = nullptr;
  w5_VIEWPORT* viewport = nullptr;
  w5_CONTEXT* context = nullptr;
  static inline char request = 0;

  void* GetVertexRequest(uint32_t kind, uint32_t flags) override {
    calls.push_back("GetVertexRequest " + std::to_string(kind) + " " + std::to_string(flags));
    return &request;
  }
  int32_t PrepareVertices(void* r, const MATRIX3D* m, w5_VIEWPORT* vp, w5_CONTEXT* ctx) override {
    calls.push_back(r == &request ? "PrepareVertices" : "PrepareVertices, another request");
    matrix = m;
    viewport = vp;
    context = ctx;
    return status;
  }
};

TEST_F(PointTest, MarkedVerticesAreCrossedInTheirEntriesColours) {
  PreparedMesh marked;
  ReportingScene scene;
  marked.scene = &scene;
  marked.ScreenVertex(4, 4, 10);
  marked.ScreenVertex(11, 6, 20);
  marked.ScreenVertex(7, 12, 30);
  marked.Build();
  // Top byte 0 draws nothing whatever the colour; top byte 1 with blue 255 a blue
  // cross; the fourth entry has no vertex to mark.
  uint32_t colors[4] = {0x00FFFFFF, 0x01FF0000, 0xFF00FF00, 0x01FFFFFF};
  const Snapshot expected = Expected([&] {
    Cross(marked.VertexAt(1), 256, 512, {0, 0, 255});
    Cross(marked.VertexAt(2), 256, 512, {0, 255, 0});
  });
  EXPECT_EQ(driver->PaintColorPoints(&marked, nullptr, 4, colors), 1);
  EXPECT_TRUE(FrameIs(expected));
  const std::vector<std::string> calls = {"GetVertexRequest 4 536870912", "PrepareVertices"};
  EXPECT_EQ(marked.calls, calls);
  EXPECT_EQ(marked.viewport, &view.viewport);
  EXPECT_EQ(marked.context, &context);
  EXPECT_EQ(marked.matrix, &driver->matrix);
  EXPECT_TRUE(scene.errors.empty());
}

TEST_F(PointTest, FailedPreparationIsReportedAndReturned) {
  PreparedMesh marked;
  ReportingScene scene;
  marked.scene = &scene;
  marked.ScreenVertex(4, 4);
  marked.Build();
  marked.status = -5;
  uint32_t colors[1] = {0x01FFFFFF};
  EXPECT_EQ(driver->PaintColorPoints(&marked, nullptr, 1, colors), -5);
  EXPECT_EQ(scene.errors, std::vector<int>{-5});
  EXPECT_TRUE(Untouched());

  // Prepared, but without vertices: nothing to mark.
  marked.status = 0;
  marked.screenVertices = nullptr;
  EXPECT_EQ(driver->PaintColorPoints(&marked, nullptr, 1, colors), 1);
  EXPECT_TRUE(Untouched());
}

TEST_F(PointTest, PointsWithoutAnObjectTakeOnePointPerDrawnEntry) {
  // Camera space: x = -0.5 at z = 2 is column 4; the cross runs two pixels left and
  // three right of the point.
  POINT3D points[2] = {{-0.5f, -0.5f, 2}, {0.5f, 0.25f, 2}};
  uint32_t colors[3] = {0x01FF0000, 0x0000FF00, 0x010000FF};
  RVert first{}, second{};
  camera.ProjectPoints(&points[0], &first, 1, sizeof(RVert));
  camera.ProjectPoints(&points[1], &second, 1, sizeof(RVert));
  const Snapshot expected = Expected([&] {
    Cross(first, 512, 768, {0, 0, 255});
    Cross(second, 512, 768, {255, 0, 0});
  });
  camera.log.clear();
  EXPECT_EQ(driver->PaintColorPoints(nullptr, points, 3, colors), 1);
  EXPECT_TRUE(FrameIs(expected));
  EXPECT_EQ(camera.Calls("ProjectPoints"), 2);
  EXPECT_EQ(Pixel(12 - 2, 10), 0xFF0000u);  // the second point's cross, (12, 10)
  EXPECT_EQ(Pixel(12 + 2, 10), 0xFF0000u);
}

TEST_F(PointTest, MissingColoursOrPointsDrawNothing) {
  PreparedMesh marked;
  marked.ScreenVertex(4, 4);
  marked.Build();
  POINT3D points[1] = {{0, 0, 2}};
  uint32_t colors[1] = {0x01FFFFFF};
  EXPECT_EQ(driver->PaintColorPoints(&marked, nullptr, 1, nullptr), 1);
  EXPECT_EQ(driver->PaintColorPoints(nullptr, points, 1, nullptr), 1);
  EXPECT_EQ(driver->PaintColorPoints(nullptr, nullptr, 1, colors), 1);
  EXPECT_TRUE(marked.calls.empty());
  EXPECT_TRUE(camera.log.empty());
  EXPECT_TRUE(Untouched());
}

}  // namespace
