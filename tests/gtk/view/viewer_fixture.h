// What the viewer's window tests share: a folder of small models of their own,
// a viewer in a mapped window, synthetic events handed to GTK's dispatch, and
// the window read back from the X server.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <gdk/gdkkeysyms.h>

#include "temp_dir.h"
#include "viewer.h"

namespace viewer_test {

using drvsoft::BoxOutline;
using w5host::CameraPose;
using w5host::FrameError;
using w5host::Image;
using drvsoft::Segment;
using drvsoft::Viewer;
using drvsoft::ViewerOptions;
using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

constexpr int kWidth = 160, kHeight = 120;

inline double Distance(const w5host::Vec3& a, const w5host::Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Every pixel the segments cover, both ends included, as X draws thin lines.
inline PixelSet Covered(const std::vector<Segment>& segments) {
  PixelSet out;
  for (const Segment& s : segments) {
    const int n = std::max(std::abs(s.x1 - s.x0), std::abs(s.y1 - s.y0));
    for (int i = 0; i <= n; ++i)
      out.insert({s.x0 + (n == 0 ? 0 : (s.x1 - s.x0) * i / n), s.y0 + (n == 0 ? 0 : (s.y1 - s.y0) * i / n)});
  }
  return out;
}

inline PixelSet Differing(const Image& a, const Image& b) {
  PixelSet out;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (std::memcmp(a.Pixel(x, y), b.Pixel(x, y), 3) != 0) out.insert({x, y});
  return out;
}

inline bool InLabel(const Viewer& viewer, int x, int y) {
  for (const drvsoft::Label& l : viewer.labels())
    if (x >= l.rect.left && x < l.rect.right && y >= l.rect.top && y < l.rect.bottom) return true;
  return false;
}

// Writes a small model of its own into a fresh folder: a box of six faces, each
// a colour of its own, so that any turn shows other colours.
class ModelFolder {
 public:
  ModelFolder() {
    folder_ = dir_.path().string();
    std::ofstream(folder_ + "/box.mtl")
        << "newmtl red\nKd 0.9 0.1 0.1\nnewmtl green\nKd 0.1 0.9 0.1\nnewmtl blue\nKd 0.1 0.1 0.9\n"
           "newmtl yellow\nKd 0.9 0.9 0.1\nnewmtl cyan\nKd 0.1 0.9 0.9\nnewmtl white\nKd 0.9 0.9 0.9\n";
    std::ofstream(folder_ + "/box.obj")
        << "mtllib box.mtl\n"
           "v -1 -0.6 -0.8\nv 1 -0.6 -0.8\nv 1 0.6 -0.8\nv -1 0.6 -0.8\n"
           "v -1 -0.6 0.8\nv 1 -0.6 0.8\nv 1 0.6 0.8\nv -1 0.6 0.8\n"
           "usemtl red\nf 5 6 7 8\nusemtl green\nf 2 1 4 3\nusemtl blue\nf 6 2 3 7\n"
           "usemtl yellow\nf 1 5 8 4\nusemtl cyan\nf 8 7 3 4\nusemtl white\nf 1 2 6 5\n";
  }
  std::string model() const { return folder_ + "/box.obj"; }
  const std::string& folder() const { return folder_; }
  // The box again under another name, stretched along x by `length`.
  std::string Box(const std::string& name, double length = 1) const {
    const std::string path = folder_ + "/" + name;
    std::ofstream out(path);
    out << "mtllib box.mtl\n";
    for (int v = 0; v < 8; ++v)
      out << "v " << ((v == 0 || v == 3 || v == 4 || v == 7) ? -length : length) << " "
          << ((v % 4) < 2 ? -0.6 : 0.6) << " " << (v < 4 ? -0.8 : 0.8) << "\n";
    out << "usemtl red\nf 5 6 7 8\nusemtl green\nf 2 1 4 3\nusemtl blue\nf 6 2 3 7\n"
           "usemtl yellow\nf 1 5 8 4\nusemtl cyan\nf 8 7 3 4\nusemtl white\nf 1 2 6 5\n";
    return path;
  }

  // A wavy sheet of 2 n^2 triangles, for frames that take a while.
  std::string Sheet(int n) const {
    const std::string path = folder_ + "/sheet.obj";
    std::ofstream out(path);
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        out << "v " << (2.0 * i / n - 1) << " " << (2.0 * j / n - 1) << " "
            << 0.1 * std::sin(i * 0.7) * std::cos(j * 0.5) << "\n";
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
        out << "f " << a << " " << b << " " << c << "\nf " << a << " " << c << " " << d << "\n";
      }
    return path;
  }

 private:
  TempDir dir_;
  std::string folder_;
};

class ViewerWindow : public ::testing::Test {
 protected:
  ModelFolder folder;
  std::unique_ptr<Viewer> viewer;

  static void SetUpTestSuite() {
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(gtk_init_check(&argc, &argv)) << "no display: run under xvfb-run";
  }

  // A viewer of the given files, its window mapped at the top left and drawn.
  void Open(std::vector<std::string> files, w5host::RenderModes modes = {},
            ViewerOptions options = {}) {
    options.files = std::move(files);
    options.width = kWidth;
    options.height = kHeight;
    options.plugin = DRVSOFT_PLUGIN_PATH;
    options.modes = modes;
    FrameError error;
    viewer = Viewer::Create(options, &error);
    ASSERT_NE(viewer, nullptr) << error.message;
    gtk_window_move(GTK_WINDOW(viewer->window()), 0, 0);
    gtk_widget_show_all(viewer->window());
    Settle();
    ASSERT_TRUE(gtk_widget_get_mapped(viewer->canvas()));
    ASSERT_GE(viewer->frames_drawn(), 1);
    if (options.maxFrameSide >= kWidth && options.maxFramePixels >= kWidth * kHeight) {
      ASSERT_EQ(viewer->renderer().width(), kWidth);
      ASSERT_EQ(viewer->renderer().height(), kHeight);
    }
  }

  // A viewer of the test's model; false (and the test skipped) where this host
  // cannot import models yet.
  bool OpenModel() {
    Open({folder.model()});
    if (!viewer->status().empty()) {
      if (viewer->status().find("not built") != std::string::npos) return false;
      ADD_FAILURE() << viewer->status();
    }
    return true;
  }

  void TearDown() override {
    viewer.reset();
    Settle();
  }

  // Runs the main loop until the window is drawn and nothing is left to do.
  void Settle() {
    for (int round = 0; round < 5 || (viewer && viewer->frame_pending() && round < 200); ++round) {
      gdk_display_sync(gdk_display_get_default());
      while (gtk_events_pending()) gtk_main_iteration();
      gdk_window_process_all_updates();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  GdkWindow* Canvas() { return gtk_widget_get_window(viewer->canvas()); }

  Image Read(int width = kWidth, int height = kHeight) {
    gdk_display_sync(gdk_display_get_default());
    Image out;
    GdkPixbuf* pb = gdk_pixbuf_get_from_drawable(nullptr, Canvas(), nullptr, 0, 0, 0, 0, width, height);
    if (pb == nullptr) {
      ADD_FAILURE() << "the window could not be read back";
      return out;
    }
    out.width = gdk_pixbuf_get_width(pb);
    out.height = gdk_pixbuf_get_height(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb), channels = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        std::memcpy(&out.rgb[(static_cast<size_t>(y) * out.width + x) * 3], px + y * stride + x * channels, 3);
    g_object_unref(pb);
    return out;
  }

  // The frame for the viewer's camera and modes, drawn headless by its renderer.
  Image Frame() {
    Image out;
    FrameError error;
    EXPECT_TRUE(viewer->renderer().RenderImage(&out, &error)) << error.message;
    return out;
  }

  // Handled at once, as GTK's main loop hands an event to the widget under it.
  void Send(GdkEvent* event) {
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  void Button(GdkEventType type, guint button, int x, int y, guint state = 0) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(Canvas()));
    e->button.send_event = TRUE;
    e->button.time = GDK_CURRENT_TIME;
    e->button.x = x;
    e->button.y = y;
    e->button.state = state;
    e->button.button = button;
    e->button.device = gdk_display_get_core_pointer(gdk_display_get_default());
    Send(e);
  }
  void Motion(int x, int y, guint state) {
    GdkEvent* e = gdk_event_new(GDK_MOTION_NOTIFY);
    e->motion.window = GDK_WINDOW(g_object_ref(Canvas()));
    e->motion.send_event = TRUE;
    e->motion.time = GDK_CURRENT_TIME;
    e->motion.x = x;
    e->motion.y = y;
    e->motion.state = state;
    e->motion.device = gdk_display_get_core_pointer(gdk_display_get_default());
    Send(e);
  }
  void Key(guint keyval, guint state = 0) {
    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    e->key.state = state;
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(viewer->window())));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = keyval;
    Send(e);
  }
  void Scroll(GdkScrollDirection direction, int x, int y) {
    GdkEvent* e = gdk_event_new(GDK_SCROLL);
    e->scroll.window = GDK_WINDOW(g_object_ref(Canvas()));
    e->scroll.send_event = TRUE;
    e->scroll.time = GDK_CURRENT_TIME;
    e->scroll.x = x;
    e->scroll.y = y;
    e->scroll.direction = direction;
    e->scroll.device = gdk_display_get_core_pointer(gdk_display_get_default());
    Send(e);
  }
  // A press, a run of motions to (x1, y1) and a release, then a settled window.
  void Drag(guint button, guint state, int x0, int y0, int x1, int y1) {
    const guint held = state | (GDK_BUTTON1_MASK << (button - 1));
    Button(GDK_BUTTON_PRESS, button, x0, y0, state);
    for (int i = 1; i <= 4; ++i) Motion(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4, held);
    Button(GDK_BUTTON_RELEASE, button, x1, y1, held);
    Settle();
  }

  // The window shows the frame with the labels over it: the two agree outside
  // the labels' extents, and each label changed some pixels of its own.
  void ExpectFrameWithLabels(const Image& window, const Image& frame) {
    ASSERT_EQ(window.width, frame.width);
    ASSERT_EQ(window.height, frame.height);
    std::vector<int> inLabel(viewer->labels().size(), 0);
    for (const auto& [x, y] : Differing(window, frame)) {
      EXPECT_TRUE(InLabel(*viewer, x, y)) << "pixel (" << x << ", " << y << ") differs from the frame";
      for (size_t i = 0; i < viewer->labels().size(); ++i) {
        const tagRECT& r = viewer->labels()[i].rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) ++inLabel[i];
      }
    }
    for (size_t i = 0; i < inLabel.size(); ++i)
      EXPECT_GT(inLabel[i], 0) << "label '" << viewer->labels()[i].text << "' does not show";
  }
};

}  // namespace viewer_test
