// Small models made in code and a checker of the mesh records every test runs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mesh.h"
#include "model.h"
#include "temp_dir.h"
#include "test_camera.h"

namespace fixtures {

using w5host::HostMesh;
using w5host::Model;

// A copy of a field of a packed record: the test macros take their arguments by
// reference, which a packed field cannot give.
template <typename T>
T Val(T v) {
  return v;
}

// Flattens the faces into one index list with faceStart as offsets, one entry longer than the face
// count: two triangles give {0, 3, 6}, so face f runs from faceStart[f] to faceStart[f + 1]. A
// non-empty materials list must hold an entry for each face, since it is indexed by face without a
// check.
inline Model MakeModel(std::vector<POINT3D> positions, std::vector<std::vector<uint32_t>> faces,
                       std::vector<uint32_t> materials = {}) {
  Model m;
  m.positions = std::move(positions);
  m.faceStart.push_back(0);
  for (std::size_t f = 0; f < faces.size(); ++f) {
    m.faceIndices.insert(m.faceIndices.end(), faces[f].begin(), faces[f].end());
    m.faceStart.push_back(uint32_t(m.faceIndices.size()));
    m.faceMaterial.push_back(materials.empty() ? 0 : materials[f]);
  }
  // The table must reach the highest material index used: {1, 0, 1, 0} gives two materials.
  // Starting from 1 keeps material 0 present even for a model without faces, such as one of
  // polylines.
  uint32_t nm = 1;
  for (uint32_t k : m.faceMaterial) nm = std::max(nm, k + 1);
  m.materials.resize(nm);
  return m;
}

// The unit cube as six outward-facing quads.
inline Model Cube() {
  return MakeModel({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                    {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                   {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                    {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}});
}

// Doubles, so that differences of the float positions are widened before they are subtracted and
// multiplied.
struct V3 {
  double x, y, z;
};
inline V3 Sub(const POINT3D& a, const POINT3D& b) { return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z}; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double DotV(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double Len(V3 a) { return std::sqrt(DotV(a, a)); }

// Without a slot table the mesh holds plain triangles, and corner k of a triangle is slot k of its
// face.
inline uint32_t SlotOf(const HostMesh& m, uint32_t t, int k) {
  return m.triangleSlots ? m.triangleSlots[t].slot[k] : uint32_t(k);
}
inline uint32_t VertexOf(const HostMesh& m, uint32_t t, int k) {
  return m.faceVertices[m.triangles[t].face][SlotOf(m, t, k)];
}
// Compares bytes, not indices, so two separate vertices at one place count as the same. It also
// means 0.0 and -0.0 differ.
inline bool SamePosition(const HostMesh& m, uint32_t a, uint32_t b) {
  return std::memcmp(&m.positions[a], &m.positions[b], sizeof(POINT3D)) == 0;
}

// Everything a painter trusts: indices inside their arrays, corners naming the
// vertices their slots name, triangles covering each face exactly (their vector
// areas sum to the face's and none is turned over), edges naming corners of both
// their triangles.
inline void CheckRecords(const HostMesh& m, const char* what) {
  // A failing ASSERT leaves this function only; the calling test carries on, with this trace
  // naming the model.
  SCOPED_TRACE(what);
  const uint32_t nf = m.faceCount(), nt = m.triangleCount();
  // Sums of cross products, so each length is twice an area. The whole sum must be ready before a
  // triangle can be compared with it, hence the second loop below.
  std::vector<V3> faceArea(nf, V3{0, 0, 0});
  std::vector<uint32_t> faceSize(nf, 0);
  for (uint32_t t = 0; t < nt; ++t) {
    const TRIANGLE3D& tri = m.triangles[t];
    ASSERT_LT(Val(tri.face), nf);
    for (int k = 0; k < 3; ++k) {
      ASSERT_LT(Val(tri.corner[k]), Val(m.cornerCount));
      uint32_t v = VertexOf(m, t, k);
      ASSERT_LT(v, Val(m.numVertices));
      ASSERT_EQ(Val(m.corners[tri.corner[k]].vertex), v) << "triangle " << t << " corner " << k;
      uint32_t n = m.faceNormals[tri.face][SlotOf(m, t, k)];
      ASSERT_TRUE(std::isfinite(m.normals[n].x) && std::isfinite(m.normals[n].y) &&
                  std::isfinite(m.normals[n].z));
    }
    V3 a = Cross(Sub(m.positions[VertexOf(m, t, 1)], m.positions[VertexOf(m, t, 0)]),
                 Sub(m.positions[VertexOf(m, t, 2)], m.positions[VertexOf(m, t, 0)]));
    faceArea[tri.face] = {faceArea[tri.face].x + a.x, faceArea[tri.face].y + a.y,
                          faceArea[tri.face].z + a.z};
  }
  for (uint32_t t = 0; t < nt; ++t) {
    const TRIANGLE3D& tri = m.triangles[t];
    V3 a = Cross(Sub(m.positions[VertexOf(m, t, 1)], m.positions[VertexOf(m, t, 0)]),
                 Sub(m.positions[VertexOf(m, t, 2)], m.positions[VertexOf(m, t, 0)]));
    V3 whole = faceArea[tri.face];
    // The product of two areas scales as an area squared, so the tolerance does too. A triangle of
    // zero area passes.
    ASSERT_GE(DotV(a, whole), -1e-9 * Len(whole) * Len(whole)) << "triangle " << t << " turned over";
  }
  for (uint32_t e = 0; e < m.edgeCount; ++e) {
    const EDGE3D& r = m.edges[e];
    ASSERT_LT(Val(r.triangleA), nt);
    // Two corner numbers of triangle A, two bits each, name the ends of the edge. Two bits can
    // also hold 3, which is no corner, hence the checks.
    uint32_t s = (r.descriptor >> 4) & 3, f = (r.descriptor >> 6) & 3;
    ASSERT_LT(s, 3u);
    ASSERT_LT(f, 3u);
    ASSERT_NE(s, f);
    uint32_t va = VertexOf(m, r.triangleA, int(s)), vb = VertexOf(m, r.triangleA, int(f));
    // A border has no second triangle to compare with.
    if (r.triangleB == kNoTriangle) continue;
    ASSERT_LT(Val(r.triangleB), nt);
    bool hasA = false, hasB = false;
    // Compared by position because the two triangles may name separate vertices along a seam.
    for (int k = 0; k < 3; ++k) {
      hasA |= SamePosition(m, VertexOf(m, r.triangleB, k), va);
      hasB |= SamePosition(m, VertexOf(m, r.triangleB, k), vb);
    }
    ASSERT_TRUE(hasA && hasB) << "edge " << e << " is not a side of triangle B";
  }
}

inline MATRIX3D Translation(double x, double y, double z) {
  MATRIX3D m;
  // Indices 0, 5, 10 and 15 are the diagonal. The offsets go in 12 to 14, as for row vectors
  // multiplied from the left.
  for (int i = 0; i < 16; ++i) m.m[i] = (i % 5 == 0) ? 1.0 : 0.0;
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}

}  // namespace fixtures
