// Mesh records made from small known models and from real model files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "camera.h"
#include "mesh_fixtures.h"
#include "picture.h"
#include "temp_dir.h"

namespace {

using namespace fixtures;
using w5host::HostMesh;
using w5host::MeshOptions;
using w5host::Model;

// The two kind bits of an edge: 0 for coplanar faces, 0x08 for a fold below the crease angle, 0x04
// for a crease or a border.
int Kind(const EDGE3D& e) { return e.descriptor & 0x0C; }

// Six quads give 6 * 2 = 12 triangles, and their 24 sides pair up into 12 edges. As the corners
// outnumber the three of a triangle, a slot table is required here.
TEST(MeshRecords, CubeOfQuads) {
  HostMesh m(Cube());
  CheckRecords(m, "cube");
  EXPECT_EQ(m.faceCount(), 6u);
  EXPECT_EQ(m.triangleCount(), 12u);
  EXPECT_EQ(m.cornerCount, 24u);  // one per face corner, shared by the face's triangles
  ASSERT_NE(m.triangleSlots, nullptr);
  ASSERT_EQ(m.edgeCount, 12u);    // the quads' sides only, no diagonals
  for (uint32_t e = 0; e < m.edgeCount; ++e) {
    const EDGE3D& r = m.edges[e];
    EXPECT_NE(Val(r.triangleB), kNoTriangle) << "edge " << e;
    EXPECT_EQ(Kind(r), 0x04) << "edge " << e << ": a right angle is a crease";
    // The ends of the edge come from the descriptor. A length of 1 proves a side of the cube,
    // since a diagonal would measure about 1.414.
    uint32_t a = VertexOf(m, r.triangleA, (r.descriptor >> 4) & 3);
    uint32_t b = VertexOf(m, r.triangleA, (r.descriptor >> 6) & 3);
    EXPECT_NEAR(Len(Sub(m.positions[a], m.positions[b])), 1.0, 1e-12) << "edge " << e;
    EXPECT_NE(Val(m.triangles[r.triangleA].face), Val(m.triangles[r.triangleB].face));
  }
  // Every quad is two triangles, each with two of the quad's sides flagged.
  for (uint32_t t = 0; t < m.triangleCount(); ++t) {
    uint8_t flags = m.triangles[t].edgeFlags;
    EXPECT_EQ(__builtin_popcount(flags & 7), 2) << "triangle " << t;
    // The bits above the three side flags stay clear until a face is marked.
    EXPECT_EQ(flags & ~7, 0);
  }
}

TEST(MeshRecords, TrianglesOnlyNeedNoSlots) {
  HostMesh m(MakeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}}));
  CheckRecords(m, "two triangles");
  EXPECT_EQ(m.triangleSlots, nullptr);
  ASSERT_EQ(m.triangleCount(), 2u);
  // Corners are numbered straight through here, so triangle 1 owns corners 3, 4 and 5, even though
  // it shares two vertices with triangle 0.
  for (uint32_t t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Val(m.triangles[t].corner[k]), 3 * t + k);
  // All three sides are flagged, the shared one included, because it is a side of both faces and
  // not a diagonal inside one.
  EXPECT_EQ(m.triangles[0].edgeFlags, 7);
  // Four borders and the shared side, which lies between coplanar faces.
  ASSERT_EQ(m.edgeCount, 5u);
  // Six sides in all, two of which fall together, leave four borders and one shared edge.
  int borders = 0, shared = 0;
  for (uint32_t e = 0; e < 5; ++e) {
    if (m.edges[e].triangleB == kNoTriangle) {
      ++borders;
      EXPECT_EQ(Kind(m.edges[e]), 0x04);
    } else {
      ++shared;
      EXPECT_EQ(Kind(m.edges[e]), 0);
    }
  }
  EXPECT_EQ(borders, 4);
  EXPECT_EQ(shared, 1);
}

// Two unit quads meeting at the x = 0 edge; the second turned up by the angle.
struct FoldCase {
  // A negative angle folds the second quad to the other side; kind is the value expected for the
  // edge between the two.
  float degrees;
  int kind;
};

TEST(MeshRecords, FoldKindFollowsTheCreaseAngle) {
  // 39 and 41 lie on either side of the 40 degree crease angle set below. At 0 the quads are
  // coplanar, which is a kind of its own, and -60 shows that the direction of the fold does not
  // matter.
  const FoldCase cases[] = {{0, 0}, {5, 0x08}, {39, 0x08}, {41, 0x04}, {90, 0x04}, {-60, 0x04}};
  for (const FoldCase& c : cases) {
    float r = c.degrees * 3.14159265f / 180.0f;
    // Vertices 0 and 1 are the hinge. The first quad runs along it from 0 to 1 and the second from
    // 1 to 0, so both are wound alike and at 0 degrees have the same normal.
    Model model = MakeModel({{0, 0, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, 0, 0},
                             {std::cos(r), 0, std::sin(r)}, {std::cos(r), 1, std::sin(r)}},
                            {{0, 1, 2, 3}, {0, 4, 5, 1}});
    HostMesh m(model, MeshOptions{40.0f, false});
    CheckRecords(m, "fold");
    int inner = 0;
    for (uint32_t e = 0; e < m.edgeCount; ++e) {
      // The outer sides are borders and count as feature edges whatever the angle; the angle
      // decides only the hinge.
      if (m.edges[e].triangleB == kNoTriangle) {
        EXPECT_EQ(Kind(m.edges[e]), 0x04);
        continue;
      }
      ++inner;
      EXPECT_EQ(Kind(m.edges[e]), c.kind) << c.degrees << " degrees";
    }
    EXPECT_EQ(inner, 1);
    // Two quads have eight sides, and the hinge is counted once.
    EXPECT_EQ(m.edgeCount, 7u);
  }
}

TEST(MeshRecords, ThreeFacesOnOneEdge) {
  // A fin: three triangles on the edge from (0,0,0) to (0,1,0). The first two form
  // one record, the third a record of its own; all three are feature edges.
  HostMesh m(MakeModel({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0.2f}, {0, 0, 1}},
                       {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}));
  CheckRecords(m, "fin");
  // onSpine counts the records on the common edge, paired those among them that have a second
  // triangle.
  int onSpine = 0, paired = 0;
  for (uint32_t e = 0; e < m.edgeCount; ++e) {
    const EDGE3D& r = m.edges[e];
    uint32_t a = VertexOf(m, r.triangleA, (r.descriptor >> 4) & 3);
    uint32_t b = VertexOf(m, r.triangleA, (r.descriptor >> 6) & 3);
    // Vertices 0 and 1 are the ends of the spine. Taking the smaller and the larger accepts the
    // edge in either direction, as the three triangles do not all run along it the same way.
    if (std::min(a, b) != 0 || std::max(a, b) != 1) continue;
    ++onSpine;
    paired += Val(r.triangleB) != kNoTriangle;
    EXPECT_EQ(Kind(r), 0x04);
  }
  EXPECT_EQ(onSpine, 2);
  EXPECT_EQ(paired, 1);
  // Two records on the spine, plus two free sides for each of the three triangles, make 8.
  EXPECT_EQ(m.edgeCount, 2u + 3u * 2u);
}

// Vertices 0 and 3 coincide, as do 2 and 4, so a match by index alone would leave six borders and
// no shared edge.
TEST(MeshRecords, SplitVerticesStillMeetAtASeam) {
  // The same square as two triangles whose shared corners are separate vertices
  // (as a seam of texture coordinates makes them): the diagonal is no border.
  HostMesh m(MakeModel({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                       {{0, 1, 2}, {3, 4, 5}}));
  CheckRecords(m, "seam");
  ASSERT_EQ(m.edgeCount, 5u);
  int shared = 0;
  // The diagonal is the one edge expected to have a second triangle; the other four records are
  // borders.
  for (uint32_t e = 0; e < m.edgeCount; ++e) shared += m.edges[e].triangleB != kNoTriangle;
  EXPECT_EQ(shared, 1);
}

TEST(MeshRecords, ConcavePolygonsTriangulateInsideThemselves) {
  // Shapes a fan from the first corner would cover wrongly: an L, a comb, a star
  // whose first corner is a reflex one.
  struct Shape {
    const char* name;
    std::vector<POINT3D> corners;
  };
  // The outlines are planar. The last one lies at x = 0, so a triangulation that simply dropped z
  // would see it collapse to a line.
  const Shape shapes[] = {
      {"L", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}},
      {"reflex first", {{1, 1, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}}},
      {"comb", {{0, 0, 0}, {5, 0, 0}, {5, 3, 0}, {4, 3, 0}, {4, 1, 0}, {3, 1, 0},
                {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}},
      {"star in the y-z plane", {{0, 0, 0}, {0, 1, 0.3f}, {0, 2, 0}, {0, 1.7f, 1}, {0, 2, 2},
                                 {0, 1, 1.7f}, {0, 0, 2}, {0, 0.3f, 1}}},
  };
  for (const Shape& s : shapes) {
    // One face that names the corners in their given order, so a face slot, a vertex and an
    // outline corner share the same number.
    std::vector<uint32_t> face(s.corners.size());
    for (uint32_t i = 0; i < face.size(); ++i) face[i] = i;
    HostMesh m(MakeModel(s.corners, {face}));
    CheckRecords(m, s.name);
    // Cutting a simple polygon of n corners along diagonals gives n - 2 triangles: 4 for the L
    // with its 6 corners, 10 for the comb with its 12.
    EXPECT_EQ(m.triangleCount(), face.size() - 2) << s.name;
    // The triangles' areas, all of one sign, add up to the polygon's.
    V3 poly{0, 0, 0};
    // The cross products of successive corners add up to twice the polygon's vector area, wherever
    // the origin lies. For the L of area 3 the length is 6. The modulo closes the outline from the
    // last corner to the first.
    for (std::size_t j = 0; j < face.size(); ++j) {
      V3 c = Cross(V3{s.corners[j].x, s.corners[j].y, s.corners[j].z},
                   V3{s.corners[(j + 1) % face.size()].x, s.corners[(j + 1) % face.size()].y,
                      s.corners[(j + 1) % face.size()].z});
      poly = {poly.x + c.x, poly.y + c.y, poly.z + c.z};
    }
    double sum = 0;
    for (uint32_t t = 0; t < m.triangleCount(); ++t) {
      V3 a = Cross(Sub(m.positions[VertexOf(m, t, 1)], m.positions[VertexOf(m, t, 0)]),
                   Sub(m.positions[VertexOf(m, t, 2)], m.positions[VertexOf(m, t, 0)]));
      // Strictly positive, so a triangle of no area fails here as well as one turned over.
      EXPECT_GT(DotV(a, poly), 0.0) << s.name << " triangle " << t;
      sum += Len(a);
    }
    // Both sides are twice an area. With the triangles all facing one way, an equal total rules
    // out a triangulation that covers some part twice, as a plain fan would.
    EXPECT_NEAR(sum, Len(poly), 1e-5) << s.name;
    // The polygon's sides are its edges; the diagonals are not.
    EXPECT_EQ(m.edgeCount, face.size()) << s.name;
  }
}

TEST(MeshRecords, FacesSortedByMaterial) {
  // Four faces on the same three corners, so they can be told apart only by material and by
  // ModelFace.
  Model model = MakeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                          {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, {1, 0, 1, 0});
  HostMesh m(model);
  ASSERT_EQ(m.faceCount(), 4u);
  // Material 0 comes first with model faces 1 and 3, then material 1 with 0 and 2. Within a
  // material the model's order is kept, so the sort must be stable.
  const uint32_t origin[] = {1, 3, 0, 2};
  for (uint32_t f = 0; f < 4; ++f) {
    EXPECT_EQ(m.ModelFace(f), origin[f]);
    // Compared as addresses: a face's material must point into the mesh's own table.
    EXPECT_EQ(m.faceMaterials[f], &m.materials()[f < 2 ? 0 : 1]);
  }
  EXPECT_EQ(m.defaultMaterial, &m.materials()[0]);
}

TEST(MeshNormals, SmoothWithinTheCreaseAngle) {
  // The cube's faces meet at right angles: below that crease angle each corner takes
  // its face's normal (24 entries), above it the corners of a vertex share the mean
  // of its three faces (8 entries).
  struct Case {
    float crease;
    std::size_t entries;
  };
  // 40 and 100 degrees lie on either side of the cube's right angles.
  for (Case c : {Case{40.0f, 24}, Case{100.0f, 8}}) {
    HostMesh m(Cube(), MeshOptions{c.crease, false});
    CheckRecords(m, "cube");
    // Counts distinct normal indices, not distinct directions. The flat cube has six directions
    // but needs 24 entries, one for each face corner.
    std::set<uint32_t> used;
    for (uint32_t f = 0; f < m.faceCount(); ++f)
      for (int s = 0; s < 4; ++s) used.insert(m.faceNormals[f][s]);
    EXPECT_EQ(used.size(), c.entries) << c.crease;
    for (uint32_t f = 0; f < m.faceCount(); ++f) {
      const uint32_t* v = m.faceVertices[f];
      // Three successive corners of a quad give its outward normal: for {0, 3, 2, 1} the cross
      // product is (0, 0, -1).
      V3 face = Cross(Sub(m.positions[v[1]], m.positions[v[0]]), Sub(m.positions[v[2]], m.positions[v[0]]));
      for (int s = 0; s < 4; ++s) {
        const POINT3D& n = m.normals[m.faceNormals[f][s]];
        const POINT3D& p = m.positions[v[s]];
        // The mean of the three face normals at a cube corner points away from the centre (0.5,
        // 0.5, 0.5). At (1, 1, 1) that is (0.5, 0.5, 0.5), or about 0.577 on each axis once
        // divided by the length.
        V3 want = c.entries == 24
                      ? face
                      : V3{p.x - 0.5, p.y - 0.5, p.z - 0.5};  // outward along the diagonal
        double l = Len(want);
        EXPECT_NEAR(Val(n.x), want.x / l, 1e-6);
        EXPECT_NEAR(Val(n.y), want.y / l, 1e-6);
        EXPECT_NEAR(Val(n.z), want.z / l, 1e-6);
        // The corner's own normal record agrees.
        uint32_t corner = 0;
        // Finds the corner record through the triangles. Two triangles of a quad share the records
        // of their common corners, so it does not matter that the last match wins.
        for (uint32_t t = 0; t < m.triangleCount(); ++t)
          for (int k = 0; k < 3; ++k)
            if (m.triangles[t].face == f && SlotOf(m, t, k) == uint32_t(s)) corner = m.triangles[t].corner[k];
        EXPECT_EQ(std::memcmp(&m.cornerNormals[corner], &n, sizeof n), 0);
      }
    }
  }
}

TEST(MeshNormals, FileNormalsAreUsedPerVertex) {
  Model model = MakeModel({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
  // Four different directions on a flat quad, so normals computed from the geometry could not pass
  // for these.
  model.normals = {{0, 0, 1}, {0, 0.6f, 0.8f}, {0.6f, 0, 0.8f}, {0, -0.6f, 0.8f}};
  HostMesh m(model);
  // The addresses are compared: with one normal for each vertex the vertex list doubles as the
  // normal list, and no second list is made.
  ASSERT_EQ(m.faceNormals[0], m.faceVertices[0]);
  for (uint32_t v = 0; v < 4; ++v) EXPECT_EQ(std::memcmp(&m.normals[v], &model.normals[v], 12), 0);
}

TEST(MeshRecords, MappingPerChannel) {
  Model model = MakeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
  // The outer list is by channel, the next by vertex: one channel with four coordinate pairs.
  model.uvs = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
  model.uvPresent = {{1, 0}};  // the second face's mesh had no coordinates
  HostMesh m(model);
  uint32_t** lists = nullptr;
  POINT2D* pairs = nullptr;
  m.GetMapping(0, &lists, &pairs);
  ASSERT_NE(lists, nullptr);
  ASSERT_NE(pairs, nullptr);
  // Coordinates are stored by vertex, so the face's vertex list serves as its mapping list too. A
  // face without coordinates has a null entry instead, which a reader must test before using it.
  EXPECT_EQ(lists[0], m.faceVertices[0]);
  EXPECT_EQ(lists[1], nullptr);
  EXPECT_EQ(Val(pairs[3].x), 1.0f);
  EXPECT_EQ(Val(pairs[3].y), 1.0f);
  // The model has no channel 1. Both pointers still hold the values from channel 0, so the call
  // has to clear them.
  m.GetMapping(1, &lists, &pairs);
  EXPECT_EQ(lists, nullptr);
  EXPECT_EQ(pairs, nullptr);
}

TEST(MeshRecords, Polylines) {
  Model model = MakeModel({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 2, 2}}, {});
  model.lineStart = {0, 3, 5};
  model.lineIndices = {0, 1, 2, 3, 0};
  model.lineMaterial = {0, 0};
  HostMesh m(model);
  ASSERT_EQ(m.lineCount, 2u);
  EXPECT_EQ(m.lineLengths[0], 3);
  EXPECT_EQ(m.lineLengths[1], 2);
  EXPECT_EQ(m.lineVertices[1][0], 3u);
  EXPECT_EQ(m.lineVertices[1][1], 0u);
  EXPECT_EQ(m.lineMaterials[0], m.defaultMaterial);
  // A model of lines alone is valid, and the lines add no triangles or edges.
  EXPECT_EQ(m.triangleCount(), 0u);
  EXPECT_EQ(m.edgeCount, 0u);
}

TEST(MeshRecords, MarkedFacesSetBitFive) {
  HostMesh m(Cube());
  // Both triangles of quad 2 must carry the bit and the other ten must not; clearing it has to
  // reach both again.
  m.SetFaceMarked(2, true);
  for (uint32_t t = 0; t < m.triangleCount(); ++t)
    EXPECT_EQ((m.triangles[t].edgeFlags & 0x20) != 0, Val(m.triangles[t].face) == 2) << t;
  m.SetFaceMarked(2, false);
  for (uint32_t t = 0; t < m.triangleCount(); ++t) EXPECT_EQ(m.triangles[t].edgeFlags & 0x20, 0);
}

// The cube moved by a translation and seen through the orthographic test camera.
TEST(MeshPrepare, ScreenOrClipSpace) {
  struct Case {
    const char* name;
    double x, y, z;
    bool clipSpace;
    uint32_t summary;
  };
  // The offsets put the cube at x from 0.5 to 1.5 for the right side, z from -0.5 to 0.5 for the
  // near plane and z from 20 to 21 for the far one. Where the cube crosses a single plane the
  // summary is that plane's bit; with all eight vertices outside, kClipAllOutside joins it.
  const Case cases[] = {
      {"inside", -0.5, -0.5, 2, false, 0},
      {"crossing the right side", 0.5, -0.5, 2, true, 16},
      {"crossing the near plane", -0.5, -0.5, -0.5, true, 2},
      {"wholly beyond the far plane", -0.5, -0.5, 20, true, 4 | kClipAllOutside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostMesh m(Cube());
    TestCamera cam{TestCamera::kOrthographic};
    w5_VIEWPORT vp{nullptr, &cam};
    MATRIX3D mx = Translation(c.x, c.y, c.z);
    int32_t s = m.PrepareVertices(m.GetVertexRequest(4, 0x20000000), &mx, &vp, nullptr);
    EXPECT_EQ(uint32_t(s), c.summary);
    EXPECT_EQ((m.vertexSpace & kVertexClipSpace) != 0, c.clipSpace);
    // Projection is one call for the whole array, and is left out altogether once the vertices
    // stay in clip space.
    EXPECT_EQ(cam.Calls("ProjectArray"), c.clipSpace ? 0 : 1);
    // The same record has two readings. In clip space its first 12 bytes are three floats;
    // otherwise they are integers, x and y in 256ths and z in thousandths here. With q[0] = -0.5,
    // x is (100 - 50) * 256 = 12800. The clip code is filled in both cases.
    for (uint32_t v = 0; v < m.numVertices; ++v) {
      const POINT3D& p = m.positions[v];
      float q[3] = {float(p.x + c.x), float(p.y + c.y), float(p.z + c.z)};
      const RVert& r = m.screenVertices[v];
      if (c.clipSpace) {
        float got[3];
        std::memcpy(got, &r, 12);
        EXPECT_EQ(got[0], q[0]);
        EXPECT_EQ(got[2], q[2]);
      } else {
        EXPECT_EQ(Val(r.x), std::lround((100 + 100 * q[0]) * 256));
        EXPECT_EQ(Val(r.y), std::lround((100 + 100 * q[1]) * 256));
        EXPECT_EQ(Val(r.z), std::lround(q[2] * 1000));
      }
      EXPECT_EQ(r.clipCode, cam.Outcodes(POINT3D{q[0], q[1], q[2]}));
    }
    // The driver's request fills vertices only; the colours wait for a lit one.
    for (uint32_t t = 0; t < m.triangleCount(); ++t) EXPECT_EQ(m.triangleColors[t].color.r, 0);
  }
}

TEST(MeshPrepare, WithoutCameraIsAnError) {
  HostMesh m(Cube());
  MATRIX3D mx = Translation(0, 0, 0);
  // Both ways of lacking a camera, a viewport without one and no viewport at all, must return the
  // same error.
  w5_VIEWPORT vp{nullptr, nullptr};
  EXPECT_EQ(m.PrepareVertices(m.GetVertexRequest(4, 0), &mx, &vp, nullptr), w5host::kPrepareNoCamera);
  EXPECT_EQ(m.PrepareVertices(m.GetVertexRequest(4, 0), &mx, nullptr, nullptr), w5host::kPrepareNoCamera);
}

TEST(MeshPrepare, LitRequestLightsEveryCorner) {
  HostMesh m(Cube());
  TestCamera cam{TestCamera::kOrthographic};
  w5_VIEWPORT vp{nullptr, &cam};
  // Must agree with the camera: under parallel projection the viewing direction is the same for
  // each face, on which the equal colours below depend.
  m.lights.perspective = false;
  ASSERT_EQ(m.Prepare(Translation(-0.5, -0.5, 2), &vp), 0);
  // The face at z = 0 faces the viewer (normal -z, the camera looks along +z), the
  // face at z = 1 faces away: either is lit with its normal turned towards the
  // viewer, so both get the same colours, front and back alike.
  int seen = 0;
  // Set from the first triangle of the two z faces and then compared with the others, so no exact
  // colour is fixed here beyond the lower bound on red.
  RGB3 facing{};
  for (uint32_t t = 0; t < m.triangleCount(); ++t) {
    const TRIANGLE3D& tri = m.triangles[t];
    POINT3D n = m.cornerNormals[tri.corner[0]];
    const RGB3& front = m.triangleColors[t].color;
    const RGB3& back = m.triangleBackColors[t].color;
    EXPECT_EQ(std::memcmp(&front, &back, 3), 0) << t;
    // Picks the faces at z = 0 and z = 1, whose normals have a z of -1 or 1; the side faces have
    // 0.
    if (std::fabs(n.z) > 0.5f) {
      if (seen++ == 0) facing = front;
      EXPECT_EQ(std::memcmp(&front, &facing, 3), 0) << t;
      EXPECT_GT(front.r, 100) << t;
    }
    for (int k = 0; k < 3; ++k) {
      const RGB3& c = m.cornerColors[tri.corner[k]].color;
      EXPECT_EQ(c.r, front.r) << "a flat face lit per corner as per face";
    }
  }
}

// The host's own camera: screen vertices are its projection of the transformed
// positions, and a cube reaching behind the near plane stays in clip space with the
// camera's outcodes.
TEST(MeshPrepare, ThroughTheHostCamera) {
  struct Case {
    const char* name;
    _point3d eye;
    bool clipSpace;
  };
  // From z = -4 the cube lies 4 to 5 units ahead, within the depth range of 0.5 to 20. From its
  // centre the depths run from -0.5 to 0.5, so the near plane cuts it and the vertices cannot be
  // projected.
  const Case cases[] = {{"in view", {0.5, 0.5, -4}, false}, {"eye inside the cube", {0.5, 0.5, 0.5}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostMesh m(Cube());
    w5host::Camera cam;
    cam.SetScreen(64, 48);
    cam.Perspective(50);
    cam.LookAt(c.eye, _point3d{0.5, 0.5, 2}, _point3d{0, 1, 0});
    cam.SetDepthRange(0.5, 20);
    w5_VIEWPORT vp{nullptr, &cam};
    const MATRIX3D& mx = cam.WorldToCamera();
    int32_t s = m.Prepare(mx, &vp);
    // The summary itself differs between the cases, so the test asks just that it is not negative;
    // the clip codes are compared for each vertex below.
    ASSERT_GE(s, 0);
    EXPECT_EQ((m.vertexSpace & kVertexClipSpace) != 0, c.clipSpace);
    for (uint32_t v = 0; v < m.numVertices; ++v) {
      const POINT3D& p = m.positions[v];
      // Worked out in double and narrowed to float once at the end. The comparisons below are
      // exact, so a different rounding here would make them fail.
      double q[3];
      for (int k = 0; k < 3; ++k)
        q[k] = p.x * mx.m[k] + p.y * mx.m[4 + k] + p.z * mx.m[8 + k] + mx.m[12 + k];
      POINT3D cp{float(q[0]), float(q[1]), float(q[2])};
      const RVert& r = m.screenVertices[v];
      EXPECT_EQ(r.clipCode, cam.Outcode(cp)) << v;
      if (c.clipSpace) {
        EXPECT_EQ(std::memcmp(&r, &cp, 12), 0) << v;
        continue;
      }
      int32_t x, y, z;
      cam.Project(cp, x, y, z);
      EXPECT_EQ(Val(r.x), x) << v;
      EXPECT_EQ(Val(r.y), y) << v;
      EXPECT_EQ(Val(r.z), z) << v;
    }
  }
}

TEST(MeshMaterials, FieldsFromTheModel) {
  // One face for each material, so both entries are in use.
  Model model = MakeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}}, {0, 1});
  model.materials[0].diffuse = {0.25f, 0.5f, 0.75f};
  model.materials[0].opacity = 0.5f;
  model.materials[1].twoSided = true;
  model.materials[1].wireframe = true;
  HostMesh m(model);
  const MATERIAL3D& a = m.materials()[0];
  const MATERIAL3D& b = m.materials()[1];
  EXPECT_EQ(Val(a.baseColor.y), 0.5f);
  EXPECT_EQ(a.opacityFactor, 0.5f);
  // The flags set on material 1 must not show up on material 0.
  EXPECT_EQ(a.sideFlags & kMaterialTwoSided, 0);
  EXPECT_EQ(b.sideFlags & kMaterialTwoSided, kMaterialTwoSided);
  EXPECT_EQ(b.flags & kMaterialWireOnly, kMaterialWireOnly);
  for (const MATERIAL3D* mat : {&a, &b})
    for (const TEXLAYER3D& layer : mat->layers) {
      EXPECT_EQ(layer.layerPicture, nullptr);
      EXPECT_EQ(layer.layerMatrix[0], 1.0f);
      EXPECT_EQ(layer.layerMatrix[4], 1.0f);
      EXPECT_EQ(layer.layerMatrix[1], 0.0f);
    }
}

TEST(MeshMaterials, TexturesFromFilesAndFromTheModel) {
  // Textures in JPEG files beside the model, and a picture inside the model file.
  for (const char* file : {"OBJ/spider.obj", "FBX/embedded_ascii/box.FBX"}) {
    std::string path = std::string("/usr/share/assimp/models/") + file;
    // The skip leaves the whole test, so if the first file is absent the second is not tried
    // either.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent (assimp-testmodels)";
    SCOPED_TRACE(file);
    Model model;
    std::string error;
    ASSERT_TRUE(w5host::ImportModel(path, model, error)) << error;
    std::vector<std::string> reports;
    HostMesh m(model, {}, w5host::ModelPictures([&](const std::string& r) { reports.push_back(r); }));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(reports.empty()) << reports.front();
    int textured = 0;
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
      if (model.materials[i].diffuseTexture.empty()) continue;
      // The mesh keeps its materials in the model's order, even though it sorts the faces, so
      // index i fits both tables.
      const TEXLAYER3D& layer = m.materials()[i].layers[kLayerTexture];
      ASSERT_NE(layer.layerPicture, nullptr);
      ASSERT_NE(layer.layerPicture->bitmapInfo, nullptr);
      EXPECT_GT(layer.layerPicture->bitmapInfo->biWidth, 0);
      EXPECT_EQ(Val(layer.layerChannel), model.materials[i].diffuseTexture.uvChannel);
      uint32_t** lists = nullptr;
      POINT2D* pairs = nullptr;
      // A textured layer is of use only if its channel leads to coordinates, so the channel is
      // followed through to the mapping.
      m.GetMapping(layer.layerChannel, &lists, &pairs);
      EXPECT_NE(pairs, nullptr);
      ++textured;
    }
    // Guards against a loop that skipped each material and so checked nothing.
    EXPECT_GT(textured, 0);
  }
}

TEST(MeshMaterials, UnreadableTextureIsReportedAndLeftOut) {
  Model model = MakeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  // Two ways to fail: a path that does not exist, and embedded bytes that are no picture.
  model.materials[0].diffuseTexture.path = "/nonexistent/missing.png";
  model.materials[0].reflectionTexture.embedded = true;
  model.materials[0].reflectionTexture.name = "*0";
  model.materials[0].reflectionTexture.bytes = {1, 2, 3, 4, 5};
  std::vector<std::string> reports;
  HostMesh m(model, {}, w5host::ModelPictures([&](const std::string& r) { reports.push_back(r); }));
  EXPECT_EQ(m.materials()[0].layers[kLayerTexture].layerPicture, nullptr);
  EXPECT_EQ(m.materials()[0].layers[kLayerReflection].layerPicture, nullptr);
  // One report for each failed texture, the diffuse one first. The mesh is still built, with those
  // layers left without a picture.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("missing.png"), std::string::npos) << reports[0];
  // Each report must fit on a single line.
  for (const std::string& r : reports) EXPECT_EQ(r.find('\n'), std::string::npos);
}

// Forty materials naming one texture file share one decoded picture; the
// textures of a model together stay within the memory limit given, a texture
// that would pass it left out and said so once, however many materials name it.
TEST(MeshMaterials, TexturesAreDecodedOnceAndCountedInTheLimit) {
  TempDir temp;
  const std::filesystem::path dir = temp.path();
  // 64 * 64 pixels of 3 bytes are 12288 bytes, the 12.0 KiB that the message further down
  // mentions.
  const std::vector<uint8_t> rgb(64 * 64 * 3, 200);
  for (const char* name : {"one.png", "two.png"})
    ASSERT_TRUE(w5host::WritePng((dir / name).string(), rgb.data(), 64, 64, 64 * 3, nullptr));
  const uint64_t oneTexture = 64 * 64 * 3;

  Model model = MakeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  model.materials.resize(40);
  for (w5host::ModelMaterial& m : model.materials) m.diffuseTexture.path = (dir / "one.png").string();
  std::vector<std::string> reports;
  auto report = [&](const std::string& r) { reports.push_back(r); };
  {
    // The limit equals one texture exactly, so this passes only if forty uses count once and a
    // total equal to the limit is still allowed.
    HostMesh m(model, {}, w5host::ModelPictures(report, oneTexture));
    const TPicture* first = m.materials()[0].layers[kLayerTexture].layerPicture;
    ASSERT_NE(first, nullptr);
    // The picture's size counts decoded bytes, not the size of the PNG file.
    EXPECT_EQ(w5host::PictureBytes(*first), oneTexture);
    for (std::size_t i = 0; i < model.materials.size(); ++i)
      EXPECT_EQ(m.materials()[i].layers[kLayerTexture].layerPicture, first) << "material " << i;
    EXPECT_TRUE(reports.empty());
  }

  // Room for one texture: the second file, named by half the materials, is left out.
  for (std::size_t i = 20; i < model.materials.size(); ++i)
    model.materials[i].diffuseTexture.path = (dir / "two.png").string();
  {
    // The limit is 18 KiB. The first texture takes 12, and the second would bring the total to 24,
    // so it is refused.
    HostMesh m(model, {}, w5host::ModelPictures(report, oneTexture + oneTexture / 2));
    EXPECT_NE(m.materials()[0].layers[kLayerTexture].layerPicture, nullptr);
    EXPECT_EQ(m.materials()[39].layers[kLayerTexture].layerPicture, nullptr);
    // Twenty materials name the refused file, yet it is reported once. The list is still empty
    // from the block above, so this count belongs to the second mesh alone.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("two.png: its 12.0 KiB decoded would take the textures past the memory "
                              "limit (12.0 KiB of 18.0 KiB taken)"),
              std::string::npos)
        << reports[0];
  }
}

// Real models from the assimp test set.
class RealModels : public ::testing::TestWithParam<const char*> {};

TEST_P(RealModels, RecordsHold) {
  std::string path = std::string("/usr/share/assimp/models/") + GetParam();
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent (assimp-testmodels)";
  Model model;
  std::string error;
  ASSERT_TRUE(w5host::ImportModel(path, model, error)) << error;
  HostMesh m(model);
  CheckRecords(m, GetParam());
  uint64_t triangles = 0;
  // A face of n corners makes n - 2 triangles, so this needs faces of at least three corners; a
  // smaller one would make the unsigned sum wrong.
  for (std::size_t f = 0; f < model.faceCount(); ++f) triangles += model.faceSize(f) - 2;
  EXPECT_EQ(m.triangleCount(), triangles);
  // One corner record for each entry of the model's face lists, with nothing merged between faces.
  EXPECT_EQ(m.cornerCount, model.faceIndices.size());
  EXPECT_GT(m.edgeCount, 0u);
  // The distance from the first material is a material's index, and it must not fall from one face
  // to the next.
  for (uint32_t f = 1; f < m.faceCount(); ++f)
    EXPECT_LE(m.faceMaterials[f - 1] - m.defaultMaterial, m.faceMaterials[f] - m.defaultMaterial);
  // Every side of a closed model is shared; a crease or a border is marked.
  uint32_t kinds[4] = {0, 0, 0, 0};
  // Shifting by 2 turns the kinds 0, 4, 8 and 12 into 0 to 3. The last would mean both bits at
  // once, a kind that must not occur.
  for (uint32_t e = 0; e < m.edgeCount; ++e) ++kinds[Kind(m.edges[e]) >> 2];
  EXPECT_EQ(kinds[3], 0u);
  RecordProperty("edges", std::to_string(m.edgeCount));
}

INSTANTIATE_TEST_SUITE_P(AssimpTestModels, RealModels,
                         ::testing::Values("OBJ/spider.obj", "PLY/Wuson.ply", "3DS/fels.3ds",
                                           "OBJ/concave_polygon.obj"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // OBJ/spider.obj becomes OBJ_spider_obj. The cast is needed because
                           // isalnum is undefined for negative char values.
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
