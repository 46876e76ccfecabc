// The lighting of a mesh for one frame: each normal entry is lit once at its
// vertex, front and back, and its colours copied to the corners that use it; each
// face is lit once with its own normal at its centroid, and its colours copied to
// its triangles.
#include <cmath>

#include "lighting.h"
#include "mesh.h"

namespace w5host {
namespace {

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

  void Point(const POINT3D& p, float* out) const {
    for (int c = 0; c < 3; ++c) out[c] = p.x * a[c] + p.y * a[3 + c] + p.z * a[6 + c] + t[c];
  }
  // A unit normal; false when it has no direction.
  bool Normal(const POINT3D& n, float* out) const {
    for (int c = 0; c < 3; ++c) out[c] = n.x * nrm[c] + n.y * nrm[3 + c] + n.z * nrm[6 + c];
    return Normalize3(out);
  }
};

}  // namespace

void HostMesh::Light(const MATRIX3D& objectToCamera) {
  const Transform xf(objectToCamera);
  const LightFrame frame(lights);
  auto surface = [&](uint32_t material, const POINT3D& tint) {
    const Shading& s = shading_[material];
    auto mul = [](const POINT3D& a, const POINT3D& b) {
      return POINT3D{a.x * b.x, a.y * b.y, a.z * b.z};
    };
    return SurfaceColor{mul(s.ambient, tint), mul(s.diffuse, tint), s.specular, s.emissive,
                        s.shininess};
  };
  const POINT3D white{1.0f, 1.0f, 1.0f};

  for (std::size_t i = 0; lightCorners && i < normals_.size(); ++i) {
    uint32_t v = normalVertex_[i];
    float p[3], n[3], view[3];
    xf.Point(positions_[v], p);
    frame.ToViewer(p, view);
    if (!xf.Normal(normals_[i], n)) n[0] = -view[0], n[1] = -view[1], n[2] = -view[2];
    frame.Shade(surface(normalMaterial_[i], vertexColors_.empty() ? white : vertexColors_[v]), n,
                view, litFront_[i], litBack_[i]);
  }
  for (std::size_t c = 0; lightCorners && c < cornerColors_.size(); ++c) {
    uint32_t e = faceNormalPool_[c];
    cornerColors_[c].color = litFront_[e];
    cornerBackColors_[c].color = litBack_[e];
  }
  for (std::size_t f = 0; lightTriangles && f < faceOrigin_.size(); ++f) {
    float p[3], n[3], view[3];
    xf.Point(faceCentroid_[f], p);
    frame.ToViewer(p, view);
    if (!xf.Normal(faceNormal_[f], n)) n[0] = -view[0], n[1] = -view[1], n[2] = -view[2];
    RGB3 front, back;
    frame.Shade(surface(faceMaterialIndex_[f], faceColor_[f]), n, view, front, back);
    for (uint32_t t = triangleFirst_[f]; t < triangleFirst_[f + 1]; ++t) {
      triangleColors_[t].color = front;
      triangleBackColors_[t].color = back;
    }
  }
}

}  // namespace w5host
