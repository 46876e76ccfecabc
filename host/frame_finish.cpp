#include "frame_finish.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>


namespace w5host::frame {
namespace {


// Luma in 0..65280: the Rec. 601 weights in 256ths.
inline int32_t Luma(const uint8_t* p) { return 77 * p[0] + 150 * p[1] + 29 * p[2]; }

// The FXAA 3.11 quality settings: contrast below an eighth of the local
// maximum, or below 1/12 of full scale, is no edge; sub-pixel blending at 3/4.
constexpr int32_t kEdgeMin = 65280 / 12;
constexpr int kEdgeShift = 3;
constexpr int64_t kOne = 65536;  // fractions in 16.16
constexpr int kSearch = 16;      // pixels searched each way along an edge

}  // namespace

void SmoothEdges(Image* image) {
  const int w = image->width, h = image->height;
  if (w < 3 || h < 3) return;
  const std::vector<uint8_t> source = image->rgb;
  // Luma with a border of one pixel all round, where the picture's edge pixels
  // repeat, so that the neighbourhood of every pixel is read without a check.
  const int pitch = w + 2;
  std::vector<int32_t> luma(static_cast<size_t>(pitch) * (h + 2));
  for (int y = -1; y <= h; ++y) {
    const uint8_t* row = &source[static_cast<size_t>(std::clamp(y, 0, h - 1)) * w * 3];
    int32_t* out = &luma[static_cast<size_t>(y + 1) * pitch];
    for (int x = 0; x < w; ++x) out[x + 1] = Luma(row + x * 3);
    out[0] = out[1];
    out[w + 1] = out[w];
  }
  auto L = [&](int x, int y) { return luma[static_cast<size_t>(y + 1) * pitch + (x + 1)]; };
  for (int y = 0; y < h; ++y) {
    const int32_t* c = &luma[static_cast<size_t>(y + 1) * pitch + 1];
    for (int x = 0; x < w; ++x, ++c) {
      const int32_t m = c[0], n = c[-pitch], s = c[pitch], e = c[1], wl = c[-1];
      const int32_t high = std::max(std::max(std::max(m, n), std::max(s, e)), wl);
      const int32_t low = std::min(std::min(std::min(m, n), std::min(s, e)), wl);
      const int32_t range = high - low;
      if (range < std::max(kEdgeMin, high >> kEdgeShift)) continue;
      const int32_t nw = c[-pitch - 1], ne = c[-pitch + 1], sw = c[pitch - 1], se = c[pitch + 1];

      // Sub-pixel contrast: how far the pixel stands from its neighbourhood,
      // smoothed, squared and weighed.
      const int64_t around = 2 * (n + s + e + wl) + nw + ne + sw + se;  // 12 times the mean
      int64_t sub = std::min<int64_t>(kOne, std::llabs(around - 12 * int64_t{m}) * kOne / (12 * int64_t{range}));
      sub = (3 * kOne - 2 * sub) * sub / kOne * sub / kOne;
      sub = sub * sub / kOne * 3 / 4;

      // The edge runs along the rows when the rows change less than the columns.
      const int32_t edgeRows = std::abs(nw + sw - 2 * wl) + 2 * std::abs(n + s - 2 * m) + std::abs(ne + se - 2 * e);
      const int32_t edgeColumns = std::abs(nw + ne - 2 * n) + 2 * std::abs(wl + e - 2 * m) + std::abs(sw + se - 2 * s);
      const bool alongRows = edgeRows >= edgeColumns;
      const int32_t before = alongRows ? n : wl, after = alongRows ? s : e;
      const int32_t gBefore = std::abs(before - m), gAfter = std::abs(after - m);
      const bool towardsBefore = gBefore >= gAfter;
      const int32_t gradient = std::max(gBefore, gAfter);
      const int32_t across = towardsBefore ? before : after;
      // Across the edge, one pixel up or left (before) or down or right.
      const int px = alongRows ? 0 : (towardsBefore ? -1 : 1);
      const int py = alongRows ? (towardsBefore ? -1 : 1) : 0;
      const int ax = alongRows ? 1 : 0, ay = alongRows ? 0 : 1;
      // Luma on the edge, doubled: the mean of the pixel and the one across.
      const int32_t edge2 = m + across;
      auto search = [&](int dir, int32_t* delta) {
        for (int i = 1; i <= kSearch; ++i) {
          const int sx = x + dir * i * ax, sy = y + dir * i * ay;
          if (sx < 0 || sx >= w || sy < 0 || sy >= h) {
            *delta = 0;
            return i;
          }
          *delta = L(sx, sy) + L(sx + px, sy + py) - edge2;
          if (2 * std::abs(*delta) >= gradient) return i;
        }
        *delta = 0;
        return kSearch;
      };
      int32_t deltaBack = 0, deltaOn = 0;
      const int back = search(-1, &deltaBack), on = search(1, &deltaOn);
      // Blend only towards the end where the edge luma leaves the way the
      // pixel stands from it: the other end is where the edge turns away.
      const bool nearerBack = back < on;
      const int32_t deltaEnd = nearerBack ? deltaBack : deltaOn;
      const bool pixelBelowEdge = 2 * m < edge2;
      const bool goodSpan = (deltaEnd < 0) != pixelBelowEdge;
      const int64_t span = back + on;
      const int64_t offset = goodSpan ? kOne / 2 - std::min(back, on) * kOne / span : 0;
      const int64_t f = std::max(offset, sub);
      if (f <= 0) continue;
      const uint8_t* a = &source[(static_cast<size_t>(y) * w + x) * 3];
      const uint8_t* b = &source[(static_cast<size_t>(y + py) * w + (x + px)) * 3];
      uint8_t* out = &image->rgb[(static_cast<size_t>(y) * w + x) * 3];
      for (int k = 0; k < 3; ++k)
        out[k] = static_cast<uint8_t>((a[k] * (kOne - f) + b[k] * f + kOne / 2) >> 16);
    }
  }
}

void DrawText(Image* image, const std::vector<std::string>& lines, bool top) {
  if (lines.empty() || image->width < 1 || image->height < 1) return;
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;

  // The text is laid out once on a scratch surface to learn its size.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* measure = cairo_create(scratch);
  PangoLayout* layout = pango_cairo_create_layout(measure);
  // Grey antialiasing and no hinting: the same glyph shapes at every position.
  cairo_font_options_t* font = cairo_font_options_create();
  cairo_font_options_set_antialias(font, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(font, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(font, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), font);
  PangoFontDescription* description = pango_font_description_from_string("Monospace 9");
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_text(layout, text.c_str(), -1);
  pango_layout_set_alignment(layout, top ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  constexpr int kMargin = 4;
  const int bw = std::min(tw + 2 * kMargin, image->width), bh = std::min(th + 2 * kMargin, image->height);
  const int left = top ? (image->width - bw) / 2 : image->width - bw;
  const int upper = top ? 0 : (image->height - bh) / 2;

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh);
  cairo_t* cr = cairo_create(surface);
  cairo_move_to(cr, kMargin, kMargin);
  pango_cairo_update_layout(cr, layout);
  pango_cairo_show_layout(cr, layout);
  cairo_surface_flush(surface);
  const uint8_t* coverage = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < bh; ++y) {
    for (int x = 0; x < bw; ++x) {
      uint8_t* p = &image->rgb[(static_cast<size_t>(upper + y) * image->width + left + x) * 3];
      const int a = coverage[static_cast<size_t>(y) * stride + x];
      // The band halves what lies under it; the glyphs are white over it.
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(((p[k] / 2) * (255 - a) + 255 * a) / 255);
      if (!image->alpha.empty())
        image->alpha[static_cast<size_t>(upper + y) * image->width + left + x] = 255;
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(layout);
  cairo_font_options_destroy(font);
  cairo_destroy(measure);
  cairo_surface_destroy(scratch);
}

}  // namespace w5host::frame
