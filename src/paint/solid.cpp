// Meshes whose vertices are on the screen already.
#include "driver/IZB.h"
#include "paint/mesh_walk.h"
#include "paint/reentry.h"

int IZB::PaintSolid(TOBJ3D* obj, const RENDER_SPEC* spec) {
  const PaintingCall call(*this);
  return meshwalk::PaintMesh<false>(*this, obj, spec);
}
