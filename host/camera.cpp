#include "camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hmath.h"
#include "scene.h"

namespace w5host {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Screen coordinates are clamped to what the edge setup can hold: x << 8 must
// stay within 32 bits, so +-32767 pixels, less a pixel for keeping x off the
// pixel boundaries.
constexpr double kScreenLimit = 32766.0 * 256.0;
// A point on or behind the eye plane of a perspective camera is projected as if
// it were this far in front; such points are clipped away before they are drawn.
constexpr double kMinDepth = 1e-9;

struct V3 {
  double x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Scale(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Length(V3 a) { return std::sqrt(Dot(a, a)); }
V3 FromPoint(const _point3d& p) { return {p.x, p.y, p.z}; }

// Rounds to the nearest integer (halves to even) within the integer bounds
// [lo, hi]; NaN gives 0. The bounds keep the conversion in range.
int32_t Clamped(double v, double lo, double hi) {
  if (std::isnan(v)) return 0;
  v = std::nearbyint(v);
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return static_cast<int32_t>(v);
}

POINT3D ReadPoint(const void* record) {
  POINT3D p;
  std::memcpy(&p, record, sizeof p);
  return p;
}

void WriteScreen(void* record, int32_t x, int32_t y, int32_t z) {
  const int32_t xyz[3] = {x, y, z};
  std::memcpy(record, xyz, sizeof xyz);
}

bool Finite(const POINT3D& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

uint8_t ColourOf(double v) {
  return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

float FloatBetween(float in, float out, double t) {
  return static_cast<float>(in + t * (static_cast<double>(out) - in));
}

}  // namespace

Camera::Camera() {
  depthScale = depthOffset = 0.0;
  nearDistance = farDistance = 0.0;
  cameraFlag = 0;
  reflectFrom = reflectTo = _point3d{0, 0, 0};
  LookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
}

void Camera::LookAt(const _point3d& eye, const _point3d& target, const _point3d& up) {
  V3 e = FromPoint(eye);
  V3 f = Sub(FromPoint(target), e);
  double fl = Length(f);
  // Eye on the target: look down world -z, as a camera that was never aimed does.
  f = fl > 0.0 && std::isfinite(fl) ? Scale(f, 1.0 / fl) : V3{0, 0, -1};
  V3 u{0, 0, 0};
  const V3 candidates[3] = {FromPoint(up), {0, 0, 1}, {0, 1, 0}};
  for (const V3& c : candidates) {
    double cl = Length(c);
    if (!(cl > 0.0) || !std::isfinite(cl)) continue;
    V3 part = Sub(c, Scale(f, Dot(c, f)));
    double pl = Length(part);
    // An up direction within about 0.06 degrees of the line of sight gives no
    // usable roll; the next candidate is taken.
    if (pl > 1e-3 * cl) {
      u = Scale(part, 1.0 / pl);
      break;
    }
  }
  V3 r = Cross(f, u);  // right-handed world: right = forward x up
  MATRIX3D m = Identity();
  const V3 axes[3] = {r, u, f};
  // Column c holds camera axis c, so that a row vector p x M has coordinate c
  // equal to (p - eye) . axis c.
  for (int c = 0; c < 3; ++c) {
    m.m[0 + c] = axes[c].x;
    m.m[4 + c] = axes[c].y;
    m.m[8 + c] = axes[c].z;
    m.m[12 + c] = -Dot(e, axes[c]);
  }
  worldToCamera_ = m;
  eye_ = eye;
  target_ = _point3d{e.x + f.x, e.y + f.y, e.z + f.z};
  Update();
}

void Camera::Perspective(double fovyDegrees) {
  perspective_ = true;
  fovy_ = std::isfinite(fovyDegrees) ? std::clamp(fovyDegrees, 0.1, 179.0) : 45.0;
  SetDepthRange(near_, far_);
}

void Camera::Orthographic(double height) {
  perspective_ = false;
  orthoHeight_ = std::isfinite(height) && height > 0.0 ? height : 1.0;
  Update();
}

void Camera::SetScreen(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  Update();
}

void Camera::SetDepthRange(double nearDistance_, double farDistance_) {
  double n = std::isfinite(nearDistance_) ? nearDistance_ : 0.1;
  double f = std::isfinite(farDistance_) ? farDistance_ : 100.0;
  if (perspective_) {
    if (!(f > 0.0)) f = 1.0;
    n = std::max(n, f * 1e-4);
  }
  if (!(f > n)) f = n + std::max(std::fabs(n) * 1e-3, 1e-6);
  near_ = n;
  far_ = f;
  Update();
}

bool Camera::FitDepth(const _point3d& lo, const _point3d& hi) {
  double zmin = INFINITY, zmax = -INFINITY;
  for (int k = 0; k < 8; ++k) {
    _point3d c = TransformPoint(worldToCamera_, k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y,
                                k & 4 ? hi.z : lo.z);
    zmin = std::min(zmin, c.z);
    zmax = std::max(zmax, c.z);
  }
  if (!std::isfinite(zmin) || !std::isfinite(zmax)) return false;
  // A margin of 1 % of the depth of the box keeps its faces off the planes.
  double margin = std::max((zmax - zmin) * 0.01, 1e-6 * std::max(std::fabs(zmax), 1.0));
  if (perspective_) {
    if (zmax <= 0.0) return false;
    double f = zmax + margin;
    SetDepthRange(std::max(zmin - margin, f * 1e-4), f);
  } else {
    SetDepthRange(zmin - margin, zmax + margin);
  }
  return true;
}

void Camera::Update() {
  const double w = width_, h = height_;
  if (perspective_) {
    double t = std::tan(fovy_ * kPi / 360.0);
    focal_ = (h / 2.0) / t;
  } else {
    focal_ = h / orthoHeight_;
  }
  clipX_ = focal_ / (w / 2.0);
  clipY_ = focal_ / (h / 2.0);
  guardX_ = 1.0 + kGuardPixels / (w / 2.0);
  guardY_ = 1.0 + kGuardPixels / (h / 2.0);
  // An edge inside the band crosses at most this many rows (its ends rounded),
  // so its stepped x falls short of its end by fewer 16.16 units.
  const double rows = h + 2.0 * kGuardPixels + 2.0;
  margin_ = static_cast<int32_t>(std::ceil(rows / 256.0));
  const double n = near_, f = far_;
  if (perspective_) {
    // depth = A + B / z, 0 at z = near and kDepthRange at z = far.
    depthB_ = -static_cast<double>(kDepthRange) * n * f / (f - n);
    depthA_ = static_cast<double>(kDepthRange) * f / (f - n);
  } else {
    depthB_ = static_cast<double>(kDepthRange) / (f - n);
    depthA_ = -n * depthB_;
  }
  // The driver's fog runs from depthOffset + 0.4 depthScale to depthOffset +
  // 0.8 depthScale (factors in single precision). The two are chosen so that
  // these are the depths of the points 40 % and 80 % of the way from the near
  // plane to the far one, which for a perspective camera is not 40 % and 80 %
  // of the depth range.
  auto depthAt = [&](double z) { return perspective_ ? depthA_ + depthB_ / z : depthA_ + depthB_ * z; };
  const double d40 = depthAt(n + 0.4 * (f - n)), d80 = depthAt(n + 0.8 * (f - n));
  const double k40 = static_cast<double>(0.4f), k80 = static_cast<double>(0.8f);
  depthScale = (d80 - d40) / (k80 - k40);
  depthOffset = d40 - depthScale * k40;
  nearDistance = n;
  farDistance = f;
  // The view direction of reflection mapping, from the scene towards the eye, in
  // world space, where the host's meshes keep their normals.
  reflectFrom = target_;
  reflectTo = eye_;
}

void Camera::SetFogRange(double zStart, double zEnd) {
  if (!(zEnd > zStart) || !(zStart > 0.0 || !perspective_)) return;
  auto depthAt = [&](double z) { return perspective_ ? depthA_ + depthB_ / z : depthA_ + depthB_ * z; };
  const double d40 = depthAt(zStart), d80 = depthAt(zEnd);
  const double k40 = static_cast<double>(0.4f), k80 = static_cast<double>(0.8f);
  depthScale = (d80 - d40) / (k80 - k40);
  depthOffset = d40 - depthScale * k40;
}

double Camera::PlaneDistance(int plane, double x, double y, double z) const {
  const double w = perspective_ ? z : 1.0;
  switch (plane) {
    case 0: return w + x * clipX_;
    case 1: return w - x * clipX_;
    case 2: return w + y * clipY_;
    case 3: return w - y * clipY_;
    case 4: return z - near_;
    default: return far_ - z;
  }
}

double Camera::ClipDistance(int plane, double x, double y, double z) const {
  const double w = perspective_ ? z : 1.0;
  switch (plane) {
    case 0: return guardX_ * w + x * clipX_;
    case 1: return guardX_ * w - x * clipX_;
    case 2: return guardY_ * w + y * clipY_;
    case 3: return guardY_ * w - y * clipY_;
    default: return PlaneDistance(plane, x, y, z);
  }
}

uint8_t Camera::Outcode(const POINT3D& p) const {
  // The six distances of PlaneDistance, each tested so that NaN counts as outside.
  const double z = p.z, w = perspective_ ? z : 1.0;
  const double x = p.x * clipX_, y = p.y * clipY_;
  unsigned code = 0;
  code |= !(w + x >= 0.0) ? kLeft : 0u;
  code |= !(w - x >= 0.0) ? kRight : 0u;
  code |= !(w + y >= 0.0) ? kBottom : 0u;
  code |= !(w - y >= 0.0) ? kTop : 0u;
  code |= !(z - near_ >= 0.0) ? kNear : 0u;
  code |= !(far_ - z >= 0.0) ? kFar : 0u;
  return static_cast<uint8_t>(code);
}

void Camera::Project(const POINT3D& p, int32_t& x, int32_t& y, int32_t& z) const {
  double sx, sy, d;
  if (perspective_) {
    double depth = p.z > kMinDepth ? static_cast<double>(p.z) : kMinDepth;
    double k = focal_ / depth;
    sx = width_ / 2.0 + p.x * k;
    sy = height_ / 2.0 - p.y * k;
    d = depthA_ + depthB_ / depth;
  } else {
    sx = width_ / 2.0 + p.x * focal_;
    sy = height_ / 2.0 - p.y * focal_;
    d = depthA_ + depthB_ * p.z;
  }
  // Half a pixel on, so that the rasterizer samples pixel centres (see the header).
  x = Clamped((sx + 0.5) * 256.0, -kScreenLimit, kScreenLimit);
  y = Clamped((sy + 0.5) * 256.0, -kScreenLimit, kScreenLimit);
  // Off the pixel boundaries; the floor of x stays as it was.
  const int32_t fraction = x & 0xFF;
  if (fraction < margin_) x += margin_ - fraction;
  else if (fraction > 256 - margin_) x -= fraction - (256 - margin_);
  // The top value is the cleared depth buffer's; nothing drawn may equal it.
  z = Clamped(d, -2147483648.0, 2147483646.0);
}

void Camera::CamToSub(const void* clipVertex, POINT3D* out) {
  if (clipVertex != nullptr && out != nullptr) *out = ReadPoint(clipVertex);
}

uint32_t Camera::TransformProject(const MATRIX3D* m, const POINT3D* points, void* out, int count,
                                  int stride) {
  if (points == nullptr || out == nullptr || count <= 0 || stride < 13) return 0;
  const MATRIX3D matrix = m != nullptr ? *m : Identity();
  auto* bytes = static_cast<uint8_t*>(out);
  uint8_t any = 0, all = 0xFF;
  for (int i = 0; i < count; ++i) {
    const POINT3D& p = points[i];
    _point3d c = TransformPoint(matrix, p.x, p.y, p.z);
    POINT3D cam(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z));
    uint8_t code = Outcode(cam);
    uint8_t* record = bytes + static_cast<size_t>(i) * static_cast<size_t>(stride);
    std::memcpy(record, &cam, sizeof cam);
    record[12] = code;
    any |= code;
    all &= code;
  }
  return any | (all != 0 ? kClipAllOutside : 0u);
}

void Camera::ProjectArray(void* vertices, int count, int stride) {
  if (vertices == nullptr || stride < 12) return;
  auto* bytes = static_cast<uint8_t*>(vertices);
  for (int i = 0; i < count; ++i) {
    uint8_t* record = bytes + static_cast<size_t>(i) * static_cast<size_t>(stride);
    int32_t x, y, z;
    Project(ReadPoint(record), x, y, z);
    WriteScreen(record, x, y, z);
  }
}

void Camera::ProjectList(RVertex** vertices, int count) {
  if (vertices == nullptr) return;
  Poll();
  for (int i = 0; i < count; ++i) {
    if (vertices[i] == nullptr) continue;
    int32_t x, y, z;
    Project(ReadPoint(vertices[i]), x, y, z);
    WriteScreen(vertices[i], x, y, z);
  }
}

void Camera::ProjectPoints(const POINT3D* points, void* out, int count, int stride) {
  if (points == nullptr || out == nullptr || stride < 12) return;
  auto* bytes = static_cast<uint8_t*>(out);
  for (int i = 0; i < count; ++i) {
    int32_t x, y, z;
    Project(points[i], x, y, z);
    WriteScreen(bytes + static_cast<size_t>(i) * static_cast<size_t>(stride), x, y, z);
  }
}

bool Camera::ClipSegment(RVert* a, RVert* b) {
  if (a == nullptr || b == nullptr) return false;
  const POINT3D pa = ReadPoint(a), pb = ReadPoint(b);
  if (!Finite(pa) || !Finite(pb)) return false;
  double t0 = 0.0, t1 = 1.0;
  for (int k = 0; k < 6; ++k) {
    const double da = ClipDistance(k, pa.x, pa.y, pa.z);
    const double db = ClipDistance(k, pb.x, pb.y, pb.z);
    if (da < 0.0 && db < 0.0) return false;
    if (da < 0.0) t0 = std::max(t0, da / (da - db));
    else if (db < 0.0) t1 = std::min(t1, da / (da - db));
  }
  if (t0 > t1) return false;
  auto at = [&](double t) {
    return POINT3D(FloatBetween(pa.x, pb.x, t), FloatBetween(pa.y, pb.y, t),
                   FloatBetween(pa.z, pb.z, t));
  };
  // An end that was inside keeps its exact coordinates.
  if (t0 > 0.0) {
    POINT3D p = at(t0);
    std::memcpy(a, &p, sizeof p);
    a->clipCode = 0;
  }
  if (t1 < 1.0) {
    POINT3D p = at(t1);
    std::memcpy(b, &p, sizeof p);
    b->clipCode = 0;
  }
  return true;
}

bool Camera::ClipPolygon(RVertex** in, int* count, RVertex* out) {
  return Clip(in, count, out, false);
}

bool Camera::ClipTexturedPolygon(RVertex** in, int* count, RVertex* out) {
  return Clip(in, count, out, true);
}

bool Camera::Clip(RVertex** in, int* count, RVertex* out, bool textured) {
  if (in == nullptr || count == nullptr || out == nullptr) return false;
  const int n = *count;
  if (n < 3 || n > kMaxClipped) return false;
  Poll();

  // Each stage reads one buffer and writes the other. A convex polygon gains at
  // most one vertex per plane, so no stage holds more than the final count; a
  // stage beyond kMaxClipped refuses the polygon. Colours are carried unrounded
  // from stage to stage and rounded once at the end.
  struct Work {
    RVertex v;
    double r, g, b;
  };
  Work buffers[2][2 * kMaxClipped];
  uint8_t all = 0xFF, cut = 0;
  for (int i = 0; i < n; ++i) {
    if (in[i] == nullptr) return false;
    Work& w = buffers[0][i];
    std::memcpy(&w.v, in[i], sizeof(RVertex));
    w.r = w.v.r;
    w.g = w.v.g;
    w.b = w.v.b;
    const POINT3D p = ReadPoint(in[i]);
    if (!Finite(p)) return false;
    all &= Outcode(p);
    for (int k = 0; k < 6; ++k)
      if (!(ClipDistance(k, p.x, p.y, p.z) >= 0.0)) cut |= uint8_t(2u << k);
  }
  // Wholly outside one side of the frame: nothing of it shows.
  if (all != 0) return false;
  // What comes out lies within the planes clipping cuts at and needs no more of
  // it, though it may lie beyond the frame's edges.
  if (cut == 0) {
    for (int i = 0; i < n; ++i) {
      std::memcpy(&out[i], in[i], sizeof(RVertex));
      out[i].clipCode = 0;
    }
    *count = n;
    return true;
  }

  int size = n, from = 0;
  for (int k = 0; k < 6; ++k) {
    if (!(cut & (2u << k))) continue;
    const Work* src = buffers[from];
    Work* dst = buffers[1 - from];
    int made = 0;
    for (int i = 0; i < size; ++i) {
      const Work& s = src[(i + size - 1) % size];
      const Work& e = src[i];
      const POINT3D ps = ReadPoint(&s.v), pe = ReadPoint(&e.v);
      const double ds = ClipDistance(k, ps.x, ps.y, ps.z);
      const double de = ClipDistance(k, pe.x, pe.y, pe.z);
      const bool sIn = ds >= 0.0, eIn = de >= 0.0;
      if (sIn != eIn) {
        if (made >= 2 * kMaxClipped) return false;
        // Interpolated from the inside end, so that an edge two triangles share
        // is cut at the same point whichever way each of them runs along it.
        const Work& a = sIn ? s : e;
        const Work& b = sIn ? e : s;
        const POINT3D pa = sIn ? ps : pe, pb = sIn ? pe : ps;
        const double da = sIn ? ds : de, db = sIn ? de : ds;
        const double t = da / (da - db);
        Work& w = dst[made++];
        w.v = RVertex{};
        const POINT3D p(FloatBetween(pa.x, pb.x, t), FloatBetween(pa.y, pb.y, t),
                        FloatBetween(pa.z, pb.z, t));
        std::memcpy(&w.v, &p, sizeof p);
        w.v.clipCode = 0;
        w.r = a.r + t * (b.r - a.r);
        w.g = a.g + t * (b.g - a.g);
        w.b = a.b + t * (b.b - a.b);
        if (textured) {
          w.v.u = FloatBetween(a.v.u, b.v.u, t);
          w.v.v = FloatBetween(a.v.v, b.v.v, t);
          w.v.s = FloatBetween(a.v.s, b.v.s, t);
          w.v.t = FloatBetween(a.v.t, b.v.t, t);
        }
      }
      if (eIn) {
        if (made >= 2 * kMaxClipped) return false;
        dst[made++] = e;
      }
    }
    if (made < 3 || made > kMaxClipped) return false;
    size = made;
    from = 1 - from;
  }
  for (int i = 0; i < size; ++i) {
    Work& w = buffers[from][i];
    w.v.r = ColourOf(w.r);
    w.v.g = ColourOf(w.g);
    w.v.b = ColourOf(w.b);
    w.v.clipCode = 0;
    std::memcpy(&out[i], &w.v, sizeof(RVertex));
  }
  *count = size;
  return true;
}

void Camera::Poll() {
  if (context_ != nullptr) context_->Poll();
}

}  // namespace w5host
