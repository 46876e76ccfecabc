// Segments given in clip space: which ones reach the camera, what is drawn of them,
// and that the caller's ends stay as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "paint_fixture.h"

namespace {

struct LineCall {
  RVert a, b;
  RColor c;
};
std::vector<LineCall> lineCalls;

void RecordLine(RVert* a, RVert* b, RColor c) { lineCalls.push_back({*a, *b, c}); }

class ClipLineTest : public PaintTest {};

struct SegmentCase {
  const char* name;
  POINT3D a, b;      // camera space
  uint8_t extraBit;  // bit 0 of both clip codes
  int clipCalls;     // ClipSegment calls expected
  bool drawn;
};

// Camera: focal 16, centre (8, 8), screen 16 x 16, near 0.5. At z = 2 the screen
// spans x and y from -1 to 1.
const SegmentCase kSegments[] = {
    {"inside", {-0.8f, -0.5f, 2}, {0.7f, 0.6f, 3}, 0, 0, true},
    {"inside, bit 0 set on both ends", {-0.8f, -0.5f, 2}, {0.7f, 0.6f, 3}, 1, 0, true},
    {"both behind the near plane", {-0.1f, 0, 0.2f}, {0.3f, 0.2f, 0.4f}, 0, 0, false},
    {"both right of the screen", {3, -0.5f, 2}, {5, 0.5f, 2}, 0, 0, false},
    {"both below the screen", {0, 3, 2}, {0.5f, 4, 2.5f}, 0, 0, false},
    {"through the near plane", {0.2f, 0.1f, 0.1f}, {-0.6f, 0.6f, 4}, 0, 1, true},
    {"across the screen from left to right", {-4, 0.2f, 2}, {4, -0.3f, 2}, 0, 1, true},
    {"outside two different planes, missing the screen", {-4, 0, 2}, {0, -4, 2}, 0, 1, false},
};

TEST_F(ClipLineTest, DrawsWhatTheCameraLeavesOfTheSegment) {
  const RColor colour{200, 100, 50};
  for (const SegmentCase& c : kSegments) {
    SCOPED_TRACE(c.name);
    ClearFrame();
    view.camera.log.clear();
    RVert a = view.camera.ClipVert(c.a, c.extraBit), b = view.camera.ClipVert(c.b, c.extraBit);
    const RVert a0 = a, b0 = b;
    driver->DrawClipLine(&a, &b, colour);

    EXPECT_EQ(std::memcmp(&a, &a0, sizeof a), 0) << "first end changed";
    EXPECT_EQ(std::memcmp(&b, &b0, sizeof b), 0) << "second end changed";
    EXPECT_EQ(view.camera.Calls("ClipSegment"), c.clipCalls);
    const bool sameOutside = (a.clipCode & b.clipCode & 0xFE) != 0;
    EXPECT_EQ(view.camera.log.empty(), sameOutside) << "camera asked for an invisible segment";
    EXPECT_EQ(view.camera.Calls("ProjectList"), c.drawn ? 1 : 0);

    // The expected frame: the camera's own clip of the ends, projected, drawn as a
    // plain line.
    const PaintTest::Snapshot actual = Take();
    ClearFrame();
    if (c.drawn) {
      RVert p = a0, q = b0;
      if (c.clipCalls > 0) {
        ASSERT_TRUE(view.camera.ClipSegment(&p, &q));
      }
      RVert sp = view.camera.ScreenVert(p), sq = view.camera.ScreenVert(q);
      DrawSolidLine(&sp, &sq, colour);
    }
    const PaintTest::Snapshot expected = Take();
    EXPECT_TRUE(charmap::Same(actual.ColourView(), expected.ColourView()));
    EXPECT_TRUE(charmap::Same(actual.DepthView(), expected.DepthView()));
    int lit = 0;
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) lit += Pixel(x, y) != 0;
    EXPECT_EQ(lit > 0, c.drawn);
  }
}

TEST_F(ClipLineTest, GoesThroughTheCurrentLineRoutineWithProjectedEnds) {
  lineCalls.clear();
  driver->lineProc = RecordLine;
  RVert a = view.camera.ClipVert({0.5f, -0.5f, 2}), b = view.camera.ClipVert({-0.25f, 0.5f, 4});
  driver->DrawClipLine(&a, &b, RColor{1, 2, 3});
  ASSERT_EQ(lineCalls.size(), 1u);
  const RVert sa = view.camera.ScreenVert(a), sb = view.camera.ScreenVert(b);
  EXPECT_EQ(XYZ(lineCalls[0].a), XYZ(sa));
  EXPECT_EQ(XYZ(lineCalls[0].b), XYZ(sb));
  EXPECT_EQ(XYZ(sa)[0], 12 * 256);  // 8 + 16 * 0.5 / 2
  EXPECT_EQ(XYZ(sb)[1], 10 * 256);  // 8 + 16 * 0.5 / 4
  const RColor c = lineCalls[0].c;
  EXPECT_EQ(c.r, 1);
  EXPECT_EQ(c.g, 2);
  EXPECT_EQ(c.b, 3);
}

}  // namespace
