// Meshes whose vertices are in the camera's clip space, and the routines that clip
// and project one triangle through the camera before it is tested and filled.
#include <cstring>

#include "driver/IZB.h"
#include "paint/mesh_walk.h"
#include "paint/reentry.h"
#include "raster/subdivide.h"
#include "raster/textured.h"

namespace {

// Room for one clipped polygon: the camera writes at most this many vertices.
constexpr int kClipRoom = 10;
// The first twelve bytes of a clip-space vertex: where the camera keeps its
// coordinates, from which it gives back the camera-space point.
constexpr size_t kClipCoords = 12;

enum class Clip { None, Dropped, Needed };

// No vertex outside a plane: nothing to clip. All outside one plane: nothing to
// draw. Bit 0 of a clip code is not an outcode.
Clip Classify(RVertex* const* v, int n) {
  uint8_t all = kClipOutcodes, any = 0;
  for (int i = 0; i < n; ++i) {
    all &= v[i]->clipCode;
    any |= v[i]->clipCode;
  }
  if ((any & kClipOutcodes) == 0) return Clip::None;
  return all != 0 ? Clip::Dropped : Clip::Needed;
}

// A clip gives a polygon only when the camera says so and the count it gives fits
// the room; a camera answering more vertices than the room holds is taken as
// having failed, so that nothing past the room is read.
bool ClippedCountFits(bool ok, int n) { return ok && n >= 3 && n <= kClipRoom; }

// The fills take polygons of at most eight vertices, the clip room holds ten: a
// clipped polygon of nine or ten is drawn as two convex pieces on either side of
// its diagonal from vertex 0 to vertex 7, which the fills' edge rule draws once.
constexpr int kFillMost = 8;

template <class Fill>
void FillClipped(RVertex** list, int n, Fill fill) {
  ps.vertices = list;
  if (n <= kFillMost) {
    fill(n);
    return;
  }
  fill(kFillMost);
  RVertex* rest[kClipRoom - kFillMost + 2];
  int m = 0;
  rest[m++] = list[0];
  for (int i = kFillMost - 1; i < n; ++i) rest[m++] = list[i];
  ps.vertices = rest;
  fill(m);
}

w5_CAMERA* CameraOf(const IZB& driver) {
  return driver.viewport != nullptr ? driver.viewport->camera : nullptr;
}

bool Subdividing(const IZB& driver) {
  return driver.scene != nullptr && (driver.scene->sceneFlags & kSceneSubdivideTextures) != 0;
}

}  // namespace

int IZB::PaintClipSolid(TOBJ3D* obj, const RENDER_SPEC* spec) {
  const PaintingCall call(*this);
  return meshwalk::PaintMesh<true>(*this, obj, spec);
}

int IZB::CamSpacePVisible(RVertex** v, int n) {
  w5_CAMERA* camera = CameraOf(*this);
  if (camera == nullptr || n < 1 || n > kClipRoom) return -1;
  RVertex room[kClipRoom];
  RVertex* list[kClipRoom];
  switch (Classify(v, n)) {
    case Clip::Dropped:
      return -1;
    case Clip::Needed: {
      const bool ok = camera->ClipPolygon(v, &n, room);
      if (!ClippedCountFits(ok, n)) return -1;
      camera->ProjectArray(room, n, sizeof(RVertex));
      break;
    }
    case Clip::None:
      // Copies, so that the caller's vertices stay in clip space for the fill.
      for (int i = 0; i < n; ++i) std::memcpy(static_cast<void*>(&room[i]), v[i], sizeof(RVertex));
      for (int i = 0; i < n; ++i) list[i] = &room[i];
      camera->ProjectList(list, n);
      return PVisible(list, n);
  }
  for (int i = 0; i < n; ++i) list[i] = &room[i];
  return PVisible(list, n);
}

void IZB::DrawClipPolygon(RVertex** v, int flags) {
  w5_CAMERA* camera = CameraOf(*this);
  if (camera == nullptr) return;
  const bool facingTest = (flags & 0x80) == 0;
  const auto fillFlags = static_cast<unsigned char>(flags);
  switch (Classify(v, 3)) {
    case Clip::Dropped:
      return;
    case Clip::None:
      camera->ProjectList(v, 3);
      if (facingTest && PVisible(v, 3) == 0) return;
      ps.vertices = v;
      DrawPolygon(3, fillFlags);
      return;
    case Clip::Needed: {
      RVertex room[kClipRoom];
      RVertex* list[kClipRoom];
      int n = 3;
      const bool ok = camera->ClipPolygon(v, &n, room);
      if (!ClippedCountFits(ok, n)) return;
      camera->ProjectArray(room, n, sizeof(RVertex));
      for (int i = 0; i < n; ++i) list[i] = &room[i];
      if (facingTest && PVisible(list, n) == 0) return;
      FillClipped(list, n, [fillFlags](int count) { DrawPolygon(static_cast<short>(count), fillFlags); });
      return;
    }
  }
}

void IZB::DrawClipTPolygon(RVertex** v, int flags) {
  w5_CAMERA* camera = CameraOf(*this);
  if (camera == nullptr) return;
  const bool facingTest = (flags & 0x80) == 0;
  const auto fillFlags = static_cast<unsigned char>(flags);
  uint8_t kept[kClipRoom][kClipCoords];
  POINT3D cam[3];
  switch (Classify(v, 3)) {
    case Clip::Dropped:
      return;
    case Clip::None: {
      for (int i = 0; i < 3; ++i) std::memcpy(kept[i], v[i], kClipCoords);
      camera->ProjectList(v, 3);
      if (facingTest && PVisible(v, 3) == 0) return;
      const int mask = Subdividing(*this) ? NeedSubDiv(v, 0) : 0;
      if (mask != 0) {
        for (int i = 0; i < 3; ++i) camera->CamToSub(kept[i], &cam[i]);
        tDrawSubDivided(v, cam, fillFlags, mask, 0);
        return;
      }
      ps.vertices = v;
      tDrawSolidPolygon(3, fillFlags);
      return;
    }
    case Clip::Needed: {
      RVertex room[kClipRoom];
      RVertex* list[kClipRoom];
      int n = 3;
      const bool ok = camera->ClipTexturedPolygon(v, &n, room);
      if (!ClippedCountFits(ok, n)) return;
      for (int i = 0; i < n; ++i) {
        list[i] = &room[i];
        std::memcpy(kept[i], &room[i], kClipCoords);
      }
      camera->ProjectArray(room, n, sizeof(RVertex));
      if (facingTest && PVisible(list, n) == 0) return;
      if (!Subdividing(*this)) {
        FillClipped(list, n, [fillFlags](int count) {
          tDrawSolidPolygon(static_cast<short>(count), fillFlags);
        });
        return;
      }
      // A fan of triangles round the first vertex, each subdivided on its own; the
      // camera-space point of a fan vertex is asked once.
      camera->CamToSub(kept[0], &cam[0]);
      camera->CamToSub(kept[1], &cam[1]);
      for (int i = 2; i < n; ++i) {
        camera->CamToSub(kept[i], &cam[2]);
        RVertex* tri[3] = {list[0], list[i - 1], list[i]};
        const int mask = NeedSubDiv(tri, 0);
        if (mask == 0) {
          ps.vertices = tri;
          tDrawSolidPolygon(3, fillFlags);
        } else {
          tDrawSubDivided(tri, cam, fillFlags, mask, 0);
        }
        cam[1] = cam[2];
      }
      return;
    }
  }
}
