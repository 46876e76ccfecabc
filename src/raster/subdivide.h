// Perspective correction by subdivision. The textured fills interpolate texture
// coordinates linearly on the screen, so a large triangle seen in perspective is cut
// at the midpoints of its long edges, taken in camera space and projected again,
// until its pieces are small or the depth limit is reached.
#pragma once

#include <cstdint>

#include "geometry/point.h"
#include "raster/raster.h"

// The square of a 24.8 distance, in pixels squared; single precision.
float SQ(long v);

// The edges of the screen triangle tri (its first three vertices) longer than 48
// pixels: bit i for the edge from tri[i] to tri[(i + 1) % 3]. 0 above depth 6, so
// that nesting stops at depth 7 whatever the triangle.
int NeedSubDiv(RVertex** tri, int depth);

namespace subdiv {

// The stride of the vertex records the camera projects into.
inline constexpr int kRecordStride = sizeof(RVertex);

// Fills the screen position and depth of `count` vertex records from camera-space
// points, as the painters' projection of mesh vertices does.
struct Projector {
  void (*project)(void* context, const POINT3D* points, RVertex* out, int count);
  void* context;
};

// Draws one piece that needs no further cut; depth is the level that drew it.
struct PieceSink {
  void (*draw)(void* context, RVertex** piece, unsigned char flags, int depth);
  void* context;
};

// Cuts the triangle tri (camera points cam) along the edges of mask, as NeedSubDiv
// gave it at `depth`, and hands every final piece to the sink, in order. The pieces
// keep the triangle's winding; the midpoints take the averages of their edge's
// colours and texture coordinates. A mask without edges draws the triangle whole.
// The piece arrays and midpoint records live on the stack of each level.
void Subdivide(const Projector& projector, const PieceSink& sink, RVertex* const* tri,
               const POINT3D* cam, unsigned char flags, int mask, int depth);

}  // namespace subdiv
