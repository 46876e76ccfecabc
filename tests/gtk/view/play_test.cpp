// The viewer's animation play and its orbits, in a real window: space starts
// and stops the play, the shown time follows the clock while it plays and
// stands still after; a drag keeps the model's up axis up unless the trackball
// is on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include <gdk/gdkkeysyms.h>

#include "viewer.h"

namespace {

using drvsoft::Viewer;
using drvsoft::ViewerOptions;
using w5host::CameraPose;
using w5host::FrameError;

// Read from the installed model files, not written by the tests, so each test checks that it
// exists and skips on a host without it.
const std::string kNestedBox = "/usr/share/assimp/models/Collada/box_nested_animation.dae";

// Input goes straight into GTK's dispatch, so handlers have run when Key returns; drawing and
// timers advance only inside Run.
class ViewerPlay : public ::testing::Test {
 protected:
  std::unique_ptr<Viewer> viewer;

  static void SetUpTestSuite() {
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(gtk_init_check(&argc, &argv)) << "no display: run under xvfb-run";
  }
  void TearDown() override {
    // The viewer goes first, so that the loop run after it handles the events its destruction
    // leaves behind.
    viewer.reset();
    Run(20);
  }

  void Open(const std::string& file, bool trackball = false) {
    ViewerOptions options;
    options.files = {file};
    options.width = 160;
    options.height = 120;
    options.plugin = DRVSOFT_PLUGIN_PATH;
    options.trackball = trackball;
    FrameError error;
    viewer = Viewer::Create(options, &error);
    ASSERT_NE(viewer, nullptr) << error.message;
    gtk_widget_show_all(viewer->window());
    // Key and Drag need the GdkWindows that showing the widgets creates, so the loop runs before a
    // test sends input.
    Run(50);
    ASSERT_TRUE(viewer->status().empty()) << viewer->status();
  }

  // Runs the main loop for about that long.
  void Run(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The body runs at least once, even for 0 ms. The short sleep lets timers fall due without
    // spinning, and the total may overrun by a pass.
    do {
      while (gtk_events_pending()) gtk_main_iteration();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
  }

  // Takes ownership of the event. Freeing it also drops a reference on its window, which is why
  // callers store a g_object_ref there.
  void Send(GdkEvent* event) {
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  void Key(guint keyval) {
    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(viewer->window())));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = keyval;
    Send(e);
  }
  // Integer steps: from (40, 30) to (110, 90) the motions fall at (57, 45), (75, 60), (92, 75) and
  // (110, 90), the last exactly on the end point.
  void Drag(int x0, int y0, int x1, int y1) {
    GdkWindow* canvas = gtk_widget_get_window(viewer->canvas());
    GdkDevice* pointer = gdk_display_get_core_pointer(gdk_display_get_default());
    auto button = [&](GdkEventType type, int x, int y, guint state) {
      GdkEvent* e = gdk_event_new(type);
      e->button.window = GDK_WINDOW(g_object_ref(canvas));
      e->button.send_event = TRUE;
      e->button.x = x, e->button.y = y, e->button.state = state, e->button.button = 1;
      e->button.device = pointer;
      Send(e);
    };
    // An event's state tells what was held just before it: nothing at the press, button 1 at the
    // release.
    button(GDK_BUTTON_PRESS, x0, y0, 0);
    for (int i = 1; i <= 4; ++i) {
      GdkEvent* e = gdk_event_new(GDK_MOTION_NOTIFY);
      e->motion.window = GDK_WINDOW(g_object_ref(canvas));
      e->motion.send_event = TRUE;
      e->motion.x = x0 + (x1 - x0) * i / 4, e->motion.y = y0 + (y1 - y0) * i / 4;
      e->motion.state = GDK_BUTTON1_MASK;
      e->motion.device = pointer;
      Send(e);
    }
    button(GDK_BUTTON_RELEASE, x1, y1, GDK_BUTTON1_MASK);
    Run(30);
  }
};

TEST_F(ViewerPlay, SpaceStartsAndStopsTheAnimation) {
  if (!std::filesystem::exists(kNestedBox)) GTEST_SKIP() << kNestedBox << " is not installed";
  Open(kNestedBox);
  const w5host::Vec3 unposed = viewer->renderer().Models().front().bounds.min;
  EXPECT_FALSE(viewer->playing());
  Key(GDK_KEY_space);
  EXPECT_TRUE(viewer->playing());
  const int framesBefore = viewer->frames_drawn();
  Run(600);
  const double playedTo = viewer->animation_time();
  EXPECT_GT(playedTo, 0.1) << "the time did not follow the clock";
  EXPECT_GT(viewer->frames_drawn(), framesBefore + 3) << "the play drew few frames";
  ASSERT_FALSE(viewer->renderer().Models().empty());
  EXPECT_TRUE(viewer->renderer().Models().front().posed);
  EXPECT_NE(viewer->renderer().Models().front().bounds.min, unposed) << "the model did not move";

  Key(GDK_KEY_space);
  EXPECT_FALSE(viewer->playing());
  // Taken after the stop, so the exact comparison below covers only time spent stopped.
  const double stoppedAt = viewer->animation_time();
  Run(200);
  EXPECT_EQ(viewer->animation_time(), stoppedAt);
  // Played again, it goes on from where it stopped.
  Key(GDK_KEY_space);
  // Shorter than the first 600 ms, so a play restarted from zero would still be behind stoppedAt,
  // provided the time has not wrapped round.
  Run(150);
  EXPECT_GT(viewer->animation_time(), stoppedAt);
}

TEST_F(ViewerPlay, OrbitKeepsTheUpAxisUnlessTrackball) {
  if (!std::filesystem::exists(kNestedBox)) GTEST_SKIP() << kNestedBox << " is not installed";
  for (bool trackball : {false, true}) {
    SCOPED_TRACE(trackball ? "trackball" : "up kept");
    Open(kNestedBox, trackball);
    const CameraPose fitted = viewer->renderer().pose();
    // A diagonal drag turns and tilts at once.
    Drag(40, 30, 110, 90);
    // The vertical moves of the two drags cancel (+60, then -60) while the horizontal ones add up
    // to 140 pixels, so the eye ends away from its start.
    Drag(40, 90, 110, 30);
    const CameraPose moved = viewer->renderer().pose();
    double change = 0;
    // Sums the absolute differences per component: an up going from (0, 1, 0) to (0, 0.6, 0.8)
    // gives 0.4 + 0.8 = 1.2.
    for (int k = 0; k < 3; ++k) change += std::abs(moved.up[k] - fitted.up[k]);
    // Without this, a drag that did nothing would pass the check that up is unchanged.
    EXPECT_NE(moved.eye, fitted.eye);
    if (trackball) EXPECT_GT(change, 1e-3) << "a trackball turns the picture's up";
    else EXPECT_LT(change, 1e-12) << "the model's up left the picture's up";
    // Open creates the new viewer before its assignment drops the old one, so without this reset
    // two would exist at once.
    viewer.reset();
    Run(20);
  }
  // k switches between the two.
  Open(kNestedBox, false);
  Key(GDK_KEY_k);
  // Read after the key, so that only the drags count towards the change.
  const CameraPose fitted = viewer->renderer().pose();
  Drag(40, 30, 110, 90);
  Drag(40, 90, 110, 30);
  double change = 0;
  for (int k = 0; k < 3; ++k) change += std::abs(viewer->renderer().pose().up[k] - fitted.up[k]);
  EXPECT_GT(change, 1e-3);
}

}  // namespace
