// The viewer in a real window: synthetic mouse and key events go through GTK's
// own dispatch, and what the window shows is read back from the X server.
#include "viewer_fixture.h"


// Pango's font map, and with it fontconfig's configuration, is kept until the
// process ends; the leak checker is told that those blocks are fontconfig's.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {

using namespace viewer_test;

// Each outline pixel is covered exactly once, whatever the corners' order; a
// box of no width or height is one line.
TEST(BoxOutline, CoversEachOutlinePixelOnce) {
  const struct {
    int ax, ay, bx, by;
  } cases[] = {{10, 20, 50, 40}, {50, 40, 10, 20}, {50, 20, 10, 40}, {3, 3, 4, 4},
               {3, 3, 4, 5},     {3, 3, 5, 4},     {7, 2, 7, 9},     {2, 7, 9, 7}, {5, 5, 5, 5}};
  for (const auto& c : cases) {
    const std::vector<Segment> segments = BoxOutline(c.ax, c.ay, c.bx, c.by);
    const int x0 = std::min(c.ax, c.bx), x1 = std::max(c.ax, c.bx);
    const int y0 = std::min(c.ay, c.by), y1 = std::max(c.ay, c.by);
    PixelSet outline;
    for (int x = x0; x <= x1; ++x) outline.insert({x, y0}), outline.insert({x, y1});
    for (int y = y0; y <= y1; ++y) outline.insert({x0, y}), outline.insert({x1, y});
    size_t total = 0;
    for (const Segment& s : segments) total += Covered({s}).size();
    EXPECT_EQ(Covered(segments), outline) << c.ax << "," << c.ay << " to " << c.bx << "," << c.by;
    EXPECT_EQ(total, outline.size()) << "a pixel drawn twice: " << c.ax << "," << c.ay << " to "
                                     << c.bx << "," << c.by;
  }
}

TEST(FilesFromUriList, LocalFilesOnly) {
  EXPECT_EQ(drvsoft::FilesFromUriList("file:///tmp/a%20b.obj\r\n# a comment\r\n"
                                      "http://example.org/c.obj\r\nfile:///d.ply\r\n"),
            (std::vector<std::string>{"/tmp/a b.obj", "/d.ply"}));
  EXPECT_TRUE(drvsoft::FilesFromUriList("").empty());
  EXPECT_TRUE(drvsoft::FilesFromUriList("not a uri\r\n").empty());
}

TEST_F(ViewerWindow, PresentsTheFrameWithItsLabels) {
  w5host::RenderModes modes;
  modes.background = {0.1f, 0.3f, 0.7f};
  modes.background2 = w5host::Rgb{0.9f, 0.6f, 0.2f};
  Open({}, modes);
  ASSERT_EQ(viewer->labels().size(), 2u);
  EXPECT_EQ(viewer->labels()[0].text, "drop a model file here, or press control + o (h: help)");
  EXPECT_NE(viewer->labels()[1].text.find(" ms"), std::string::npos) << viewer->labels()[1].text;
  ExpectFrameWithLabels(Read(), Frame());

  // A mode key draws a new frame whose label names the mode.
  Key(GDK_KEY_f);
  Settle();
  EXPECT_TRUE(viewer->renderer().modes().fog);
  EXPECT_NE(viewer->labels()[1].text.find("fog"), std::string::npos) << viewer->labels()[1].text;
  ExpectFrameWithLabels(Read(), Frame());
}

TEST_F(ViewerWindow, KeysSwitchTheModes) {
  Open({});
  const struct {
    guint key;
    bool w5host::RenderModes::*mode;
    bool after;
    const char* word;
  } cases[] = {
      {GDK_KEY_e, &w5host::RenderModes::edges, true, "edges"},
      {GDK_KEY_w, &w5host::RenderModes::wireframe, true, "wireframe"},
      {GDK_KEY_p, &w5host::RenderModes::points, true, "points"},
      {GDK_KEY_t, &w5host::RenderModes::textures, false, "no textures"},
      {GDK_KEY_f, &w5host::RenderModes::fog, true, "fog"},
      {GDK_KEY_2, &w5host::RenderModes::hideBackfaces, true, "back faces hidden"},
      {GDK_KEY_g, &w5host::RenderModes::grid, true, "grid"},
      {GDK_KEY_x, &w5host::RenderModes::axes, true, "axes"},
  };
  for (const auto& c : cases) {
    const int frames = viewer->frames_drawn();
    Key(c.key);
    Settle();
    EXPECT_EQ(viewer->renderer().modes().*c.mode, c.after) << c.word;
    EXPECT_EQ(viewer->frames_drawn(), frames + 1) << c.word;
    EXPECT_NE(viewer->labels()[1].text.find(c.word), std::string::npos) << viewer->labels()[1].text;
    Key(c.key);
    Settle();
    EXPECT_EQ(viewer->renderer().modes().*c.mode, !c.after) << c.word;
    EXPECT_EQ(viewer->labels()[1].text.find(c.word), std::string::npos) << viewer->labels()[1].text;
  }
}

// The zoom box is drawn with exclusive-or over the frame: while it is up the
// window differs from the frame exactly on its outline, each pixel inverted; a
// move erases the old outline and draws the new one; the release leaves the
// frame as it was; then the view zooms into the box.
TEST_F(ViewerWindow, ZoomBoxAppearsAndVanishesExactly) {
  w5host::RenderModes modes;
  modes.background = {0.1f, 0.3f, 0.7f};
  modes.background2 = w5host::Rgb{0.9f, 0.6f, 0.2f};
  Open({}, modes);
  const Image before = Read();
  const CameraPose pose = viewer->renderer().pose();
  const guint held = GDK_CONTROL_MASK | GDK_BUTTON1_MASK;

  auto expectBox = [&](int ax, int ay, int bx, int by) {
    const Image now = Read();
    const PixelSet outline = Covered(BoxOutline(ax, ay, bx, by));
    EXPECT_EQ(Differing(before, now), outline) << "box " << ax << "," << ay << " to " << bx << "," << by;
    for (const auto& [x, y] : outline)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(now.Pixel(x, y)[k], 255 - before.Pixel(x, y)[k]);
  };

  Button(GDK_BUTTON_PRESS, 1, 30, 20, GDK_CONTROL_MASK);
  Motion(90, 70, held);
  EXPECT_TRUE(viewer->zoom_box_shown());
  expectBox(30, 20, 90, 70);
  Motion(70, 100, held);
  expectBox(30, 20, 70, 100);
  // Past the window's edge the box stops at the last pixel.
  Motion(500, -40, held);
  expectBox(30, 20, kWidth - 1, 0);
  Motion(10, 60, held);
  expectBox(30, 20, 10, 60);

  const int frames = viewer->frames_drawn();
  Button(GDK_BUTTON_RELEASE, 1, 10, 60, held);
  EXPECT_FALSE(viewer->zoom_box_shown());
  EXPECT_TRUE(Differing(before, Read()).empty()) << "the box left pixels behind";

  // 20 x 40 pixels of 160 x 120: the view comes three times closer.
  Settle();
  EXPECT_EQ(viewer->frames_drawn(), frames + 1);
  const CameraPose zoomed = viewer->renderer().pose();
  EXPECT_NEAR(Distance(zoomed.eye, zoomed.target), Distance(pose.eye, pose.target) / 3.0, 1e-9);
}

// A frame drawn while the box is up (an expose) wipes the box from the window,
// and the overlay record says so: the next move draws the new box without
// erasing the old one, which is no longer there.
TEST_F(ViewerWindow, ZoomBoxAfterAFrameDrawnUnderIt) {
  w5host::RenderModes modes;
  modes.background = {0.8f, 0.3f, 0.1f};
  modes.background2 = w5host::Rgb{0.1f, 0.5f, 0.9f};
  Open({}, modes);
  const guint held = GDK_CONTROL_MASK | GDK_BUTTON1_MASK;
  Button(GDK_BUTTON_PRESS, 1, 40, 30, GDK_CONTROL_MASK);
  Motion(100, 80, held);
  ASSERT_TRUE(viewer->zoom_box_shown());

  const int frames = viewer->frames_drawn();
  gdk_window_invalidate_rect(Canvas(), nullptr, FALSE);
  Settle();
  ASSERT_EQ(viewer->frames_drawn(), frames + 1) << "the expose drew no frame";
  EXPECT_FALSE(viewer->zoom_box_shown());
  EXPECT_FALSE(viewer->renderer().driver()->DynamicsValid(viewer->canvas()));
  const Image framed = Read();

  Motion(60, 50, held);
  EXPECT_TRUE(viewer->zoom_box_shown());
  const Image now = Read();
  EXPECT_EQ(Differing(framed, now), Covered(BoxOutline(40, 30, 60, 50)));
  Button(GDK_BUTTON_RELEASE, 1, 60, 50, held);
  EXPECT_TRUE(Differing(framed, Read()).empty()) << "the box left pixels behind";
}

// Each drag moves the camera its own way, and the window shows the frame of the
// new camera, which differs from the first picture. The fitted camera looks
// along -Z with +Y up, so the eye's move is read in world axes: an orbit takes
// it the other way round from the pointer (the facing side follows the
// pointer), a pan the other way along (the model follows the pointer), a zoom
// drag upwards towards the model.
TEST_F(ViewerWindow, OrbitPanAndZoomChangeThePicture) {
  if (!OpenModel()) GTEST_SKIP() << "this host imports no models yet";
  const struct {
    const char* what;
    guint button, state;
    int dx, dy;
    bool keepsTarget, keepsDistance, keepsDirection;
    int eyeX, eyeY, eyeZ;  // the sign of the eye's move along each axis
  } cases[] = {
      {"orbit", 1, 0, 30, 10, true, true, false, -1, 1, -1},
      {"pan", 2, 0, 25, -15, false, true, true, -1, -1, 0},
      {"pan with shift", 1, GDK_SHIFT_MASK, -20, 10, false, true, true, 1, 1, 0},
      {"zoom", 3, 0, 0, -30, true, false, true, 0, 0, -1},
  };
  auto sign = [](double v) { return std::abs(v) < 1e-9 ? 0 : v < 0 ? -1 : 1; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Key(GDK_KEY_r);
    Settle();
    const Image first = Read();
    const CameraPose a = viewer->renderer().pose();
    Drag(c.button, c.state, 80, 60, 80 + c.dx, 60 + c.dy);
    const CameraPose b = viewer->renderer().pose();
    EXPECT_EQ(Distance(a.target, b.target) < 1e-9, c.keepsTarget);
    const double da = Distance(a.eye, a.target), db = Distance(b.eye, b.target);
    EXPECT_EQ(std::abs(da - db) < 1e-9 * da, c.keepsDistance) << da << " then " << db;
    if (!c.keepsDistance) {
      EXPECT_LT(db, da) << "dragging up comes closer";
    }
    w5host::Vec3 va{}, vb{};
    for (int k = 0; k < 3; ++k) va[k] = (a.target[k] - a.eye[k]) / da, vb[k] = (b.target[k] - b.eye[k]) / db;
    EXPECT_EQ(Distance(va, vb) < 1e-9, c.keepsDirection);
    EXPECT_EQ(sign(b.eye[0] - a.eye[0]), c.eyeX) << a.eye[0] << " then " << b.eye[0];
    EXPECT_EQ(sign(b.eye[1] - a.eye[1]), c.eyeY) << a.eye[1] << " then " << b.eye[1];
    EXPECT_EQ(sign(b.eye[2] - a.eye[2]), c.eyeZ) << a.eye[2] << " then " << b.eye[2];

    const Image window = Read();
    size_t changed = 0;
    for (const Pixel& p : Differing(first, window))
      if (!InLabel(*viewer, p.first, p.second)) ++changed;
    EXPECT_GT(changed, 100u) << "the picture hardly changed";
    ExpectFrameWithLabels(window, Frame());
  }
}

// The wheel turned up brings the model closer, as in every model viewer: it
// covers more of the window; turned down it covers less. Coverage is counted on
// what the window shows, outside the labels.
TEST_F(ViewerWindow, WheelUpZoomsIn) {
  if (!OpenModel()) GTEST_SKIP() << "this host imports no models yet";
  // The fitted model leaves the bottom corners to the background.
  const Image fitted = Read();
  const uint8_t* background = fitted.Pixel(0, fitted.height - 1);
  ASSERT_EQ(std::memcmp(background, fitted.Pixel(fitted.width - 1, fitted.height - 1), 3), 0);
  auto coverage = [&](const Image& window) {
    int covered = 0;
    for (int y = 0; y < window.height; ++y)
      for (int x = 0; x < window.width; ++x)
        if (!InLabel(*viewer, x, y) && std::memcmp(window.Pixel(x, y), background, 3) != 0) ++covered;
    return covered;
  };
  const struct {
    GdkScrollDirection direction;
    bool grows;
  } cases[] = {{GDK_SCROLL_UP, true}, {GDK_SCROLL_DOWN, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grows ? "wheel up" : "wheel down");
    Key(GDK_KEY_r);
    Settle();
    const int before = coverage(Read());
    ASSERT_GT(before, kWidth * kHeight / 20) << "the model hardly shows";
    ASSERT_LT(before, kWidth * kHeight * 9 / 10) << "the model fills the window already";
    const int frames = viewer->frames_drawn();
    Scroll(c.direction, kWidth / 2, kHeight / 2);
    Settle();
    ASSERT_GT(viewer->frames_drawn(), frames) << "no frame followed the wheel";
    const int after = coverage(Read());
    if (c.grows) {
      EXPECT_GT(after, before + before / 10) << before << " then " << after;
    } else {
      EXPECT_LT(after, before - before / 10) << before << " then " << after;
    }
  }
}

// A frame that runs past its budget stops when the mouse moves again during a
// drag: nothing is presented, and the frame of the latest camera follows once
// the motion has been handled.
TEST_F(ViewerWindow, ALongFrameStopsWhenTheMouseMovesAgain) {
  ViewerOptions options;
  options.interruptBudget = 0.001;
  Open({folder.Sheet(300)}, {}, options);
  if (viewer->status().find("not built") != std::string::npos) GTEST_SKIP() << viewer->status();
  ASSERT_EQ(viewer->status(), "");
  const Image before = Read();

  Button(GDK_BUTTON_PRESS, 1, 80, 60);
  Motion(90, 60, GDK_BUTTON1_MASK);
  ASSERT_TRUE(viewer->frame_pending());
  const CameraPose turned = viewer->renderer().pose();
  // The next motion waits in the queue while the frame is drawn.
  GdkEvent* next = gdk_event_new(GDK_MOTION_NOTIFY);
  next->motion.window = GDK_WINDOW(g_object_ref(Canvas()));
  next->motion.send_event = TRUE;
  next->motion.x = 110;
  next->motion.y = 70;
  next->motion.state = GDK_BUTTON1_MASK;
  next->motion.device = gdk_display_get_core_pointer(gdk_display_get_default());
  gdk_event_put(next);
  gdk_event_free(next);

  const int drawn = viewer->frames_drawn(), stopped = viewer->frames_interrupted();
  EXPECT_FALSE(viewer->DrawPending());
  EXPECT_EQ(viewer->frames_interrupted(), stopped + 1);
  EXPECT_EQ(viewer->frames_drawn(), drawn);
  EXPECT_TRUE(Differing(before, Read()).empty()) << "a stopped frame was presented";

  Settle();
  Button(GDK_BUTTON_RELEASE, 1, 110, 70, GDK_BUTTON1_MASK);
  Settle();
  EXPECT_GT(viewer->frames_drawn(), drawn);
  EXPECT_FALSE(viewer->frame_pending());
  // The window shows the camera turned by the second motion too.
  EXPECT_GT(Distance(turned.eye, viewer->renderer().pose().eye), 1e-6);
  viewer->renderer().SetInterruptPoll(nullptr);
  ExpectFrameWithLabels(Read(), Frame());
}

// A frame stopped during a zoom drag presented nothing, so the box it cleared
// the record of is still on screen: the next move must erase it.
TEST_F(ViewerWindow, AStoppedFrameLeavesTheZoomBoxUp) {
  ViewerOptions options;
  options.interruptBudget = 0.001;
  Open({folder.Sheet(300)}, {}, options);
  if (viewer->status().find("not built") != std::string::npos) GTEST_SKIP() << viewer->status();
  ASSERT_EQ(viewer->status(), "");
  const guint held = GDK_CONTROL_MASK | GDK_BUTTON1_MASK;
  Button(GDK_BUTTON_PRESS, 1, 40, 30, GDK_CONTROL_MASK);
  Motion(100, 80, held);
  const Image withBox = Read();

  GdkEvent* next = gdk_event_new(GDK_MOTION_NOTIFY);
  next->motion.window = GDK_WINDOW(g_object_ref(Canvas()));
  next->motion.send_event = TRUE;
  next->motion.x = 70;
  next->motion.y = 100;
  next->motion.state = held;
  next->motion.device = gdk_display_get_core_pointer(gdk_display_get_default());
  gdk_event_put(next);
  gdk_event_free(next);
  // An expose asks for a frame at once; the waiting motion stops it.
  const int stopped = viewer->frames_interrupted();
  gdk_window_invalidate_rect(Canvas(), nullptr, FALSE);
  gdk_window_process_updates(Canvas(), FALSE);
  ASSERT_EQ(viewer->frames_interrupted(), stopped + 1);
  EXPECT_TRUE(Differing(withBox, Read()).empty()) << "a stopped frame was presented";
  EXPECT_TRUE(viewer->zoom_box_shown());

  // The motion alone, before the frame it asks for: the old box goes, the new
  // one comes.
  gtk_main_iteration_do(FALSE);
  PixelSet expected;
  const PixelSet before = Covered(BoxOutline(40, 30, 100, 80)), after = Covered(BoxOutline(40, 30, 70, 100));
  for (const Pixel& p : before)
    if (!after.count(p)) expected.insert(p);
  for (const Pixel& p : after)
    if (!before.count(p)) expected.insert(p);
  EXPECT_EQ(Differing(withBox, Read()), expected);
  Button(GDK_BUTTON_RELEASE, 1, 70, 100, held);
  Settle();
}

// A resized window gets a frame of its new size, the bottom label at its bottom.
TEST_F(ViewerWindow, FollowsTheWindowSize) {
  w5host::RenderModes modes;
  modes.background = {0.7f, 0.7f, 0.2f};
  modes.background2 = w5host::Rgb{0.2f, 0.1f, 0.6f};
  Open({}, modes);
  gtk_window_resize(GTK_WINDOW(viewer->window()), 200, 90);
  Settle();
  ASSERT_EQ(viewer->renderer().width(), 200);
  ASSERT_EQ(viewer->renderer().height(), 90);
  EXPECT_GT(viewer->labels()[1].rect.bottom, 90 - 12);
  EXPECT_LE(viewer->labels()[1].rect.bottom, 90);
  ExpectFrameWithLabels(Read(200, 90), Frame());
}

// What a file manager's drop hands over: a text/uri-list selection.
TEST_F(ViewerWindow, DroppedFilesReplaceTheModel) {
  Open({});
  auto drop = [&](const std::string& uris) {
    GtkSelectionData data{};
    gtk_selection_data_set(&data, gdk_atom_intern_static_string("text/uri-list"), 8,
                           reinterpret_cast<const guchar*>(uris.data()), static_cast<gint>(uris.size()));
    g_signal_emit_by_name(viewer->canvas(), "drag-data-received", nullptr, 10, 10, &data, 0u,
                          static_cast<guint>(GDK_CURRENT_TIME));
    g_free(data.data);
    Settle();
  };
  drop("http://example.org/model.obj\r\n");
  EXPECT_EQ(viewer->status(), "") << "a remote file is not opened";
  EXPECT_EQ(viewer->labels()[0].text, "drop a model file here, or press control + o (h: help)");

  const int frames = viewer->frames_drawn();
  drop("file:///nonexistent/dropped%20model.obj\r\n");
  EXPECT_NE(viewer->status().find("/nonexistent/dropped model.obj"), std::string::npos) << viewer->status();
  EXPECT_EQ(viewer->labels()[0].text, viewer->status());
  EXPECT_EQ(viewer->frames_drawn(), frames + 1);

  drop("file://" + folder.model() + "\r\n");
  if (viewer->status().find("not built") != std::string::npos) return;
  EXPECT_EQ(viewer->status(), "");
  EXPECT_EQ(viewer->labels()[0].text, "box.obj");
  EXPECT_TRUE(viewer->renderer().SceneBounds().valid);
}

TEST_F(ViewerWindow, AFileThatCannotBeReadIsNamedInTheLabel) {
  Open({"/nonexistent/model.obj"});
  EXPECT_NE(viewer->status().find("/nonexistent/model.obj"), std::string::npos) << viewer->status();
  EXPECT_EQ(viewer->labels()[0].text, viewer->status());
  ExpectFrameWithLabels(Read(), Frame());
}

}  // namespace
