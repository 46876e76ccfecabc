// A plain model of the untextured fill, written from the rules one step at a time
// (every row walked singly, every pixel of a span stepped from its left end, 32-bit
// edge x), for polygons in the normal coordinate range. The rasterizer's fills must
// give exactly its bytes.
#pragma once

#include <cstdint>

#include "raster/raster.h"

namespace rastertest {

// Scan-converts the polygon held in ps. Draw turns neighbouring vertices into edges that cross at
// least one pixel row, links them by top, and walks two active edges down, pulling the next from
// the list when one ends. Edge carries x, depth and colour from row to row through Step, and a
// span interpolates between the values of its two edges. The kind decides whether colour varies
// and whether it mixes with the buffer.
enum class Fill { kFlat, kShaded, kFlatBlend, kShadedBlend };

namespace model {

struct Edge {
  const RVertex* top;
  const RVertex* bottom;
  Edge* next;
  int32_t x, dx;
  // zStep and zRem are the truncated quotient and signed remainder over dy rows; zErr stays in [0,
  // dy) between steps.
  int32_t z, zErr, zStep, zRem, dy;
  int64_t c[3], dc[3];  // r, g, b in 16.16, exact

  void Step(bool shade) {
    x += dx;
    z += zStep;
    zErr += zRem;
    // The carry rounds depth down and loses nothing: a fall of 10 over 3 rows has zStep -3 and
    // zRem -1, giving 0, -4, -7, -10.
    if (zErr >= dy) {
      z += 1;
      zErr -= dy;
    } else if (zErr < 0) {
      z -= 1;
      zErr += dy;
    }
    if (shade)
      for (int k = 0; k < 3; ++k) c[k] += dc[k];
  }
};

// Premultiplied channels reach 255 * 255 before the 16.16 scaling, hence the 64-bit result.
inline int64_t Channel(const RVertex* v, int k, bool premultiply, int32_t opacity) {
  const int64_t ch = k == 0 ? v->r : k == 1 ? v->g : v->b;
  return (premultiply ? ch * opacity : ch) * 65536;
}

// Draws the polygon in ps into ps's buffers. Returns what the filler returns.
inline int Draw(Fill kind) {
  const bool shade = kind == Fill::kShaded || kind == Fill::kShadedBlend;
  const bool blend = kind == Fill::kFlatBlend || kind == Fill::kShadedBlend;
  if (blend) ps.transparency = 255 - ps.opacity;
  const int n = ps.vertexCount;
  if (n <= 0 || n > 8) return 0;
  RVertex** v = ps.vertices;
  Edge e[8];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const RVertex* p = v[i];
    const RVertex* q = v[(i + 1) % n];
    if (p->y == q->y) continue;
    const RVertex* up = p->y < q->y ? p : q;
    const RVertex* lo = p->y < q->y ? q : p;
    int32_t dy = (lo->y >> 8) - (up->y >> 8);
    // Different y can still share a row, as 512 and 700 both do in row 2; this also keeps dy
    // nonzero for the divisions.
    if (dy == 0) continue;
    Edge& d = e[count++];
    d.top = up;
    d.bottom = lo;
    d.next = nullptr;
    d.dy = dy;
    d.x = up->x * 256;
    d.dx = (lo->x - up->x) * 256 / dy;
    d.zStep = (lo->z - up->z) / dy;
    d.zRem = (lo->z - up->z) % dy;
    d.zErr = 0;
    d.z = up->z + ps.zOffset;
    for (int k = 0; k < 3; ++k) {
      d.c[k] = Channel(up, k, kind == Fill::kShadedBlend, ps.opacity);
      d.dc[k] = (Channel(lo, k, kind == Fill::kShadedBlend, ps.opacity) - d.c[k]) / dy;
    }
  }
  if (count < 2) return 0;

  Edge* head = &e[0];
  head->next = nullptr;
  for (int i = 1; i < count; ++i) {
    // The strict comparison puts an edge ahead of earlier ones with the same top.
    Edge** link = &head;
    while (*link && (*link)->top->y < e[i].top->y) link = &(*link)->next;
    e[i].next = *link;
    *link = &e[i];
  }

  Edge* a = head;
  Edge* b = a->next;
  Edge* next = b->next;
  int32_t y = a->top->y >> 8;
  int32_t last = ps.clipBottom;
  // When both sides end in the same row, that row is left out: a square from row 2 to row 5 fills
  // rows 2 to 4. Other shapes keep their bottom row.
  if ((n == 3 && count == 2) || n == 4) {
    auto end = [&](Edge* x) {
      if (n == 4)
        while (x->next && x->next->bottom->y > x->bottom->y) x = x->next;
      return x->bottom->y >> 8;
    };
    const int32_t ra = end(a), rb = end(b);
    if (ra == rb && ra <= last) last = ra - 1;
  }

  const int32_t pr = ps.flatRed * ps.opacity, pg = ps.flatGreen * ps.opacity,
                pb = ps.flatBlue * ps.opacity;
  while (y <= last) {
    // Rows above the area are not drawn, but their edges still step.
    if (y >= 0) {
      if (a->x > b->x) {
        Edge* t = a;
        a = b;
        b = t;
      }
      const int32_t xl = a->x >> 16, xr = b->x >> 16;
      const int32_t width = xr - xl;
      const int32_t xstart = xl > 0 ? xl : 0;
      const int32_t xend = xr > ps.clipRight ? ps.clipRight : xr - 1;
      // An empty span fails here, so width is at least 1 in the divisions below.
      if (xl <= xend && xr >= xstart) {
        // Colour rows are stored bottom-up in blue, green, red order, depth rows top-down.
        uint8_t* cp = ps.colorBits + (ps.lastRow - y) * ps.colorPitch + 3 * xstart;
        int32_t* zp = ps.zBits + y * (ps.zPitch / 4) + xstart;
        int32_t z = a->z, err = 0;
        const int32_t dz = (b->z - a->z) / width, rz = (b->z - a->z) % width;
        int64_t c[3], dc[3];
        for (int k = 0; k < 3; ++k) {
          c[k] = a->c[k];
          dc[k] = (b->c[k] - a->c[k]) / width;
        }
        // Starts at xl even when that is off the area, so the first visible pixel has fully
        // stepped values.
        for (int32_t x = xl; x <= xend; ++x) {
          if (x >= xstart) {
            if (z <= *zp || ps.zOverride) {
              *zp = z;
              const int32_t t = ps.transparency;
              const uint32_t s[3] = {static_cast<uint32_t>(c[0]) >> 16,
                                     static_cast<uint32_t>(c[1]) >> 16,
                                     static_cast<uint32_t>(c[2]) >> 16};
              switch (kind) {
                case Fill::kFlat:
                  cp[0] = ps.flatBlue, cp[1] = ps.flatGreen, cp[2] = ps.flatRed;
                  break;
                case Fill::kShaded:
                  cp[0] = uint8_t(s[2]), cp[1] = uint8_t(s[1]), cp[2] = uint8_t(s[0]);
                  break;
                case Fill::kFlatBlend:
                  // With opacity 128, flat 200 over 100 gives (25600 + 127 * 100) >> 8 = 149.
                  cp[0] = uint8_t((pb + t * cp[0]) >> 8);
                  cp[1] = uint8_t((pg + t * cp[1]) >> 8);
                  cp[2] = uint8_t((pr + t * cp[2]) >> 8);
                  break;
                case Fill::kShadedBlend:
                  cp[0] = uint8_t((s[2] + t * cp[0]) >> 8);
                  cp[1] = uint8_t((s[1] + t * cp[1]) >> 8);
                  cp[2] = uint8_t((s[0] + t * cp[2]) >> 8);
                  break;
              }
            }
            cp += 3;
            ++zp;
          }
          z += dz;
          err += rz;
          if (err >= width) {
            z += 1;
            err -= width;
          } else if (err < 0) {
            z -= 1;
            err += width;
          }
          for (int k = 0; k < 3; ++k) c[k] += dc[k];
        }
      }
    }
    ++y;
    // An edge still serves its bottom row. Its successor starts in that same row, so the Step
    // below brings it level with the new y.
    if ((a->bottom->y >> 8) < y) {
      if (!next) return 1;
      a = next;
      next = next->next;
    }
    a->Step(shade);
    if ((b->bottom->y >> 8) < y) {
      if (!next) return 1;
      b = next;
      next = next->next;
    }
    b->Step(shade);
  }
  return 1;
}

}  // namespace model
}  // namespace rastertest
