// Clipping in the camera's view volume on random triangles and segments: what
// comes out lies inside, is at most 10 vertices, carries its attributes linearly,
// keeps the vertices that were inside, and cuts a shared edge at one point.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "camera.h"

namespace {

using w5host::Camera;

constexpr double kPi = 3.14159265358979323846;

struct Attr {
  double r, g, b, u, v;
};

RVertex ClipVertex(const POINT3D& p, const Attr& a) {
  RVertex v{};
  std::memcpy(&v, &p, sizeof p);
  v.clipCode = 0;
  v.r = static_cast<uint8_t>(a.r);
  v.g = static_cast<uint8_t>(a.g);
  v.b = static_cast<uint8_t>(a.b);
  v.u = static_cast<float>(a.u);
  v.v = static_cast<float>(a.v);
  return v;
}

POINT3D PointOf(const RVertex& v) {
  POINT3D p;
  std::memcpy(&p, &v, sizeof p);
  return p;
}

// Largest distance outside any plane clipping cuts at, in clip-space units
// scaled by the point's w.
double Outside(const Camera& cam, const POINT3D& p) {
  double worst = 0.0;
  for (int k = 0; k < 6; ++k) {
    double d = cam.ClipDistance(k, p.x, p.y, p.z);
    double scale = 1.0 + std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z);
    worst = std::max(worst, -d / scale);
  }
  return worst;
}

// Barycentric coordinates of p in the plane of triangle abc, in double.
void Barycentric(const POINT3D& a, const POINT3D& b, const POINT3D& c, const POINT3D& p,
                 double w[3], double* offPlane) {
  const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
  const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
  const double q[3] = {double(p.x) - a.x, double(p.y) - a.y, double(p.z) - a.z};
  auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  const double d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
  const double q1 = dot(q, e1), q2 = dot(q, e2);
  const double den = d11 * d22 - d12 * d12;
  w[1] = (d22 * q1 - d12 * q2) / den;
  w[2] = (d11 * q2 - d12 * q1) / den;
  w[0] = 1.0 - w[1] - w[2];
  double r[3];
  for (int k = 0; k < 3; ++k) r[k] = q[k] - w[1] * e1[k] - w[2] * e2[k];
  *offPlane = std::sqrt(dot(r, r)) / (1.0 + std::sqrt(std::max(d11, d22)));
}

class Clipping : public ::testing::TestWithParam<bool> {
 protected:
  Camera cam;
  void SetUp() override {
    cam.SetScreen(320, 240);
    cam.LookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    if (GetParam()) cam.Perspective(60);
    else cam.Orthographic(4);
    cam.SetDepthRange(1, 10);
  }
};

TEST_P(Clipping, RandomTrianglesComeOutInsideAndLinear) {
  std::mt19937 rng(GetParam() ? 7 : 8);
  // Camera-space points in a box a little larger than the view volume on every
  // side, so each plane is crossed by some triangles, many by several at once.
  std::uniform_real_distribution<double> xy(-9, 9), z(-3, 14), colour(0, 255), tex(-2, 3);
  int clipped = 0, most = 0, dropped = 0;
  for (int i = 0; i < 20000; ++i) {
    POINT3D p[3];
    Attr a[3];
    RVertex in[3];
    RVertex* list[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = POINT3D(float(xy(rng)), float(xy(rng)), float(z(rng)));
      a[k] = {std::floor(colour(rng)), std::floor(colour(rng)), std::floor(colour(rng)), tex(rng), tex(rng)};
      in[k] = ClipVertex(p[k], a[k]);
      in[k].clipCode = cam.Outcode(p[k]);
      list[k] = &in[k];
    }
    for (bool textured : {false, true}) {
      RVertex out[Camera::kMaxClipped];
      std::memset(out, 0xCD, sizeof out);
      int n = 3;
      bool ok = textured ? cam.ClipTexturedPolygon(list, &n, out) : cam.ClipPolygon(list, &n, out);
      if (!ok) {
        ++dropped;
        // Nothing remains only when the triangle misses the volume: then no point
        // of it sampled on a fine grid lies well inside.
        for (int s = 0; s <= 20; ++s)
          for (int t = 0; s + t <= 20; ++t) {
            const double w1 = s / 20.0, w2 = t / 20.0, w0 = 1 - w1 - w2;
            POINT3D q(float(w0 * p[0].x + w1 * p[1].x + w2 * p[2].x),
                      float(w0 * p[0].y + w1 * p[1].y + w2 * p[2].y),
                      float(w0 * p[0].z + w1 * p[1].z + w2 * p[2].z));
            bool deep = true;
            for (int k = 0; k < 6; ++k) deep = deep && cam.PlaneDistance(k, q.x, q.y, q.z) > 1e-3;
            ASSERT_FALSE(deep) << "triangle " << i << " dropped though it reaches inside";
          }
        continue;
      }
      ASSERT_GE(n, 3);
      ASSERT_LE(n, 9) << "six planes add at most one vertex each";
      most = std::max(most, n);
      if (n != 3 || std::memcmp(out, in, sizeof in) != 0) ++clipped;
      for (int j = 0; j < n; ++j) {
        const POINT3D q = PointOf(out[j]);
        ASSERT_LT(Outside(cam, q), 1e-6) << "triangle " << i << " vertex " << j;
        EXPECT_EQ(out[j].clipCode & 0xFE, 0);
        double w[3], off;
        Barycentric(p[0], p[1], p[2], q, w, &off);
        ASSERT_LT(off, 1e-5) << "vertex left the triangle's plane";
        for (int k = 0; k < 3; ++k) ASSERT_GT(w[k], -1e-4) << "vertex outside the triangle";
        // Attributes follow the point: colours within their one rounding, u and
        // v up to float precision.
        const double r = w[0] * a[0].r + w[1] * a[1].r + w[2] * a[2].r;
        const double u = w[0] * a[0].u + w[1] * a[1].u + w[2] * a[2].u;
        const double v = w[0] * a[0].v + w[1] * a[1].v + w[2] * a[2].v;
        ASSERT_NEAR(out[j].r, r, 0.51) << "triangle " << i << " vertex " << j;
        if (textured) {
          ASSERT_NEAR(out[j].u, u, 2e-3) << "triangle " << i << " vertex " << j;
          ASSERT_NEAR(out[j].v, v, 2e-3) << "triangle " << i << " vertex " << j;
        }
      }
      // Every vertex that was inside comes through byte for byte.
      for (int k = 0; k < 3; ++k) {
        if (cam.Outcode(p[k]) != 0) continue;
        bool found = false;
        for (int j = 0; j < n && !found; ++j) found = std::memcmp(&out[j], &in[k], sizeof(RVertex)) == 0;
        ASSERT_TRUE(found) << "triangle " << i << " lost inside vertex " << k;
      }
    }
  }
  EXPECT_GT(clipped, 1000);
  EXPECT_GT(dropped, 1000);
  EXPECT_GE(most, 6) << "the random triangles should include some cut by several planes";
}

TEST_P(Clipping, TriangleInsideIsUnchangedAndOneOutsideAPlaneIsDropped) {
  const Attr a{10, 20, 30, 0.25, 0.75};
  RVertex inside[3] = {ClipVertex({0, 0, 5}, a), ClipVertex({0.5f, 0, 5}, a), ClipVertex({0, 0.5f, 6}, a)};
  inside[0].s = 1.5f;  // bytes the clip does not interpret travel too
  RVertex* list[3] = {&inside[0], &inside[1], &inside[2]};
  RVertex out[Camera::kMaxClipped];
  int n = 3;
  ASSERT_TRUE(cam.ClipTexturedPolygon(list, &n, out));
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::memcmp(out, inside, sizeof inside), 0);

  RVertex beyond[3] = {ClipVertex({0, 0, 11}, a), ClipVertex({5, 0, 12}, a), ClipVertex({0, 5, 30}, a)};
  RVertex* far[3] = {&beyond[0], &beyond[1], &beyond[2]};
  n = 3;
  EXPECT_FALSE(cam.ClipPolygon(far, &n, out));
}

// Two triangles sharing an edge that leaves the volume are cut at the same
// points, whichever way each runs along the edge: no crack opens between them.
TEST_P(Clipping, SharedEdgeIsCutAtTheSamePoints) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> xy(-1.5, 1.5), z(-3, 14);
  int compared = 0;
  for (int i = 0; i < 2000; ++i) {
    const Attr a{100, 100, 100, 0, 0};
    POINT3D shared0(float(xy(rng)), float(xy(rng)), 4.0f), shared1(float(4 * xy(rng)), float(4 * xy(rng)), float(z(rng)));
    POINT3D left(float(xy(rng)) - 3, float(xy(rng)), float(z(rng))), right(float(xy(rng)) + 3, float(xy(rng)), float(z(rng)));
    RVertex t1[3] = {ClipVertex(shared0, a), ClipVertex(shared1, a), ClipVertex(left, a)};
    RVertex t2[3] = {ClipVertex(shared1, a), ClipVertex(shared0, a), ClipVertex(right, a)};
    RVertex* l1[3] = {&t1[0], &t1[1], &t1[2]};
    RVertex* l2[3] = {&t2[0], &t2[1], &t2[2]};
    RVertex o1[Camera::kMaxClipped], o2[Camera::kMaxClipped];
    int n1 = 3, n2 = 3;
    if (!cam.ClipPolygon(l1, &n1, o1) || !cam.ClipPolygon(l2, &n2, o2)) continue;
    // The vertices of each result that lie on the shared edge, as bytes.
    auto onEdge = [&](const RVertex* o, int n, const POINT3D& third, double tolerance = 1e-4) {
      std::vector<std::array<uint8_t, 12>> found;
      for (int j = 0; j < n; ++j) {
        double w[3], off;
        Barycentric(shared0, shared1, third, PointOf(o[j]), w, &off);
        if (std::fabs(w[2]) > tolerance) continue;
        std::array<uint8_t, 12> bytes;
        std::memcpy(bytes.data(), &o[j], 12);
        found.push_back(bytes);
      }
      std::sort(found.begin(), found.end());
      return found;
    };
    auto e1 = onEdge(o1, n1, left), e2 = onEdge(o2, n2, right);
    auto all1 = onEdge(o1, n1, left, 1e300), all2 = onEdge(o2, n2, right, 1e300);
    if (e1.size() < 2 && e2.size() < 2) continue;  // the edge itself is outside
    ++compared;
    // Each vertex one result has on the edge is in the other, byte for byte.
    for (const auto& v : e1) EXPECT_TRUE(std::binary_search(all2.begin(), all2.end(), v)) << "pair " << i;
    for (const auto& v : e2) EXPECT_TRUE(std::binary_search(all1.begin(), all1.end(), v)) << "pair " << i;
  }
  EXPECT_GT(compared, 200);
}

TEST_P(Clipping, SegmentsClipToTheVolume) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> xy(-9, 9), z(-3, 14);
  int kept = 0;
  for (int i = 0; i < 5000; ++i) {
    POINT3D a(float(xy(rng)), float(xy(rng)), float(z(rng))), b(float(xy(rng)), float(xy(rng)), float(z(rng)));
    RVertex va = ClipVertex(a, {}), vb = ClipVertex(b, {});
    const bool insideA = cam.Outcode(a) == 0, insideB = cam.Outcode(b) == 0;
    if (!cam.ClipSegment(&va, &vb)) {
      EXPECT_FALSE(insideA || insideB) << i;
      continue;
    }
    ++kept;
    for (const RVertex* v : {&va, &vb}) {
      const POINT3D q = PointOf(*v);
      ASSERT_LT(Outside(cam, q), 1e-6) << i;
      // Still on the segment from a to b.
      double w[3], off;
      POINT3D c(a.x + 1.0f, a.y + 2.0f, a.z + 0.5f);  // any point off the line
      Barycentric(a, b, c, q, w, &off);
      ASSERT_NEAR(w[2], 0.0, 1e-5) << i;
      ASSERT_GT(w[1], -1e-5) << i;
      ASSERT_GT(w[0], -1e-5) << i;
    }
    if (insideA) {
      EXPECT_EQ(std::memcmp(&va, &a, 12), 0) << "an inside end keeps its place";
    }
    if (insideB) {
      EXPECT_EQ(std::memcmp(&vb, &b, 12), 0) << "an inside end keeps its place";
    }
  }
  EXPECT_GT(kept, 500);
}

TEST_P(Clipping, RefusesWhatItCannotClip) {
  const Attr a{};
  RVertex v[12];
  RVertex* list[12];
  for (int k = 0; k < 12; ++k) {
    const double angle = k * 0.5;
    v[k] = ClipVertex(POINT3D(float(20 * std::cos(angle)), float(20 * std::sin(angle)), 5.0f), a);
    list[k] = &v[k];
  }
  RVertex out[Camera::kMaxClipped];
  struct Case {
    const char* name;
    int count;
    bool nanPoint;
  } cases[] = {{"two vertices", 2, false}, {"eleven vertices", 11, false}, {"NaN position", 3, true}};
  for (const Case& c : cases) {
    if (c.nanPoint) {
      const float bad = NAN;
      std::memcpy(&v[1], &bad, sizeof bad);
    }
    int n = c.count;
    EXPECT_FALSE(cam.ClipPolygon(list, &n, out)) << c.name;
    EXPECT_EQ(n, c.count) << c.name;
  }
}

// An octagon whose vertices on the axes poke out of the volume: each such plane
// cuts one vertex off and adds two. Two planes make 10 vertices, which fit; four
// would make 12, and the polygon is refused rather than cut short or written
// past the painters' room for 10.
TEST_P(Clipping, PolygonsNeverExceedTheRoom) {
  // The guard band's half width and height at depth 5: the view's (3.85 x 2.89
  // in perspective, 2.67 x 2 orthographic) widened by the band.
  const double halfW = (GetParam() ? 5 * std::tan(kPi / 6) * 4 / 3 : 2.0 * 4 / 3) *
                       (1.0 + Camera::kGuardPixels / 160.0);
  const double halfH = (GetParam() ? 5 * std::tan(kPi / 6) : 2.0) * (1.0 + Camera::kGuardPixels / 120.0);
  struct Case {
    const char* name;
    double rx, ry;
    bool fits;
    int count;
  } cases[] = {
      {"top and bottom cut", 0.9 * halfW, 1.04 * halfH, true, 10},
      {"all four sides cut", 1.04 * halfW, 1.04 * halfH, false, 0},
  };
  for (const Case& c : cases) {
    RVertex v[8];
    RVertex* list[8];
    for (int k = 0; k < 8; ++k) {
      const double a = k * kPi / 4;
      v[k] = ClipVertex(POINT3D(float(c.rx * std::cos(a)), float(c.ry * std::sin(a)), 5.0f), {});
      list[k] = &v[k];
    }
    RVertex out[Camera::kMaxClipped + 1];
    std::memset(out, 0x5A, sizeof out);
    int n = 8;
    EXPECT_EQ(cam.ClipPolygon(list, &n, out), c.fits) << c.name;
    if (c.fits) {
      EXPECT_EQ(n, c.count) << c.name;
    }
    const RVertex& guard = out[Camera::kMaxClipped];
    EXPECT_EQ(guard.r, 0x5A) << c.name << ": nothing written past the room for 10";
  }
}

// The frame's sides are left to the rasterizer: a triangle that crosses them
// within the guard band comes through whole, and one that leaves the band is cut
// at the band, never at the frame's edge.
TEST_P(Clipping, SidesAreCutAtTheGuardBand) {
  // Half the view's width at depth 5, and the band's.
  const double halfW = GetParam() ? 5 * std::tan(kPi / 6) * 4 / 3 : 2.0 * 4 / 3;
  const double band = halfW * (1.0 + Camera::kGuardPixels / 160.0);
  const Attr a{};
  for (double reach : {1.2 * halfW, 1.01 * band, 3 * band}) {
    RVertex v[3] = {ClipVertex({0, 0, 5}, a), ClipVertex({float(reach), 0.2f, 5}, a),
                    ClipVertex({float(reach), -0.2f, 5}, a)};
    RVertex* list[3] = {&v[0], &v[1], &v[2]};
    RVertex out[Camera::kMaxClipped];
    int n = 3;
    ASSERT_TRUE(cam.ClipPolygon(list, &n, out)) << reach;
    float most = 0;
    for (int j = 0; j < n; ++j) most = std::max(most, PointOf(out[j]).x);
    ASSERT_EQ(n, 3) << reach;
    if (reach < band) {
      EXPECT_EQ(std::memcmp(out, v, sizeof v), 0) << "a triangle inside the band is not cut";
    } else {
      EXPECT_NEAR(most, band, 1e-4 * band) << "cut at the band";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Projections, Clipping, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Perspective" : "Orthographic"; });

}  // namespace
