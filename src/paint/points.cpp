// Objects drawn as points: a pixel per vertex or per corner, and small crosses
// marking vertices or arbitrary points. Pixels go through ZbPutPixel, crosses
// through two one-pixel lines, whatever line routine the driver holds.
#include <cstdint>
#include <cstring>

#include "contract/records.h"
#include "driver/IZB.h"
#include "paint/line_painting.h"
#include "paint/reentry.h"
#include "raster/edges.h"
#include "raster/raster.h"

namespace {

w5_CAMERA* CameraOf(const w5_VIEWPORT* viewport) {
  return viewport != nullptr ? viewport->camera : nullptr;
}

// The screen position of vertex i of an object. A clip-space vertex outside the
// view volume (bit 0 of its code is no outcode) has none; one inside is projected
// from a copy, as the host's records are not the driver's to change. Without a
// camera nothing in clip space can be placed.
class VertexPlacer {
 public:
  VertexPlacer(const TOBJ3D* obj, w5_CAMERA* camera)
      : vertices_(obj->screenVertices),
        clipSpace_((obj->vertexSpace & kVertexClipSpace) != 0),
        camera_(camera) {}

  bool Place(uint32_t i, RVert& out) const {
    const RVert& v = vertices_[i];
    if (!clipSpace_) {
      out = v;
      return true;
    }
    if ((v.clipCode & kClipOutcodes) != 0 || camera_ == nullptr) return false;
    out = v;
    camera_->ProjectArray(&out, 1, sizeof(RVert));
    return true;
  }

 private:
  const RVert* vertices_;
  bool clipSpace_;
  w5_CAMERA* camera_;
};

// A cross of two one-pixel lines through p, from `before` units left of and above
// p to `after` units right of and below it. Ends beyond the coordinate range stay
// at its end.
void Cross(const RVert& p, int32_t before, int32_t after, RColor c) {
  RVert a = p, b = p;
  a.x = SaturateInt32(int64_t{p.x} - before);
  b.x = SaturateInt32(int64_t{p.x} + after);
  DrawSolidLine(&a, &b, c);
  a = p;
  b = p;
  a.y = SaturateInt32(int64_t{p.y} - before);
  b.y = SaturateInt32(int64_t{p.y} + after);
  DrawSolidLine(&a, &b, c);
}

constexpr uint32_t kEnabled = 0xFFFFFF;  // an entry is drawn when its top byte is nonzero

// The vertex request of a marked object: what the host is asked to prepare.
constexpr uint32_t kRequestKind = 4;
constexpr uint32_t kRequestFlags = 0x20000000;

}  // namespace

int IZB::PaintPointed(TOBJ3D* obj, uint32_t color) {
  const PaintingCall call(*this);
  if (obj == nullptr || obj->screenVertices == nullptr) return 1;
  const VertexPlacer placer(obj, CameraOf(viewport));
  const RColor c = paint::Unpack(color);
  for (uint32_t i = 0; i < obj->numVertices; ++i) {
    RVert p;
    if (placer.Place(i, p)) ZbPutPixel(&p, c);
  }
  return 1;
}

int IZB::PaintPointed2(TOBJ3D* obj) {
  const PaintingCall call(*this);
  if (obj == nullptr || obj->screenVertices == nullptr) return 1;
  const VertexPlacer placer(obj, CameraOf(viewport));
  const bool highlighted = (obj->displayFlags & kDisplayHighlighted) != 0 && scene != nullptr;
  // An object without vertex colours is drawn white, as polylines without colours are.
  RColor c = highlighted ? paint::HighlightColor(scene) : paint::kWhite;
  const POINT3D* colors = highlighted ? nullptr : obj->vertexColors;
  for (uint32_t i = 0; i < obj->numVertices; ++i) {
    RVert p;
    if (!placer.Place(i, p)) continue;
    if (colors != nullptr) cvt_RColor(&colors[i], c);
    ZbPutPixel(&p, c);
  }
  return 1;
}

int IZB::PaintShadedPointed(TOBJ3D* obj) {
  const PaintingCall call(*this);
  if (obj == nullptr || obj->screenVertices == nullptr || obj->corners == nullptr) return 1;
  const VertexPlacer placer(obj, CameraOf(viewport));
  for (uint32_t i = 0; i < obj->cornerCount; ++i) {
    RVert p;
    if (!placer.Place(obj->corners[i].vertex, p)) continue;
    // Corners without lit colours are drawn white.
    RColor c = paint::kWhite;
    if (obj->cornerColors != nullptr) {
      const RGB3 lit = obj->cornerColors[i].color;
      c = RColor{lit.r, lit.g, lit.b};
    }
    ZbPutPixel(&p, c);
  }
  return 1;
}

int IZB::PaintVertexes(TOBJ3D* obj, uint32_t color) {
  const PaintingCall call(*this);
  if (obj == nullptr || obj->screenVertices == nullptr) return 1;
  const VertexPlacer placer(obj, CameraOf(viewport));
  const RColor c = paint::Unpack(color);
  for (uint32_t i = 0; i < obj->numVertices; ++i) {
    RVert p;
    if (placer.Place(i, p)) Cross(p, 512, 512, c);
  }
  return 1;
}

int IZB::PaintColorPoints(TOBJ3D* obj, POINT3D* points, int count, uint32_t* colors) {
  const PaintingCall call(*this);
  if (colors == nullptr) return 1;

  if (obj == nullptr) {
    w5_CAMERA* camera = CameraOf(viewport);
    if (points == nullptr || camera == nullptr) return 1;
    // One camera-space point for each drawn entry, taken in order.
    const POINT3D* next = points;
    for (int i = 0; i < count; ++i) {
      if (colors[i] <= kEnabled) continue;
      RVert p{};
      camera->ProjectPoints(next++, &p, 1, sizeof(RVert));
      Cross(p, 512, 768, paint::Unpack(colors[i]));
    }
    return 1;
  }

  const int32_t status =
      obj->PrepareVertices(obj->GetVertexRequest(kRequestKind, kRequestFlags), &matrix, viewport,
                           context);
  if (status < 0) {
    TSCENE3D* reportTo = obj->scene != nullptr ? obj->scene : scene;
    if (reportTo != nullptr) reportTo->ReportError(status);
    return status;
  }
  if (obj->screenVertices == nullptr) return 1;
  const VertexPlacer placer(obj, CameraOf(viewport));
  // Entry i marks vertex i; entries beyond the object's vertices have none to mark.
  const uint32_t marks = count < 0 ? 0u : static_cast<uint32_t>(count);
  for (uint32_t i = 0; i < marks && i < obj->numVertices; ++i) {
    if (colors[i] <= kEnabled) continue;
    RVert p;
    if (placer.Place(i, p)) Cross(p, 256, 512, paint::Unpack(colors[i]));
  }
  return 1;
}
