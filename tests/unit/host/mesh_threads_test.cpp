// A frame's host work on several threads: a mesh's screen vertices, clip codes,
// summary and lit colours the same bytes for every count of threads as on one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera.h"
#include "mesh.h"
#include "mesh_fixtures.h"
#include "parallel.h"

namespace {

using w5host::Camera;
using w5host::HostMesh;
using w5host::Model;

// A wavy sheet of n x n vertices in quads, large enough that the pool splits it.
Model Sheet(int n) {
  std::vector<POINT3D> positions;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      positions.push_back({float(i) / float(n - 1), float(j) / float(n - 1),
                           0.1f * std::sin(float(i) * 0.37f) * std::cos(float(j) * 0.21f)});
  std::vector<std::vector<uint32_t>> faces;
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      uint32_t a = uint32_t(j * n + i);
      faces.push_back({a, a + 1, a + 1 + uint32_t(n), a + uint32_t(n)});
    }
  return fixtures::MakeModel(std::move(positions), std::move(faces));
}

struct Prepared {
  int32_t summary;
  uint32_t vertexSpace;
  std::vector<uint8_t> bytes;
};

template <typename T>
void Append(std::vector<uint8_t>& out, const T* data, std::size_t n) {
  const auto* b = reinterpret_cast<const uint8_t*>(data);
  out.insert(out.end(), b, b + n * sizeof(T));
}

Prepared PrepareOn(HostMesh& mesh, unsigned threads, _point3d eye, _point3d at) {
  Camera cam;
  cam.SetScreen(640, 480);
  cam.Perspective(50);
  cam.LookAt(eye, at, _point3d{0, 1, 0});
  cam.SetDepthRange(0.1, 20);
  w5_VIEWPORT vp{nullptr, &cam};
  std::memset(mesh.screenVertices, 0xA5, sizeof(RVert) * mesh.numVertices);
  w5host::SetLoadThreads(threads);
  Prepared p;
  p.summary = mesh.Prepare(cam.WorldToCamera(), &vp);
  w5host::SetLoadThreads(0);
  p.vertexSpace = mesh.vertexSpace;
  Append(p.bytes, mesh.screenVertices, mesh.numVertices);
  Append(p.bytes, mesh.cornerColors, mesh.cornerCount);
  Append(p.bytes, mesh.cornerBackColors, mesh.cornerCount);
  Append(p.bytes, mesh.triangleColors, mesh.triangleCount());
  Append(p.bytes, mesh.triangleBackColors, mesh.triangleCount());
  return p;
}

TEST(HostThreads, PreparedMeshIsTheSameOnEveryCount) {
  HostMesh mesh(Sheet(260));
  struct View {
    const char* name;
    _point3d eye, at;
    bool clipSpace, allOutside;
  };
  // Wholly in view (projected), through the near plane (clip space), and behind
  // the eye (every vertex outside one plane).
  const View views[] = {{"in view", {0.5, 0.3, 2.5}, {0.5, 0.5, 0}, false, false},
                        {"through the near plane", {0.5, 0.5, 0.05}, {0.5, 0.5, 0}, true, false},
                        {"behind the eye", {0.5, 0.5, 2.5}, {0.5, 0.5, 5}, true, true}};
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    const Prepared one = PrepareOn(mesh, 1, v.eye, v.at);
    ASSERT_GE(one.summary, 0);
    EXPECT_EQ((one.vertexSpace & kVertexClipSpace) != 0, v.clipSpace);
    EXPECT_EQ((one.summary & kClipAllOutside) != 0, v.allOutside);
    for (unsigned threads : {2u, 3u, 7u, 8u}) {
      SCOPED_TRACE(threads);
      const Prepared many = PrepareOn(mesh, threads, v.eye, v.at);
      EXPECT_EQ(many.summary, one.summary);
      EXPECT_EQ(many.vertexSpace, one.vertexSpace);
      ASSERT_EQ(many.bytes.size(), one.bytes.size());
      EXPECT_EQ(std::memcmp(many.bytes.data(), one.bytes.data(), one.bytes.size()), 0);
    }
  }
}

}  // namespace
