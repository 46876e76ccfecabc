// A clip-space camera for painter tests. Its clip space is camera space itself:
// the first twelve bytes of a clip-space vertex hold x, y, z as floats, and the
// clip code holds the outcodes of a simple view volume, the frustum of the screen
// rectangle (0, 0)..(screenWidth, screenHeight) between nearZ and farZ:
//
//   bit 1  z < nearZ          bit 4  right of the screen
//   bit 2  z > farZ           bit 5  above the screen
//   bit 3  left of the screen bit 6  below the screen
//
// Polygons and segments are clipped for real (Sutherland-Hodgman, one plane at a
// time) with x, y, z, colour and u, v interpolated along the cut edges, and
// projected exactly as TestCamera::Project does, so a test can make the screen
// vertices of the same points itself. Every call is logged, so that a test can
// show that the camera was not asked.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_camera.h"

class ClipCamera : public TestCamera {
 public:
  struct Call {
    std::string name;  // "CamToSub", "TransformProject", "ProjectArray", ...
    int count;         // vertices in or points handed over
  };

  double nearZ = 0.5, farZ = 1000.0;
  double screenWidth = 32.0, screenHeight = 32.0;
  std::vector<Call> log;

  // Misbehaviour on request: the clipped count reported is this when nonzero
  // (the records written stay the real ones, at most kRoom).
  int reportCount = 0;
  static constexpr int kRoom = 10;

  ClipCamera() {
    focal = 16.0;
    centerX = 16.0;
    centerY = 16.0;
  }

  int Calls(const std::string& name) const {
    int n = 0;
    for (const Call& c : log) n += c.name == name;
    return n;
  }

  // --- Building clip-space vertices ---------------------------------------------

  uint8_t Outcodes(const POINT3D& p) const {
    uint8_t code = 0;
    for (int k = 0; k < kPlanes; ++k)
      if (Distance(k, p) < 0.0) code |= static_cast<uint8_t>(2u << k);
    return code;
  }

  static POINT3D ClipPoint(const RVert& v) {
    float f[3];
    std::memcpy(f, &v, sizeof f);
    return {f[0], f[1], f[2]};
  }
  static void SetClipPoint(RVert& v, const POINT3D& p) {
    const float f[3] = {p.x, p.y, p.z};
    std::memcpy(static_cast<void*>(&v), f, sizeof f);
  }

  // A clip-space line or point vertex with its outcodes; bit 0 of the code is
  // `extra` (not an outcode, which the painters must ignore).
  RVert ClipVert(const POINT3D& p, uint8_t extra = 0) const {
    RVert v{};
    SetClipPoint(v, p);
    v.clipCode = static_cast<uint8_t>(Outcodes(p) | (extra & 1));
    return v;
  }

  // The screen vertex the camera's projection makes of a clip-space vertex.
  RVert ScreenVert(const RVert& clip) const {
    RVert v = clip;
    int32_t x, y, z;
    Project(ClipPoint(clip), x, y, z);
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
  }

  // --- The camera's operations ----------------------------------------------------

  void CamToSub(const void* clipVertex, POINT3D* out) override {
    log.push_back({"CamToSub", 1});
    float f[3];
    std::memcpy(f, clipVertex, sizeof f);
    *out = POINT3D{f[0], f[1], f[2]};
  }

  uint32_t TransformProject(const MATRIX3D* m, const POINT3D* points, void* out, int count,
                            int stride) override {
    log.push_back({"TransformProject", count});
    uint32_t any = 0, all = 0xFE;
    auto* bytes = static_cast<uint8_t*>(out);
    for (int i = 0; i < count; ++i) {
      POINT3D p = points[i];
      if (m != nullptr) m->TransformPoints(&p, 1);
      RVert v = ClipVert(p);
      std::memcpy(bytes + static_cast<size_t>(i) * stride, &v, sizeof v);
      any |= v.clipCode;
      all &= v.clipCode;
    }
    return any | (count > 0 && all != 0 ? kClipAllOutside : 0);
  }

  void ProjectArray(void* vertices, int count, int stride) override {
    log.push_back({"ProjectArray", count});
    auto* bytes = static_cast<uint8_t*>(vertices);
    for (int i = 0; i < count; ++i) ProjectInPlace(bytes + static_cast<size_t>(i) * stride);
  }

  void ProjectList(RVertex** vertices, int count) override {
    log.push_back({"ProjectList", count});
    for (int i = 0; i < count; ++i) ProjectInPlace(vertices[i]);
  }

  void ProjectPoints(const POINT3D* points, void* out, int count, int stride) override {
    log.push_back({"ProjectPoints", count});
    TestCamera::ProjectPoints(points, out, count, stride);
  }

  bool ClipSegment(RVert* a, RVert* b) override {
    log.push_back({"ClipSegment", 2});
    POINT3D p = ClipPoint(*a), q = ClipPoint(*b);
    for (int k = 0; k < kPlanes; ++k) {
      const double dp = Distance(k, p), dq = Distance(k, q);
      if (dp < 0.0 && dq < 0.0) return false;
      if (dp < 0.0) p = Lerp(p, q, dp / (dp - dq));
      if (dq < 0.0) q = Lerp(q, p, dq / (dq - dp));
    }
    SetClipPoint(*a, p);
    SetClipPoint(*b, q);
    a->clipCode = b->clipCode = 0;
    return true;
  }

  bool ClipPolygon(RVertex** in, int* count, RVertex* out) override {
    log.push_back({"ClipPolygon", *count});
    return Clip(in, count, out);
  }
  bool ClipTexturedPolygon(RVertex** in, int* count, RVertex* out) override {
    log.push_back({"ClipTexturedPolygon", *count});
    return Clip(in, count, out);
  }

 private:
  static constexpr int kPlanes = 6;
  // Room for the polygon between the planes: a triangle cut by six planes has at
  // most nine corners.
  static constexpr int kWork = 16;

  // Signed distance of p from plane k, positive inside.
  double Distance(int k, const POINT3D& p) const {
    const double x = p.x, y = p.y, z = p.z;
    switch (k) {
      case 0: return z - nearZ;
      case 1: return farZ - z;
      case 2: return focal * x + centerX * z;
      case 3: return (screenWidth - centerX) * z - focal * x;
      case 4: return focal * y + centerY * z;
      default: return (screenHeight - centerY) * z - focal * y;
    }
  }

  static POINT3D Lerp(const POINT3D& a, const POINT3D& b, double t) {
    return {static_cast<float>(a.x + (b.x - a.x) * t), static_cast<float>(a.y + (b.y - a.y) * t),
            static_cast<float>(a.z + (b.z - a.z) * t)};
  }
  static uint8_t LerpByte(uint8_t a, uint8_t b, double t) {
    return static_cast<uint8_t>(std::lround(a + (b - a) * t));
  }
  static RVertex LerpVertex(const RVertex& a, const RVertex& b, double t) {
    RVertex v = a;
    SetClipPoint(v, Lerp(ClipPoint(a), ClipPoint(b), t));
    v.u = static_cast<float>(a.u + (b.u - a.u) * t);
    v.v = static_cast<float>(a.v + (b.v - a.v) * t);
    v.r = LerpByte(a.r, b.r, t);
    v.g = LerpByte(a.g, b.g, t);
    v.b = LerpByte(a.b, b.b, t);
    v.clipCode = 0;
    return v;
  }

  bool Clip(RVertex** in, int* count, RVertex* out) {
    std::array<RVertex, kWork> a{}, b{};
    int n = *count;
    if (n < 3 || n > kWork / 2) return false;
    for (int i = 0; i < n; ++i) std::memcpy(static_cast<void*>(&a[i]), in[i], sizeof(RVertex));
    for (int k = 0; k < kPlanes && n > 0; ++k) {
      int m = 0;
      for (int i = 0; i < n; ++i) {
        const RVertex& p = a[i];
        const RVertex& q = a[(i + 1) % n];
        const double dp = Distance(k, ClipPoint(p)), dq = Distance(k, ClipPoint(q));
        if (dp >= 0.0 && m < kWork) b[m++] = p;
        if ((dp >= 0.0) != (dq >= 0.0) && m < kWork) b[m++] = LerpVertex(p, q, dp / (dp - dq));
      }
      a = b;
      n = m;
    }
    if (n < 3 || n > kRoom) return false;
    for (int i = 0; i < n; ++i) {
      a[i].clipCode = 0;
      std::memcpy(static_cast<void*>(&out[i]), &a[i], sizeof(RVertex));
    }
    *count = reportCount != 0 ? reportCount : n;
    return true;
  }

  void ProjectInPlace(void* vertex) const {
    RVert v;
    std::memcpy(&v, vertex, sizeof v);
    v = ScreenVert(v);
    std::memcpy(vertex, &v, 12);
  }
};
