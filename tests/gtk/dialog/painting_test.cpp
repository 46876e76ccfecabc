// The error dialog raised from inside a painting call: the host's object, asked
// for its texture coordinates in the middle of a mesh, raises an error, and the
// dialog's nested main loop runs the host's handlers while the painter waits. A
// handler may paint into the same frame (a view repainted on a timer). When the
// dialog is answered the painter goes on, and the frame is the one painted
// without any dialog.
#include <cstring>
#include <functional>

#include "dialog_catcher.h"
#include "paint_fixture.h"

namespace {

class DialogInsidePainting : public PaintTest {
 protected:
  static void SetUpTestSuite() {
    static bool ready = gtk_init_check(nullptr, nullptr);
    ready_ = ready;
  }
  void SetUp() override {
    ASSERT_TRUE(ready_) << "no X display: run the gtk tier under xvfb-run";
    PaintTest::SetUp();
    // Four columns of the frame, each a face with a textured material of its own,
    // so that the painter asks the object for coordinates once per triangle.
    for (int i = 0; i < 4; ++i) {
      MATERIAL3D* m = materials.WithLayer(kLayerTexture, &picture_, 1.0f, static_cast<uint16_t>(i));
      const uint32_t a = mesh.ScreenVertex(4 * i, 0, 100 + i), b = mesh.ScreenVertex(4 * i, 16, 100),
                     c = mesh.ScreenVertex(4 * i + 4, 0, 100);
      mesh.Triangle(mesh.Face({a, b, c}, m), {static_cast<uint8_t>(60 * i), 200, 90});
      mesh.Triangle(mesh.Face({c, b, mesh.ScreenVertex(4 * i + 4, 16, 300)}, m), {30, 40, 250});
    }
    mesh.Build();
  }

  int PaintAll() {
    const RENDER_SPEC spec = Spec(0, mesh.TriangleCount());
    return driver->PaintSolid(&mesh, &spec);
  }

  // The frame painted with `onCall` run when the painter asks for coordinates the
  // n'th time; the frame is cleared first.
  Snapshot PaintWith(const std::function<void(int)>& onCall) {
    ClearFrame();
    mesh.mappingCalls.clear();
    mesh.onGetMapping = onCall;
    EXPECT_EQ(PaintAll(), 1);
    mesh.onGetMapping = nullptr;
    return Take();
  }

  static ::testing::AssertionResult SameFrame(const Snapshot& a, const Snapshot& b) {
    const auto colour = charmap::Same(a.ColourView(), b.ColourView());
    if (!colour) return colour;
    return charmap::Same(a.DepthView(), b.DepthView());
  }

  FakePicture picture_{2, 2};

 private:
  static inline bool ready_ = false;
};

TEST_F(DialogInsidePainting, ThePainterGoesOnAfterTheDialog) {
  // A second mesh behind the first: wherever the first is painted after it, it
  // covers it.
  TestMesh behind;
  behind.scene = &view.scene;
  FakePicture other(3, 3);
  other.Fill(9, 99, 199);
  const uint32_t p = behind.ScreenVertex(0, 0, 90000), q = behind.ScreenVertex(0, 16, 90000),
                 r = behind.ScreenVertex(16, 8, 90000);
  const uint32_t hidden =
      behind.Triangle(behind.Face({p, q, r}, materials.WithLayer(kLayerTexture, &other)), {1, 2, 3});
  for (int k = 0; k < 3; ++k) behind.Edge(hidden, kNoTriangle, k, (k + 1) % 3);
  behind.Build();

  const Snapshot expected = PaintWith(nullptr);
  const struct {
    const char* what;
    std::function<void()> whileOpen;
  } cases[] = {
      {"nothing else happens", [] {}},
      {"a second error, which is dropped", [] { EXPECT_EQ(w5Error("inner"), 0); }},
      {"a handler paints the same mesh into the frame", [this] { EXPECT_EQ(PaintAll(), 1); }},
      {"a handler paints another mesh, translucent and textured",
       [&] {
         const RENDER_SPEC spec = Spec(0, 1, kSpecTextures | kSpecTranslucent, 0.5f);
         EXPECT_EQ(driver->PaintSolid(&behind, &spec), 1);
       }},
      {"a handler paints the hidden mesh's edges and points",
       [&] {
         EXPECT_EQ(driver->PaintWired(&behind, 0x00FFFFFF, 0), 1);
         EXPECT_EQ(driver->PaintVertexes(&behind, 0x00FFFFFF), 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DialogCatcher catcher;
    catcher.whileFirstOpen = c.whileOpen;
    const Snapshot drawn = PaintWith([](int call) {
      if (call == 3) w5Error("texture coordinates of face %d are missing", 2);
    });
    EXPECT_EQ(catcher.seen.size(), 1u) << mesh.mappingCalls.size() << " mappings asked";
    EXPECT_TRUE(SameFrame(drawn, expected));
    EXPECT_EQ(view.context.interruptProc, nullptr);
  }
  EXPECT_TRUE(SameFrame(PaintWith(nullptr), expected)) << "the next frame";
}

// After a handler painted inside the dialog, the host can still interrupt the
// painter the dialog interrupted: its interrupt procedure is back. The frame after
// the interrupted one is painted whole.
TEST_F(DialogInsidePainting, TheInterruptedPainterCanStillBeInterrupted) {
  const Snapshot whole = PaintWith(nullptr);
  // The frame the host's interrupt leaves without any dialog.
  ClearFrame();
  mesh.mappingCalls.clear();
  mesh.onGetMapping = [this](int call) {
    if (call == 3) view.context.Interrupt();
  };
  EXPECT_EQ(PaintAll(), -1);
  const Snapshot expected = Take();

  // Nested calls that draw nothing into this frame, each of which installs and
  // removes an interrupt procedure of its own.
  TestMesh none;
  none.Build();
  TestMesh offFrame;  // one triangle's edges, wholly outside the frame
  offFrame.scene = &view.scene;
  const uint32_t p = offFrame.ScreenVertex(1000, 1000, 100), q = offFrame.ScreenVertex(1000, 1016, 100),
                 r = offFrame.ScreenVertex(1016, 1008, 100);
  const uint32_t t = offFrame.Triangle(offFrame.Face({p, q, r}, materials.New()), {1, 2, 3});
  for (int k = 0; k < 3; ++k) offFrame.Edge(t, kNoTriangle, k, (k + 1) % 3);
  offFrame.Build();
  const struct {
    const char* what;
    std::function<void()> whileOpen;
  } nested[] = {
      {"an empty mesh painted solid",
       [&] {
         const RENDER_SPEC nothing = Spec(0, 0);
         EXPECT_EQ(driver->PaintSolid(&none, &nothing), 1);
       }},
      {"a mesh's edges painted", [&] { EXPECT_EQ(driver->PaintWired(&offFrame, 0x00FFFFFF, 0), 1); }},
  };
  for (const auto& n : nested) {
    SCOPED_TRACE(n.what);
    DialogCatcher catcher;
    catcher.whileFirstOpen = n.whileOpen;
    ClearFrame();
    mesh.mappingCalls.clear();
    mesh.onGetMapping = [this](int call) {
      if (call == 2) w5Error("a face is missing its coordinates");
      if (call == 3) view.context.Interrupt();
    };
    EXPECT_EQ(PaintAll(), -1);
    mesh.onGetMapping = nullptr;
    EXPECT_EQ(catcher.seen.size(), 1u);
    EXPECT_TRUE(SameFrame(Take(), expected));
  }
  // The frame after the interrupted one is whole.
  EXPECT_TRUE(SameFrame(PaintWith(nullptr), whole)) << "the next frame";
}

}  // namespace
