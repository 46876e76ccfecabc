// A small perspective camera for tests: camera space (x right, y down, z away from
// the viewer) to 24.8 screen coordinates and a signed depth. ProjectPoints projects
// exactly as Project() does, which the tests use to make their screen vertices, so
// the midpoints a subdivision projects agree with the painters' projection.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "contract/records.h"
#include "raster/raster.h"

class TestCamera : public w5_CAMERA {
 public:
  struct Call {
    int count;
    int stride;
    std::vector<POINT3D> points;
  };

  double focal = 100.0;             // pixels per unit at z = 1
  double centerX = 0.0, centerY = 0.0;  // screen position of the optical axis, pixels
  std::vector<Call> calls;          // every ProjectPoints call, in order

  TestCamera() {
    depthScale = 1000.0;
    depthOffset = 0.0;
    nearDistance = 0.01;
    farDistance = 1000.0;
    cameraFlag = 0;
    reflectFrom = {0, 0, 0};
    reflectTo = {0, 0, 1};
  }

  // Screen x, y (24.8) and depth of a camera-space point.
  void Project(const POINT3D& p, int32_t& x, int32_t& y, int32_t& z) const {
    double depth = p.z > 1e-6f ? p.z : 1e-6;
    x = Fixed(centerX + focal * p.x / depth);
    y = Fixed(centerY + focal * p.y / depth);
    double d = std::nearbyint(p.z * depthScale + depthOffset);
    z = d >= 2147483647.0 ? 2147483647 : d <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(d);
  }

  // A screen vertex of a camera-space point, with the given texture coordinates and
  // colour; the unused bytes are zero.
  RVertex Vertex(const POINT3D& p, float u, float v, uint8_t r = 255, uint8_t g = 255,
                 uint8_t b = 255) const {
    RVertex out{};
    int32_t x, y, z;
    Project(p, x, y, z);
    out.x = x;
    out.y = y;
    out.z = z;
    out.u = u;
    out.v = v;
    out.r = r;
    out.g = g;
    out.b = b;
    return out;
  }

  void ProjectPoints(const POINT3D* points, void* out, int count, int stride) override {
    calls.push_back({count, stride, std::vector<POINT3D>(points, points + count)});
    auto* bytes = static_cast<uint8_t*>(out);
    for (int i = 0; i < count; ++i) {
      int32_t xyz[3];
      Project(points[i], xyz[0], xyz[1], xyz[2]);
      std::memcpy(bytes + static_cast<std::size_t>(i) * stride, xyz, sizeof xyz);
    }
  }

  // Not needed by the tests that use this camera.
  void CamToSub(const void*, POINT3D* out) override { *out = POINT3D{0, 0, 0}; }
  uint32_t TransformProject(const MATRIX3D*, const POINT3D*, void*, int, int) override {
    return kClipAllOutside;
  }
  void ProjectArray(void*, int, int) override {}
  void ProjectList(RVertex**, int) override {}
  bool ClipSegment(RVert*, RVert*) override { return false; }
  bool ClipPolygon(RVertex**, int*, RVertex*) override { return false; }
  bool ClipTexturedPolygon(RVertex**, int*, RVertex*) override { return false; }

 private:
  static int32_t Fixed(double pixels) {
    double f = std::nearbyint(pixels * 256.0);
    if (f >= 2147483647.0) return 2147483647;
    if (f <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(f);
  }
};
