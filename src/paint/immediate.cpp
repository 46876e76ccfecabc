// Primitives the host draws directly: a polyline and a polygon through object-space
// points, transformed, clipped and projected by the viewport's camera, and a
// screen-space textured quadrilateral, the sprite.
#include <cstdint>

#include "contract/records.h"
#include "driver/IZB.h"
#include "paint/line_painting.h"
#include "paint/reentry.h"
#include "raster/raster.h"
#include "raster/textured.h"

namespace {

// The vertex room of a polygon, before and after the camera's clip.
constexpr int kFaceRoom = 10;

w5_CAMERA* CameraOf(const w5_VIEWPORT* viewport) {
  return viewport != nullptr ? viewport->camera : nullptr;
}

// A float truncated toward zero into the int range; values beyond it stay at its
// ends and a value that is not a number gives 0, so that no conversion is undefined.
int32_t SaturatedInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A float channel 0..1 as a byte, truncated; channels outside 0..1 stay at its ends.
uint8_t ChannelByte(float f) {
  const float v = f * 255.0f;
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

// The polygon of the raster state is the caller's again once a painter's own
// vertex list, on its stack, is gone.
class KeepPolygon {
 public:
  KeepPolygon() : vertices_(ps.vertices), count_(ps.vertexCount) {}
  ~KeepPolygon() {
    ps.vertices = vertices_;
    ps.vertexCount = count_;
  }
  KeepPolygon(const KeepPolygon&) = delete;
  KeepPolygon& operator=(const KeepPolygon&) = delete;

 private:
  RVertex** vertices_;
  int32_t count_;
};

}  // namespace

int IZB::RenderLine(POINT3D* points, short count, uint32_t color) {
  const PaintingCall call(*this);
  w5_CAMERA* camera = CameraOf(viewport);
  if (points == nullptr || count <= 1 || camera == nullptr) return 0;

  // Wide polylines are drawn with the width worked out here, which the wide line
  // reads from the raster state; the routine and the width are the caller's again
  // afterwards.
  const LINEPROC keptProc = lineProc;
  const float keptWidth = ps.lineWidth;
  float w = lineWidth > 0.0f ? lineWidth : 0.0f;
  if (scene != nullptr) w = w * scene->outputScale;
  ps.lineWidth = w;
  lineProc = w > 1.0f ? DrawWidthLine : DrawSolidLine;

  const MATRIX3D m = matrix;
  const RColor c = paint::Unpack(color);
  // The ends stay in clip space: each segment projects copies of them, so the next
  // segment starts from the unprojected end whatever the camera does to what it
  // projects.
  RVert start{}, end{};
  camera->TransformProject(&m, &points[0], &start, 1, sizeof(RVert));
  for (int k = 1; k < count; ++k) {
    camera->TransformProject(&m, &points[k], &end, 1, sizeof(RVert));
    RVert segment[2] = {start, end};
    const bool outside = ((start.clipCode | end.clipCode) & kClipOutcodes) != 0;
    if (!outside || camera->ClipSegment(&segment[0], &segment[1])) {
      camera->ProjectArray(segment, 2, sizeof(RVert));
      lineProc(&segment[0], &segment[1], c);
    }
    start = end;
  }

  lineProc = keptProc;
  ps.lineWidth = keptWidth;
  return 1;
}

int IZB::RenderFace(POINT3D* points, POINT3D* colors, short count, uint32_t color,
                    unsigned char flags) {
  const PaintingCall call(*this);
  w5_CAMERA* camera = CameraOf(viewport);
  // The vertex room holds ten vertices: a polygon of more has no room, one of fewer
  // than three no area.
  if (points == nullptr || count < 3 || count > kFaceRoom || camera == nullptr) return 0;

  const MATRIX3D m = matrix;
  RVertex room[kFaceRoom]{};
  const uint32_t summary = camera->TransformProject(&m, points, room, count, sizeof(RVertex));
  if ((summary & kClipAllOutside) != 0) return 1;

  RVertex* list[kFaceRoom];
  for (int i = 0; i < count; ++i) {
    list[i] = &room[i];
    // Without colours of their own the corners take the polygon's colour, so that
    // a shaded fill shows it too.
    if (colors != nullptr) {
      room[i].r = ChannelByte(colors[i].x);
      room[i].g = ChannelByte(colors[i].y);
      room[i].b = ChannelByte(colors[i].z);
    } else {
      const RColor c = paint::Unpack(color);
      room[i].r = c.r;
      room[i].g = c.g;
      room[i].b = c.b;
    }
  }

  int n = count;
  RVertex clipped[kFaceRoom]{};
  RVertex* clippedList[kFaceRoom];
  RVertex** polygon = list;
  if ((summary & kClipOutcodes) != 0) {
    if (!camera->ClipPolygon(list, &n, clipped)) return 1;
    // The room holds what the camera may write; a count beyond it is not a polygon.
    if (n < 3 || n > kFaceRoom) return 1;
    camera->ProjectArray(clipped, n, sizeof(RVertex));
    for (int i = 0; i < n; ++i) clippedList[i] = &clipped[i];
    polygon = clippedList;
  } else {
    camera->ProjectArray(room, count, sizeof(RVertex));
  }

  const RColor flat = paint::Unpack(color);
  ps.flatRed = flat.r;
  ps.flatGreen = flat.g;
  ps.flatBlue = flat.b;
  ps.opacity = static_cast<int32_t>(BlendFactor(color));
  KeepPolygon keep;
  ps.vertices = polygon;
  DrawPolygon(static_cast<short>(n), flags);
  return 1;
}

int IZB::PaintSprite(TSPRITE* sprite) {
  const PaintingCall call(*this);
  if (sprite == nullptr) return 1;

  RVertex corners[4]{};
  RVertex* list[4];
  for (int i = 0; i < 4; ++i) {
    const float* corner = sprite->spriteCorners[i];
    corners[i].x = SaturatedInt(corner[0] * 256.0f);
    corners[i].y = SaturatedInt(corner[1] * 256.0f);
    corners[i].z = SaturatedInt(corner[2]);
    // The host gives the texture-space coordinates in the form the spans read them
    // from a vertex.
    corners[i].s = sprite->spriteTexCoords[i][0];
    corners[i].t = sprite->spriteTexCoords[i][1];
    list[i] = &corners[i];
  }

  KeepPolygon keep;
  ps.vertexCount = 4;
  ps.vertices = list;
  SelectMaterial(sprite->spriteMaterial, kLayerTexture);
  ps.flatRed = ps.flatGreen = ps.flatBlue = 255;
  ps.opacity = 255;
  if (ps.texHasAlpha != 0) {
    // Texels of alpha 0 leave the frame as it is.
    ps.transparency = 0;
    tSubDraw_Alpha_Flat();
  } else {
    tSubDraw();
  }
  // The next painter selects its own material again.
  SelectMaterial(nullptr, 0);
  return 1;
}
