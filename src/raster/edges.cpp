// Triangle setup: edges from the polygon in ps, the quantities they interpolate,
// their order, and the per-scanline steps.
#include "raster/edges.h"

#include <cmath>

namespace {

// Quotient of change / dy truncated toward zero, as a step applied modulo 2^32.
inline uint32_t StepOf(int64_t change, const ExactDivisor& dy) {
  return static_cast<uint32_t>(dy.Quotient(change));
}

}  // namespace

int SetupTriangle(tagEDGE3D* edges) { return BuildEdges<false, false>(edges); }

void SetupShadedTriangle(tagEDGE3D* edges, int count) {
  const int64_t scale = ColourScale<false>();
  for (int i = 0; i < count; ++i) ShadeEdge(edges[i], ExactDivisor(edges[i].dy()), scale);
}

void SetupShadedTriangleA(tagEDGE3D* edges, int count) {
  const int64_t scale = ColourScale<true>();
  for (int i = 0; i < count; ++i) ShadeEdge(edges[i], ExactDivisor(edges[i].dy()), scale);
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
    const ExactDivisor rows(e.dy());
    e.ds = static_cast<int32_t>(StepOf(static_cast<int64_t>(s1) - e.s, rows));
    e.dt = static_cast<int32_t>(StepOf(static_cast<int64_t>(t1) - e.t, rows));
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
