// The host's lighting: an ambient term, a headlight at the viewer and a key light
// fixed to the camera, each with Lambert diffuse and Blinn-Phong specular
// reflection, times the material's colours. Everything is in camera space and in
// float arithmetic; both sides of a surface are lit at once (the back side with the
// normal reversed), since they share every dot product.
//
// For one side with unit normal N, unit direction V towards the viewer, the key
// light's unit direction L and H = normalize(L + V):
//   c = emissive + ambient_m * ambient
//     + headlight * (diffuse_m * max(0, N.V) + specular_m * spec(N.V, N.V))
//     + key       * (diffuse_m * max(0, N.L) + specular_m * spec(N.L, N.H))
//   spec(a, h) = h^shininess when a > 0, h > 0 and shininess > 0, else 0
// (the headlight shines from the viewer, so its half vector is V itself). The
// exponent is taken to the nearest whole number (at most 1024) and the power
// formed by repeated squaring: every step is one IEEE multiplication, so the
// colours come out the same on every machine, which a library's pow does not
// promise, and at a fraction of its cost. The
// ambient reflectance ambient_m is the material's ambient colour, or its diffuse
// colour when the file gives an ambient of zero, as most files do. Each channel is
// clamped to 0..1 and rounded to a byte: (int)(c * 255 + 0.5).
#pragma once

#include <cmath>
#include <cstdint>

#include "contract/records.h"
#include "geometry/point.h"

namespace w5host {

struct LightRig {
  POINT3D ambient{0.2f, 0.2f, 0.2f};
  POINT3D headlight{0.5f, 0.5f, 0.5f};
  POINT3D key{0.5f, 0.5f, 0.5f};
  // Camera-space direction towards the key light (camera space has x to the right,
  // y up and z forward): above, to the left, on the viewer's side.
  POINT3D keyDirection{-0.4f, 0.6f, -0.7f};
  // Perspective: the viewer sits at the camera-space origin. Orthographic: it looks
  // along viewAxis from infinitely far.
  bool perspective = true;
  POINT3D viewAxis{0.0f, 0.0f, 1.0f};
};

// A material as the lighting sees it. shininess is the whole exponent of the
// highlight (0: none).
struct SurfaceColor {
  POINT3D ambient, diffuse, specular, emissive;
  float shininess;
};

// The whole exponent a file's shininess stands for.
inline float HighlightExponent(float shininess) {
  if (!(shininess > 0.5f)) return 0.0f;
  return shininess >= 1024.0f ? 1024.0f : std::floor(shininess + 0.5f);
}

// x^n for a whole n in 0..1024, by repeated squaring.
inline float PowWhole(float x, unsigned n) {
  float r = 1.0f;
  while (n != 0) {
    if (n & 1u) r *= x;
    n >>= 1;
    if (n != 0) x *= x;
  }
  return r;
}

inline uint8_t LightByte(float c) {
  if (!(c > 0.0f)) return 0;  // negative and NaN
  if (c >= 1.0f) return 255;
  return static_cast<uint8_t>(static_cast<int>(c * 255.0f + 0.5f));
}

inline float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Normalises v in place; answers false (and leaves it) when it has no length.
inline bool Normalize3(float* v) {
  const float len = std::sqrt(Dot3(v, v));
  if (!(len > 0.0f && len <= 3.4028235e38f)) return false;  // zero, infinite or NaN
  const float inv = 1.0f / len;
  v[0] *= inv, v[1] *= inv, v[2] *= inv;
  return true;
}

// The rig made ready for one frame: the key light's unit direction.
struct LightFrame {
  LightRig rig;
  float key[3];

  explicit LightFrame(const LightRig& r) : rig(r) {
    key[0] = r.keyDirection.x, key[1] = r.keyDirection.y, key[2] = r.keyDirection.z;
    if (!Normalize3(key)) key[0] = 0.0f, key[1] = 0.0f, key[2] = -1.0f;
  }

  // The unit direction towards the viewer from camera-space point p.
  void ToViewer(const float* p, float* v) const {
    if (rig.perspective) {
      v[0] = -p[0], v[1] = -p[1], v[2] = -p[2];
      if (Normalize3(v)) return;
    }
    v[0] = -rig.viewAxis.x, v[1] = -rig.viewAxis.y, v[2] = -rig.viewAxis.z;
    if (!Normalize3(v)) v[0] = 0.0f, v[1] = 0.0f, v[2] = -1.0f;
  }

  // Front (normal n) and back (normal -n) colours of a surface point; n and v unit,
  // m.shininess whole (HighlightExponent). The sides share the dot products.
  void Shade(const SurfaceColor& m, const float* n, const float* v, RGB3& front,
             RGB3& back) const {
    float nv = Dot3(n, v), nl = Dot3(n, key), nh = 0.0f;
    if (m.shininess != 0.0f) {
      float h[3] = {key[0] + v[0], key[1] + v[1], key[2] + v[2]};
      if (Normalize3(h)) nh = Dot3(n, h);
    }
    Sides(m, nv, nl, nh, front, back);
  }

  // The same from the dot products N.V, N.L and N.H (H = normalize(L + V), read only
  // when the surface has a highlight).
  void Sides(const SurfaceColor& m, float nv, float nl, float nh, RGB3& front,
             RGB3& back) const {
    // Any exponent outside 1..1024 (NaN among them) is no highlight.
    unsigned e = m.shininess >= 1.0f && m.shininess <= 1024.0f ? unsigned(m.shininess) : 0u;
    Side(m, e, nv, nl, nh, front);
    Side(m, e, -nv, -nl, -nh, back);
  }

 private:
  static float Spec(float a, float h, unsigned e) {
    if (e == 0 || !(a > 0.0f) || !(h > 0.0f)) return 0.0f;
    return PowWhole(h, e);
  }

  void Side(const SurfaceColor& m, unsigned e, float nv, float nl, float nh, RGB3& out) const {
    float dHead = nv > 0.0f ? nv : 0.0f;
    float dKey = nl > 0.0f ? nl : 0.0f;
    float sHead = Spec(nv, nv, e);
    float sKey = Spec(nl, nh, e);
    auto channel = [&](float em, float am, float df, float sp, float la, float lh, float lk) {
      return em + am * la + lh * (df * dHead + sp * sHead) + lk * (df * dKey + sp * sKey);
    };
    out.r = LightByte(channel(m.emissive.x, m.ambient.x, m.diffuse.x, m.specular.x,
                              rig.ambient.x, rig.headlight.x, rig.key.x));
    out.g = LightByte(channel(m.emissive.y, m.ambient.y, m.diffuse.y, m.specular.y,
                              rig.ambient.y, rig.headlight.y, rig.key.y));
    out.b = LightByte(channel(m.emissive.z, m.ambient.z, m.diffuse.z, m.specular.z,
                              rig.ambient.z, rig.headlight.z, rig.key.z));
  }
};

}  // namespace w5host
