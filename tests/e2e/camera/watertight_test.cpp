// A closed mesh drawn two-sided shows no background between its triangles from
// any camera: outside it, where the background may show only around the
// outline, and inside it, where the mesh covers every pixel of the frame, its
// last row and column included. The cameras are random (from a fixed seed); the
// meshes are a finely divided sphere, a welded cube of divided faces and, where
// it is installed, a real model.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "frame.h"
#include "sanitizer.h"
#include "temp_dir.h"

using namespace w5host;
namespace fs = std::filesystem;

namespace {

// Views from outside show a hole less often than views from inside: more of them.
#ifdef DRVSOFT_ASAN
constexpr int kFrames = 8, kOutsideFrames = 16;
#else
constexpr int kFrames = 100, kOutsideFrames = 400;
#endif
constexpr int kWidth = 320, kHeight = 240;
const Rgb kMagenta{1, 0, 1};

// A sphere of radius 1 about the origin: rings of latitude and meridians, the
// poles shared by their fans; 2 * slices * (stacks - 1) triangles.
std::string Sphere(int stacks, int slices) {
  std::ostringstream obj;
  obj << "v 0 1 0\n";
  for (int i = 1; i < stacks; ++i) {
    double theta = M_PI * i / stacks;
    for (int j = 0; j < slices; ++j) {
      double phi = 2 * M_PI * j / slices;
      obj << "v " << std::sin(theta) * std::cos(phi) << ' ' << std::cos(theta) << ' '
          << std::sin(theta) * std::sin(phi) << '\n';
    }
  }
  obj << "v 0 -1 0\n";
  auto ring = [&](int i, int j) { return 2 + (i - 1) * slices + (j % slices); };
  const int south = 2 + (stacks - 1) * slices;
  for (int j = 0; j < slices; ++j) obj << "f 1 " << ring(1, j + 1) << ' ' << ring(1, j) << '\n';
  for (int i = 1; i + 1 < stacks; ++i)
    for (int j = 0; j < slices; ++j)
      obj << "f " << ring(i, j) << ' ' << ring(i, j + 1) << ' ' << ring(i + 1, j + 1) << '\n'
          << "f " << ring(i, j) << ' ' << ring(i + 1, j + 1) << ' ' << ring(i + 1, j) << '\n';
  for (int j = 0; j < slices; ++j)
    obj << "f " << south << ' ' << ring(stacks - 1, j) << ' ' << ring(stacks - 1, j + 1) << '\n';
  return obj.str();
}

// The cube [-1, 1]^3 with each face divided into n x n squares, two triangles
// each; the vertices along the cube's edges are shared by the faces meeting there.
std::string Cube(int n) {
  std::ostringstream obj;
  auto key = [n](int x, int y, int z) { return (x * (n + 1) + y) * (n + 1) + z; };
  std::vector<int> index(size_t((n + 1) * (n + 1) * (n + 1)), 0);
  int count = 0;
  for (int x = 0; x <= n; ++x)
    for (int y = 0; y <= n; ++y)
      for (int z = 0; z <= n; ++z) {
        if (x != 0 && x != n && y != 0 && y != n && z != 0 && z != n) continue;
        index[size_t(key(x, y, z))] = ++count;
        obj << "v " << -1 + 2.0 * x / n << ' ' << -1 + 2.0 * y / n << ' ' << -1 + 2.0 * z / n << '\n';
      }
  // Each face as a grid over two of the axes, the third fixed at 0 or n.
  for (int axis = 0; axis < 3; ++axis)
    for (int side : {0, n})
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
          auto v = [&](int da, int db) {
            int c[3];
            c[axis] = side;
            c[(axis + 1) % 3] = a + da;
            c[(axis + 2) % 3] = b + db;
            return index[size_t(key(c[0], c[1], c[2]))];
          };
          obj << "f " << v(0, 0) << ' ' << v(1, 0) << ' ' << v(1, 1) << '\n'
              << "f " << v(0, 0) << ' ' << v(1, 1) << ' ' << v(0, 1) << '\n';
        }
  return obj.str();
}

Vec3 RandomDirection(std::mt19937& rng) {
  std::normal_distribution<double> n;
  for (;;) {
    Vec3 d{n(rng), n(rng), n(rng)};
    double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (l > 1e-3) return {d[0] / l, d[1] / l, d[2] / l};
  }
}

std::string Describe(const CameraPose& p) {
  std::ostringstream s;
  s.precision(17);
  s << "eye " << p.eye[0] << ',' << p.eye[1] << ',' << p.eye[2] << " target " << p.target[0] << ','
    << p.target[1] << ',' << p.target[2] << " up " << p.up[0] << ',' << p.up[1] << ',' << p.up[2]
    << " angle " << p.viewAngle;
  return s.str();
}

class Watertight : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameError error;
    renderer_ = FrameRenderer::Create(&error, DRVSOFT_PLUGIN_PATH);
    ASSERT_TRUE(renderer_) << error.message;
    RenderModes modes;
    modes.twoSided = true;
    modes.background = kMagenta;
    modes.color = Rgb{0.6f, 0.8f, 0.4f};
    renderer_->SetModes(modes);
    ASSERT_TRUE(renderer_->SetSize(kWidth, kHeight, &error));
  }
  void Load(const std::string& name, const std::string& obj) {
    fs::path path = dir_.path() / (name + ".obj");
    std::ofstream(path) << obj;
    LoadFile(path.string());
  }
  void LoadFile(const std::string& path) {
    FrameError error;
    renderer_->ClearModels();
    ASSERT_TRUE(renderer_->LoadModel(path, &error)) << error.message;
  }

  // How a background pixel is told to lie inside the mesh in the frame.
  enum class Inside {
    // The silhouette is convex: mesh in the same column above and below, or in
    // the same row to the left and right.
    kBetween,
    // No path of background pixels leads from it to the frame's border, in steps
    // to any of the eight neighbours: a concave outline may narrow to a wedge of
    // background that only touches itself at pixel corners.
    kEnclosed,
    // The mesh covers the frame: every background pixel.
    kEverywhere,
  };

  size_t Holes(const CameraPose& pose, Inside rule, std::string* where) {
    renderer_->SetPose(pose);
    Image image;
    FrameError error;
    EXPECT_TRUE(renderer_->RenderImage(&image, &error)) << error.message;
    if (image.width != kWidth || image.height != kHeight) return SIZE_MAX;
    auto mesh = [&](int x, int y) {
      const uint8_t* p = image.Pixel(x, y);
      return !(p[0] == 255 && p[1] == 0 && p[2] == 255);
    };
    const size_t n = size_t(kWidth) * kHeight;
    std::vector<char> inside(n, 0);
    if (rule == Inside::kBetween) {
      std::vector<char> left(n), right(n), up(n), down(n);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          size_t i = size_t(y) * kWidth + x;
          left[i] = x > 0 && (mesh(x - 1, y) || left[i - 1]);
          up[i] = y > 0 && (mesh(x, y - 1) || up[i - kWidth]);
        }
      for (int y = kHeight - 1; y >= 0; --y)
        for (int x = kWidth - 1; x >= 0; --x) {
          size_t i = size_t(y) * kWidth + x;
          right[i] = x + 1 < kWidth && (mesh(x + 1, y) || right[i + 1]);
          down[i] = y + 1 < kHeight && (mesh(x, y + 1) || down[i + kWidth]);
        }
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          size_t i = size_t(y) * kWidth + x;
          inside[i] = (left[i] && right[i]) || (up[i] && down[i]);
        }
    } else if (rule == Inside::kEnclosed) {
      // Background reached from the border is outside; what is left is inside.
      std::fill(inside.begin(), inside.end(), 1);
      std::vector<std::pair<int, int>> todo;
      auto reach = [&](int x, int y) {
        size_t i = size_t(y) * kWidth + x;
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || !inside[i] || mesh(x, y)) return;
        inside[i] = 0;
        todo.push_back({x, y});
      };
      for (int x = 0; x < kWidth; ++x) reach(x, 0), reach(x, kHeight - 1);
      for (int y = 0; y < kHeight; ++y) reach(0, y), reach(kWidth - 1, y);
      while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) reach(x + dx, y + dy);
      }
    } else {
      std::fill(inside.begin(), inside.end(), 1);
    }
    size_t holes = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (!mesh(x, y) && inside[size_t(y) * kWidth + x] && holes++ < 8)
          *where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return holes;
  }

  // Runs the poses; every frame must be free of holes.
  template <typename Pose>
  void Views(const char* what, int frames, Inside rule, Pose pose) {
    std::mt19937 rng(20);
    int failing = 0;
    for (int k = 0; k < frames; ++k) {
      CameraPose p = pose(rng);
      std::string where;
      size_t holes = Holes(p, rule, &where);
      if (holes != 0 && failing++ < 5)
        ADD_FAILURE() << what << " view " << k << " (" << Describe(p) << "): " << holes
                      << " background pixels inside the mesh, at" << where;
    }
    EXPECT_EQ(failing, 0) << what << ": " << failing << " of " << frames << " views show holes";
  }

  // A random camera outside a sphere of the radius about the centre, looking
  // near the centre.
  static CameraPose Outside(std::mt19937& rng, const Vec3& centre, double radius) {
    std::uniform_real_distribution<double> distance(1.1, 3.0), offset(-0.4, 0.4), angle(20, 60);
    CameraPose p;
    Vec3 d = RandomDirection(rng);
    double r = distance(rng) * radius;
    p.eye = {centre[0] + d[0] * r, centre[1] + d[1] * r, centre[2] + d[2] * r};
    p.target = {centre[0] + offset(rng) * radius, centre[1] + offset(rng) * radius,
                centre[2] + offset(rng) * radius};
    p.up = RandomDirection(rng);
    p.viewAngle = angle(rng);
    return p;
  }

  TempDir dir_;
  std::unique_ptr<FrameRenderer> renderer_;
};

TEST_F(Watertight, SphereFromOutside) {
  Load("sphere", Sphere(100, 200));
  Views("sphere from outside", kOutsideFrames, Inside::kBetween,
        [](std::mt19937& rng) { return Outside(rng, {0, 0, 0}, 1.0); });
}

TEST_F(Watertight, SphereFromJustInside) {
  // From 0.9 to 0.97 of the radius the near plane cuts the triangles around the
  // eye; the sphere covers the whole frame.
  Load("sphere", Sphere(100, 200));
  Views("sphere from inside", kFrames, Inside::kEverywhere, [](std::mt19937& rng) {
    std::uniform_real_distribution<double> radius(0.9, 0.97), angle(20, 70);
    CameraPose p;
    Vec3 d = RandomDirection(rng), look = RandomDirection(rng);
    double r = radius(rng);
    p.eye = {d[0] * r, d[1] * r, d[2] * r};
    p.target = {p.eye[0] + look[0], p.eye[1] + look[1], p.eye[2] + look[2]};
    p.up = RandomDirection(rng);
    p.viewAngle = angle(rng);
    return p;
  });
}

TEST_F(Watertight, CubeFromOutside) {
  Load("cube", Cube(6));
  Views("cube from outside", kOutsideFrames, Inside::kBetween,
        [](std::mt19937& rng) { return Outside(rng, {0, 0, 0}, std::sqrt(3.0)); });
}

TEST_F(Watertight, CubeFromInside) {
  Load("cube", Cube(6));
  Views("cube from inside", kFrames, Inside::kEverywhere, [](std::mt19937& rng) {
    std::uniform_real_distribution<double> at(-0.9, 0.9), angle(20, 70);
    CameraPose p;
    Vec3 look = RandomDirection(rng);
    p.eye = {at(rng), at(rng), at(rng)};
    p.target = {p.eye[0] + look[0], p.eye[1] + look[1], p.eye[2] + look[2]};
    p.up = RandomDirection(rng);
    p.viewAngle = angle(rng);
    return p;
  });
}

TEST_F(Watertight, DuckFromOutside) {
  const char* duck = "/usr/share/assimp/models/Collada/duck.dae";
  if (!fs::exists(duck)) GTEST_SKIP() << duck << " is absent (Debian package assimp-testmodels)";
  LoadFile(duck);
  Bounds b = renderer_->SceneBounds();
  Vec3 centre{(b.min[0] + b.max[0]) / 2, (b.min[1] + b.max[1]) / 2, (b.min[2] + b.max[2]) / 2};
  double dx = b.max[0] - b.min[0], dy = b.max[1] - b.min[1], dz = b.max[2] - b.min[2];
  double radius = std::sqrt(dx * dx + dy * dy + dz * dz) / 2;
  Views("duck from outside", kOutsideFrames, Inside::kEnclosed,
        [&](std::mt19937& rng) { return Outside(rng, centre, radius); });
}

}  // namespace
