// The camera of every test: perspective or orthographic, with a view volume whose
// outcodes, clipping and projection are written out plainly here, and a log of
// every call so that a test can show what the camera was (or was not) asked.
//
// Its clip space is camera space itself (x right, y down, z away from the viewer):
// the first twelve bytes of a clip-space vertex hold x, y, z as floats, and the
// clip code holds the outcodes of the view volume, the screen rectangle
// (0, 0)..(screenWidth, screenHeight) seen through the lens between nearZ and farZ:
//
//   bit 1  z < nearZ          bit 4  right of the screen
//   bit 2  z > farZ           bit 5  above the screen
//   bit 3  left of the screen bit 6  below the screen
//
// A point goes to 24.8 screen coordinates at centre + focal * x / z (perspective)
// or centre + focal * x (orthographic), and to the depth z * depthScale +
// depthOffset. Polygons and segments are clipped for real (Sutherland-Hodgman, one
// plane at a time) with x, y, z, colour and u, v interpolated along the cut edges
// and projected the same way, so a test can make the screen vertices of the same
// points itself with Project() or Vertex().
//
// Header-only and calling nothing of the library, so that a host compiled apart
// from it can use it too.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "contract/records.h"
#include "contract/vertex.h"

class TestCamera : public w5_CAMERA {
 public:
  enum class Lens { Perspective, Orthographic };

  // What a camera is made with; the named setups below are the ones tests share.
  struct Setup {
    Lens lens;
    double focal;                     // pixels per unit (at z = 1 for perspective)
    double centerX, centerY;          // screen position of the optical axis, pixels
    double screenWidth, screenHeight; // the screen rectangle of the view volume
    double nearZ, farZ;               // the view volume's depth planes
    // The camera record the driver reads.
    double depthScale, nearDistance, farDistance;
    _point3d reflectTo;
  };
  // A 32-pixel screen with the axis at its centre, the painters' tests' camera.
  static constexpr Setup kScreen32{Lens::Perspective, 16, 16, 16, 32, 32, 0.5, 1000, 1000, 0.01, 1000, {0, 0, 1}};
  // A hundred pixels per unit with the axis at the screen origin.
  static constexpr Setup kFocal100{Lens::Perspective, 100, 0, 0, 32, 32, 0.5, 1000, 1000, 0.01, 1000, {0, 0, 1}};
  // Orthographic, the view volume -1..1 in x and y and 0..10 in z, 100 pixels per
  // unit with the origin at (100, 100): results easy to state.
  static constexpr Setup kOrthographic{Lens::Orthographic, 100, 100, 100, 200, 200, 0, 10, 1000, 0, 10, {0, 0, 1}};
  // A camera record left at zero, for tests that never project.
  static constexpr Setup kUnused{Lens::Perspective, 16, 16, 16, 32, 32, 0.5, 1000, 0, 0, 0, {0, 0, 0}};

  struct Call {
    std::string name;             // "CamToSub", "TransformProject", "ProjectArray", ...
    int count = 0;                // vertices in or points handed over
    int stride = 0;               // bytes between records, where the call has records
    std::vector<POINT3D> points;  // the points handed to ProjectPoints
  };

  Lens lens;
  double focal, centerX, centerY;
  double screenWidth, screenHeight;
  double nearZ, farZ;
  std::vector<Call> log;

  // Misbehaviour on request: the clipped count reported is this when nonzero
  // (the records written stay the real ones, at most kRoom).
  int reportCount = 0;
  static constexpr int kRoom = 10;
  // When not empty, what every polygon clip answers (clip-space records, at most
  // kRoom), whatever it was given: polygons of as many vertices as a test needs.
  std::vector<RVertex> cannedClip;

  explicit TestCamera(const Setup& s = kScreen32)
      : lens(s.lens),
        focal(s.focal),
        centerX(s.centerX),
        centerY(s.centerY),
        screenWidth(s.screenWidth),
        screenHeight(s.screenHeight),
        nearZ(s.nearZ),
        farZ(s.farZ) {
    depthScale = s.depthScale;
    depthOffset = 0.0;
    nearDistance = s.nearDistance;
    farDistance = s.farDistance;
    cameraFlag = 0;
    reflectFrom = {0, 0, 0};
    reflectTo = s.reflectTo;
  }

  int Calls(const std::string& name) const {
    int n = 0;
    for (const Call& c : log) n += c.name == name;
    return n;
  }

  // --- Building screen and clip-space vertices ------------------------------------

  // Screen x, y (24.8) and depth of a camera-space point.
  void Project(const POINT3D& p, int32_t& x, int32_t& y, int32_t& z) const {
    double depth = lens == Lens::Orthographic ? 1.0 : p.z > 1e-6f ? p.z : 1e-6;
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
    Log("CamToSub", 1);
    float f[3];
    std::memcpy(f, clipVertex, sizeof f);
    *out = POINT3D{f[0], f[1], f[2]};
  }

  uint32_t TransformProject(const MATRIX3D* m, const POINT3D* points, void* out, int count,
                            int stride) override {
    Log("TransformProject", count, stride);
    uint32_t any = 0, all = 0xFE;
    auto* bytes = static_cast<uint8_t*>(out);
    for (int i = 0; i < count; ++i) {
      const POINT3D p = m != nullptr ? Transformed(*m, points[i]) : points[i];
      RVert v = ClipVert(p);
      std::memcpy(bytes + static_cast<size_t>(i) * stride, &v, sizeof v);
      any |= v.clipCode;
      all &= v.clipCode;
    }
    return any | (count > 0 && all != 0 ? kClipAllOutside : 0);
  }

  void ProjectArray(void* vertices, int count, int stride) override {
    Log("ProjectArray", count, stride);
    auto* bytes = static_cast<uint8_t*>(vertices);
    for (int i = 0; i < count; ++i) ProjectInPlace(bytes + static_cast<size_t>(i) * stride);
  }

  void ProjectList(RVertex** vertices, int count) override {
    Log("ProjectList", count);
    for (int i = 0; i < count; ++i) ProjectInPlace(vertices[i]);
  }

  void ProjectPoints(const POINT3D* points, void* out, int count, int stride) override {
    Log("ProjectPoints", count, stride).points.assign(points, points + count);
    auto* bytes = static_cast<uint8_t*>(out);
    for (int i = 0; i < count; ++i) {
      int32_t xyz[3];
      Project(points[i], xyz[0], xyz[1], xyz[2]);
      std::memcpy(bytes + static_cast<std::size_t>(i) * stride, xyz, sizeof xyz);
    }
  }

  bool ClipSegment(RVert* a, RVert* b) override {
    Log("ClipSegment", 2);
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
    Log("ClipPolygon", *count);
    return Clip(in, count, out);
  }
  bool ClipTexturedPolygon(RVertex** in, int* count, RVertex* out) override {
    Log("ClipTexturedPolygon", *count);
    return Clip(in, count, out);
  }

 private:
  static constexpr int kPlanes = 6;
  // Room for the polygon between the planes: a triangle cut by six planes has at
  // most nine corners.
  static constexpr int kWork = 16;

  Call& Log(const char* name, int count, int stride = 0) {
    Call c;
    c.name = name;
    c.count = count;
    c.stride = stride;
    log.push_back(std::move(c));
    return log.back();
  }

  static int32_t Fixed(double pixels) {
    double f = std::nearbyint(pixels * 256.0);
    if (f >= 2147483647.0) return 2147483647;
    if (f <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(f);
  }

  // The point through a row-vector matrix, in double and rounded once.
  static POINT3D Transformed(const MATRIX3D& m, const POINT3D& p) {
    const double x = p.x, y = p.y, z = p.z;
    return {static_cast<float>(x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12]),
            static_cast<float>(x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13]),
            static_cast<float>(x * m.m[2] + y * m.m[6] + z * m.m[10] + m.m[14])};
  }

  // Signed distance of p from plane k, positive inside.
  double Distance(int k, const POINT3D& p) const {
    const double x = p.x, y = p.y, z = p.z;
    // The side planes pass through the eye for perspective and stand square to
    // the screen for orthographic.
    const double w = lens == Lens::Orthographic ? 1.0 : z;
    switch (k) {
      case 0: return z - nearZ;
      case 1: return farZ - z;
      case 2: return focal * x + centerX * w;
      case 3: return (screenWidth - centerX) * w - focal * x;
      case 4: return focal * y + centerY * w;
      default: return (screenHeight - centerY) * w - focal * y;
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
    if (!cannedClip.empty()) {
      const int n = static_cast<int>(cannedClip.size() < kRoom ? cannedClip.size() : kRoom);
      for (int i = 0; i < n; ++i) std::memcpy(static_cast<void*>(&out[i]), &cannedClip[i], sizeof(RVertex));
      *count = n;
      return true;
    }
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
