// The error dialog raised in the middle of a frame, as a painter meeting a record
// it cannot use would raise it. The dialog's nested main loop runs the host's
// handlers while the frame is active: whatever they do, the driver must come out
// of it consistent, drawing nothing into a frame that is not its own, and its
// next frame must be the one it draws without any dialog.
#include <cstring>
#include <functional>
#include <vector>

#include "dialog_catcher.h"
#include "driver/IZB.h"
#include "fake_api.h"

namespace {

class DialogWhileDrawing : public GtkTest {
 protected:
  FakeApi host;
  IZB* driver = nullptr;

  void SetUp() override {
    GtkTest::SetUp();
    api = &host;
    driver = new IZB();
    driver->SetSize(9, 8);
  }
  void TearDown() override {
    driver->DeleteThis();
    api = nullptr;
    std::memset(static_cast<void*>(&ps), 0, sizeof ps);
    GtkTest::TearDown();
  }

  // A painter's work on the active state: a shaded polygon and a line.
  static void Paint() {
    RVertex v[4]{};
    const int32_t xy[4][2] = {{1, 1}, {1, 5}, {7, 6}, {6, 0}};
    for (int i = 0; i < 4; ++i) {
      v[i].x = xy[i][0] * 256 + 100;
      v[i].y = xy[i][1] * 256 + 60;
      v[i].z = 1000 * i;
      v[i].r = static_cast<uint8_t>(60 * i);
      v[i].g = static_cast<uint8_t>(200 - 40 * i);
    }
    RVertex* p[4] = {&v[0], &v[1], &v[2], &v[3]};
    ps.vertices = p;
    ps.vertexCount = 4;
    DrawPolygon(4, 0);
    ps.vertices = nullptr;
    RVert a{0, 7 * 256, 0, 0}, b{8 * 256, 0, 0, 0};
    DrawSolidLine(&a, &b, RColor{250, 251, 252});
  }

  // The frame with the error raised between its clear and its painting, with
  // `inside` run by the dialog's loop; then the frame's pixels.
  std::vector<uint8_t> FrameWithError(const std::function<void()>& inside) {
    DialogCatcher catcher;
    catcher.whileFirstOpen = inside;
    driver->RenderPhase(RPHASE_ACTIVATE);
    driver->Clear(0x00204080);
    EXPECT_EQ(w5Error("record %d cannot be painted", 7), 0);
    EXPECT_EQ(catcher.seen.size(), 1u);
    Paint();
    driver->RenderPhase(RPHASE_DEACTIVATE);
    return Pixels();
  }

  std::vector<uint8_t> CleanFrame() {
    driver->RenderPhase(RPHASE_ACTIVATE);
    driver->Clear(0x00204080);
    Paint();
    driver->RenderPhase(RPHASE_DEACTIVATE);
    return Pixels();
  }

  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> out(driver->colorBuffer, driver->colorBuffer + driver->colorSize);
    const int32_t* z = driver->zBuffer;
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(z),
               reinterpret_cast<const uint8_t*>(z + driver->zCells));
    return out;
  }
};

TEST_F(DialogWhileDrawing, NothingInsideTheDialogChangesTheFrame) {
  const std::vector<uint8_t> expected = CleanFrame();
  POLYGONstruct during{};
  const std::vector<uint8_t> drawn = FrameWithError([&] {
    during = ps;
    // A second error from a handler is dropped, not stacked.
    EXPECT_EQ(w5Error("inner"), 0);
  });
  EXPECT_EQ(std::memcmp(&during, &driver->state, sizeof during), 0)
      << "the raster state changed while the dialog was open";
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(CleanFrame(), expected);
}

TEST_F(DialogWhileDrawing, AHandlerPaintingIntoTheSameFrame) {
  // A host timer paints its part of the frame while the dialog is up; the
  // painting after the dialog adds to it as it would have without the dialog.
  const std::vector<uint8_t> expected = CleanFrame();
  const std::vector<uint8_t> drawn = FrameWithError([] { Paint(); });
  EXPECT_EQ(drawn, expected) << "painting twice over the same frame gives the same bytes";
  EXPECT_EQ(CleanFrame(), expected);
}

TEST_F(DialogWhileDrawing, AnotherDriversFrameDrawnInsideTheDialog) {
  // Another view of the host draws a whole frame of its own from inside the
  // dialog's loop and ends it, which leaves no frame active. The rest of the
  // interrupted frame then draws nothing at all (neither into the other driver's
  // buffers nor into freed ones), and the next frame is whole again.
  const std::vector<uint8_t> expected = CleanFrame();
  IZB* other = new IZB();
  std::vector<uint8_t> otherFrame;
  const std::vector<uint8_t> drawn = FrameWithError([&] {
    other->SetSize(4, 3);
    other->RenderPhase(RPHASE_ACTIVATE);
    other->Clear(0x00FFFFFF);
    other->RenderPhase(RPHASE_DEACTIVATE);
    otherFrame.assign(other->colorBuffer, other->colorBuffer + other->colorSize);
  });
  EXPECT_EQ(std::memcmp(other->colorBuffer, otherFrame.data(), otherFrame.size()), 0)
      << "the interrupted painter drew into the other driver's frame";
  other->DeleteThis();
  // The interrupted frame kept its clear, without the painting.
  EXPECT_NE(drawn, expected);
  driver->RenderPhase(RPHASE_ACTIVATE);
  driver->Clear(0x00204080);
  driver->RenderPhase(RPHASE_DEACTIVATE);
  const std::vector<uint8_t> cleared = Pixels();
  EXPECT_EQ(std::vector<uint8_t>(drawn.begin(), drawn.begin() + driver->colorSize),
            std::vector<uint8_t>(cleared.begin(), cleared.begin() + driver->colorSize));
  EXPECT_EQ(CleanFrame(), expected);
}

}  // namespace
