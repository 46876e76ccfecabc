// The lighting of a mesh for one frame: each normal entry is lit once at its
// vertex, front and back, and its colours copied to the corners that use it; each
// face is lit once with its own normal at its centroid, and its colours copied to
// its triangles.
//
// The geometry of the points (camera-space position, direction to the viewer, unit
// normal and the three dot products) is formed four points at a time from copies of
// the inputs laid out coordinate by coordinate, and so are their colours where the
// four share a highlight exponent. The colour rule is one template over the lane
// type (SideBytes), which LightFrame::Sides instantiates for one point, so each
// lane does exactly the float operations of the scalar path, in the same order,
// and the colours are the ones LightFrame::Shade gives point by point (a test holds
// them to it).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lighting.h"
#include "mesh.h"

namespace w5host {
namespace {

// Groups of four points a thread lights at the least: below it the lighting
// stays on the calling thread, where starting threads would cost more.
constexpr std::size_t kLightGrain = 8192;

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

F4 Splat(float x) { return F4{x, x, x, x}; }
F4 Select(I4 mask, F4 a, F4 b) {
  I4 ia, ib;
  std::memcpy(&ia, &a, sizeof ia);
  std::memcpy(&ib, &b, sizeof ib);
  I4 r = (ia & mask) | (ib & ~mask);
  F4 out;
  std::memcpy(&out, &r, sizeof out);
  return out;
}
F4 Sqrt(F4 x) {
  return F4{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
}

// Three vectors of four points' coordinates.
struct V3x4 {
  F4 x, y, z;
};
F4 Dot(const V3x4& a, const V3x4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Normalize3 in each lane: the lanes of no length (or infinite, or NaN) are
// reported in the mask and left as they were.
I4 Normalize(V3x4& v) {
  F4 len = Sqrt(Dot(v, v));
  I4 ok = (len > 0.0f) & (len <= 3.4028235e38f);
  F4 safe = Select(ok, len, Splat(1.0f));
  v.x = Select(ok, v.x / safe, v.x);
  v.y = Select(ok, v.y / safe, v.y);
  v.z = Select(ok, v.z / safe, v.z);
  return ok;
}

// The object-to-camera matrix as the lighting applies it: points p' = p A + t (row
// vectors), normals n' = n (A^-1)^T, which keeps them perpendicular to the surface
// under any scaling; a singular A transforms normals as points.
struct Transform {
  float a[9], t[3], nrm[9];

  explicit Transform(const MATRIX3D& m) {
    double A[9];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) A[3 * r + c] = m.m[4 * r + c];
    for (int i = 0; i < 9; ++i) a[i] = float(A[i]);
    for (int c = 0; c < 3; ++c) t[c] = float(m.m[12 + c]);
    // (A^-1)^T is the cofactor matrix divided by the determinant; the division is a
    // scale the normalisation removes, only its sign matters.
    double C[9] = {A[4] * A[8] - A[5] * A[7], A[5] * A[6] - A[3] * A[8], A[3] * A[7] - A[4] * A[6],
                   A[2] * A[7] - A[1] * A[8], A[0] * A[8] - A[2] * A[6], A[1] * A[6] - A[0] * A[7],
                   A[1] * A[5] - A[2] * A[4], A[2] * A[3] - A[0] * A[5], A[0] * A[4] - A[1] * A[3]};
    double det = A[0] * C[0] + A[1] * C[1] + A[2] * C[2];
    if (det == 0.0 || !std::isfinite(det)) {
      for (int i = 0; i < 9; ++i) nrm[i] = a[i];
      return;
    }
    double s = det > 0 ? 1.0 : -1.0;
    for (int i = 0; i < 9; ++i) nrm[i] = float(C[i] * s);
  }

  V3x4 Points(const V3x4& p) const {
    return {p.x * a[0] + p.y * a[3] + p.z * a[6] + t[0], p.x * a[1] + p.y * a[4] + p.z * a[7] + t[1],
            p.x * a[2] + p.y * a[5] + p.z * a[8] + t[2]};
  }
  V3x4 Normals(const V3x4& n) const {
    return {n.x * nrm[0] + n.y * nrm[3] + n.z * nrm[6], n.x * nrm[1] + n.y * nrm[4] + n.z * nrm[7],
            n.x * nrm[2] + n.y * nrm[5] + n.z * nrm[8]};
  }
};

// The dot products of four points: in holds, coordinate by coordinate with a stride
// of `stride` floats, their object-space positions and normals.
void Geometry(const float* in, std::size_t stride, std::size_t at, const Transform& xf,
              const LightFrame& frame, const float* fallbackView, F4& nv, F4& nl, F4& nh) {
  V3x4 p, n;
  std::memcpy(&p.x, in + at, 16);
  std::memcpy(&p.y, in + stride + at, 16);
  std::memcpy(&p.z, in + 2 * stride + at, 16);
  std::memcpy(&n.x, in + 3 * stride + at, 16);
  std::memcpy(&n.y, in + 4 * stride + at, 16);
  std::memcpy(&n.z, in + 5 * stride + at, 16);
  V3x4 c = xf.Points(p);
  // The viewer: from the camera-space origin, or along the view axis.
  V3x4 v{-c.x, -c.y, -c.z};
  I4 ok = frame.rig.perspective ? Normalize(v) : I4{0, 0, 0, 0};
  v.x = Select(ok, v.x, Splat(fallbackView[0]));
  v.y = Select(ok, v.y, Splat(fallbackView[1]));
  v.z = Select(ok, v.z, Splat(fallbackView[2]));
  V3x4 m = xf.Normals(n);
  I4 nok = Normalize(m);
  m.x = Select(nok, m.x, -v.x);
  m.y = Select(nok, m.y, -v.y);
  m.z = Select(nok, m.z, -v.z);
  nv = Dot(m, v);
  nl = m.x * frame.key[0] + m.y * frame.key[1] + m.z * frame.key[2];
  V3x4 h{frame.key[0] + v.x, frame.key[1] + v.y, frame.key[2] + v.z};
  I4 hok = Normalize(h);
  nh = Select(hok, Dot(m, h), Splat(0.0f));
}

SurfaceColor Surface(const SurfaceColor& s, const POINT3D& tint) {
  auto mul = [](const POINT3D& a, const POINT3D& b) {
    return POINT3D{a.x * b.x, a.y * b.y, a.z * b.z};
  };
  return SurfaceColor{mul(s.ambient, tint), mul(s.diffuse, tint), s.specular, s.emissive,
                      s.shininess};
}


// The lane operations the colour rule below is written with, for one point (float,
// masks bool) and for four (F4, masks I4).
float Select(bool mask, float a, float b) { return mask ? a : b; }
bool Both(bool a, bool b) { return a && b; }
I4 Both(I4 a, I4 b) { return a & b; }
int32_t ToInt(float x) { return static_cast<int32_t>(x); }
I4 ToInt(F4 x) { return __builtin_convertvector(x, I4); }

// Any exponent outside 1..1024 (NaN among them) is no highlight.
unsigned WholeExponent(float shininess) {
  return shininess >= 1.0f && shininess <= 1024.0f ? unsigned(shininess) : 0u;
}

// LightByte before its conversion: the channel held to 0..1 (negative and NaN to 0),
// times 255, plus one half to round.
template <class T>
T ByteScale(T c) {
  const T zero = T{}, one = zero + 1.0f;
  c = Select(c > 0.0f, c, zero);
  c = Select(c >= 1.0f, one, c);
  return c * 255.0f + 0.5f;
}

// A material's channels in lanes.
template <class T>
struct Channels {
  T em[3], am[3], df[3], sp[3];
};

// The colour rule of lighting.h for both sides of one point or four: bytes[side][c]
// the channels as whole numbers, side 0 the front and side 1 the back. Either side
// is lit with the normal turned towards the viewer (the dot products negated where
// N.V is negative), so both get the same bytes. e is the whole exponent every lane
// shares.
template <class T, class I>
void SideBytes(const LightRig& rig, const Channels<T>& m, unsigned e, T nv, T nl, T nh,
               I bytes[2][3]) {
  const float la[3] = {rig.ambient.x, rig.ambient.y, rig.ambient.z};
  const float lh[3] = {rig.headlight.x, rig.headlight.y, rig.headlight.z};
  const float lk[3] = {rig.key.x, rig.key.y, rig.key.z};
  const T zero{};
  {
    const auto away = nv < 0.0f;
    const T a = Select(away, -nv, nv), b = Select(away, -nl, nl), h = Select(away, -nh, nh);
    const T dHead = Select(a > 0.0f, a, zero), dKey = Select(b > 0.0f, b, zero);
    // The headlight shines from the viewer: its half vector is V, so N.H is N.V.
    T sHead = zero, sKey = zero;
    if (e != 0) {
      sHead = Select(a > 0.0f, PowWhole(a, e), zero);
      sKey = Select(Both(b > 0.0f, h > 0.0f), PowWhole(h, e), zero);
    }
    for (int c = 0; c < 3; ++c)
      bytes[0][c] = bytes[1][c] = ToInt(ByteScale(m.em[c] + m.am[c] * la[c] +
                                                  lh[c] * (m.df[c] * dHead + m.sp[c] * sHead) +
                                                  lk[c] * (m.df[c] * dKey + m.sp[c] * sKey)));
  }
}

// LightFrame::Sides for four points: where the four surfaces share one highlight
// exponent the colours are formed in the lanes; otherwise point by point.
void Sides4(const LightFrame& frame, const SurfaceColor* m, std::size_t lanes, F4 nv, F4 nl,
            F4 nh, RGB3* front, RGB3* back) {
  const unsigned e = WholeExponent(m[0].shininess);
  bool uniform = lanes == 4;
  for (std::size_t k = 1; uniform && k < 4; ++k) uniform = WholeExponent(m[k].shininess) == e;
  if (!uniform) {
    for (std::size_t k = 0; k < lanes; ++k) frame.Sides(m[k], nv[k], nl[k], nh[k], front[k], back[k]);
    return;
  }
  Channels<F4> ch;
  for (int k = 0; k < 4; ++k) {
    const float e3[3] = {m[k].emissive.x, m[k].emissive.y, m[k].emissive.z};
    const float a3[3] = {m[k].ambient.x, m[k].ambient.y, m[k].ambient.z};
    const float d3[3] = {m[k].diffuse.x, m[k].diffuse.y, m[k].diffuse.z};
    const float s3[3] = {m[k].specular.x, m[k].specular.y, m[k].specular.z};
    for (int c = 0; c < 3; ++c)
      ch.em[c][k] = e3[c], ch.am[c][k] = a3[c], ch.df[c][k] = d3[c], ch.sp[c][k] = s3[c];
  }
  I4 bytes[2][3];
  SideBytes(frame.rig, ch, e, nv, nl, nh, bytes);
  for (int side = 0; side < 2; ++side) {
    RGB3* out = side == 0 ? front : back;
    for (int k = 0; k < 4; ++k)
      out[k] = RGB3{uint8_t(bytes[side][0][k]), uint8_t(bytes[side][1][k]), uint8_t(bytes[side][2][k])};
  }
}
}  // namespace

uint8_t LightByte(float c) { return static_cast<uint8_t>(ToInt(ByteScale(c))); }

void LightFrame::Sides(const SurfaceColor& m, float nv, float nl, float nh, RGB3& front,
                       RGB3& back) const {
  const Channels<float> ch{{m.emissive.x, m.emissive.y, m.emissive.z},
                           {m.ambient.x, m.ambient.y, m.ambient.z},
                           {m.diffuse.x, m.diffuse.y, m.diffuse.z},
                           {m.specular.x, m.specular.y, m.specular.z}};
  int32_t bytes[2][3];
  SideBytes(rig, ch, WholeExponent(m.shininess), nv, nl, nh, bytes);
  front = RGB3{uint8_t(bytes[0][0]), uint8_t(bytes[0][1]), uint8_t(bytes[0][2])};
  back = RGB3{uint8_t(bytes[1][0]), uint8_t(bytes[1][1]), uint8_t(bytes[1][2])};
}

void HostMesh::Light(const MATRIX3D& objectToCamera) {
  const Transform xf(objectToCamera);
  const LightFrame frame(lights);
  const POINT3D white{1.0f, 1.0f, 1.0f};
  // What ToViewer answers where a point gives no direction (or the view is
  // orthographic).
  float fallback[3];
  {
    LightRig distant = lights;
    distant.perspective = false;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    LightFrame(distant).ToViewer(origin, fallback);
  }

  if (lightCorners) {
    const std::size_t n = normals_.size(), stride = lightInputStride_;
    // Groups of four points each lit on their own: large meshes on every core.
    ParallelRanges((n + 3) / 4, kLightGrain, [&](std::size_t first, std::size_t last, std::size_t) {
      for (std::size_t at = first * 4; at < std::min(n, last * 4); at += 4) {
        F4 nv, nl, nh;
        Geometry(entryInputs_.data(), stride, at, xf, frame, fallback, nv, nl, nh);
        const std::size_t lanes = std::min<std::size_t>(4, n - at);
        SurfaceColor m[4];
        for (std::size_t k = 0; k < lanes; ++k) {
          const std::size_t i = at + k;
          m[k] = Surface(shading_[normalMaterial_[i]],
                         vertexColors_.empty() ? white : vertexColors_[normalVertex_[i]]);
        }
        Sides4(frame, m, lanes, nv, nl, nh, &litFront_[at], &litBack_[at]);
      }
    });
    ParallelRanges(cornerColors_.size(), kLightGrain * 4, [&](std::size_t first, std::size_t last, std::size_t) {
      for (std::size_t c = first; c < last; ++c) {
        uint32_t e = faceNormalPool_[c];
        cornerColors_[c].color = litFront_[e];
        cornerBackColors_[c].color = litBack_[e];
      }
    });
  }
  if (lightTriangles) {
    const std::size_t n = faceOrigin_.size(), stride = faceInputStride_;
    ParallelRanges((n + 3) / 4, kLightGrain, [&](std::size_t first, std::size_t last, std::size_t) {
      for (std::size_t at = first * 4; at < std::min(n, last * 4); at += 4) {
        F4 nv, nl, nh;
        Geometry(faceInputs_.data(), stride, at, xf, frame, fallback, nv, nl, nh);
        const std::size_t lanes = std::min<std::size_t>(4, n - at);
        SurfaceColor m[4];
        RGB3 front[4], back[4];
        for (std::size_t k = 0; k < lanes; ++k)
          m[k] = Surface(shading_[faceMaterialIndex_[at + k]], faceColor_[at + k]);
        Sides4(frame, m, lanes, nv, nl, nh, front, back);
        for (std::size_t k = 0; k < lanes; ++k)
          for (uint32_t t = triangleFirst_[at + k]; t < triangleFirst_[at + k + 1]; ++t) {
            triangleColors_[t].color = front[k];
            triangleBackColors_[t].color = back[k];
          }
      }
    });
  }
}

namespace {

void LightOnePoint(const MATRIX3D& objectToCamera, const LightRig& lights, const POINT3D& position,
                   const POINT3D& normal, const SurfaceColor& surface, RGB3& front, RGB3& back) {
  const Transform xf(objectToCamera);
  const LightFrame frame(lights);
  float p[3], n[3], view[3];
  for (int c = 0; c < 3; ++c)
    p[c] = position.x * xf.a[c] + position.y * xf.a[3 + c] + position.z * xf.a[6 + c] + xf.t[c];
  frame.ToViewer(p, view);
  for (int c = 0; c < 3; ++c)
    n[c] = normal.x * xf.nrm[c] + normal.y * xf.nrm[3 + c] + normal.z * xf.nrm[6 + c];
  if (!Normalize3(n)) n[0] = -view[0], n[1] = -view[1], n[2] = -view[2];
  frame.Shade(surface, n, view, front, back);
}

}  // namespace

void HostMesh::LightCorner(const MATRIX3D& objectToCamera, uint32_t corner, RGB3& front,
                           RGB3& back) const {
  uint32_t e = faceNormalPool_[corner], v = normalVertex_[e];
  const POINT3D tint = vertexColors_.empty() ? POINT3D{1.0f, 1.0f, 1.0f} : vertexColors_[v];
  LightOnePoint(objectToCamera, lights, positions_[v], normals_[e],
                Surface(shading_[normalMaterial_[e]], tint), front, back);
}

void HostMesh::LightFace(const MATRIX3D& objectToCamera, uint32_t face, RGB3& front,
                         RGB3& back) const {
  LightOnePoint(objectToCamera, lights, faceCentroid_[face], faceNormal_[face],
                Surface(shading_[faceMaterialIndex_[face]], faceColor_[face]), front, back);
}

}  // namespace w5host
