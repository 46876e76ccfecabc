// Wireframes and polylines: a mesh's edge list drawn over (or instead of) its
// faces, from screen-space or clip-space vertices, and an object's polylines.
#include <cstdint>

#include "driver/IZB.h"
#include "paint/line_painting.h"
#include "paint/records.h"
#include "raster/raster.h"

namespace {

constexpr unsigned kWireTriangleColors = 0x01;
constexpr unsigned kWireMarkedOnly = 0x04;
constexpr unsigned kWireCoplanar = 0x08;
constexpr unsigned kWireKindOnly = 0x10;
constexpr unsigned kWireSettingsWidth = 0x20;

constexpr uint8_t kTriangleMarked = 0x20;  // edge-flag bit tested by kWireMarkedOnly
constexpr uint8_t kKindBits = 0x0C;
constexpr uint8_t kKindWide = 0x04;        // drawn at least two pixels wide

// The line state a wireframe call changes: the depth offset, the line width of the
// raster state and the driver's line routine. Whatever the call decides, they are
// put back when it ends: the offset exactly, the routine as the one-pixel line, the
// width as 1.0 when the call took it from the scene's settings, else as it was (an
// output-scaled width must not grow from one call to the next).
class WireState {
 public:
  WireState(IZB& driver, unsigned flags)
      : driver_(driver), flags_(flags), width_(ps.lineWidth), offset_(0) {}
  ~WireState() {
    driver_.lineProc = DrawSolidLine;
    ps.lineWidth = (flags_ & kWireSettingsWidth) != 0 ? 1.0f : width_;
    ps.zOffset = static_cast<int32_t>(static_cast<uint32_t>(ps.zOffset) - offset_);
  }
  WireState(const WireState&) = delete;
  WireState& operator=(const WireState&) = delete;

  // The offset is added modulo 2^32 so that taking it away again restores the
  // offset exactly, whatever the two values.
  void Offset(int32_t shift) {
    offset_ = static_cast<uint32_t>(shift);
    ps.zOffset = static_cast<int32_t>(static_cast<uint32_t>(ps.zOffset) + offset_);
  }

 private:
  IZB& driver_;
  unsigned flags_;
  float width_;
  uint32_t offset_;
};

// Sets the depth shift, the line width and the line routine of a wireframe call;
// `state` puts them back when the call ends.
void BeginWire(IZB& driver, TOBJ3D* obj, unsigned flags, WireState& state) {
  // Lines over coplanar faces are pulled towards the viewer by the driver's shift.
  int32_t shift = 0;
  if ((flags & kWireCoplanar) != 0) {
    shift = static_cast<int32_t>(0u - static_cast<uint32_t>(driver.GetShift()));
    driver.lineProc = DrawCoplanarLine;
  }
  if ((flags & kWireSettingsWidth) != 0 && obj->scene != nullptr &&
      obj->scene->settings != nullptr)
    ps.lineWidth = obj->scene->settings->lineWidthSetting;
  if (ps.scaledOutput != 0 && driver.scene != nullptr && driver.scene->outputScale > 1.0f)
    ps.lineWidth = ps.lineWidth * driver.scene->outputScale;
  driver.lineProc = ps.lineWidth > 1.0f                 ? DrawWidthLine
                    : (flags & kWireCoplanar) != 0      ? DrawCoplanarLine
                                                        : DrawSolidLine;
  state.Offset(shift);
}

bool Marked(const TOBJ3D* obj, uint32_t triangle) {
  return triangle != kNoTriangle && (obj->triangles[triangle].edgeFlags & kTriangleMarked) != 0;
}

RColor Mean(RGB3 a, RGB3 b) {
  return RColor{static_cast<uint8_t>((a.r + b.r) >> 1), static_cast<uint8_t>((a.g + b.g) >> 1),
                static_cast<uint8_t>((a.b + b.b) >> 1)};
}

// One edge of the list, resolved to its two vertices and its colour.
struct Edge {
  RVert* start;
  RVert* end;
  RColor color;
  bool wide;  // a kind-bit edge the painter draws at least two pixels wide
};

// False when the flags leave the edge out, or when its descriptor names a corner
// beyond a triangle's three (its slot would lie outside the triangle's records).
bool ResolveEdge(const TOBJ3D* obj, const EDGE3D& record, unsigned flags, RColor color,
                 Edge& out) {
  const uint8_t d = record.descriptor;
  if ((flags & kWireKindOnly) != 0 && (d & kKindBits) == 0) return false;
  const uint32_t a = record.triangleA, b = record.triangleB;
  if ((flags & kWireMarkedOnly) != 0 && !Marked(obj, a) && !Marked(obj, b)) return false;

  unsigned startSlot = (d >> 4) & 3, endSlot = (d >> 6) & 3;
  if (startSlot > 2 || endSlot > 2) return false;
  if (obj->triangleSlots != nullptr) {
    const SLOTS3D slots = obj->triangleSlots[a];
    startSlot = slots.slot[startSlot];
    endSlot = slots.slot[endSlot];
  }
  const uint32_t* list = obj->faceVertices[obj->triangles[a].face];
  out.start = &obj->screenVertices[list[startSlot]];
  out.end = &obj->screenVertices[list[endSlot]];

  out.color = color;
  if ((flags & kWireTriangleColors) != 0 && obj->triangleColors != nullptr) {
    const RGB3 ca = obj->triangleColors[a].color;
    out.color = b == kNoTriangle ? RColor{ca.r, ca.g, ca.b}
                                 : Mean(ca, obj->triangleColors[b].color);
  }
  out.wide = (flags & kWireKindOnly) != 0 && (d & kKindWide) != 0;
  return true;
}

}  // namespace

int IZB::PaintWired(TOBJ3D* obj, uint32_t color, unsigned int flags) {
  if (obj == nullptr || obj->edgeCount == 0) return 0;
  WireState restore(*this, flags);
  BeginWire(*this, obj, flags, restore);
  const RColor argument = paint::Unpack(color);

  paint::Remaining remaining(context, obj->edgeCount);
  uint32_t e = 0;
  for (; remaining.Any(); ++e, remaining.Done()) {
    Edge edge;
    if (!ResolveEdge(obj, obj->edges[e], flags, argument, edge)) continue;
    if (edge.wide && ps.lineWidth <= 1.0f) {
      const float width = ps.lineWidth;
      ps.lineWidth = 2.0f;
      DrawWidthLine(edge.end, edge.start, edge.color);
      ps.lineWidth = width;
      continue;
    }
    lineProc(edge.end, edge.start, edge.color);
  }
  return e == obj->edgeCount ? 1 : -1;
}

int IZB::PaintClipWired(TOBJ3D* obj, uint32_t color, unsigned int flags) {
  if (obj == nullptr || obj->edgeCount == 0) return 0;
  WireState restore(*this, flags);
  BeginWire(*this, obj, flags, restore);
  const RColor argument = paint::Unpack(color);

  paint::Remaining remaining(context, obj->edgeCount);
  uint32_t e = 0;
  for (; remaining.Any(); ++e, remaining.Done()) {
    Edge edge;
    if (ResolveEdge(obj, obj->edges[e], flags, argument, edge))
      DrawClipLine(edge.end, edge.start, edge.color);
  }
  return e == obj->edgeCount ? 1 : -1;
}

int IZB::PaintLines(TOBJ3D* obj) {
  if (obj == nullptr) return 1;
  const bool clipSpace = (obj->vertexSpace & kVertexClipSpace) != 0;
  const bool highlighted = (obj->displayFlags & kDisplayHighlighted) != 0 && scene != nullptr;

  paint::Remaining remaining(context, obj->lineCount);
  uint32_t p = 0;
  for (; remaining.Any(); ++p, remaining.Done()) {
    const uint32_t n = obj->lineLengths != nullptr ? obj->lineLengths[p] : obj->lineVertexCount;
    RColor c = paint::kWhite;
    if (highlighted) {
      c = paint::HighlightColor(scene);
    } else {
      const POINT3D* source = nullptr;
      if (obj->lineMaterials != nullptr && obj->lineMaterials[p] != nullptr)
        source = &obj->lineMaterials[p]->baseColor;
      else if (obj->lineColors != nullptr)
        source = &obj->lineColors[p];
      else if (obj->defaultMaterial != nullptr)
        source = &obj->defaultMaterial->baseColor;
      if (source != nullptr) cvt_RColor(source, c);
    }

    const uint32_t* list = obj->lineVertices[p];
    for (uint32_t j = 0; j + 1 < n; ++j) {
      RVert* a = &obj->screenVertices[list[j]];
      RVert* b = &obj->screenVertices[list[j + 1]];
      if (clipSpace)
        DrawClipLine(a, b, c);
      else
        lineProc(a, b, c);
    }
  }
  return p == obj->lineCount ? 1 : -1;
}
