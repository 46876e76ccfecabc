// The host's lighting: an ambient term, a headlight at the viewer and a key light
// fixed to the camera, each with Lambert diffuse and Blinn-Phong specular
// reflection, times the material's colours. Everything is in camera space and in
// float arithmetic. A surface is lit with its normal turned towards the viewer
// (reversed where it points away), whichever side is seen: many files wind some
// faces against their normals, and a face seen from behind is then lit as its
// front would be. So the front and back colours a mesh holds come out the same.
//
// With N the unit normal so turned, unit direction V towards the viewer, the key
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

// x^n for a whole n in 0..1024, by repeated squaring; x one float or a vector of
// them, each lane doing the same multiplications.
template <class T>
inline T PowWhole(T x, unsigned n) {
  T r = T{} + 1.0f;
  while (n != 0) {
    if (n & 1u) r *= x;
    n >>= 1;
    if (n != 0) x *= x;
  }
  return r;
}

// A lit channel as a byte: negative and NaN give 0, 1 and above 255.
uint8_t LightByte(float c);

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

  // Front and back colours of a surface point, both lit with n turned towards v; n
  // and v unit, m.shininess whole (HighlightExponent).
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
             RGB3& back) const;
};

}  // namespace w5host
