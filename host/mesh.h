// A mesh object as the driver reads it, made from an imported model.
//
// Faces are sorted by material (the painters set a material up once per run) and
// triangulated by ear clipping in the plane of each face; a triangle records the
// slots of its corners in its face's lists. A corner is one vertex of one face: the
// triangles of a face share the corners at the same slot, so a corner's lit colour
// serves every triangle of its face.
//
// Edges are the faces' own sides (the diagonals of a triangulated polygon are left
// out), matched between faces by position, so a seam of split vertices is not a
// border. Each edge record names both triangles and the corners of triangle A at
// which it starts and ends. Its kind bits:
//   bit 2  a feature edge: a border, an edge of three or more faces, or a crease
//          whose faces' normals differ by more than the crease angle
//   bit 3  every other edge that can lie on a silhouette: its two faces are not
//          coplanar (an edge between coplanar faces never can)
// A triangle's edge flags carry bit e for each of its sides that is a side of its
// face (drawn for wire-only materials) and bit 5 when the host has marked its face.
//
// Normals: the file's, per vertex, when it has them; otherwise smooth normals per
// corner, the area-weighted mean of the normals of the faces around the corner's
// position that lie within the crease angle of the corner's face. Corners with equal
// normals at one vertex share one entry, and the lighting runs once per entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contract/records.h"
#include "contract/vertex.h"
#include "lighting.h"
#include "model.h"
#include "parallel.h"

namespace w5host {

// Supplies the picture of a material's texture, holding one reference for the
// mesh, or null when it cannot be read (the texture is then left out).
using PictureSource = std::function<TPicture*(const TextureRef&)>;

// Pictures read from the texture files beside the model or from the textures the
// model file holds, each decoded once and shared by every material naming it.
// Their decoded bytes (with the 24-bit copy a picture with alpha is drawn from)
// count against memoryLimit: a texture that would pass it is left out, as is one
// that cannot be read, and its one-line reason handed to report when given.
PictureSource ModelPictures(std::function<void(const std::string&)> report = {},
                            uint64_t memoryLimit = ImportOptions{}.memoryLimit);
// Bytes a picture takes in memory, as ModelPictures counts them.
uint64_t PictureBytes(const TPicture& picture);

struct MeshOptions {
  float creaseAngle = 40.0f;         // degrees
  // Face colour arrays (vertexColors with faceColorIndices) make the painters show
  // the vertex colours unlit; by default the vertex colours are lit instead.
  bool rawVertexColors = false;
};

// Statuses of PrepareVertices besides the camera's summary.
inline constexpr int32_t kPrepareNoCamera = -2;

// Requests of GetVertexRequest: the driver asks for screen vertices; the host's own
// frame asks for them lit as well.
inline constexpr uint32_t kRequestVertices = 4;
inline constexpr uint32_t kRequestLit = 0x4C495400;

class HostMesh : public TOBJ3D {
 public:
  // The mesh of a model; materials take their pictures from the source, when given.
  HostMesh(const Model& model, const MeshOptions& options = {}, PictureSource pictures = {});
  ~HostMesh();
  HostMesh(const HostMesh&) = delete;
  HostMesh& operator=(const HostMesh&) = delete;

  // Clip-space vertices with clip codes through the camera's TransformProject; when
  // every vertex is inside the view volume they are projected to the screen at once
  // and vertexSpace bit 26 is cleared, otherwise they stay in clip space with the bit
  // set for the clipped painters. A lit request lights the mesh too (as seen through
  // a w5host::Camera, whether it projects in perspective). Answers the
  // camera's summary (bits 1-7 the outcodes met, 0x4000 wholly outside one plane),
  // or kPrepareNoCamera.
  int32_t PrepareVertices(void* request, const MATRIX3D* m, w5_VIEWPORT* viewport,
                          w5_CONTEXT* context) override;
  void* GetVertexRequest(uint32_t kind, uint32_t flags) override;
  void GetMapping(uint16_t channel, uint32_t*** indexLists, POINT2D** pairs) override;

  // One frame's host work: the vertices and the lit colours for the matrix.
  int32_t Prepare(const MATRIX3D& objectToCamera, w5_VIEWPORT* viewport,
                  w5_CONTEXT* context = nullptr);

  // The lit colours, front and back, per corner and per triangle, for the object-
  // to-camera matrix. Allocates nothing, except that a large mesh starts threads to
  // light its parts on every core (with the colours one thread gives).
  void Light(const MATRIX3D& objectToCamera);
  // The colours Light() gives a corner and a face, by the plain path, one point at a
  // time (Light() forms the geometry of four points at once).
  void LightCorner(const MATRIX3D& objectToCamera, uint32_t corner, RGB3& front, RGB3& back) const;
  void LightFace(const MATRIX3D& objectToCamera, uint32_t face, RGB3& front, RGB3& back) const;

  LightRig lights;  // used by Light(); camera space
  // What Light() computes: the corner colours serve Gouraud painting (the scene's
  // corner-colour setting), the triangle colours flat painting and the wireframe's
  // edge colours. A host that knows it needs only one kind skips the other.
  bool lightCorners = true, lightTriangles = true;

  // Marks a face (bit 5 of its triangles' edge flags, read by the wireframe painters'
  // flag 4). Faces are numbered in the mesh's order (sorted by material).
  void SetFaceMarked(uint32_t face, bool marked);

  // The model face each mesh face came from.
  uint32_t ModelFace(uint32_t face) const { return faceOrigin_[face]; }
  uint32_t faceCount() const { return uint32_t(faceOrigin_.size()); }
  uint32_t triangleCount() const { return uint32_t(triangles_.size()); }
  // Normal entries: the lighting runs once per entry for the corners.
  uint32_t normalCount() const { return uint32_t(normals_.size()); }
  const std::vector<MATERIAL3D>& materials() const { return materials_; }
  // Object-space bounds of the positions.
  POINT3D boundsMin, boundsMax;
  // Bytes of the records the mesh holds (what BuiltBytes estimates, less the
  // model's own and the building's scratch).
  uint64_t HeldBytes() const;

 private:
  struct Request {
    uint32_t kind, flags;
  };

  void BuildFaces(const Model& model);
  void BuildGroups();
  void BuildNormals(const Model& model, float creaseAngle);
  void BuildEdges(float creaseAngle);
  void BuildMaterials(const Model& model, const PictureSource& pictures);
  void BuildLines(const Model& model);
  void Publish(const Model& model, const MeshOptions& options);
  void BuildLightInputs();

  Records<POINT3D> positions_;
  std::vector<POINT3D> vertexColors_;
  Records<uint32_t> weld_;                 // per vertex: number of its position
  // While the mesh is built: the corners at each welded position, in order
  // (corners groupCorners_[groupStart_[g]] up to groupStart_[g + 1]), and the
  // face of each corner.
  std::vector<uint32_t> groupStart_;
  Records<uint32_t> groupCorners_, faceOf_;
  // Faces.
  Records<uint32_t> faceOrigin_, faceStart_, facePool_, faceMaterialIndex_;
  Records<uint32_t*> faceVertexPtrs_, faceNormalPtrs_;
  std::vector<uint32_t*> faceColorPtrs_;
  Records<uint32_t> faceNormalPool_;       // per face slot: its normal entry
  Records<MATERIAL3D*> faceMaterialPtrs_;
  Records<POINT3D> faceNormal_, faceCentroid_, faceColor_;
  std::vector<uint32_t> faceFlags_;
  // Normal entries: direction, the vertex it belongs to, its material.
  Records<POINT3D> normals_;
  Records<uint32_t> normalVertex_, normalMaterial_;
  // Corners and triangles.
  Records<CORNER3D> corners_;
  Records<CORNERCOLOR3D> cornerColors_;
  Records<COLOR3D> cornerBackColors_;
  Records<POINT3D> cornerNormals_;
  Records<TRIANGLE3D> triangles_;
  Records<SLOTS3D> slots_;
  Records<COLOR3D> triangleColors_, triangleBackColors_;
  Records<uint32_t> triangleFirst_;        // per face: its first triangle, and the end
  Records<EDGE3D> edges_;
  // Texture coordinates per channel.
  std::vector<std::vector<POINT2D>> uvPairs_;
  std::vector<std::vector<uint32_t*>> uvLists_;
  // Polylines.
  std::vector<uint32_t> linePool_;
  std::vector<uint32_t*> linePtrs_;
  std::vector<uint16_t> lineLengths_;
  std::vector<MATERIAL3D*> lineMaterialPtrs_;
  // Materials.
  std::vector<MATERIAL3D> materials_;
  std::vector<SurfaceColor> shading_;   // before the vertex colours multiply in
  std::vector<TPicture*> pictures_;
  // Per frame.
  Records<RVert> screen_;
  Records<RGB3> litFront_, litBack_;
  // What the lighting reads, coordinate by coordinate (x of every point, then y, ...;
  // positions then normals), each row padded to a multiple of four points.
  Records<float> entryInputs_, faceInputs_;
  std::size_t lightInputStride_ = 0, faceInputStride_ = 0;
  Request requests_[2] = {{kRequestVertices, 0}, {kRequestLit, 0}};
};

}  // namespace w5host
