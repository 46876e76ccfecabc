// Drawing straight into the window: exclusive-or rubber-band lines, text, and the
// per-widget record of whether the overlay a host drew is still on screen.
#include <cmath>
#include <limits>
#include <new>
#include <string>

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

// Pango takes UTF-8 text. Units that are no Unicode scalar value are shown as the
// replacement character.
std::string ToUtf8(const wchar_t* text) {
  std::string out;
  for (; *text != 0; ++text) {
    uint32_t c = static_cast<uint32_t>(*text);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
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
  if (a == nullptr || b == nullptr) return 0;
  RVert from{}, to{};
  from.x = TruncateToInt(a->x);
  from.y = TruncateToInt(a->y);
  to.x = TruncateToInt(b->x);
  to.y = TruncateToInt(b->y);
  DrawXorSolidLine(&from, &to, w);
  return 1;
}

int IZB::RenderText(tagRECT& rect, const wchar_t* text, unsigned int) {
  GdkWindow* drawable = GetDrawable(widget, true);
  if (drawable == nullptr) return 0;
  GdkGC* gc = gdk_gc_new(drawable);
  const std::string utf8 = text != nullptr ? ToUtf8(text) : std::string();
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text != nullptr ? utf8.c_str() : nullptr);
  gdk_draw_layout(drawable, gc, rect.left, rect.top, layout);
  g_object_unref(layout);
  g_object_unref(gc);
  return 1;
}
