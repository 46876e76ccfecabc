// Drawing straight into a real window: exclusive-or lines that a second drawing
// erases, text through Pango, and the window a widget's overlay is drawn on.
#include <set>
#include <utility>

#include "window_fixture.h"

namespace {

using OverlayWindowTest = WindowTest;

RVert At(int32_t x, int32_t y) {
  RVert v{};
  v.x = x;
  v.y = y;
  return v;
}

// Pixels whose colour differs between the two readings.
std::set<std::pair<int, int>> Changed(const WindowPixels& a, const WindowPixels& b) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (std::memcmp(a.At(x, y), b.At(x, y), 3) != 0) out.insert({x, y});
  return out;
}

TEST_F(OverlayWindowTest, ExclusiveOrLineInvertsAndASecondDrawingRestores) {
  // A frame of varied pixels under the line, so that the inversion shows per pixel.
  driver->SetSize(kLayoutWidth, kLayoutHeight);
  view.scene.colors.entry[kColorBackground2] = 0x20C040;
  driver->Clear(0x804010);
  driver->Present(Content(), nullptr);
  const WindowPixels before = Read();

  RVert a = At(10, 40), b = At(90, 40);
  DrawXorSolidLine(&a, &b, layout);
  const WindowPixels once = Read();
  const auto changed = Changed(before, once);
  for (int x = 11; x < 90; ++x) EXPECT_TRUE(changed.count({x, 40})) << "x = " << x;
  for (const auto& [x, y] : changed) {
    EXPECT_EQ(y, 40) << "off the line at x = " << x;
    EXPECT_TRUE(x >= 10 && x <= 90) << "beyond the ends at x = " << x;
    // White in exclusive-or inverts every bit of the pixel.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(once.At(x, y)[k], 255 - before.At(x, y)[k]);
  }

  DrawXorSolidLine(&a, &b, layout);
  EXPECT_TRUE(Read() == before) << Changed(before, Read()).size() << " pixels differ";

  // A slanted line that leaves the window behaves the same way.
  RVert c = At(-20, 100), d = At(150, 3);
  DrawXorSolidLine(&c, &d, layout);
  EXPECT_FALSE(Changed(before, Read()).empty());
  DrawXorSolidLine(&c, &d, layout);
  EXPECT_TRUE(Read() == before);
}

// Float points are truncated toward zero: (10.9, 5.2) to (-3.7, 4.0) is the line
// from (10, 5) to (-3, 4), so drawing that one afterwards erases it exactly.
TEST_F(OverlayWindowTest, FloatLineEndsAreTruncatedTowardZero) {
  Paint(0x30, 0x60, 0x90);
  const WindowPixels before = Read();
  const struct {
    POINT3D a, b;
    int32_t ax, ay, bx, by;
  } cases[] = {
      {{10.9f, 5.2f, 7.0f}, {-3.7f, 4.0f, 0.0f}, 10, 5, -3, 4},
      {{20.99f, 30.5f, 0.0f}, {120.2f, 80.7f, -9.0f}, 20, 30, 120, 80},
      {{-0.9f, 50.9f, 0.0f}, {40.1f, -0.5f, 0.0f}, 0, 50, 40, 0},
  };
  for (const auto& c : cases) {
    POINT3D a = c.a, b = c.b;
    EXPECT_EQ(driver->DrawLine(layout, &a, &b), 1);
    EXPECT_FALSE(Changed(before, Read()).empty());
    RVert ia = At(c.ax, c.ay), ib = At(c.bx, c.by);
    DrawXorSolidLine(&ia, &ib, layout);
    EXPECT_TRUE(Read() == before) << "(" << c.ax << ", " << c.ay << ") to (" << c.bx << ", "
                                  << c.by << ")";
  }
}

TEST_F(OverlayWindowTest, TextIsPangosOwnLayoutOfItsUtf8Form) {
  const struct {
    const wchar_t* text;
    const char* utf8;
    int left, top;
  } cases[] = {
      {L"Hg", "Hg", 20, 30},
      {L"\u00c4\u20ac\u00df", "\u00c4\u20ac\u00df", 60, 70},  // beyond ASCII
      {L"W", "W", 0, 0},
      // Beyond the Basic Multilingual Plane, and a lone surrogate shown as U+FFFD.
      {L"a\U0001F600\U0001D11E", "a\U0001F600\U0001D11E", 10, 90},
      {L"x\xD800y", "x\uFFFDy", 40, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    Paint(0xFF, 0xFF, 0xFF);
    const WindowPixels before = Read();
    tagRECT rect{c.left, c.top, c.left + 1, c.top + 1};  // right and bottom play no part
    EXPECT_EQ(driver->RenderText(rect, c.text, 0x55), 1);
    const WindowPixels drawn = Read();
    const auto changed = Changed(before, drawn);
    EXPECT_FALSE(changed.empty()) << "the text is drawn";

    // The very pixels of the UTF-8 text laid out by Pango itself.
    Paint(0xFF, 0xFF, 0xFF);
    PangoLayout* direct = gtk_widget_create_pango_layout(layout, c.utf8);
    GdkGC* gc = gdk_gc_new(Content());
    gdk_draw_layout(Content(), gc, c.left, c.top, direct);
    g_object_unref(gc);
    g_object_unref(direct);
    EXPECT_TRUE(Read() == drawn) << Changed(drawn, Read()).size() << " pixels differ";

    PangoLayout* text = gtk_widget_create_pango_layout(layout, c.utf8);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(text, &ink, &logical);
    g_object_unref(text);
    const int left = c.left + std::min(ink.x, logical.x), top = c.top + std::min(ink.y, logical.y);
    const int right = c.left + std::max(ink.x + ink.width, logical.x + logical.width);
    const int bottom = c.top + std::max(ink.y + ink.height, logical.y + logical.height);
    for (const auto& [x, y] : changed)
      EXPECT_TRUE(x >= left && x < right && y >= top && y < bottom)
          << "(" << x << ", " << y << ") outside " << left << ".." << right << " x " << top << ".."
          << bottom;
  }
}

TEST_F(OverlayWindowTest, NullTextDrawsNothing) {
  Paint(0xFF, 0xFF, 0xFF);
  const WindowPixels before = Read();
  tagRECT rect{10, 10, 100, 100};
  EXPECT_EQ(driver->RenderText(rect, nullptr, 0), 1);
  EXPECT_EQ(driver->RenderText(rect, L"", 0), 1);
  EXPECT_TRUE(Read() == before);
}

TEST_F(OverlayWindowTest, OverlayWindowOfAWidget) {
  EXPECT_EQ(GetDrawable(layout, true), gtk_layout_get_bin_window(GTK_LAYOUT(layout)));
  EXPECT_EQ(GetDrawable(layout, false), gtk_widget_get_window(layout));
  EXPECT_NE(GetDrawable(layout, true), GetDrawable(layout, false));

  // A widget that is no layout has only its own window; widgets not yet realized
  // are realized first.
  GtkWidget* holder = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_vbox_new(FALSE, 0);
  GtkWidget* area = gtk_drawing_area_new();
  GtkWidget* unrealized = gtk_layout_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(holder), box);
  gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), unrealized, TRUE, TRUE, 0);
  ASSERT_FALSE(gtk_widget_get_realized(area));
  ASSERT_FALSE(gtk_widget_get_realized(unrealized));

  GdkWindow* own = GetDrawable(area, true);
  EXPECT_TRUE(gtk_widget_get_realized(area));
  EXPECT_NE(own, nullptr);
  EXPECT_EQ(own, gtk_widget_get_window(area));
  EXPECT_EQ(GetDrawable(area, false), own);

  GdkWindow* content = GetDrawable(unrealized, true);
  EXPECT_TRUE(gtk_widget_get_realized(unrealized));
  EXPECT_NE(content, nullptr);
  EXPECT_EQ(content, gtk_layout_get_bin_window(GTK_LAYOUT(unrealized)));
  gtk_widget_destroy(holder);
}

}  // namespace
