// A model drawn through the frame API and through OpenGL (Mesa's software
// renderer) from the same eye, focal point, up vector and vertical view angle
// covers the same pixels, up to the pixels its outline passes through: the
// camera a tool places frames a model as any OpenGL viewer does. A box seen
// straight on covers exactly OpenGL's rows and columns: a pixel is covered when
// its centre is inside.
#include <GL/gl.h>
#include <GL/osmesa.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame.h"
#include "model.h"
#include "temp_dir.h"

using namespace w5host;
namespace fs = std::filesystem;

// Mesa keeps a framebuffer of each context made current in a table of its own
// until the process ends; the leak checker is told that this is Mesa's.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libOSMesa.so\n";
}

namespace {

using Mask = std::vector<uint8_t>;  // one byte per pixel, rows top-down

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Unit(const Vec3& a) {
  double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return {a[0] / l, a[1] / l, a[2] / l};
}
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The model's triangles through OpenGL: a perspective of the pose's vertical
// angle over the frame's aspect, the look-at view matrix, every face as a fan.
Mask OpenGlMask(const w5host::Model& model, const CameraPose& pose, const Bounds& bounds, int w,
                int h) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  EXPECT_TRUE(ctx != nullptr);
  EXPECT_TRUE(OSMesaMakeCurrent(ctx, rgba.data(), GL_UNSIGNED_BYTE, w, h));
  OSMesaPixelStore(OSMESA_Y_UP, 0);
  glViewport(0, 0, w, h);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);

  // Near and far just around the bounding sphere, so that nothing is cut off.
  Vec3 centre{(bounds.min[0] + bounds.max[0]) / 2, (bounds.min[1] + bounds.max[1]) / 2,
              (bounds.min[2] + bounds.max[2]) / 2};
  double radius = std::sqrt(Dot(Sub(bounds.max, bounds.min), Sub(bounds.max, bounds.min))) / 2;
  double distance = std::sqrt(Dot(Sub(centre, pose.eye), Sub(centre, pose.eye)));
  double nearD = std::max(distance - radius * 1.01, distance * 1e-3), farD = distance + radius * 1.01;
  double top = nearD * std::tan(pose.viewAngle * M_PI / 360.0);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-top * w / h, top * w / h, -top, top, nearD, farD);

  Vec3 f = Unit(Sub(pose.target, pose.eye));
  Vec3 s = Unit(Cross(f, pose.up));
  Vec3 u = Cross(s, f);
  const double view[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0,
                           -Dot(s, pose.eye), -Dot(u, pose.eye), Dot(f, pose.eye), 1};
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(view);
  glColor3f(1, 1, 1);
  glBegin(GL_TRIANGLES);
  for (size_t face = 0; face < model.faceCount(); ++face) {
    const uint32_t* idx = model.face(face);
    for (uint32_t k = 1; k + 1 < model.faceSize(face); ++k)
      for (uint32_t c : {idx[0], idx[k], idx[k + 1]}) {
        const POINT3D& p = model.positions[c];
        glVertex3f(p.x, p.y, p.z);
      }
  }
  glEnd();
  glFinish();
  OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
  OSMesaDestroyContext(ctx);
  Mask mask(size_t(w) * h);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = rgba[i * 4] != 0;
  return mask;
}

struct View {
  const char* what;
  int width, height;
  CameraOptions options;
};

// The first and last row and column each mask covers.
std::string Rows(const Mask& ours, const Mask& theirs, int w, int h) {
  auto span = [&](const Mask& m) {
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (m[size_t(y) * w + x]) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    return "rows " + std::to_string(y0) + "-" + std::to_string(y1) + ", columns " + std::to_string(x0) +
           "-" + std::to_string(x1);
  };
  return "ours: " + span(ours) + "; OpenGL's: " + span(theirs);
}

class Silhouette : public ::testing::Test {
 protected:
  // The masks of every view; with minIou 1 they must be equal, else they may
  // differ along the outline, their intersection over union at least minIou.
  // Parts thinner than a pixel may show in one and not the other: for a thin
  // model only the ratio counts.
  void Compare(const std::string& path, const std::vector<View>& views, double minIou,
               bool thin = false) {
    w5host::Model model;
    std::string why;
    ASSERT_TRUE(w5host::ImportModel(path, model, why)) << why;
    FrameError error;
    auto renderer = FrameRenderer::Create(&error, DRVSOFT_PLUGIN_PATH);
    ASSERT_TRUE(renderer) << error.message;
    RenderModes modes;
    modes.geometryOnly = true;
    modes.twoSided = true;
    modes.background = {0, 0, 0};
    modes.color = Rgb{1, 1, 1};
    renderer->SetModes(modes);
    ASSERT_TRUE(renderer->LoadModel(path, &error)) << error.message;
    for (const View& v : views) {
      SCOPED_TRACE(std::string(v.what) + " " + std::to_string(v.width) + "x" + std::to_string(v.height));
      ASSERT_TRUE(renderer->SetSize(v.width, v.height, &error));
      ASSERT_TRUE(renderer->SetCamera(v.options, &error)) << error.message;
      Image image;
      ASSERT_TRUE(renderer->RenderImage(&image, &error)) << error.message;
      Mask ours(size_t(v.width) * v.height);
      for (size_t i = 0; i < ours.size(); ++i)
        ours[i] = image.rgb[i * 3] | image.rgb[i * 3 + 1] | image.rgb[i * 3 + 2] ? 1 : 0;
      Mask theirs = OpenGlMask(model, renderer->pose(), renderer->SceneBounds(), v.width, v.height);

      // A pixel may differ only where the outline runs: within one pixel of a
      // pixel the other renderer covers differently.
      size_t covered = 0, differing = 0, inner = 0, both = 0, either = 0;
      auto at = [&](const Mask& m, int x, int y) {
        return m[size_t(std::clamp(y, 0, v.height - 1)) * v.width + std::clamp(x, 0, v.width - 1)];
      };
      for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
          covered += at(theirs, x, y);
          both += at(theirs, x, y) & at(ours, x, y);
          either += at(theirs, x, y) | at(ours, x, y);
          if (at(ours, x, y) == at(theirs, x, y)) continue;
          ++differing;
          bool edge = false;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) edge = edge || at(theirs, x + dx, y + dy) == at(ours, x, y);
          if (!edge) ++inner;
        }
      const double iou = either != 0 ? double(both) / double(either) : 1.0;
      std::printf("%s, %s %dx%d: IoU %.4f\n", fs::path(path).filename().c_str(), v.what, v.width,
                  v.height, iou);
      EXPECT_GT(covered, size_t(v.width) * v.height / 20) << "the model hardly shows";
      if (minIou >= 1.0) {
        EXPECT_EQ(differing, 0u) << Rows(ours, theirs, v.width, v.height);
        continue;
      }
      if (!thin) {
        EXPECT_EQ(inner, 0u) << differing << " pixels differ, " << inner << " away from the outline";
      }
      EXPECT_GE(iou, minIou) << differing << " of " << covered << " pixels differ";
    }
  }
};

std::vector<View> Views() {
  auto with = [](auto change) {
    CameraOptions o;
    change(o);
    return o;
  };
  return {
      {"fitted", 320, 240, CameraOptions{}},
      {"fitted, taller than wide", 180, 300, CameraOptions{}},
      {"turned", 256, 192, with([](CameraOptions& o) {
         o.azimuth = 50;
         o.elevation = -35;
         o.viewAngle = 45;
       })},
      {"up +Z", 240, 240, with([](CameraOptions& o) {
         o.up = UpAxis::kPlusZ;
         o.elevation = 20;
       })},
  };
}

TEST_F(Silhouette, OwnModel) {
  // An asymmetric solid: a box with a spike off one corner, so that a mirrored
  // or turned picture shows.
  TempDir dir;
  fs::path path = dir.path() / "own.obj";
  std::ofstream(path) << "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 1\nv 2 0 1\nv 2 1 1\nv 0 1 1\n"
                         "v 3 2.5 1.5\n"
                         "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 4 8 7 3\nf 1 5 8 4\n"
                         "f 7 9 6\nf 3 9 7\nf 2 9 3\nf 6 9 2\n";
  Compare(path.string(), Views(), 0.98);
}

// A box seen straight along one axis shows as its front face, a rectangle whose
// sides fall anywhere within the pixels: frames of odd and even sizes, boxes of
// several proportions, at the fitted distance and nearer.
TEST_F(Silhouette, BoxStraightOnCoversOpenGlsRowsAndColumns) {
  struct Box {
    double x, y, z;
  } boxes[] = {{2, 1, 1}, {1, 3, 0.5}, {1.37, 1.11, 2.3}};
  std::vector<View> views;
  for (auto [w, h] : {std::pair{320, 240}, {181, 97}, {64, 200}, {257, 255}})
    for (double azimuthForNearer : {0.0, 1.0}) {
      CameraOptions o;
      if (azimuthForNearer != 0.0) o.viewAngle = 24;
      views.push_back({azimuthForNearer != 0.0 ? "straight on, nearer" : "straight on", w, h, o});
    }
  TempDir dir;
  for (const Box& b : boxes) {
    std::ostringstream obj;
    for (int k = 0; k < 8; ++k)
      obj << "v " << (k & 1 ? b.x : 0) << ' ' << (k & 2 ? b.y : 0) << ' ' << (k & 4 ? b.z : 0) << '\n';
    obj << "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    fs::path path = dir.path() / "box.obj";
    std::ofstream(path) << obj.str();
    SCOPED_TRACE(obj.str());
    Compare(path.string(), views, 1.0);
  }
}

TEST_F(Silhouette, Bunny) {
  const char* bunny = "/usr/share/glmark2/models/bunny.obj";
  if (!fs::exists(bunny)) GTEST_SKIP() << bunny << " is absent (Debian package glmark2-data)";
  Compare(bunny, Views(), 0.98);
}

// Real models of assimp's test set: a thin one, where every pixel of the outline
// counts, a smooth one and a cube.
TEST_F(Silhouette, AssimpModels) {
  const std::string root = "/usr/share/assimp/models/";
  struct Case {
    const char* file;
    double minIou;
    bool thin;
  } cases[] = {{"STL/Spider_ascii.stl", 0.89, true}, {"Collada/duck.dae", 0.98, false}, {"PLY/cube.ply", 0.98, false}};
  if (!fs::exists(root)) GTEST_SKIP() << root << " is absent (Debian package assimp-testmodels)";
  for (const Case& c : cases) Compare(root + c.file, Views(), c.minIou, c.thin);
}

}  // namespace
