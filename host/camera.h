// The viewport's camera: it maps object space through camera space to the
// screen, classifies points against the six planes of the view volume and clips
// segments and polygons against them.
//
// World space is right-handed, as model files are. Camera space has x to the
// right, y up and z forward, away from the eye. A clip-space vertex keeps the
// camera-space point of its vertex in its first twelve bytes, as three floats;
// its clip-code byte holds one bit per plane it lies outside of. Projection reads
// those floats, so a clipped vertex, a vertex projected in place and a point
// handed to ProjectPoints all go through the one formula of Project() and pieces
// of a subdivided polygon meet their neighbours exactly.
//
// Screen x and y are 24.8 fixed point. The view volume's sides map onto the
// frame's edges and pixel (i, j) is covered, as in OpenGL, when its centre
// (i + 0.5, j + 0.5) lies inside a polygon. The rasterizer takes a pixel when the
// point one pixel right of and below its top-left corner is inside, so every
// vertex is handed to it half a pixel right and down of where it lies.
//
// The rasterizer steps an edge's x by a slope truncated to 16.16, so that an edge
// reaches its lower vertex's row short of the vertex by up to one 16.16 unit per
// row. Where that vertex lies exactly on a pixel boundary, the span that ends
// there loses a pixel that no neighbour draws (the triangles meeting below or
// above the vertex draw nothing in its row): a one-pixel hole. Screen x is
// therefore kept at least that far from every pixel boundary: by Margin() 24.8
// units, the rows of the guard band over 256. One function of the camera-space
// point does it, so that a vertex shared by triangles stays one point.
//
// Depth is a signed 32-bit value growing with distance:
// 0 on the near plane, kDepthRange on the far plane, affine in 1/z for a
// perspective camera (so that it interpolates linearly across the screen, as the
// rasterizer interpolates it) and affine in z for an orthographic one.
//
// Clip codes name the six planes of the view volume, so that what lies wholly
// outside one of them is dropped. Clipping itself is Sutherland-Hodgman in clip
// space against the near and far planes and the sides of a guard band
// kGuardPixels beyond the frame's edges: the rasterizer clips spans and rows to
// the frame, and the frame's edges never gain vertices of their own (a vertex
// cut onto x = width lies on a pixel boundary). Each plane adds at most one
// vertex to a convex polygon, so a triangle comes out with at most 9 vertices,
// within the 10 the painters make room for; a polygon whose result would exceed
// 10 vertices is refused rather than cut short.
#pragma once

#include <cstdint>

#include "contract/records.h"
#include "contract/vertex.h"

namespace w5host {

class Context;

class Camera : public w5_CAMERA {
 public:
  // Clip-code bits, one per plane; bit 0 is never set.
  static constexpr uint8_t kLeft = 0x02, kRight = 0x04, kBottom = 0x08, kTop = 0x10,
                           kNear = 0x20, kFar = 0x40;
  static constexpr uint8_t kAllPlanes = 0x7E;
  static constexpr int32_t kDepthRange = 1 << 30;
  static constexpr int kMaxClipped = 10;
  static constexpr int kGuardPixels = 64;

  Camera();

  // Eye and target points and an up direction, in world space. An up direction
  // along the line of sight is replaced by world +z, or +y when that is too.
  void LookAt(const _point3d& eye, const _point3d& target, const _point3d& up);
  // Vertical view angle in degrees, kept within (0.1, 179).
  void Perspective(double fovyDegrees);
  // Height of the view volume in world units.
  void Orthographic(double height);
  bool IsPerspective() const { return perspective_; }
  // Frame size in pixels; the aspect ratio follows it.
  void SetScreen(int width, int height);
  // Near and far planes, distances along the line of sight. Far is kept beyond
  // near; a perspective camera keeps near above a ten-thousandth of far, which
  // leaves the far end of the depth range about 10^5 steps per unit of distance.
  void SetDepthRange(double nearDistance, double farDistance);
  // Near and far planes just enclosing the box, which is in world space; false,
  // leaving the planes, when a perspective camera sees the whole box behind it.
  bool FitDepth(const _point3d& boundsMin, const _point3d& boundsMax);
  // Fog from camera distance zStart, complete at zEnd, in place of the stretch
  // between 40 % and 80 % of the way from the near plane to the far one. Holds
  // until the projection is changed again.
  void SetFogRange(double zStart, double zEnd);
  // Clipping and projection poll this progress context, so that the host's time
  // budget is heard while a painter works through a large object.
  void SetContext(Context* context) { context_ = context; }

  const MATRIX3D& WorldToCamera() const { return worldToCamera_; }
  _point3d Eye() const { return eye_; }
  int ScreenWidth() const { return width_; }
  int ScreenHeight() const { return height_; }

  // The one projection formula: screen x, y (24.8) and depth of a camera-space
  // point. Results beyond what the rasterizer takes are clamped.
  void Project(const POINT3D& p, int32_t& x, int32_t& y, int32_t& z) const;
  // The planes a camera-space point lies outside of.
  uint8_t Outcode(const POINT3D& p) const;
  // Signed distance of a camera-space point to plane k (0..5: left, right,
  // bottom, top, near, far) of the view volume in clip space: negative outside.
  double PlaneDistance(int plane, double x, double y, double z) const;
  // The same for the planes clipping cuts at: the guard band's sides, near, far.
  double ClipDistance(int plane, double x, double y, double z) const;
  // How far screen x stays from a pixel boundary, in 24.8 units.
  int32_t Margin() const { return margin_; }

  // Slots.
  void CamToSub(const void* clipVertex, POINT3D* out) override;                  // 10
  uint32_t TransformProject(const MATRIX3D* m, const POINT3D* points, void* out, int count,
                            int stride) override;                                // 14
  void ProjectArray(void* vertices, int count, int stride) override;             // 15
  void ProjectList(RVertex** vertices, int count) override;                      // 16
  void ProjectPoints(const POINT3D* points, void* out, int count, int stride) override;  // 17
  bool ClipSegment(RVert* a, RVert* b) override;                                 // 19
  bool ClipPolygon(RVertex** in, int* count, RVertex* out) override;             // 20
  bool ClipTexturedPolygon(RVertex** in, int* count, RVertex* out) override;     // 21

 private:
  void Update();
  bool Clip(RVertex** in, int* count, RVertex* out, bool textured);
  void Poll();

  bool perspective_ = true;
  double fovy_ = 45.0;       // degrees
  double orthoHeight_ = 2.0;
  int width_ = 640, height_ = 480;
  double near_ = 0.1, far_ = 100.0;
  _point3d eye_{0, 0, 0}, target_{0, 0, 1};
  MATRIX3D worldToCamera_;
  // Derived: pixels per camera unit (at z = 1 for perspective), clip-space scales
  // of x and y, and the depth mapping depth = depthA + depthB * (1/z or z).
  double focal_ = 1.0, clipX_ = 1.0, clipY_ = 1.0, depthA_ = 0.0, depthB_ = 1.0;
  // The guard band's half width and height over the view's.
  double guardX_ = 1.0, guardY_ = 1.0;
  int32_t margin_ = 1;
  Context* context_ = nullptr;
};

}  // namespace w5host
