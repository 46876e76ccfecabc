// Drivers interleaved in the middle of a frame: a second driver made, drawn with
// and destroyed while the first is active, and a frame resized while active. The
// frame drawn afterwards must be the one a driver that saw none of it draws.
#include <cstring>
#include <memory>
#include <vector>

#include "contract/codes.h"
#include "driver_fixture.h"

namespace {

// One frame as a painter draws it: a clear, then a shaded quadrilateral through
// the active state.
void DrawFrame(IZB* d) {
  d->RenderPhase(RPHASE_ACTIVATE);
  d->Clear(0x00204080);
  RVertex v[4]{};
  const int32_t xy[4][2] = {{1, 1}, {1, 5}, {7, 6}, {6, 0}};
  for (int i = 0; i < 4; ++i) {
    v[i].x = xy[i][0] * 256 + 100;
    v[i].y = xy[i][1] * 256 + 60;
    v[i].z = 1000 * i;
    v[i].r = static_cast<uint8_t>(60 * i);
    v[i].g = static_cast<uint8_t>(200 - 40 * i);
    v[i].b = 9;
  }
  RVertex* p[4] = {&v[0], &v[1], &v[2], &v[3]};
  ps.vertices = p;
  ps.vertexCount = 4;
  DrawPolygon(4, 0);
  ps.vertices = nullptr;
  RVert a{0, 7 * 256, 0, 0}, b{8 * 256, 0, 0, 0};
  d->lineProc(&a, &b, RColor{250, 251, 252});
}

struct Frame {
  std::vector<uint8_t> colour;
  std::vector<int32_t> depth;
  int width, height;
  size_t pitch;
  bool operator==(const Frame&) const = default;
};

// The pixels of the frame, rows without their padding, which no clear writes.
Frame Snapshot(const IZB* d) {
  const int w = d->state.width, h = d->state.height;
  Frame f{{}, std::vector<int32_t>(d->zBuffer, d->zBuffer + d->zCells), w, h,
          3 * static_cast<size_t>(w)};
  for (int m = 0; m < h; ++m) {
    const uint8_t* row = d->colorBuffer + static_cast<size_t>(m) * d->state.colorPitch;
    f.colour.insert(f.colour.end(), row, row + 3 * w);
  }
  return f;
}

// The frame a fresh driver of the size draws through the same viewport (whose
// scene gives the clear its gradient); it leaves the scene's driver as it is.
Frame Reference(int w, int h, w5_VIEWPORT* viewport) {
  std::unique_ptr<IZB, void (*)(IZB*)> fresh(new IZB(), [](IZB* d) { d->DeleteThis(); });
  fresh->Attach(nullptr, viewport, fresh.get(), 0);
  fresh->SetSize(w, h);
  DrawFrame(fresh.get());
  Frame f = Snapshot(fresh.get());
  fresh->RenderPhase(RPHASE_DEACTIVATE);
  return f;
}

::testing::AssertionResult SameFrame(const Frame& actual, const Frame& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  if (actual.width != expected.width || actual.height != expected.height)
    return ::testing::AssertionFailure() << actual.width << " x " << actual.height << " drawn, "
                                         << expected.width << " x " << expected.height
                                         << " expected";
  return ::testing::AssertionFailure()
         << FrameMaps({actual.colour.data(), actual.width, actual.height, actual.pitch, true},
                      {expected.colour.data(), expected.width, expected.height, expected.pitch,
                       true})
         << (actual.depth != expected.depth ? "depths differ too\n" : "");
}

TEST_F(DriverTest, SecondDriverInTheMiddleOfAFrame) {
  const Frame expected = Reference(9, 8, &view.viewport);
  driver->SetSize(9, 8);
  DrawFrame(driver);
  ASSERT_TRUE(SameFrame(Snapshot(driver), expected));

  // Between two frames of the first driver, and with its frame still active, a
  // second driver is made, sized, activated, draws its own frame and is destroyed.
  driver->RenderPhase(RPHASE_ACTIVATE);
  IZB* second = new IZB();
  second->Attach(Widget(), &view.viewport, driver, 0);
  second->SetSize(5, 3);
  DrawFrame(second);
  EXPECT_EQ(ps.colorBits, second->colorBuffer);
  second->RenderPhase(RPHASE_DEACTIVATE);
  second->DeleteThis();
  EXPECT_TRUE(PsIsZero()) << "a destroyed driver leaves no frame active";
  EXPECT_EQ(view.scene.driver, driver) << "the second driver, attached beside it, took the scene";

  // The first driver's frame is untouched, and it draws its next frame whole.
  EXPECT_TRUE(SameFrame(Snapshot(driver), expected));
  std::memset(driver->colorBuffer, 0, ColorBytes());
  std::memset(driver->zBuffer, 0, 4 * static_cast<size_t>(driver->zCells));
  DrawFrame(driver);
  EXPECT_TRUE(SameFrame(Snapshot(driver), expected));
  driver->RenderPhase(RPHASE_DEACTIVATE);
}

TEST_F(DriverTest, ResizedWhileActive) {
  const struct {
    const char* what;
    int w, h;
  } sizes[] = {{"larger", 12, 10}, {"smaller", 4, 3}, {"same width, one row more", 4, 4},
               {"back to the first", 9, 8}};
  driver->SetSize(9, 8);
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.what);
    driver->RenderPhase(RPHASE_ACTIVATE);
    driver->Clear(0x00FFFFFF);
    // Per-frame changes, which last until the frame ends.
    driver->OffsetZ(3);
    driver->SetParam(1001, 0, w5_VALUE_UINT);
    driver->SetSize(s.w, s.h);
    // The new buffers are the active ones at once, with the stored state: the
    // frame's changes went with the old buffers.
    EXPECT_TRUE(PsIsState());
    EXPECT_EQ(ps.zOverride, 0);
    EXPECT_EQ(ps.width, s.w);
    DrawFrame(driver);
    EXPECT_TRUE(SameFrame(Snapshot(driver), Reference(s.w, s.h, &view.viewport)));
    driver->RenderPhase(RPHASE_DEACTIVATE);
  }

  // Resized while active to a frame that cannot be had, then to one that can.
  driver->RenderPhase(RPHASE_ACTIVATE);
  driver->SetSize(1 << 20, 1 << 12);
  EXPECT_EQ(ps.width, 0);
  EXPECT_EQ(driver->GetCaps(kCapsFrameMissing), 1);
  driver->SetSize(7, 5);
  DrawFrame(driver);
  EXPECT_TRUE(SameFrame(Snapshot(driver), Reference(7, 5, &view.viewport)));
  driver->RenderPhase(RPHASE_DEACTIVATE);
}

}  // namespace
