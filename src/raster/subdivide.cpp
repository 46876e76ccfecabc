// Subdivision of textured triangles at the camera-space midpoints of their long
// edges.
#include "raster/subdivide.h"

#include <cstring>

namespace {

// An edge longer than 48 pixels is cut: 48 squared.
constexpr float kLongestEdgeSquared = 2304.0f;
// NeedSubDiv refuses above this depth.
constexpr int kDeepestCut = 6;

// The difference of two 24.8 coordinates as a 32-bit integer, wrapping as such.
int32_t Difference(int32_t to, int32_t from) {
  return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

float LengthSquared(const RVertex* a, const RVertex* b) {
  return SQ(Difference(b->x, a->x)) + SQ(Difference(b->y, a->y));
}

// The pieces of each mask as indices into (V0, V1, V2, M0, M1, M2), Mi being the
// midpoint of edge i (Vi to Vi+1), in the order they are drawn.
struct Cut {
  int count;
  uint8_t piece[4][3];
};

constexpr Cut kCuts[8] = {
    {0, {}},
    {2, {{0, 3, 2}, {3, 1, 2}}},
    {2, {{1, 4, 0}, {4, 2, 0}}},
    {3, {{1, 4, 3}, {4, 2, 3}, {2, 0, 3}}},
    {2, {{2, 5, 1}, {5, 0, 1}}},
    {3, {{0, 3, 5}, {3, 1, 5}, {1, 2, 5}}},
    {3, {{2, 5, 4}, {5, 0, 4}, {0, 1, 4}}},
    {4, {{0, 3, 5}, {3, 1, 4}, {4, 2, 5}, {3, 4, 5}}},
};

}  // namespace

float SQ(long v) {
  const float pixels = static_cast<float>(v) * 0.00390625f;
  return pixels * pixels;
}

int NeedSubDiv(RVertex** tri, int depth) {
  if (depth > kDeepestCut) return 0;
  int mask = 0;
  for (int i = 0; i < 3; ++i) {
    if (LengthSquared(tri[i], tri[(i + 1) % 3]) > kLongestEdgeSquared) mask |= 1 << i;
  }
  return mask;
}

namespace subdiv {

void Subdivide(const Projector& projector, const PieceSink& sink, RVertex* const* tri,
               const POINT3D* cam, unsigned char flags, int mask, int depth) {
  const Cut& cut = kCuts[mask & 7];
  if (cut.count == 0) {
    RVertex* whole[3] = {tri[0], tri[1], tri[2]};
    sink.draw(sink.context, whole, flags, depth);
    return;
  }

  POINT3D points[6];
  for (int i = 0; i < 3; ++i) points[i] = cam[i];
  for (int i = 0; i < 3; ++i) {
    const POINT3D& a = cam[i];
    const POINT3D& b = cam[(i + 1) % 3];
    points[3 + i].x = static_cast<float>(static_cast<double>(a.x + b.x) / 2.0);
    points[3 + i].y = static_cast<float>(static_cast<double>(a.y + b.y) / 2.0);
    points[3 + i].z = static_cast<float>(static_cast<double>(a.z + b.z) / 2.0);
  }

  RVertex mid[3];
  std::memset(static_cast<void*>(mid), 0, sizeof mid);
  projector.project(projector.context, points + 3, mid, 3);
  for (int i = 0; i < 3; ++i) {
    const RVertex* a = tri[i];
    const RVertex* b = tri[(i + 1) % 3];
    mid[i].r = static_cast<uint8_t>((a->r + b->r) >> 1);
    mid[i].g = static_cast<uint8_t>((a->g + b->g) >> 1);
    mid[i].b = static_cast<uint8_t>((a->b + b->b) >> 1);
    mid[i].u = (a->u + b->u) / 2.0f;
    mid[i].v = (a->v + b->v) / 2.0f;
  }

  RVertex* corner[6] = {tri[0], tri[1], tri[2], &mid[0], &mid[1], &mid[2]};
  for (int k = 0; k < cut.count; ++k) {
    RVertex* piece[3];
    POINT3D pieceCam[3];
    for (int i = 0; i < 3; ++i) {
      piece[i] = corner[cut.piece[k][i]];
      pieceCam[i] = points[cut.piece[k][i]];
    }
    const int d = NeedSubDiv(piece, depth);
    if (d != 0)
      Subdivide(projector, sink, piece, pieceCam, flags, d, depth + 1);
    else
      sink.draw(sink.context, piece, flags, depth);
  }
}

}  // namespace subdiv
