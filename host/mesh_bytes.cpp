// The bytes of the mesh records a model needs, counted so that a model too large
// for the memory limit is refused before anything of it is built.
#include "model.h"

namespace w5host {

uint64_t MeshRecordBytes(uint64_t vertices, uint64_t faceCorners, uint64_t triangles,
                         uint64_t uvChannels, uint64_t linePoints, uint64_t lines) {
  // Per vertex: model position, normal, colour and coordinates, the mesh's copy of
  // each, its screen vertex, the welded number and the lighting scratch.
  uint64_t perVertex = 2 * (12 + 12 + 12 + 8 * uvChannels) + 13 + 4 + 24;
  // Per face corner: the index pool, the corner records (8 + 11 + 6), a corner
  // normal, a smooth normal with its vertex, lit colours and lighting inputs, their
  // indices.
  uint64_t perCorner = 2 * 4 + 8 + 11 + 6 + 12 + (12 + 4 + 12 + 6 + 24) + 8;
  // Per triangle: the 17-byte record, slots, two colour records, one and a half
  // edges of 9 bytes with their building scratch, and the per-face arrays (a face
  // has at most one triangle): index list pointers, material, normal, flags,
  // lighting inputs.
  uint64_t perTriangle = 17 + 6 + 6 + 6 + 2 * (9 + 16) + 8 * (3 + uvChannels) + 8 + 12 + 4 +
                         12 + 4 + 6 + 24;
  uint64_t perLine = 8 + 2 + 8 + 8;
  return vertices * perVertex + faceCorners * perCorner + triangles * perTriangle +
         linePoints * 8 + lines * perLine;
}

}  // namespace w5host
