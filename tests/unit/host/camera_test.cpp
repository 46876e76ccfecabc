// The camera against GLM's look-at and projection matrices, its outcodes plane by
// plane, the depth mapping and the fog range, and fitting the planes to a box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "camera.h"
#include "hmath.h"

namespace {

using w5host::Camera;

constexpr int kW = 320, kH = 200;

struct Screen {
  double x, y, depth01;  // pixels, pixels, 0 at near .. 1 at far
};

// Where GLM puts a world point: clip space through its matrices, then the
// viewport mapping of a frame kW x kH with y downwards.
Screen GlmScreen(const glm::dmat4& proj, const glm::dmat4& view, const glm::dvec3& p) {
  glm::dvec4 c = proj * view * glm::dvec4(p, 1.0);
  glm::dvec3 ndc = glm::dvec3(c) / c.w;
  return {(ndc.x + 1.0) / 2.0 * kW, (1.0 - ndc.y) / 2.0 * kH, (ndc.z + 1.0) / 2.0};
}

// The camera's result for the same world point, through TransformProject and
// ProjectArray as a painter sees it.
Screen OurScreen(Camera& cam, const glm::dvec3& p, uint8_t* code = nullptr) {
  POINT3D in(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
  uint8_t record[36] = {};
  cam.TransformProject(&cam.WorldToCamera(), &in, record, 1, 36);
  if (code) *code = record[12];
  cam.ProjectArray(record, 1, 36);
  int32_t xyz[3];
  std::memcpy(xyz, record, sizeof xyz);
  // The camera hands the rasterizer every point half a pixel right and down.
  return {xyz[0] / 256.0 - 0.5, xyz[1] / 256.0 - 0.5, xyz[2] / double(Camera::kDepthRange)};
}

struct View {
  const char* name;
  bool perspective;
  glm::dvec3 eye, target, up;
  double fovyOrHeight, nearZ, farZ;
};

const View kSetups[] = {
    {"perspective down -z", true, {0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 60, 1, 20},
    {"perspective oblique", true, {3, -2, 4}, {0.5, 0.25, -1}, {0, 0, 1}, 35, 0.5, 40},
    {"wide angle from below", true, {-1, -6, -2}, {0, 0, 0}, {0.3, 0, 1}, 100, 0.1, 12},
    {"orthographic", false, {2, 3, 4}, {0, 0, 0}, {0, 1, 0}, 6, 1, 15},
    {"orthographic, near behind the eye", false, {0, 5, 0}, {0, 0, 0}, {0, 0, -1}, 3, -2, 9},
};

void Configure(Camera& cam, const View& s) {
  cam.SetScreen(kW, kH);
  cam.LookAt({s.eye.x, s.eye.y, s.eye.z}, {s.target.x, s.target.y, s.target.z},
             {s.up.x, s.up.y, s.up.z});
  if (s.perspective) cam.Perspective(s.fovyOrHeight);
  else cam.Orthographic(s.fovyOrHeight);
  cam.SetDepthRange(s.nearZ, s.farZ);
}

glm::dmat4 GlmProjection(const View& s) {
  const double aspect = double(kW) / kH;
  if (s.perspective) return glm::perspective(glm::radians(s.fovyOrHeight), aspect, s.nearZ, s.farZ);
  const double h = s.fovyOrHeight / 2.0;
  return glm::ortho(-h * aspect, h * aspect, -h, h, s.nearZ, s.farZ);
}

TEST(Camera, ProjectsRandomPointsAsGlmDoes) {
  std::mt19937 rng(20261224);
  for (const View& s : kSetups) {
    SCOPED_TRACE(s.name);
    Camera cam;
    Configure(cam, s);
    const glm::dmat4 view = glm::lookAt(s.eye, s.target, s.up);
    const glm::dmat4 proj = GlmProjection(s);
    const glm::dmat4 inverse = glm::inverse(proj * view);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), depth(0.0, 1.0);
    for (int i = 0; i < 2000; ++i) {
      // A point inside the view volume, picked in GLM's normalised coordinates.
      const double nx = unit(rng), ny = unit(rng), nz = depth(rng) * 2.0 - 1.0;
      glm::dvec4 w = inverse * glm::dvec4(nx, ny, nz, 1.0);
      // Both take the point as the floats a mesh holds. Through volatile: gcc 12
      // at -O2 was seen to carry these quotients on in double, unrounded.
      const volatile float fx = float(w.x / w.w), fy = float(w.y / w.w), fz = float(w.z / w.w);
      const glm::dvec3 p(fx, fy, fz);
      Screen want = GlmScreen(proj, view, p);
      uint8_t code = 0xFF;
      Screen got = OurScreen(cam, p, &code);
      // The camera keeps camera-space points as floats, so a few millionths of
      // the frame are rounding; a half pixel or a flipped axis is far beyond.
      ASSERT_NEAR(got.x, want.x, 0.01) << i;
      ASSERT_NEAR(got.y, want.y, 0.01) << i;
      ASSERT_NEAR(got.depth01, want.depth01, 2e-6) << i;
      ASSERT_EQ(code & ~Camera::kAllPlanes, 0) << "bit 0 and bit 7 stay clear";
    }
  }
}

// Points just inside and just outside each plane: exactly that plane's bit.
TEST(Camera, OutcodesNameThePlaneCrossed) {
  for (const View& s : kSetups) {
    SCOPED_TRACE(s.name);
    Camera cam;
    Configure(cam, s);
    const glm::dmat4 view = glm::lookAt(s.eye, s.target, s.up);
    const glm::dmat4 inverse = glm::inverse(GlmProjection(s) * view);
    struct Case {
      glm::dvec3 ndc;
      uint8_t bit;
    } cases[] = {
        {{-1, 0.2, 0}, Camera::kLeft},  {{1, -0.3, 0.1}, Camera::kRight},
        {{0.1, -1, 0}, Camera::kBottom}, {{-0.4, 1, -0.2}, Camera::kTop},
        {{0.3, 0.2, -1}, Camera::kNear}, {{-0.2, 0.5, 1}, Camera::kFar},
    };
    for (const Case& c : cases) {
      for (double past : {-1e-3, 1e-3}) {
        glm::dvec3 n = c.ndc;
        // Move along the axis of the plane, outwards for past > 0.
        for (int a = 0; a < 3; ++a)
          if (std::fabs(n[a]) == 1.0) n[a] += n[a] * past;
        glm::dvec4 w = inverse * glm::dvec4(n, 1.0);
        glm::dvec3 p = glm::dvec3(w) / w.w;
        uint8_t code = 0;
        OurScreen(cam, p, &code);
        EXPECT_EQ(code, past > 0 ? c.bit : 0)
            << "plane bit " << int(c.bit) << (past > 0 ? " outside" : " inside");
      }
    }
  }
}

TEST(Camera, TransformProjectSummarisesTheOutcodes) {
  Camera cam;
  Configure(cam, kSetups[0]);  // eye at z = 5 looking down -z, near 1, far 20
  MATRIX3D m = cam.WorldToCamera();
  struct Case {
    const char* name;
    std::vector<POINT3D> points;
    uint32_t summary;
  } cases[] = {
      {"all inside", {{0, 0, 0}, {0.5f, 0.5f, -1}}, 0},
      {"one behind the eye", {{0, 0, 0}, {0, 0, 10}}, Camera::kNear | Camera::kLeft | Camera::kRight | Camera::kBottom | Camera::kTop},
      {"one beyond far, one left", {{0, 0, -30}, {-100, 0, 0}}, Camera::kFar | Camera::kLeft},
      {"all beyond far", {{0, 0, -30}, {1, 1, -40}}, Camera::kFar | kClipAllOutside},
      {"left and right, no common plane", {{-100, 0, 0}, {100, 0, 0}}, Camera::kLeft | Camera::kRight},
  };
  for (const Case& c : cases) {
    // RVertex records: the bytes after the clip code are left as they were.
    std::vector<RVertex> out(c.points.size());
    std::memset(out.data(), 0xAB, out.size() * sizeof(RVertex));
    uint32_t summary = cam.TransformProject(&m, c.points.data(), out.data(), int(c.points.size()), 36);
    EXPECT_EQ(summary, c.summary) << c.name;
    uint8_t any = 0;
    for (const RVertex& v : out) {
      any |= v.clipCode;
      EXPECT_EQ(v.r, 0xAB) << c.name;
    }
    EXPECT_EQ(any, c.summary & 0xFE) << c.name;
  }
}

// Depth is 0 on the near plane and kDepthRange on the far one, grows with
// distance, and the fog range the driver works out from depthScale and
// depthOffset starts 40 % and ends 80 % of the way from near to far.
TEST(Camera, DepthAndFogRange) {
  for (const View& s : kSetups) {
    SCOPED_TRACE(s.name);
    Camera cam;
    Configure(cam, s);
    // Depths of points given as floats: a few millionths of the range are the
    // rounding of z, a linear depth in place of 1/z would be off by a third.
    const double tol = 1e-6 * Camera::kDepthRange;
    auto depthAt = [&](double z) {
      int32_t x, y, d;
      cam.Project(POINT3D(0.1f, -0.1f, static_cast<float>(z)), x, y, d);
      return d;
    };
    const double n = cam.nearDistance, f = cam.farDistance;
    EXPECT_EQ(n, s.nearZ);
    EXPECT_EQ(f, s.farZ);
    EXPECT_NEAR(depthAt(n), 0, tol);
    EXPECT_NEAR(depthAt(f), Camera::kDepthRange, tol);
    int32_t last = INT32_MIN;
    for (int k = 0; k <= 100; ++k) {
      int32_t d = depthAt(n + (f - n) * k / 100.0);
      EXPECT_GT(d, last) << k;
      last = d;
    }
    // The driver's own arithmetic for the fog range.
    const int zStart = static_cast<int>(cam.depthOffset + cam.depthScale * 0.4f);
    const int zEnd = static_cast<int>(cam.depthOffset + cam.depthScale * 0.8f);
    EXPECT_NEAR(zStart, depthAt(n + 0.4 * (f - n)), tol);
    EXPECT_NEAR(zEnd, depthAt(n + 0.8 * (f - n)), tol);
    // The reflection view direction points from the scene to the eye.
    glm::dvec3 e(cam.reflectTo.x - cam.reflectFrom.x, cam.reflectTo.y - cam.reflectFrom.y,
                 cam.reflectTo.z - cam.reflectFrom.z);
    EXPECT_NEAR(glm::dot(glm::normalize(e), glm::normalize(s.eye - s.target)), 1.0, 1e-12);
  }
}

// The sides of the volume land on the frame's edges and the axis on its middle:
// the centre of pixel i is at i + 0.5, as the rasterizer's rows and columns have it.
// The frame's edges are the view volume's sides; a pixel's centre comes out
// one pixel right of and below its top-left corner (where the rasterizer takes
// it), and x keeps off the pixel boundaries by the camera's margin, on the side
// of the boundary where it was.
TEST(Camera, FrameEdgesAndPixelCentres) {
  Camera cam;
  cam.SetScreen(8, 6);
  cam.LookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
  cam.Orthographic(6.0);  // one unit per pixel
  cam.SetDepthRange(1, 10);
  const int32_t m = cam.Margin();
  ASSERT_GE(m, 1);
  struct Case {
    const char* what;
    float x, y;
    int32_t sx, sy;
  } cases[] = {
      {"frame centre", 0, 0, 4 * 256 + 128, 3 * 256 + 128},
      {"top-left corner", -4, 3, 128, 128},
      {"bottom-right corner", 4, -3, 8 * 256 + 128, 6 * 256 + 128},
      {"centre of the first pixel", -3.5f, 2.5f, 256 + m, 256},
      {"centre of the last pixel", 3.5f, -2.5f, 8 * 256 + m, 6 * 256},
      {"just left of a centre", -3.5f - 1 / 256.0f, 2.5f, 256 - m, 256},
      {"beside a centre by the margin", -3.5f + m / 256.0f, 2.5f, 256 + m, 256},
  };
  for (const Case& c : cases) {
    int32_t x, y, z;
    // Camera space: the camera looks down world -z, so world (x, y, -5) is (x, y, 5).
    cam.Project(POINT3D(c.x, c.y, 5), x, y, z);
    EXPECT_EQ(x, c.sx) << c.what;
    EXPECT_EQ(y, c.sy) << c.what;
  }
  // A perspective camera: a point on the axis is in the middle at any depth.
  cam.Perspective(50);
  int32_t x, y, z;
  cam.Project(POINT3D(0, 0, 7), x, y, z);
  EXPECT_EQ(x, 4 * 256 + 128);
  EXPECT_EQ(y, 3 * 256 + 128);
}

// The margin is what the rows of an edge in the guard band can cost its x: an
// edge's slope truncated to 16.16 loses less than one unit per row.
TEST(Camera, MarginCoversTheGuardBandsRows) {
  for (int height : {1, 100, 240, 1080, 4320, 16384}) {
    Camera cam;
    cam.SetScreen(640, height);
    const int64_t rows = height + 2 * Camera::kGuardPixels + 2;
    EXPECT_GE(int64_t(cam.Margin()) * 256, rows) << height;
    EXPECT_LT(int64_t(cam.Margin() - 1) * 256, rows) << height;
  }
}

// Points the clipping never lets through are still projected into the range the
// edge setup takes, and NaN does not turn into an arbitrary integer.
TEST(Camera, ProjectionClampsWhatCannotBeDrawn) {
  Camera cam;
  cam.SetScreen(100, 100);
  cam.Perspective(60);
  cam.SetDepthRange(1, 10);
  struct Case {
    POINT3D p;
  } cases[] = {{{1e30f, -1e30f, 2}}, {{1, 1, 0}}, {{1, 1, -5}}, {{NAN, 0, NAN}}, {{0, 0, 1e30f}}};
  for (const Case& c : cases) {
    int32_t x, y, z;
    cam.Project(c.p, x, y, z);
    EXPECT_LE(std::abs(x), 32767 * 256);
    EXPECT_LE(std::abs(y), 32767 * 256);
    EXPECT_LT(z, 0x7FFFFFFF) << "the cleared depth is never produced";
  }
}

TEST(Camera, FitDepthEnclosesTheBox) {
  struct Case {
    const char* name;
    bool perspective;
    _point3d eye;
    bool fits;
  } cases[] = {
      {"perspective outside the box", true, {4, 3, 6}, true},
      {"perspective inside the box", true, {0.2, 0.1, 0.3}, true},
      {"orthographic", false, {4, 3, 6}, true},
      {"perspective, box behind", true, {0, 0, 10}, false},
  };
  const _point3d lo{-1, -0.5, -2}, hi{1.5, 0.5, 1};
  for (const Case& c : cases) {
    Camera cam;
    cam.SetScreen(64, 48);
    // The last case looks away from the box.
    _point3d target = c.fits ? _point3d{0, 0, 0} : _point3d{0, 0, 20};
    cam.LookAt(c.eye, target, {0, 1, 0});
    if (c.perspective) cam.Perspective(60);
    else cam.Orthographic(8);
    const double before = cam.farDistance;
    EXPECT_EQ(cam.FitDepth(lo, hi), c.fits) << c.name;
    if (!c.fits) {
      EXPECT_EQ(cam.farDistance, before) << c.name;
      continue;
    }
    EXPECT_LT(cam.nearDistance, cam.farDistance) << c.name;
    if (c.perspective) {
      EXPECT_GT(cam.nearDistance, 0.0) << c.name;
    }
    for (int k = 0; k < 8; ++k) {
      _point3d w{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
      _point3d p = w5host::TransformPoint(cam.WorldToCamera(), w.x, w.y, w.z);
      uint8_t code = cam.Outcode(POINT3D(float(p.x), float(p.y), float(p.z)));
      if (p.z > cam.nearDistance || !c.perspective) {
        EXPECT_EQ(code & (Camera::kNear | Camera::kFar), 0) << c.name << " corner " << k;
      }
    }
  }
}

// Aiming along the up direction, or at the eye itself, still gives a rotation.
TEST(Camera, DegenerateAimStillGivesARotation) {
  const struct {
    _point3d eye, target, up;
  } cases[] = {
      {{0, 0, 0}, {0, 5, 0}, {0, 1, 0}},   // up along the line of sight
      {{1, 1, 1}, {1, 1, 1}, {0, 1, 0}},   // eye on the target
      {{0, 0, 0}, {0, 0, -3}, {0, 0, 0}},  // no up at all
      {{0, 0, 0}, {0, 0, 2}, {0, 0, 1}},   // up along +z, looking along +z
  };
  for (const auto& c : cases) {
    Camera cam;
    cam.LookAt(c.eye, c.target, c.up);
    const MATRIX3D& m = cam.WorldToCamera();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += m.m[4 * k + i] * m.m[4 * k + j];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
      }
    // Right-handed: right x up = -forward in world terms (camera z is forward).
    glm::dvec3 r(m.m[0], m.m[4], m.m[8]), u(m.m[1], m.m[5], m.m[9]), f(m.m[2], m.m[6], m.m[10]);
    EXPECT_NEAR(glm::dot(glm::cross(f, u), r), 1.0, 1e-12);
  }
}

}  // namespace
