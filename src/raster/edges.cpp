// Triangle setup: edges from the polygon in ps, the quantities they interpolate,
// their order, and the per-scanline steps.
#include "raster/edges.h"

#include <cmath>

namespace {

inline int32_t Twice(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 1); }

// Quotient of change / dy truncated toward zero, as a step applied modulo 2^32.
inline uint32_t StepOf(int64_t change, int32_t dy) {
  return static_cast<uint32_t>(DivTrunc(change, dy));
}

}  // namespace

int SetupTriangle(tagEDGE3D* edges) {
  const int n = ps.vertexCount;
  if (n <= 0 || n > 8) return 0;
  RVertex* const* v = ps.vertices;
  if (ps.doubleCoords) {
    for (int i = 0; i < n; ++i) {
      v[i]->x = Twice(v[i]->x);
      v[i]->y = Twice(v[i]->y);
    }
  }
  int stored = 0;
  for (int i = 0; i < n; ++i) {
    RVertex* p = v[i];
    RVertex* q = v[i + 1 < n ? i + 1 : 0];
    if (p->y == q->y) continue;
    RVertex* upper = p->y < q->y ? p : q;
    RVertex* lower = p->y < q->y ? q : p;
    // The floor of each pixel row; no sub-pixel correction: the edge starts with
    // the upper vertex's values on the row that contains it.
    int32_t dy = (lower->y >> 8) - (upper->y >> 8);
    if (dy == 0) continue;
    tagEDGE3D& e = edges[stored++];
    e.top = upper;
    e.bottom = lower;
    e.next = nullptr;
    int32_t z0 = OffsetDepth(upper->z);
    int32_t z1 = OffsetDepth(lower->z);
    e.depth = DepthDDA::Over(z0, static_cast<int64_t>(z1) - z0, dy);
    e.x = static_cast<int64_t>(upper->x) * 256;
    e.dx = DivTrunc((static_cast<int64_t>(lower->x) - upper->x) * 256, dy);
    e.r = e.g = e.b = e.dr = e.dg = e.db = 0;
    e.s = e.t = e.ds = e.dt = 0;
  }
  return stored;
}

void SetupShadedTriangle(tagEDGE3D* edges, int count) {
  for (int i = 0; i < count; ++i) {
    tagEDGE3D& e = edges[i];
    const RVertex& a = *e.top;
    const RVertex& b = *e.bottom;
    e.r = uint32_t{a.r} << 16;
    e.g = uint32_t{a.g} << 16;
    e.b = uint32_t{a.b} << 16;
    e.dr = static_cast<uint32_t>((int32_t{b.r} - a.r) * 65536 / e.dy());
    e.dg = static_cast<uint32_t>((int32_t{b.g} - a.g) * 65536 / e.dy());
    e.db = static_cast<uint32_t>((int32_t{b.b} - a.b) * 65536 / e.dy());
  }
}

void SetupShadedTriangleA(tagEDGE3D* edges, int count) {
  const int64_t op = ps.opacity;
  for (int i = 0; i < count; ++i) {
    tagEDGE3D& e = edges[i];
    const RVertex& a = *e.top;
    const RVertex& b = *e.bottom;
    int64_t r0 = a.r * op * 65536, g0 = a.g * op * 65536, b0 = a.b * op * 65536;
    int64_t r1 = b.r * op * 65536, g1 = b.g * op * 65536, b1 = b.b * op * 65536;
    e.r = static_cast<uint32_t>(r0);
    e.g = static_cast<uint32_t>(g0);
    e.b = static_cast<uint32_t>(b0);
    e.dr = StepOf(r1 - r0, e.dy());
    e.dg = StepOf(g1 - g0, e.dy());
    e.db = StepOf(b1 - b0, e.dy());
  }
}

int TXTtoTXT(float f, int size) {
  double d = (static_cast<double>(f) * 4096.0) * static_cast<double>(size);
  if (d > 536870912.0) return 0x20000000;
  // Below the int32 range (and for NaN) the conversion has no value; these give
  // the int32 minimum, as the processor's own conversion does.
  if (!(d > -2147483649.0)) return INT32_MIN;
  return static_cast<int>(d);
}

void SetupTexturedTriangle(tagEDGE3D* edges, int count) {
  const int w = static_cast<int>(ps.texWidth);
  const int h = static_cast<int>(ps.texHeight);
  for (int i = 0; i < count; ++i) {
    tagEDGE3D& e = edges[i];
    e.s = TXTtoTXT(e.top->s, w);
    e.t = TXTtoTXT(e.top->t, h);
    int32_t s1 = TXTtoTXT(e.bottom->s, w);
    int32_t t1 = TXTtoTXT(e.bottom->t, h);
    e.ds = static_cast<int32_t>(StepOf(static_cast<int64_t>(s1) - e.s, e.dy()));
    e.dt = static_cast<int32_t>(StepOf(static_cast<int64_t>(t1) - e.t, e.dy()));
  }
}

tagEDGE3D* RefineList(tagEDGE3D* edges, int count) {
  tagEDGE3D* head = edges;
  head->next = nullptr;
  for (int i = 1; i < count; ++i) {
    tagEDGE3D* e = &edges[i];
    const int32_t y = e->top->y;
    // Insert before the first edge whose top is not above e's: among equal tops
    // the later edge comes first.
    tagEDGE3D** link = &head;
    while (*link && (*link)->top->y < y) link = &(*link)->next;
    e->next = *link;
    *link = e;
  }
  return head;
}

void _edge_calc_noshade(tagEDGE3D* e) { StepEdgeNoShade(*e); }

void _edge_calc(tagEDGE3D* e) { StepEdgeShade(*e); }
