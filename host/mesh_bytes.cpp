// The bytes a model builds, counted so that a model too large for the memory
// limit is refused before its mesh is built, and said to the user in binary units.
#include <cstdio>

#include "mesh.h"
#include "model.h"

namespace w5host {

uint64_t BuiltBytes(const BuiltCounts& n) {
  const uint64_t uv = n.uvChannels;
  // Per vertex: the model's position, colour and coordinates, and the mesh's copy
  // of each; its welded number, screen vertex and the frame's first corner.
  const uint64_t perVertex =
      2 * (sizeof(POINT3D) * (n.colors ? 2 : 1) + sizeof(POINT2D) * uv) + 4 + sizeof(RVert) + 4 + 1;
  // Per normal entry: direction, vertex and material, both lit colours, the
  // lighting's inputs (position and normal).
  const uint64_t perNormal = sizeof(POINT3D) + 4 + 4 + 2 * sizeof(RGB3) + 6 * 4;
  // Per corner: the model's and the mesh's index pools, the normal pool, the
  // corner record with its colours front and back, the corner normal; and while
  // the normals are built the face of each corner and the faces around each
  // position.
  const uint64_t perCorner = 4 + 4 + 4 + sizeof(CORNER3D) + sizeof(CORNERCOLOR3D) +
                             sizeof(COLOR3D) + sizeof(POINT3D) + 4 + 4;
  // Per face: the model's start, material and coordinate flags; the mesh's origin,
  // start, material, the three list pointers, normal, centroid, colour, first
  // triangle, the coordinate lists and the lighting's inputs.
  const uint64_t perFace = 4 + 4 + uv + 4 + 4 + 4 + 3 * sizeof(void*) + 3 * sizeof(POINT3D) + 4 +
                           sizeof(void*) * uv + 6 * 4;
  // Per triangle: its record, slots and colours front and back.
  const uint64_t perTriangle = sizeof(TRIANGLE3D) + sizeof(SLOTS3D) + 2 * sizeof(COLOR3D);
  // Per edge: its record, and its copy while the threads' edges are joined.
  const uint64_t perEdge = 2 * sizeof(EDGE3D);
  const uint64_t perLine = 4 + 4 + sizeof(void*) + 2 + sizeof(void*);
  // Faces of more corners than three have their sides matched in one array (a
  // triangle's are found from its corners).
  const uint64_t sides = n.corners == 3 * n.faces ? 0 : n.corners * 16;
  return n.vertices * perVertex + n.normals * perNormal + n.corners * perCorner +
         n.faces * perFace + n.triangles * perTriangle + n.edges * perEdge +
         n.linePoints * 8 + n.lines * perLine + sides + n.textureBytes;
}

BuiltCounts CountBuilt(const Model& model) {
  BuiltCounts n;
  n.vertices = model.positions.size();
  n.faces = model.faceCount();
  n.corners = model.faceIndices.size();
  n.triangles = n.corners - 2 * n.faces;
  n.normals = n.vertices;
  n.edges = n.corners;
  n.uvChannels = model.uvs.size();
  n.colors = !model.colors.empty();
  n.linePoints = model.lineIndices.size();
  n.lines = model.lineCount();
  return n;
}

std::string FormatBytes(uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double v = double(bytes);
  int unit = -1;
  while (v >= 1024.0 && unit < 5) v /= 1024.0, ++unit;
  char text[32];
  // Whole units where they are exact ("4 GiB"), else one decimal below 100.
  if (v == double(uint64_t(v)) || v >= 100.0)
    std::snprintf(text, sizeof text, "%.0f %s", v, kUnits[unit]);
  else
    std::snprintf(text, sizeof text, "%.1f %s", v, kUnits[unit]);
  return text;
}

}  // namespace w5host
