// Textured triangles cut for perspective: the midpoints go through the viewport
// camera's own projection, so that the pieces meet the unsplit neighbours exactly.
#include "raster/subdivide.h"

#include "contract/records.h"
#include "driver/IZB.h"
#include "raster/textured.h"

namespace {

void ProjectThroughCamera(void* camera, const POINT3D* points, RVertex* out, int count) {
  static_cast<w5_CAMERA*>(camera)->ProjectPoints(points, out, count, subdiv::kRecordStride);
}

void DrawPiece(void*, RVertex** piece, unsigned char flags, int) {
  ps.vertices = piece;
  tDrawSolidPolygon(3, flags);
}

}  // namespace

void IZB::tDrawSubDivided(RVertex* const* tri, const POINT3D* cam, unsigned char flags,
                          int mask, int depth) {
  w5_CAMERA* camera = viewport != nullptr ? viewport->camera : nullptr;
  // Without a camera the midpoints have no screen position: the triangle is drawn
  // whole, with affine texture coordinates.
  if (camera == nullptr) mask = 0;
  subdiv::Subdivide(subdiv::Projector{ProjectThroughCamera, camera},
                    subdiv::PieceSink{DrawPiece, nullptr}, tri, cam, flags, mask, depth);
}
