// Drawing straight into the window: exclusive-or rubber-band lines, text, and the
// per-widget record of whether the overlay a host drew is still on screen.
#include <cmath>
#include <limits>
#include <new>
#include <cwchar>

#include "driver/IZB.h"
#include <gtk/gtk.h>

namespace {

struct TrackNode {
  GtkWidget* widget;  // compared by identity
  bool valid;         // the overlay drawn on the widget is on screen
  TrackNode* next;
};

// One list for the module, shared by every driver. Nodes are added at the head and
// kept until the module is unloaded.
struct TrackList {
  TrackNode* head = nullptr;
  ~TrackList() {
    while (head != nullptr) {
      TrackNode* next = head->next;
      delete head;
      head = next;
    }
  }
  TrackNode* find(GtkWidget* w) const {
    for (TrackNode* n = head; n != nullptr; n = n->next)
      if (n->widget == w) return n;
    return nullptr;
  }
};

TrackList trackList;

// Window coordinates are ints; a float outside their range (or not a number)
// cannot name a pixel and is held at the nearest end of the range.
int TruncateToInt(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

void IZB::SetDynamicsUp(GtkWidget* w) {
  TrackNode* node = trackList.find(w);
  if (node == nullptr) {
    node = new (std::nothrow) TrackNode{w, false, trackList.head};
    if (node == nullptr) return;
    trackList.head = node;
  }
  node->valid = true;
}

bool IZB::DynamicsValid(GtkWidget* w) {
  const TrackNode* node = trackList.find(w);
  return node != nullptr && node->valid;
}

void track_erase(GtkWidget* w) {
  if (TrackNode* node = trackList.find(w)) node->valid = false;
}

GdkWindow* GetDrawable(GtkWidget* w, bool content) {
  if (w == nullptr) return nullptr;
  if (!gtk_widget_get_realized(w)) gtk_widget_realize(w);
  if (content && GTK_IS_LAYOUT(w)) return gtk_layout_get_bin_window(GTK_LAYOUT(w));
  return gtk_widget_get_window(w);
}

void DrawXorSolidLine(RVert* a, RVert* b, GtkWidget* w) {
  GdkWindow* drawable = GetDrawable(w, true);
  if (drawable == nullptr) return;
  GdkGC* gc = gdk_gc_new(drawable);
  gdk_gc_set_function(gc, GDK_XOR);
  GdkColor white;
  gdk_color_parse("white", &white);
  gdk_gc_set_rgb_fg_color(gc, &white);
  const int32_t ax = a->x, ay = a->y, bx = b->x, by = b->y;
  gdk_draw_line(drawable, gc, ax, ay, bx, by);
  g_object_unref(gc);
}

int IZB::DrawLine(GtkWidget* w, POINT3D* a, POINT3D* b) {
  // Drawn over what the window shows, which is the whole frame.
  DrawRecorded();
  if (a == nullptr || b == nullptr) return 0;
  RVert from{}, to{};
  from.x = TruncateToInt(a->x);
  from.y = TruncateToInt(a->y);
  to.x = TruncateToInt(b->x);
  to.y = TruncateToInt(b->y);
  DrawXorSolidLine(&from, &to, w);
  return 1;
}

char* TextForPango(const wchar_t* text) {
  if (text == nullptr) return nullptr;
  // Wide units are UCS-4. GLib's conversion refuses units from 2^31 up and would
  // encode surrogates and units beyond U+10FFFF as bytes that are no UTF-8, so
  // those are replaced first.
  static_assert(sizeof(wchar_t) == sizeof(gunichar));
  const size_t n = std::wcslen(text);
  gunichar* units = g_new(gunichar, n + 1);
  for (size_t i = 0; i < n; ++i) {
    const gunichar u = static_cast<gunichar>(text[i]);
    units[i] = g_unichar_validate(u) ? u : 0xFFFD;
  }
  units[n] = 0;
  char* utf8 = g_ucs4_to_utf8(units, -1, nullptr, nullptr, nullptr);
  g_free(units);
  return utf8;
}

int IZB::RenderText(tagRECT& rect, const wchar_t* text, unsigned int) {
  DrawRecorded();
  GdkWindow* drawable = GetDrawable(widget, true);
  if (drawable == nullptr) return 0;
  GdkGC* gc = gdk_gc_new(drawable);
  char* utf8 = TextForPango(text);
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, utf8);
  gdk_draw_layout(drawable, gc, rect.left, rect.top, layout);
  g_object_unref(layout);
  g_free(utf8);
  g_object_unref(gc);
  return 1;
}
