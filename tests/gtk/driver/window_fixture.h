// A real top-level window holding a GtkLayout, mapped on the display, and a driver
// attached to the layout. The window is read back with gdk_pixbuf_get_from_drawable.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "driver/IZB.h"
#include "fake_api.h"
#include "frame_map.h"
#include "host_fakes.h"
#include <gtk/gtk.h>

// Window pixels as red, green, blue triples, rows top-down, exactly w x 3 per row.
struct WindowPixels {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t* At(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
  bool operator==(const WindowPixels& o) const {
    return width == o.width && height == o.height && rgb == o.rgb;
  }
};

class WindowTest : public ::testing::Test {
 protected:
  static constexpr int kLayoutWidth = 160, kLayoutHeight = 120;

  FakeApi host;
  FakeView view;
  GtkWidget* window = nullptr;
  GtkWidget* layout = nullptr;
  IZB* driver = nullptr;

  static void SetUpTestSuite() {
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(gtk_init_check(&argc, &argv)) << "no display: run under xvfb-run";
  }

  void SetUp() override {
    api = &host;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    layout = gtk_layout_new(nullptr, nullptr);
    gtk_widget_set_size_request(layout, kLayoutWidth, kLayoutHeight);
    gtk_container_add(GTK_CONTAINER(window), layout);
    gtk_widget_show_all(window);
    Settle();
    ASSERT_TRUE(gtk_widget_get_mapped(layout));

    driver = new IZB();
    driver->Attach(layout, &view.viewport, nullptr, 0);
  }

  void TearDown() override {
    if (driver != nullptr) driver->DeleteThis();
    gtk_widget_destroy(window);
    Settle();
    api = nullptr;
    std::memset(static_cast<void*>(&ps), 0, sizeof ps);
  }

  // Lets the window be mapped and exposed, so that nothing repaints it afterwards.
  static void Settle() {
    for (int round = 0; round < 5; ++round) {
      gdk_display_sync(gdk_display_get_default());
      while (gtk_events_pending()) gtk_main_iteration();
      gdk_window_process_all_updates();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  GdkWindow* Content() { return gtk_layout_get_bin_window(GTK_LAYOUT(layout)); }

  // What the layout's content window shows now.
  WindowPixels Read(int w = kLayoutWidth, int h = kLayoutHeight) {
    gdk_display_sync(gdk_display_get_default());
    WindowPixels out;
    GdkPixbuf* pb = gdk_pixbuf_get_from_drawable(nullptr, Content(), nullptr, 0, 0, 0, 0, w, h);
    if (pb == nullptr) {
      ADD_FAILURE() << "the window could not be read back";
      return out;
    }
    out.width = gdk_pixbuf_get_width(pb);
    out.height = gdk_pixbuf_get_height(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        std::memcpy(&out.rgb[(static_cast<size_t>(y) * out.width + x) * 3],
                    px + y * stride + x * channels, 3);
    g_object_unref(pb);
    return out;
  }

  // Paints the whole content window one colour, straight through GDK.
  void Paint(uint8_t r, uint8_t g, uint8_t b) {
    GdkGC* gc = gdk_gc_new(Content());
    GdkColor c{0, static_cast<guint16>(r * 257), static_cast<guint16>(g * 257),
               static_cast<guint16>(b * 257)};
    gdk_gc_set_rgb_fg_color(gc, &c);
    gdk_draw_rectangle(Content(), gc, TRUE, 0, 0, kLayoutWidth, kLayoutHeight);
    g_object_unref(gc);
  }
};
