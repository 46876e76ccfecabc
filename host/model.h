// A model file read into one assembled, cleaned polygon model.
//
// Every format assimp reads comes in the same shape: the scene graph is walked and
// each node's accumulated transform applied to the meshes it places, so a model of
// many parts comes out assembled in one space. Polygons stay polygons (they are
// triangulated later, with the mesh records); line primitives become polylines;
// points are kept as vertices. Vertices identical in every attribute are shared.
//
// Nothing malformed leaves the import: vertices with NaN or infinite coordinates are
// removed with the faces and line points that use them, faces with out-of-range
// indices or fewer than three distinct corners are dropped, bad normals are rebuilt
// from the faces around them. What was dropped or repaired is counted in the model's
// report. A file the import cannot use is refused with one line naming the file and
// the reason. Headers that declare more than the file holds are refused before the
// reader sees them, and the reader runs in a child process, so that a file it
// crashes on, exhausts memory on or never finishes is refused like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geometry/point.h"

namespace w5host {

// A texture a material refers to: a file (its path resolved against the model's
// folder) or a picture embedded in the model file.
struct TextureRef {
  std::string path;               // as resolved; empty for an embedded texture
  std::string name;               // as the file wrote it
  int uvChannel = 0;              // mapping channel of its coordinates
  // Embedded: either a compressed image file (png, jpg, ...) in bytes with its format
  // hint, or raw texels (red, green, blue, alpha per texel, top row first).
  bool embedded = false;
  std::vector<uint8_t> bytes;
  std::string formatHint;
  int width = 0, height = 0;      // raw texels only; 0 for a compressed image
  // What the texels' alpha means: as the picture has it, nothing (the surface is
  // opaque), or a cut: texels of at least alphaCutoff (0..1) opaque, the rest holes.
  enum class Alpha : uint8_t { kAsFile, kIgnore, kCutOff };
  Alpha alpha = Alpha::kAsFile;
  float alphaCutoff = 0.5f;

  bool empty() const { return path.empty() && !embedded; }
};

struct ModelMaterial {
  std::string name;
  POINT3D diffuse{0.8f, 0.8f, 0.8f};
  POINT3D ambient{0.0f, 0.0f, 0.0f};
  POINT3D specular{0.0f, 0.0f, 0.0f};
  POINT3D emissive{0.0f, 0.0f, 0.0f};
  float shininess = 0.0f;         // Blinn-Phong exponent; 0: no highlight
  float opacity = 1.0f;
  bool twoSided = false;
  bool wireframe = false;
  TextureRef diffuseTexture;
  TextureRef reflectionTexture;
};

// What the import dropped or repaired, to be reported to the user.
struct ImportReport {
  uint64_t badPositions = 0;      // vertices removed for NaN or infinite coordinates
  uint64_t badIndices = 0;        // faces and line points removed for indices out of range
  uint64_t degenerateFaces = 0;   // faces of fewer than three distinct corners, of no area, or
                                  // of more corners than a 16-bit slot numbers
  uint64_t badVertexFaces = 0;    // faces using a removed vertex
  uint64_t repairedNormals = 0;   // normals rebuilt from the faces (NaN, infinite, zero)
  uint64_t repairedFaces = 0;     // faces that lost repeated corners or a bad-vertex corner
  uint64_t droppedLines = 0;      // polylines left with fewer than two points
  uint64_t splitLines = 0;        // polylines split where they exceeded the record's length

  uint64_t dropped() const {
    return badPositions + badIndices + degenerateFaces + badVertexFaces + droppedLines;
  }
  // One line, e.g. "dropped 3 faces with indices out of range, repaired 2 normals";
  // empty when nothing was touched.
  std::string Describe() const;
};

// The memory a model may build unless told otherwise.
inline constexpr uint64_t kDefaultMemoryLimit = uint64_t{4} << 30;
// A camera the file stores, placed by its node: in the model's space.
struct ModelCamera {
  POINT3D position{0, 0, 0};
  POINT3D direction{0, 0, -1};  // unit length
  POINT3D up{0, 1, 0};
  float verticalAngle = 0;      // degrees; 0 when the file gives none
};

// An animation the file holds, as the user is told of it.
struct ModelAnimation {
  double seconds = 0;           // its length
  uint32_t nodeChannels = 0;    // nodes it moves
  uint32_t morphChannels = 0;   // meshes whose morph targets it weighs
};

// What posing the scene at an animation's time did to it.
struct PoseReport {
  bool posed = false;
  uint32_t skinnedMeshes = 0;   // meshes whose vertices follow their bones
  uint32_t morphedMeshes = 0;   // meshes blended from their morph targets
};

struct ImportOptions {
  // A model whose mesh would take more than this many bytes (see BuiltBytes) is
  // refused before the mesh is built.
  uint64_t memoryLimit = kDefaultMemoryLimit;
  // The file is read in a child process of its own, so that a reader that crashes,
  // runs out of memory or never stops on a malformed file costs the import alone:
  // the file is then refused with the reason. The child's address space is limited
  // to the memory limit and 2 GiB more (not under AddressSanitizer, whose shadow
  // memory needs it all), its time to timeLimit seconds.
  bool isolate = true;
  double timeLimit = 120.0;
  // Told the fraction of the file read so far, from 0 to 1, on long reads (by the
  // host's own readers; the model library's reads say nothing until they end).
  std::function<void(double)> progress;
  // The host's own readers take the files they read (binary STL); false leaves
  // every file to the model library.
  bool ownReaders = true;
  // With pose set, the scene as animation number animation (of the file's
  // animations) leaves it at time seconds from its start: nodes moved by their
  // keys, skinned meshes by their bones, morph targets weighed; times beyond
  // the keys hold the first or last key.
  bool pose = false;
  int animation = 0;
  double time = 0;
  // What the model library says while it reads (its warnings and errors, and
  // anything it writes to standard output or standard error in the child), one
  // line at a time, whether the file is read or refused; never printed by the
  // library itself. Without a child only its logged messages are caught.
  std::function<void(const std::string&)> libraryMessage;
};

// The model: vertices with their attributes, faces and polylines as index lists
// (offsets into one pool), materials. Faces keep the order of the file's meshes.
struct Model {
  std::vector<POINT3D> positions;
  std::vector<POINT3D> normals;              // per vertex, or empty when the file has none
  std::vector<POINT3D> colors;               // per vertex, or empty
  std::vector<std::vector<POINT2D>> uvs;     // per channel, per vertex (absent: zeros)
  // Per channel and per face: whether the face's mesh has that channel.
  std::vector<std::vector<uint8_t>> uvPresent;

  std::vector<uint32_t> faceStart;           // faces: pool ranges [start[f], start[f + 1])
  std::vector<uint32_t> faceIndices;
  std::vector<uint32_t> faceMaterial;        // index into materials

  std::vector<uint32_t> lineStart;           // polylines, the same way
  std::vector<uint32_t> lineIndices;
  std::vector<uint32_t> lineMaterial;

  std::vector<ModelMaterial> materials;      // at least one
  std::vector<ModelCamera> cameras;          // in the file's order
  std::vector<std::string> cameraNames;
  std::vector<ModelAnimation> animations;
  std::vector<std::string> animationNames;
  PoseReport pose;
  ImportReport report;
  // What the import changed from what the file says, one line each, for the user:
  // a texture drawn with another mapping channel, opacities taken the other way.
  std::vector<std::string> warnings;
  std::string path;

  std::size_t faceCount() const { return faceStart.empty() ? 0 : faceStart.size() - 1; }
  std::size_t lineCount() const { return lineStart.empty() ? 0 : lineStart.size() - 1; }
  uint32_t faceSize(std::size_t f) const { return faceStart[f + 1] - faceStart[f]; }
  const uint32_t* face(std::size_t f) const { return faceIndices.data() + faceStart[f]; }
};

// What a model builds: the counts its model and mesh records are made of.
struct BuiltCounts {
  uint64_t vertices = 0;      // after joining: the model's vertices
  uint64_t faces = 0;
  uint64_t corners = 0;       // face corners
  uint64_t triangles = 0;
  uint64_t normals = 0;       // normal entries: the file's, one a vertex; else about one a
                              // vertex, more where creases split them
  uint64_t edges = 0;
  uint64_t uvChannels = 0;
  bool colors = false;        // per-vertex colours
  uint64_t linePoints = 0;
  uint64_t lines = 0;
  uint64_t textureBytes = 0;  // decoded textures
};

// Bytes of the model and the mesh records (see HostMesh) of those counts, and of
// what building them holds for a while: what the memory limit is checked against.
uint64_t BuiltBytes(const BuiltCounts& counts);

// The counts a model will build: its own, with one normal entry a vertex and an
// edge a face side (the most there can be).
BuiltCounts CountBuilt(const Model& model);

// "812 KiB", "1.8 GiB": a size as the user is told it.
std::string FormatBytes(uint64_t bytes);

// Reads a model file. On failure answers false with error set to one line naming
// the file and the reason.
bool ImportModel(const std::string& path, Model& model, std::string& error,
                 const ImportOptions& options = {});

// The same from a file's bytes in memory; hint is the file extension ("obj").
bool ImportModelFromMemory(const void* data, std::size_t size, const std::string& hint,
                           const std::string& name, Model& model, std::string& error,
                           const ImportOptions& options = {});

}  // namespace w5host
