// The per-widget record of whether a host's overlay is still on screen, and the
// overlay calls that have no window to draw into. Drawing into real windows is
// tested with GTK under a display server.
#include <glib.h>

#include <vector>

#include "driver_fixture.h"

namespace {

using OverlayTest = DriverTest;

GtkWidget* StandIn(char& c) { return reinterpret_cast<GtkWidget*>(&c); }

TEST_F(OverlayTest, OverlayFlagFollowsTheHostsSteps) {
  char a = 0, b = 0;
  GtkWidget* wa = StandIn(a);
  GtkWidget* wb = StandIn(b);
  enum Step { kUp, kErase };
  const struct {
    Step step;
    GtkWidget* widget;
    bool aValid, bValid;
  } steps[] = {
      {kErase, wa, false, false},  // a widget never seen stays unknown
      {kUp, wa, true, false},
      {kUp, wa, true, false},
      {kErase, wa, false, false},  // one erase undoes two ups: one record per widget
      {kUp, wb, false, true},
      {kUp, wa, true, true},
      {kErase, wb, true, false},
      {kErase, wb, true, false},
      {kUp, wb, true, true},
  };
  EXPECT_FALSE(driver->DynamicsValid(wa));
  for (size_t i = 0; i < std::size(steps); ++i) {
    const auto& s = steps[i];
    if (s.step == kUp)
      driver->SetDynamicsUp(s.widget);
    else
      track_erase(s.widget);
    EXPECT_EQ(driver->DynamicsValid(wa), s.aValid) << "step " << i;
    EXPECT_EQ(driver->DynamicsValid(wb), s.bValid) << "step " << i;
  }
}

TEST_F(OverlayTest, TheRecordIsSharedByEveryDriver) {
  char w = 0;
  IZB* other = new IZB();
  other->SetDynamicsUp(StandIn(w));
  EXPECT_TRUE(driver->DynamicsValid(StandIn(w)));
  // A clear of a driver on that widget marks it gone for everybody.
  other->Attach(StandIn(w), nullptr, nullptr, 0);
  other->SetSize(2, 2);
  other->Clear(0);
  EXPECT_FALSE(driver->DynamicsValid(StandIn(w)));
  other->DeleteThis();
}

TEST_F(OverlayTest, NothingToDrawInto) {
  POINT3D a{1, 2, 0}, b{3, 4, 0};
  EXPECT_EQ(driver->DrawLine(nullptr, &a, &b), 1) << "no widget: nothing drawn";
  EXPECT_EQ(driver->DrawLine(nullptr, nullptr, &b), 0);
  EXPECT_EQ(driver->DrawLine(nullptr, &a, nullptr), 0);
  driver->Attach(nullptr, &view.viewport, nullptr, 0);
  tagRECT rect{0, 0, 10, 10};
  EXPECT_EQ(driver->RenderText(rect, L"text", 0), 0);
  EXPECT_EQ(GetDrawable(nullptr, true), nullptr);
}

TEST_F(OverlayTest, TextIsHandedToPangoAsValidUtf8) {
  const struct {
    const char* what;
    std::vector<wchar_t> text;
    const char* utf8;
  } cases[] = {
      {"ASCII", {L'H', L'g'}, "Hg"},
      {"two and three bytes", {0xC4, 0x20AC}, "\xC3\x84\xE2\x82\xAC"},
      {"beyond the Basic Multilingual Plane", {0x1F600, L'a', 0x10FFFF},
       "\xF0\x9F\x98\x80" "a" "\xF4\x8F\xBF\xBF"},
      {"a lone surrogate", {L'a', 0xD800, L'b'}, "a\xEF\xBF\xBD" "b"},
      {"the ends of both surrogate ranges", {0xDBFF, 0xDC00, 0xDFFF},
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"the characters either side of the surrogates", {0xD7FF, 0xE000},
       "\xED\x9F\xBF\xEE\x80\x80"},
      {"a surrogate pair is two units that are no characters", {0xD83D, 0xDE00},
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond U+10FFFF and negative", {0x110000, -1}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"nothing", {}, ""},
  };
  for (const auto& c : cases) {
    std::vector<wchar_t> text = c.text;
    text.push_back(0);
    char* got = TextForPango(text.data());
    ASSERT_NE(got, nullptr) << c.what;
    EXPECT_STREQ(got, c.utf8) << c.what;
    EXPECT_TRUE(g_utf8_validate(got, -1, nullptr)) << c.what;
    g_free(got);
  }
  EXPECT_EQ(TextForPango(nullptr), nullptr);
}

}  // namespace
