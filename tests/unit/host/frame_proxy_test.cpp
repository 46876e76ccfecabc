// The stand-in of a heavy model: about the wanted number of triangles, every
// index in range, no triangle collapsed or repeated, the shape kept within a cell.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "frame_state.h"

using namespace w5host;

namespace {

// A sphere of 2 n^2 triangles in quads of latitude and longitude, each quad's
// two triangles in one face of four corners half the time.
Model Sphere(int n) {
  Model m;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i < n; ++i) {
      const double t = M_PI * j / n, f = 2 * M_PI * i / n;
      m.positions.push_back(POINT3D{float(std::sin(t) * std::cos(f)), float(std::cos(t)), float(std::sin(t) * std::sin(f))});
    }
  m.faceStart.push_back(0);
  auto at = [&](int i, int j) { return uint32_t(j * n + (i % n)); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if ((i + j) % 2 == 0) {
        m.faceIndices.insert(m.faceIndices.end(), {a, b, c, d});
        m.faceStart.push_back(uint32_t(m.faceIndices.size()));
        m.faceMaterial.push_back(0);
      } else {
        for (auto tri : {std::array<uint32_t, 3>{a, b, c}, std::array<uint32_t, 3>{a, c, d}}) {
          m.faceIndices.insert(m.faceIndices.end(), tri.begin(), tri.end());
          m.faceStart.push_back(uint32_t(m.faceIndices.size()));
          m.faceMaterial.push_back(0);
        }
      }
    }
  m.materials.assign(1, ModelMaterial{});
  return m;
}

TEST(FrameProxy, AboutTheWantedTrianglesOfTheSameShape) {
  const Model sphere = Sphere(400);  // 320 000 triangles
  for (uint32_t target : {4000u, 40000u}) {
    SCOPED_TRACE(target);
    const Model light = frame::Simplified(sphere, target);
    const size_t faces = light.faceCount();
    EXPECT_GT(faces, target * 6 / 10);
    EXPECT_LT(faces, target * 14 / 10);
    ASSERT_EQ(light.faceMaterial.size(), faces);
    std::set<std::array<uint32_t, 3>> seen;
    for (size_t f = 0; f < faces; ++f) {
      ASSERT_EQ(light.faceSize(f), 3u);
      std::array<uint32_t, 3> t{light.face(f)[0], light.face(f)[1], light.face(f)[2]};
      for (uint32_t v : t) ASSERT_LT(v, light.positions.size());
      EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) << "a collapsed triangle";
      std::sort(t.begin(), t.end());
      EXPECT_TRUE(seen.insert(t).second) << "a triangle repeated";
    }
    // Every merged vertex stays near the unit sphere: the mean of points within a
    // cell of it.
    const double cell = 2.0 / std::sqrt(double(target));
    for (const POINT3D& p : light.positions)
      EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0, 2 * cell);
  }
}

TEST(FrameProxy, KeepsPolylinesAndMaterials) {
  Model m = Sphere(60);
  m.materials.resize(2);
  m.materials[1].name = "second";
  std::fill(m.faceMaterial.begin() + m.faceMaterial.size() / 2, m.faceMaterial.end(), 1u);
  // A line along the equator and one inside a single cell, which vanishes.
  m.lineStart = {0};
  for (int i = 0; i <= 60; ++i) m.lineIndices.push_back(uint32_t(30 * 60 + i % 60));
  m.lineStart.push_back(uint32_t(m.lineIndices.size()));
  m.lineIndices.insert(m.lineIndices.end(), {0u, 1u});
  m.lineStart.push_back(uint32_t(m.lineIndices.size()));
  m.lineMaterial = {0, 1};
  const Model light = frame::Simplified(m, 500);
  EXPECT_EQ(light.materials.size(), 2u);
  EXPECT_NE(std::find(light.faceMaterial.begin(), light.faceMaterial.end(), 1u), light.faceMaterial.end());
  ASSERT_EQ(light.lineCount(), 1u) << "the line inside one cell is left out";
  EXPECT_GT(light.lineStart[1] - light.lineStart[0], 4u);
  for (size_t i = 1; i < light.lineIndices.size(); ++i) EXPECT_NE(light.lineIndices[i], light.lineIndices[i - 1]);
}

}  // namespace
