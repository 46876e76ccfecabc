// Wireframes and polylines: a mesh's edge list drawn over (or instead of) its
// faces, from screen-space or clip-space vertices, and an object's polylines.
#include <cstdint>

#include "contract/codes.h"
#include "contract/records.h"
#include "driver/IZB.h"
#include "paint/line_painting.h"
#include "paint/reentry.h"
#include "raster/raster.h"

namespace {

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

  // The shift is added modulo 2^32 so that taking it away again restores the
  // offset exactly, whatever the two values.
  void Offset(uint32_t shift) {
    offset_ = shift;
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
  if ((flags & kWireSettingsWidth) != 0 && obj->scene != nullptr &&
      obj->scene->settings != nullptr)
    ps.lineWidth = obj->scene->settings->lineWidthSetting;
  if (ps.scaledOutput != 0 && driver.scene != nullptr && driver.scene->outputScale > 1.0f)
    ps.lineWidth = ps.lineWidth * driver.scene->outputScale;
  if (ps.lineWidth > 1.0f)
    driver.lineProc = DrawWidthLine;
  else if ((flags & kWireCoplanar) != 0)
    driver.lineProc = DrawCoplanarLine;
  else
    driver.lineProc = DrawSolidLine;
  // Lines over coplanar faces are pulled towards the viewer by the driver's shift.
  if ((flags & kWireCoplanar) != 0) state.Offset(0u - static_cast<uint32_t>(driver.GetShift()));
}

RColor Mean(RGB3 a, RGB3 b) {
  return RColor{static_cast<uint8_t>((a.r + b.r) >> 1), static_cast<uint8_t>((a.g + b.g) >> 1),
                static_cast<uint8_t>((a.b + b.b) >> 1)};
}

// The arrays of an object's edge list, copied out of the host's record once per
// call: the loop's line calls could otherwise make every edge read them again.
struct EdgeArrays {
  const EDGE3D* edges;
  const TRIANGLE3D* triangles;
  const SLOTS3D* slots;        // null: corners are the face list's first entries
  const COLOR3D* colors;       // null: no triangle colours to take
  uint32_t* const* faceVertices;
  RVert* vertices;

  explicit EdgeArrays(const TOBJ3D* obj)
      : edges(obj->edges),
        triangles(obj->triangles),
        slots(obj->triangleSlots),
        colors(obj->triangleColors),
        faceVertices(obj->faceVertices),
        vertices(obj->screenVertices) {}

  bool Marked(uint32_t triangle) const {
    return triangle != kNoTriangle && (triangles[triangle].edgeFlags & kTriangleMarked) != 0;
  }
};

// Walks the edge list while the remaining count lasts and calls
// draw(end, start, colour, wide) for every edge the flags keep, end vertex first.
// kFlags holds the flags that choose and colour edges (0x01, 0x04, 0x10), so that
// each combination is its own loop. An edge whose descriptor names a corner beyond
// a triangle's three is left out: its slot would lie outside the triangle's
// records. Answers the number of edge records visited.
template <unsigned kFlags, class Draw>
uint32_t WalkEdges(const EdgeArrays& m, RColor argument, paint::Remaining& remaining,
                   Draw&& draw) {
  uint32_t e = 0;
  for (; remaining.Any(); ++e, remaining.Done()) {
    const EDGE3D record = m.edges[e];
    const uint8_t d = record.descriptor;
    if constexpr ((kFlags & kWireKindOnly) != 0)
      if ((d & kKindBits) == 0) continue;
    const uint32_t a = record.triangleA, b = record.triangleB;
    if constexpr ((kFlags & kWireMarkedOnly) != 0)
      if (!m.Marked(a) && !m.Marked(b)) continue;

    unsigned startSlot = (d >> 4) & 3, endSlot = (d >> 6) & 3;
    if (startSlot > 2 || endSlot > 2) continue;
    if (m.slots != nullptr) {
      const SLOTS3D slots = m.slots[a];
      startSlot = slots.slot[startSlot];
      endSlot = slots.slot[endSlot];
    }
    const uint32_t* list = m.faceVertices[m.triangles[a].face];

    RColor c = argument;
    if constexpr ((kFlags & kWireTriangleColors) != 0) {
      if (m.colors != nullptr) {
        const RGB3 ca = m.colors[a].color;
        c = b == kNoTriangle ? RColor{ca.r, ca.g, ca.b} : Mean(ca, m.colors[b].color);
      }
    }
    const bool wide = (kFlags & kWireKindOnly) != 0 && (d & kKindWide) != 0;
    draw(&m.vertices[list[endSlot]], &m.vertices[list[startSlot]], c, wide);
  }
  return e;
}

// WalkEdges instantiated for the flags given at run time.
template <class Draw>
uint32_t WalkEdges(unsigned flags, const EdgeArrays& m, RColor argument,
                   paint::Remaining& remaining, Draw&& draw) {
  switch (flags & (kWireTriangleColors | kWireMarkedOnly | kWireKindOnly)) {
    case 0x00: return WalkEdges<0x00>(m, argument, remaining, draw);
    case 0x01: return WalkEdges<0x01>(m, argument, remaining, draw);
    case 0x04: return WalkEdges<0x04>(m, argument, remaining, draw);
    case 0x05: return WalkEdges<0x05>(m, argument, remaining, draw);
    case 0x10: return WalkEdges<0x10>(m, argument, remaining, draw);
    case 0x11: return WalkEdges<0x11>(m, argument, remaining, draw);
    case 0x14: return WalkEdges<0x14>(m, argument, remaining, draw);
    default: return WalkEdges<0x15>(m, argument, remaining, draw);
  }
}

}  // namespace

int IZB::PaintWired(TOBJ3D* obj, uint32_t color, unsigned int flags) {
  const PaintingCall call(*this);
  if (obj == nullptr || obj->edgeCount == 0) return 0;
  WireState restore(*this, flags);
  BeginWire(*this, obj, flags, restore);

  paint::Remaining remaining(context, obj->edgeCount);
  const LINEPROC line = lineProc;
  const uint32_t visited = WalkEdges(
      flags, EdgeArrays(obj), paint::Unpack(color), remaining,
      [line](RVert* end, RVert* start, RColor c, bool wide) {
        // Kind-bit edges are drawn at least two pixels wide.
        if (wide && ps.lineWidth <= 1.0f) {
          const float width = ps.lineWidth;
          ps.lineWidth = 2.0f;
          DrawWidthLine(end, start, c);
          ps.lineWidth = width;
          return;
        }
        line(end, start, c);
      });
  return visited == obj->edgeCount ? 1 : -1;
}

int IZB::PaintClipWired(TOBJ3D* obj, uint32_t color, unsigned int flags) {
  const PaintingCall call(*this);
  if (obj == nullptr || obj->edgeCount == 0) return 0;
  WireState restore(*this, flags);
  BeginWire(*this, obj, flags, restore);

  paint::Remaining remaining(context, obj->edgeCount);
  const uint32_t visited =
      WalkEdges(flags, EdgeArrays(obj), paint::Unpack(color), remaining,
                [this](RVert* end, RVert* start, RColor c, bool) { DrawClipLine(end, start, c); });
  return visited == obj->edgeCount ? 1 : -1;
}

int IZB::PaintLines(TOBJ3D* obj) {
  const PaintingCall call(*this);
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
    if (list == nullptr) continue;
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
