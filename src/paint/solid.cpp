// Meshes whose vertices are on the screen already.
#include "driver/IZB.h"
#include "paint/mesh_walk.h"

int IZB::PaintSolid(TOBJ3D* obj, const RENDER_SPEC* spec) {
  return meshwalk::PaintMesh<false>(*this, obj, spec);
}
