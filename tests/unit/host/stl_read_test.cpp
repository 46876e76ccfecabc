// The host's own binary STL reader against the model library's STL path: the same
// files make the same model; what it does not take is left to the library; what
// is built does not depend on the number of threads; the memory estimate counts
// what is built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mesh.h"
#include "model.h"
#include "parallel.h"
#include "stl_read.h"
#include "temp_dir.h"

namespace {

using w5host::ImportModel;
using w5host::ImportOptions;
using w5host::Model;

const std::string kModels = "/usr/share/assimp/models/STL/";

struct Facet {
  float normal[3];
  float corner[3][3];
  uint16_t attribute = 0;
};

std::string Stl(const std::vector<Facet>& facets, const std::string& header = "binary") {
  std::string out(80, '\0');
  std::memcpy(out.data(), header.data(), std::min<std::size_t>(header.size(), 80));
  uint32_t n = uint32_t(facets.size());
  out.append(reinterpret_cast<const char*>(&n), 4);
  for (const Facet& f : facets) {
    out.append(reinterpret_cast<const char*>(f.normal), 12);
    out.append(reinterpret_cast<const char*>(f.corner), 36);
    out.append(reinterpret_cast<const char*>(&f.attribute), 2);
  }
  return out;
}

// A closed torus of 2 * nu * nv facets, with unit facet normals.
std::vector<Facet> Torus(int nu, int nv) {
  auto at = [&](int i, int j, float* o) {
    const double u = 2 * M_PI * (i % nu) / nu, v = 2 * M_PI * (j % nv) / nv;
    const double r = 3 + std::cos(v);
    o[0] = float(r * std::cos(u)), o[1] = float(r * std::sin(u)), o[2] = float(std::sin(v));
  };
  std::vector<Facet> out;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      float q[4][3];
      at(i, j, q[0]), at(i + 1, j, q[1]), at(i + 1, j + 1, q[2]), at(i, j + 1, q[3]);
      static const int kTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (const auto& t : kTriangles) {
        Facet f{};
        for (int k = 0; k < 3; ++k) std::memcpy(f.corner[k], q[t[k]], 12);
        const float* a = f.corner[0];
        const float* b = f.corner[1];
        const float* c = f.corner[2];
        const double e[2][3] = {{b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                                {c[0] - a[0], c[1] - a[1], c[2] - a[2]}};
        double n[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                       e[0][0] * e[1][1] - e[0][1] * e[1][0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k) f.normal[k] = float(n[k] / len);
        out.push_back(f);
      }
    }
  return out;
}

Facet Tri(std::initializer_list<float> xyz, std::initializer_list<float> normal = {0, 0, 1}) {
  Facet f{};
  std::copy(normal.begin(), normal.end(), f.normal);
  std::copy(xyz.begin(), xyz.end(), &f.corner[0][0]);
  return f;
}

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

void ExpectSameModel(const Model& own, const Model& library, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_TRUE(SameBytes(own.positions, library.positions))
      << own.positions.size() << " against " << library.positions.size() << " positions";
  EXPECT_TRUE(own.normals.empty());
  EXPECT_TRUE(library.normals.empty());
  EXPECT_TRUE(SameBytes(own.colors, library.colors));
  EXPECT_EQ(own.uvs.size(), library.uvs.size());
  EXPECT_TRUE(SameBytes(own.faceStart, library.faceStart));
  EXPECT_TRUE(SameBytes(own.faceIndices, library.faceIndices));
  EXPECT_TRUE(SameBytes(own.faceMaterial, library.faceMaterial));
  EXPECT_EQ(own.lineCount(), library.lineCount());
  EXPECT_EQ(own.report.badPositions, library.report.badPositions);
  EXPECT_EQ(own.report.degenerateFaces, library.report.degenerateFaces);
  EXPECT_EQ(own.report.badVertexFaces, library.report.badVertexFaces);
  EXPECT_EQ(own.report.repairedFaces, library.report.repairedFaces);
  EXPECT_EQ(own.report.repairedNormals, library.report.repairedNormals);
  ASSERT_EQ(own.materials.size(), library.materials.size());
  for (std::size_t i = 0; i < own.materials.size(); ++i) {
    const w5host::ModelMaterial &a = own.materials[i], &b = library.materials[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(std::memcmp(&a.diffuse, &b.diffuse, sizeof a.diffuse), 0);
    EXPECT_EQ(std::memcmp(&a.ambient, &b.ambient, sizeof a.ambient), 0);
    EXPECT_EQ(std::memcmp(&a.specular, &b.specular, sizeof a.specular), 0);
    EXPECT_EQ(std::memcmp(&a.emissive, &b.emissive, sizeof a.emissive), 0);
    EXPECT_EQ(a.shininess, b.shininess);
    EXPECT_EQ(a.opacity, b.opacity);
    EXPECT_EQ(a.twoSided, b.twoSided);
    EXPECT_TRUE(a.diffuseTexture.empty() && b.diffuseTexture.empty());
  }
}

// Both paths on one file: the host's reader must take it, and the library's path
// (the host's readers switched off) must make the same model of it.
void ExpectBothPathsAgree(const std::string& path, const std::string& what) {
  w5host::ModelBytes bytes;
  std::string error;
  Model own, library;
  ASSERT_TRUE(ImportModel(path, own, error)) << what << ": " << error;
  ImportOptions libraryOnly;
  libraryOnly.ownReaders = false;
  ASSERT_TRUE(ImportModel(path, library, error, libraryOnly)) << what << ": " << error;
  ExpectSameModel(own, library, what);
}

TEST(StlRead, BothPathsBuildOneModel) {
  TempDir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    std::vector<Facet> facets;
  } cases[] = {
      {"a closed torus", Torus(24, 12)},
      // Two facets sharing an edge, one written with -0 where the other has +0.
      {"minus zero", {Tri({0, 0, 0, 1, 0, 0, 0, 1, 0}), Tri({-0.0f, 1, 0, 1, 0, -0.0f, 1, 1, 0})}},
      // A corner repeated, three corners on a line, a corner not a number or
      // infinite: each dropped, their vertices kept as the library keeps them.
      {"degenerate facets",
       {Tri({0, 0, 0, 1, 0, 0, 0, 1, 0}), Tri({0, 0, 0, 0, 0, 0, 1, 1, 0}),
        Tri({0, 0, 0, 1, 1, 1, 2, 2, 2}), Tri({nan, 0, 0, 1, 0, 0, 0, 1, 0}),
        Tri({0, 0, 0, inf, 0, 0, 0, 1, 0}), Tri({0, 0, 0, 0, 1, 0, 1, 0, 0})}},
      // Normals of no use: zero, not a number, not unit length; they are left out.
      {"bad normals",
       {Tri({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0}), Tri({1, 0, 0, 1, 1, 0, 0, 1, 0}, {nan, 0, 0}),
        Tri({0, 0, 1, 1, 0, 1, 0, 1, 1}, {0, 0, 7})}},
      // Coordinates whose area overflows a double's square are of no area.
      {"huge", {Tri({0, 0, 0, 3e38f, 0, 0, 0, 3e38f, 0}), Tri({0, 0, 0, 1, 0, 0, 0, 1, 0})}},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write(std::string(c.what) + ".stl", Stl(c.facets));
    ExpectBothPathsAgree(path, c.what);
  }
  // The binary files of the model library's own test set.
  for (const char* name : {"Spider_binary.stl", "Wuson.stl", "3DSMaxExport.STL"}) {
    if (!std::filesystem::exists(kModels + name)) continue;
    ExpectBothPathsAgree(kModels + name, name);
  }
}

// The library reads STL files of other shapes (text, colours, a size that is not
// the count's); the host's reader leaves them to it.
TEST(StlRead, LeavesToTheLibraryWhatItDoesNotTake) {
  const std::vector<Facet> one = {Tri({0, 0, 0, 1, 0, 0, 0, 1, 0})};
  std::vector<Facet> colored = one;
  colored[0].attribute = 0x801F;
  const struct {
    const char* what;
    std::string bytes;
    std::string kind;
  } cases[] = {
      {"one byte more", Stl(one) + "x", "stl"},
      {"one byte less", Stl(one).substr(0, 133), "stl"},
      {"no facets", Stl({}), "stl"},
      {"a facet colour", Stl(colored), "stl"},
      {"a default colour", Stl(one, "COLOR=\x10\x20\x30\xFF"), "stl"},
      {"text", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
               "vertex 0 1 0\nendloop\nendfacet\nendsolid t\n", "stl"},
      {"another format", Stl(one), "ply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w5host::ModelBytes bytes;
    bytes.data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    bytes.size = c.bytes.size();
    bytes.kind = c.kind;
    Model m;
    std::string error;
    EXPECT_EQ(w5host::ReadBinaryStl(bytes, "f.stl", m, error, {}), w5host::OwnRead::kNotOurs);
  }
  // What the library makes of the coloured one: colours, no normals.
  Model m;
  std::string error;
  const std::string bytes = Stl(colored);
  ASSERT_TRUE(w5host::ImportModelFromMemory(bytes.data(), bytes.size(), "stl", "c.stl", m, error))
      << error;
  EXPECT_TRUE(m.normals.empty());
  EXPECT_EQ(m.colors.size(), m.positions.size());
}

// Records published to the driver, compared byte for byte.
void ExpectSameMesh(const w5host::HostMesh& a, const w5host::HostMesh& b, unsigned threads) {
  SCOPED_TRACE("threads " + std::to_string(threads));
  ASSERT_EQ(a.numVertices, b.numVertices);
  ASSERT_EQ(a.triangleCount(), b.triangleCount());
  ASSERT_EQ(a.cornerCount, b.cornerCount);
  ASSERT_EQ(a.edgeCount, b.edgeCount);
  ASSERT_EQ(a.normalCount(), b.normalCount());
  EXPECT_EQ(std::memcmp(a.triangles, b.triangles, a.triangleCount() * sizeof(TRIANGLE3D)), 0);
  EXPECT_EQ(std::memcmp(a.corners, b.corners, a.cornerCount * sizeof(CORNER3D)), 0);
  EXPECT_EQ(std::memcmp(a.edges, b.edges, a.edgeCount * sizeof(EDGE3D)), 0);
  EXPECT_EQ(std::memcmp(a.normals, b.normals, a.normalCount() * sizeof(POINT3D)), 0);
  EXPECT_EQ(std::memcmp(a.cornerNormals, b.cornerNormals, a.cornerCount * sizeof(POINT3D)), 0);
  for (uint32_t f = 0; f < a.faceCount(); ++f)
    for (uint32_t k = 0; k < 3; ++k) {
      ASSERT_EQ(a.faceNormals[f][k], b.faceNormals[f][k]) << "face " << f;
      ASSERT_EQ(a.faceVertices[f][k], b.faceVertices[f][k]) << "face " << f;
    }
}

// Large enough for every step, the lighting too, to be split among threads; an
// open patch of it too, so that borders and creases are among the edges.
TEST(StlRead, WhatIsBuiltDoesNotDependOnTheThreads) {
  TempDir dir;
  std::vector<Facet> facets = Torus(400, 200);
  // A lid at an angle: creases where it meets, a border of its own.
  for (int i = 0; i < 2000; ++i)
    facets.push_back(Tri({float(i), 0, 0, float(i + 1), 0, 0, float(i), 1, 1}, {0, -0.7f, 0.7f}));
  const std::string path = dir.Write("big.stl", Stl(facets));
  Model reference;
  std::string error;
  w5host::SetLoadThreads(1);
  ASSERT_TRUE(ImportModel(path, reference, error)) << error;
  w5host::HostMesh one(reference);
  // Looked at from outside the torus, turned so that no axis lines up.
  MATRIX3D view{};
  const double a = 0.5, b = 0.3;
  const double m[16] = {std::cos(a), std::sin(a) * std::sin(b), -std::sin(a) * std::cos(b), 0,
                        0, std::cos(b), std::sin(b), 0,
                        std::sin(a), -std::cos(a) * std::sin(b), std::cos(a) * std::cos(b), 0,
                        0.2, -0.1, 12, 1};
  for (int k = 0; k < 16; ++k) view.m[k] = float(m[k]);
  one.Light(view);
  for (unsigned threads : {2u, 3u, 8u, 0u}) {
    w5host::SetLoadThreads(threads);
    Model m;
    ASSERT_TRUE(ImportModel(path, m, error)) << error;
    ExpectSameModel(m, reference, "threads " + std::to_string(threads));
    w5host::HostMesh many(m);
    ExpectSameMesh(one, many, threads);
    many.Light(view);
    EXPECT_EQ(std::memcmp(one.cornerColors, many.cornerColors, one.cornerCount * sizeof(CORNERCOLOR3D)), 0);
    EXPECT_EQ(std::memcmp(one.cornerBackColors, many.cornerBackColors, one.cornerCount * sizeof(COLOR3D)), 0);
    EXPECT_EQ(std::memcmp(one.triangleColors, many.triangleColors, one.triangleCount() * sizeof(COLOR3D)), 0);
  }
  w5host::SetLoadThreads(0);
}

// Where every face is a triangle its edges are found from the corners at each
// position; otherwise the sides are matched in one array. Both make the same
// edges: a quad placed beyond the model (so that its edges sort last) sends the
// same triangles down the other path.
TEST(StlRead, TriangleEdgesAsTheGeneralMatchingMakesThem) {
  TempDir dir;
  std::vector<Facet> facets = Torus(60, 30);
  for (int i = 0; i < 50; ++i)
    facets.push_back(Tri({float(i), 0, 0, float(i + 1), 0, 0, float(i), 1, 1}, {0, -0.7f, 0.7f}));
  Model triangles;
  std::string error;
  ASSERT_TRUE(ImportModel(dir.Write("t.stl", Stl(facets)), triangles, error)) << error;
  Model mixed = triangles;
  const uint32_t base = uint32_t(mixed.positions.size());
  for (float x : {1000.0f, 1001.0f}) mixed.positions.push_back(POINT3D{x, 0, 0});
  for (float x : {1001.0f, 1000.0f}) mixed.positions.push_back(POINT3D{x, 1, 0});
  for (uint32_t k = 0; k < 4; ++k) mixed.faceIndices.push_back(base + k);
  mixed.faceStart.push_back(uint32_t(mixed.faceIndices.size()));
  mixed.faceMaterial.push_back(0);
  w5host::HostMesh fast(triangles), general(mixed);
  ASSERT_EQ(general.edgeCount, fast.edgeCount + 4);
  EXPECT_EQ(std::memcmp(fast.edges, general.edges, fast.edgeCount * sizeof(EDGE3D)), 0);
  uint32_t borders = 0;
  for (uint32_t e = 0; e < fast.edgeCount; ++e) borders += fast.edges[e].triangleB == kNoTriangle;
  EXPECT_GT(borders, 0u);  // the lid's open sides are among them
}

// The estimate is of what is built: the joined model and its mesh, close to what
// the mesh really holds (above it: edges and normal entries are counted at most).
TEST(StlRead, MemoryEstimateCountsWhatIsBuilt) {
  TempDir dir;
  const std::string path = dir.Write("torus.stl", Stl(Torus(200, 100)));
  Model m;
  std::string error;
  ASSERT_TRUE(ImportModel(path, m, error)) << error;
  EXPECT_EQ(m.positions.size(), 200u * 100u);  // joined: a vertex for each grid point
  const uint64_t estimate = w5host::BuiltBytes(w5host::CountBuilt(m));
  w5host::HostMesh mesh(m);
  const uint64_t model = m.positions.size() * 12 + m.faceIndices.size() * 4 + m.faceCount() * 8;
  const uint64_t held = mesh.HeldBytes() + model;
  EXPECT_GE(estimate, held);
  EXPECT_LE(estimate, held * 3 / 2) << "estimate " << estimate << ", held " << held;

  // Refused over the limit, with the sizes in binary units, before a mesh exists.
  ImportOptions tight;
  tight.memoryLimit = estimate - 1;
  EXPECT_FALSE(ImportModel(path, m, error, tight));
  EXPECT_NE(error.find("MiB, over the memory limit of "), std::string::npos) << error;
  EXPECT_TRUE(m.positions.empty());
  tight.memoryLimit = estimate;
  EXPECT_TRUE(ImportModel(path, m, error, tight)) << error;
}

// A long read says how far it is, from the start to the whole file.
TEST(StlRead, ProgressRunsToTheWholeFile) {
  const std::string bytes = Stl(Torus(300, 200));
  w5host::ModelBytes in;
  in.data = reinterpret_cast<const uint8_t*>(bytes.data());
  in.size = bytes.size();
  in.kind = ".STL";
  std::vector<double> told;
  ImportOptions options;
  options.progress = [&](double done) { told.push_back(done); };
  Model m;
  std::string error;
  ASSERT_EQ(w5host::ReadBinaryStl(in, "t.stl", m, error, options), w5host::OwnRead::kRead) << error;
  ASSERT_GE(told.size(), 2u);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_GT(told.front(), 0.0);
  EXPECT_EQ(told.back(), 1.0);
}

TEST(StlRead, SizesInBinaryUnits) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"},
               {1023, "1023 bytes"},
               {1024, "1 KiB"},
               {1536, "1.5 KiB"},
               {uint64_t{4} << 30, "4 GiB"},
               {uint64_t{1932735283}, "1.8 GiB"},
               {uint64_t{300} << 20, "300 MiB"},
               {UINT64_MAX, "16 EiB"}};
  for (const auto& c : cases) EXPECT_EQ(w5host::FormatBytes(c.bytes), c.text) << c.bytes;
}

}  // namespace
