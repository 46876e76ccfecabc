// Primitives from object-space points and sprites: polylines through the camera,
// single polygons with their opacity, colours and clipping, textured sprites with
// and without alpha, and the inputs that must draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "line_fixture.h"
#include "raster/textured.h"

namespace {

// Paints primitives through the driver and compares the resulting frame, colour and depth, with
// one built beforehand by calling the lower-level line and polygon routines directly, or with
// pixel values worked out by hand. The reference is drawn first and the frame cleared, so that
// both drawings start from the same ground. The camera, the raster state `ps` and the driver are
// shared by both drawings, so tests that count camera calls empty the log once the reference has
// used it, and values the driver must set or restore are first given a telltale value. Sprite
// tests add a textured quad on top of this.
class ImmediateTest : public LineTest {
 protected:
  // The screen vertex the camera makes of a camera-space point (the driver's
  // matrix is the identity).
  RVert Screen(const POINT3D& p) const { return camera.ScreenVert(camera.ClipVert(p)); }

  template <class F>
  Snapshot Expected(F draw) {
    // Cleared before and after: the reference must not include earlier drawing, and the driver
    // call that follows must not inherit the reference. Only the frame is reset, so a `draw` that
    // changes `ps` has to put it back itself if later code depends on it.
    ClearFrame();
    draw();
    Snapshot s = Take();
    ClearFrame();
    return s;
  }
};

// ---------------------------------------------------------------------------
// Polylines.

TEST_F(ImmediateTest, PolylineSegmentsJoinAtTheirProjectedEnds) {
  // The camera projects in place: each segment must start from the previous end as
  // it was before projection.
  POINT3D points[4] = {{-0.6f, -0.6f, 2}, {0.6f, -0.5f, 2}, {0.5f, 0.7f, 3}, {-0.5f, 0.5f, 2}};
  const Snapshot expected = Expected([&] {
    for (int k = 0; k + 1 < 4; ++k) {
      // Screen() works on copies, so `points` still holds camera-space values when RenderLine gets
      // it.
      RVert a = Screen(points[k]), b = Screen(points[k + 1]);
      DrawSolidLine(&a, &b, {0x10, 0x20, 0x30});
    }
  });
  // A routine other than the one the reference uses: the frame shows that the call chose solid
  // lines by itself, and the last check that it put this one back.
  driver->lineProc = DrawCoplanarLine;
  // Red is the low byte of the colour argument, so 0x00302010 is the reference's red 0x10, green
  // 0x20, blue 0x30.
  EXPECT_EQ(driver->RenderLine(points, 4, 0x00302010), 1);
  EXPECT_TRUE(FrameIs(expected));
  // Four points are transformed once each, but the three segments are projected one by one, which
  // is why a shared end must be kept unprojected for the next segment. Nothing crosses a plane, so
  // the clipper is not called.
  EXPECT_EQ(camera.Calls("TransformProject"), 4);
  EXPECT_EQ(camera.Calls("ProjectArray"), 3);
  EXPECT_EQ(camera.Calls("ClipSegment"), 0);
  EXPECT_EQ(driver->lineProc, DrawCoplanarLine);
}

TEST_F(ImmediateTest, SegmentBeyondOnePlaneIsSkippedAndTheNextOnesDrawn) {
  // b and c both lie before the near plane.
  POINT3D points[4] = {{-0.6f, -0.6f, 2}, {0.1f, 0.1f, 0.2f}, {0.3f, -0.2f, 0.3f},
                       {0.6f, 0.6f, 3}};
  const Snapshot expected = Expected([&] {
    // Segments 0 and 2 each have one end in view and are shortened by the clip; segment 1, from b
    // to c, has none and is left out.
    for (int k : {0, 2}) {
      RVert a = camera.ClipVert(points[k]), b = camera.ClipVert(points[k + 1]);
      // An ASSERT inside the lambda leaves only the lambda: the test is marked failed but carries
      // on with the comparison.
      ASSERT_TRUE(camera.ClipSegment(&a, &b));
      a = camera.ScreenVert(a);
      b = camera.ScreenVert(b);
      DrawSolidLine(&a, &b, {255, 255, 255});
    }
  });
  // The reference called ClipSegment itself, so its entries must go before the driver's calls are
  // counted.
  camera.log.clear();
  EXPECT_EQ(driver->RenderLine(points, 4, 0xFFFFFF), 1);
  EXPECT_TRUE(FrameIs(expected));
  // All three segments are offered to the clipper, but only the two that survive are projected.
  // The rejected one must not end the polyline.
  EXPECT_EQ(camera.Calls("ClipSegment"), 3);
  EXPECT_EQ(camera.Calls("ProjectArray"), 2);
  EXPECT_GT(LitPixels(), 0);
}

TEST_F(ImmediateTest, PolylineWithoutSegmentsDrawsNothingAndKeepsTheRoutine) {
  POINT3D points[2] = {{-0.5f, -0.5f, 2}, {0.5f, 0.5f, 2}};
  struct Case {
    const char* name;
    POINT3D* points;
    short count;
  };
  const Case cases[] = {
      {"one point", points, 1}, {"none", points, 0}, {"a negative count", points, -3},
      {"no points", nullptr, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver->lineProc = DrawCoplanarLine;
    camera.log.clear();
    driver->RenderLine(c.points, c.count, 0xFFFFFF);
    EXPECT_EQ(driver->lineProc, DrawCoplanarLine);
    // An empty log means the input was turned down before the camera was used, not merely that
    // nothing visible came out.
    EXPECT_TRUE(camera.log.empty());
    EXPECT_TRUE(Untouched());
  }
}

// Wide polylines are drawn with the width the call works out, which the raster
// state holds only for the call.
struct WidthCase {
  const char* name;
  float lineWidth, outputScale;
  bool wide;
  // Line width times output scale: 1 x 2 gives 2 and is wide, while 1 x 1 gives 1 and stays a
  // plain solid line. Zero for the rows that are not wide, whose routine is DrawSolidLine.
  float width;  // drawn with, when wide
};

TEST_F(ImmediateTest, PolylineWidthIsTheDriversTimesTheOutputScale) {
  const WidthCase cases[] = {
      {"width 3", 3.0f, 1.0f, true, 3.0f},
      {"width 1 at output scale 2", 1.0f, 2.0f, true, 2.0f},
      {"width 1", 1.0f, 1.0f, false, 0.0f},
      {"no width at output scale 4", 0.0f, 4.0f, false, 0.0f},
      {"a negative width counts as none", -2.0f, 1.0f, false, 0.0f},
  };
  POINT3D points[3] = {{-0.6f, -0.6f, 2}, {0.6f, -0.2f, 2}, {0.0f, 0.6f, 2}};
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot expected = Expected([&] {
      // The wide routine takes its width from `ps`, not from an argument, so the reference sets it
      // there and puts the old value back.
      const float kept = ps.lineWidth;
      ps.lineWidth = c.width;
      for (int k = 0; k + 1 < 3; ++k) {
        RVert a = Screen(points[k]), b = Screen(points[k + 1]);
        (c.wide ? DrawWidthLine : DrawSolidLine)(&a, &b, {255, 255, 255});
      }
      ps.lineWidth = kept;
    });
    driver->lineWidth = c.lineWidth;
    view.scene.outputScale = c.outputScale;
    // No row draws with 0.5, so finding it afterwards shows that the call restored the field and
    // did not leave its own width behind.
    ps.lineWidth = 0.5f;
    driver->lineProc = DrawSolidLine;
    EXPECT_EQ(driver->RenderLine(points, 3, 0xFFFFFF), 1);
    EXPECT_TRUE(FrameIs(expected));
    EXPECT_EQ(ps.lineWidth, 0.5f);
    EXPECT_EQ(driver->lineProc, DrawSolidLine);
    ClearFrame();
  }
}

// ---------------------------------------------------------------------------
// Single polygons.

// A square in camera space at z = 2, pixels 4..12.
POINT3D kSquare[4] = {{-0.5f, -0.5f, 2}, {0.5f, -0.5f, 2}, {0.5f, 0.5f, 2}, {-0.5f, 0.5f, 2}};

struct OpacityCase {
  uint32_t top;
  int32_t opacity;
};

TEST_F(ImmediateTest, FaceOpacityFromTheColoursTopByte) {
  // The top byte counts down from opaque: 0 gives 255 and 100 gives 255 - 100 = 155. For 255 the
  // difference would be 0, and half opacity, 128, is expected in its place.
  const OpacityCase cases[] = {{0, 255}, {255, 128}, {100, 155}};
  for (const OpacityCase& c : cases) {
    SCOPED_TRACE(c.top);
    driver->Clear(0x00204060);
    const uint32_t colour = c.top << 24 | 0x0000FF00;
    // Drawn over the background, flat and translucent, with the opacity expected.
    RVertex corners[4]{};
    RVertex* list[4];
    for (int i = 0; i < 4; ++i) {
      const RVert screen = Screen(kSquare[i]);
      // Copies the screen vertex over the start of the larger RVertex, which relies on RVertex
      // beginning with the layout of RVert. The remaining fields keep the zeros of the
      // initialiser.
      std::memcpy(static_cast<void*>(&corners[i]), &screen, sizeof screen);
      list[i] = &corners[i];
    }
    // DrawPolygon is given just a count and a mode; corners, colour and opacity reach it through
    // `ps`. The list is local, so it must outlive the draw.
    ps.vertices = list;
    ps.flatRed = 0;
    ps.flatGreen = 255;
    ps.flatBlue = 0;
    ps.opacity = c.opacity;
    DrawPolygon(4, 3);
    const Snapshot expected = Take();
    // A translucent fill depends on what lies beneath it, so the same background is laid again
    // before the driver draws.
    driver->Clear(0x00204060);

    // Overwrites the opacity left by the reference, so that the check below can pass only if
    // RenderFace sets it.
    ps.opacity = 1;
    EXPECT_EQ(driver->RenderFace(kSquare, nullptr, 4, colour, 3), 1);
    EXPECT_EQ(ps.opacity, c.opacity);
    EXPECT_TRUE(FrameIs(expected));
    EXPECT_NE(Pixel(8, 8), 0x602040u);
  }
}

struct FaceColourCase {
  const char* name;
  bool perPoint;
  POINT3D color;   // of every point
  // Red in the low byte, the reverse of `shown`: 0x00C08040 appears as 0x4080C0. Rows with point
  // colours pass white here, so a face that used the argument by mistake would show.
  uint32_t argument;
  uint32_t shown;  // 0xRRGGBB of the square's centre
};

TEST_F(ImmediateTest, FaceCornerColoursTruncatedAndHeldToBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0.5 x 255 is 127.5 and becomes 127, 0x7F, where rounding would give 0x80. In the second row
  // 1.5 is held at 255, while -0.2 and the NaN both end at 0, leaving pure red.
  const FaceColourCase cases[] = {
      {"halves truncate", true, {0.5f, 0.5f, 0.5f}, 0x00FFFFFF, 0x7F7F7F},
      {"beyond 0..1 and not a number", true, {1.5f, -0.2f, nan}, 0x00FFFFFF, 0xFF0000},
      {"no colours: the colour argument", false, {0, 0, 0}, 0x00C08040, 0x4080C0},
  };
  for (const FaceColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    POINT3D colours[4] = {c.color, c.color, c.color, c.color};
    EXPECT_EQ(driver->RenderFace(kSquare, c.perPoint ? colours : nullptr, 4, c.argument, 0), 1);
    EXPECT_EQ(Pixel(8, 8), c.shown);
    EXPECT_EQ(Pixel(4, 4), c.shown);
    ClearFrame();
  }
}

TEST_F(ImmediateTest, FaceThroughTheNearPlaneIsDrawnAsTheCameraClipsIt) {
  POINT3D face[3] = {{-0.5f, -0.5f, 0.2f}, {0.6f, -0.4f, 2}, {-0.2f, 0.7f, 3}};
  const Snapshot expected = Expected([&] {
    // Ten is also the largest point count RenderFace accepts, as the limits test below shows.
    RVertex in[3]{}, out[10]{};
    RVertex* list[3];
    for (int i = 0; i < 3; ++i) {
      const RVert v = camera.ClipVert(face[i]);
      std::memcpy(static_cast<void*>(&in[i]), &v, sizeof v);
      // 200 is 0xC8, the grey passed to RenderFace below.
      in[i].r = in[i].g = in[i].b = 200;
      list[i] = &in[i];
    }
    int n = 3;
    ASSERT_TRUE(camera.ClipPolygon(list, &n, out));
    // Projection comes after clipping, since the corner before the near plane has no usable screen
    // position. It overwrites `out` in place, stepping by the size of a whole RVertex, and `n` is
    // by now the clipped count.
    camera.ProjectArray(out, n, sizeof(RVertex));
    RVertex* clipped[10];
    for (int i = 0; i < n; ++i) clipped[i] = &out[i];
    ps.vertices = clipped;
    DrawPolygon(static_cast<short>(n), 0);
  });
  camera.log.clear();
  EXPECT_EQ(driver->RenderFace(face, nullptr, 3, 0x00C8C8C8, 0), 1);
  EXPECT_TRUE(FrameIs(expected));
  EXPECT_EQ(camera.Calls("ClipPolygon"), 1);
  EXPECT_GT(LitPixels(), 0);
}

TEST_F(ImmediateTest, FacePointCountLimitsOnBothSides) {
  // A ring of points through the near plane; the camera's clip answers the square,
  // which the fill takes whatever the ring's count, so that a drawn square shows
  // that the count was accepted.
  for (const POINT3D& p : kSquare) {
    // The canned vertices are in clip space, like the output of a real clip, so the driver still
    // has to project them.
    RVertex v{};
    const RVert clip = camera.ClipVert(p);
    std::memcpy(static_cast<void*>(&v), &clip, sizeof clip);
    v.r = v.g = v.b = 255;
    camera.cannedClip.push_back(v);
  }
  // Both limits are tested from each side: 3 and 10 are accepted, 2 and 11 refused.
  const struct {
    short count;
    bool taken;
  } cases[] = {{2, false}, {3, true}, {10, true}, {11, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<POINT3D> ring;
    for (int i = 0; i < c.count; ++i) {
      const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(c.count);
      // Depth swings around 0.3 by up to 1, which puts points on both sides of the near plane and
      // forces an accepted ring through ClipPolygon.
      ring.push_back({0.5f * std::cos(a), 0.5f * std::sin(a), 0.3f + std::sin(a)});
    }
    camera.log.clear();
    EXPECT_EQ(driver->RenderFace(ring.data(), nullptr, c.count, 0x00FFFFFF, 0), c.taken ? 1 : 0);
    // Shows that a refused count is stopped before clipping, not after it.
    EXPECT_EQ(camera.Calls("ClipPolygon"), c.taken ? 1 : 0);
    EXPECT_EQ(Pixel(8, 8), c.taken ? 0xFFFFFFu : 0u);
    ClearFrame();
  }
  camera.cannedClip.clear();
}

TEST_F(ImmediateTest, FacesThatCannotBeDrawnDrawNothing) {
  POINT3D behind[3] = {{-0.5f, -0.5f, 0.2f}, {0.5f, -0.5f, 0.3f}, {0, 0.5f, 0.1f}};
  POINT3D crossing[3] = {{-0.5f, -0.5f, 0.2f}, {0.6f, -0.4f, 2}, {-0.2f, 0.7f, 3}};
  // All at depth 2 and in view, so the count of eleven is the one reason to refuse them.
  POINT3D many[12];
  for (int i = 0; i < 12; ++i)
    many[i] = {0.5f * std::cos(i * 0.5f), 0.5f * std::sin(i * 0.5f), 2};
  struct Case {
    const char* name;
    POINT3D* points;
    short count;
    int clipReports;  // the count the camera's clip claims, 0 for the real one
    // How far the call gets before giving up: 0 when the arguments are refused outright, 1 when
    // the face is rejected once transformed, 2 when the clip has run too and its count is refused
    // before anything is projected.
    int cameraCalls;
  };
  const Case cases[] = {
      {"wholly before the near plane", behind, 3, 0, 1},
      {"more than ten points", many, 11, 0, 0},
      {"two points", kSquare, 2, 0, 0},
      {"no points", nullptr, 4, 0, 0},
      {"a clip that claims eleven vertices", crossing, 3, 11, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    camera.log.clear();
    camera.reportCount = c.clipReports;
    driver->RenderFace(c.points, nullptr, c.count, 0x00FFFFFF, 1);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(camera.log.size(), static_cast<size_t>(c.cameraCalls));
  }
  camera.reportCount = 0;
}

TEST_F(ImmediateTest, WithoutACameraNothingIsProjectedOrDrawn) {
  // Only the view loses its camera. The fixture's object lives on, so it can still build the
  // clip-space mesh below, and its log can show that no call reached it.
  view.viewport.camera = nullptr;
  POINT3D points[3] = {{-0.5f, -0.5f, 2}, {0.5f, -0.5f, 2}, {0, 0.5f, 2}};
  uint32_t colors[3] = {0x01FFFFFF, 0x01FFFFFF, 0x01FFFFFF};
  TestMesh clip;
  clip.Vertex(camera.ClipVert(points[0]));
  clip.vertexSpace = kVertexClipSpace;
  clip.Build();
  driver->lineProc = DrawCoplanarLine;
  // The return values differ: the line and face calls report 0 without a camera, while the three
  // painting calls still report 1.
  EXPECT_EQ(driver->RenderLine(points, 3, 0xFFFFFF), 0);
  EXPECT_EQ(driver->RenderFace(points, nullptr, 3, 0xFFFFFF, 1), 0);
  EXPECT_EQ(driver->PaintColorPoints(nullptr, points, 3, colors), 1);
  EXPECT_EQ(driver->PaintPointed(&clip, 0xFFFFFF), 1);
  EXPECT_EQ(driver->PaintVertexes(&clip, 0xFFFFFF), 1);
  EXPECT_EQ(driver->lineProc, DrawCoplanarLine);
  EXPECT_TRUE(camera.log.empty());
  EXPECT_TRUE(Untouched());
}

// ---------------------------------------------------------------------------
// Sprites.

class SpriteTest : public ImmediateTest {
 protected:
  TSPRITE sprite{};

  // The square (x0, y0)..(x1, y1) in pixels at depth z, the whole texture across it.
  void Place(float x0, float y0, float x1, float y1, float z = 100.0f) {
    // Corners run around the square, and `st` follows the same order: (x0, y0) gets texture (0, 0)
    // and (x1, y1) gets (1, 1). Reordering one table alone would twist or mirror the picture.
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
      sprite.spriteCorners[i][0] = corners[i][0];
      sprite.spriteCorners[i][1] = corners[i][1];
      sprite.spriteCorners[i][2] = z;
      sprite.spriteTexCoords[i][0] = st[i][0];
      sprite.spriteTexCoords[i][1] = st[i][1];
    }
  }
};

TEST_F(SpriteTest, TexelsAreDrawnWhiteModulatedAndTheTextureLetGo) {
  // Four texels across a square four pixels wide give one texel per pixel. Blue varies with the
  // column and green with the row, so a swapped or flipped axis shows up.
  FakePicture picture(4, 4, 24);
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u)
      picture.Set(u, v, static_cast<uint8_t>(40 * u + 1), static_cast<uint8_t>(50 * v + 2), 255);
  sprite.spriteMaterial = materials.WithLayer(kLayerTexture, &picture);
  Place(4, 4, 8, 8);

  EXPECT_EQ(driver->PaintSprite(&sprite), 1);
  // Each pixel of the square shows its texel times 255 / 256; the texture's top row
  // is the sprite's top row.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      // Worked for x = 3, y = 3: blue is 121 x 255 >> 8 = 120 and green 152 x 255 >> 8 = 151. Red
      // is 255 x 255 >> 8 = 254 everywhere, so no pixel of the square can count as unlit.
      const uint32_t b = ((40 * x + 1) * 255) >> 8, g = ((50 * y + 2) * 255) >> 8;
      EXPECT_EQ(Pixel(4 + x, 4 + y), 254u << 16 | g << 8 | b);
      EXPECT_EQ(Depth(4 + x, 4 + y), 100);
    }
  EXPECT_EQ(LitPixels(), 16);
  // The raster state must not keep pointing at the sprite's texture or material once the call
  // returns.
  EXPECT_EQ(ps.getPixel, nullptr);
  EXPECT_EQ(ps.material, nullptr);
}

TEST_F(SpriteTest, TransparentTexelsLeaveTheFrameAlone) {
  FakePicture picture(4, 4, 32);
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u) picture.Set(u, v, 200, 100, 50, (u + v) % 2 == 0 ? 255 : 0);
  sprite.spriteMaterial = materials.WithLayer(kLayerTexture, &picture);
  Place(4, 4, 8, 8, 300);
  driver->Clear(0x00112233);
  // Taken after the clear, so untouched pixels are compared with the background as it is actually
  // stored.
  const Snapshot before = Take();

  EXPECT_EQ(driver->PaintSprite(&sprite), 1);
  for (int y = 0; y < Height(); ++y)
    for (int x = 0; x < Width(); ++x) {
      const bool inside = x >= 4 && x < 8 && y >= 4 && y < 8;
      // The square starts at (4, 4), an even sum, so screen parity matches the texel parity used
      // to fill the picture.
      const bool opaque = inside && (x + y) % 2 == 0;
      // Rows are stored bottom up while Pixel() counts from the top, hence the flipped row. Each
      // pixel is three bytes, blue first.
      const uint8_t* was = before.colour.data() + (Height() - 1 - y) * before.pitch + 3 * x;
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      if (opaque) {
        // Alpha 255 at opacity 255: each channel T x 254 / 255, the frame's share 0.
        const uint32_t b = 200 * 254 / 255, g = 100 * 254 / 255, r = 50 * 254 / 255;
        // The integer divisions give blue 199, green 99 and red 49.
        EXPECT_EQ(Pixel(x, y), r << 16 | g << 8 | b);
        EXPECT_EQ(Depth(x, y), 300);
      } else {
        EXPECT_EQ(Pixel(x, y), uint32_t{was[2]} << 16 | uint32_t{was[1]} << 8 | was[0]);
        // A transparent texel must leave depth alone as well, or it would hide things drawn behind
        // it later.
        EXPECT_EQ(Depth(x, y), kFar);
      }
    }
  EXPECT_EQ(ps.getPixel, nullptr);
  EXPECT_EQ(ps.material, nullptr);
  EXPECT_EQ(ps.texBits, nullptr);
}

TEST_F(SpriteTest, CornersBeyondTheIntRangeSaturate) {
  FakePicture picture(2, 2, 24);
  // One colour throughout, so the result does not depend on which texel the huge square maps to a
  // pixel.
  picture.Fill(0, 0, 255);
  sprite.spriteMaterial = materials.WithLayer(kLayerTexture, &picture);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();

  // Beyond the frame on every side: the saturated square still covers it all.
  for (float far : {1e30f, inf}) {
    SCOPED_TRACE(far);
    Place(-far, -far, far, far, 5);
    EXPECT_EQ(driver->PaintSprite(&sprite), 1);
    EXPECT_EQ(LitPixels(), Width() * Height());
    // Red 255 modulated as above: 255 x 255 >> 8 = 254, 0xFE.
    EXPECT_EQ(Pixel(0, 0), 0xFE0000u);
    EXPECT_EQ(Depth(Width() - 1, Height() - 1), 5);
    ClearFrame();
  }
  // Coordinates that are not numbers are 0: a square of no size draws nothing.
  Place(nan, nan, nan, nan, nan);
  EXPECT_EQ(driver->PaintSprite(&sprite), 1);
  EXPECT_TRUE(Untouched());
  // Depth beyond the range is held at its end, the far end passing the far clear.
  Place(4, 4, 8, 8, 1e20f);
  EXPECT_EQ(driver->PaintSprite(&sprite), 1);
  // The clear leaves this same depth, so this check alone would also pass if nothing were drawn;
  // the colour check after it shows that the sprite was.
  EXPECT_EQ(Depth(5, 5), kFar);
  EXPECT_EQ(Pixel(5, 5), 0xFE0000u);
}

}  // namespace
