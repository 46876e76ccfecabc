// Host meshes for painter tests, built from a compact description:
//
//   TestMesh mesh;
//   uint32_t a = mesh.ScreenVertex(2, 2), b = mesh.ScreenVertex(12, 2), ...;
//   uint32_t f = mesh.Face({a, b, c, d}, &material);
//   uint32_t t = mesh.Triangle(f, {255, 0, 0});            // corners are slots 0, 1, 2
//   uint32_t u = mesh.Triangle(f, {0, 255, 0}, {0, 2, 3}); // slots into the face's lists
//   mesh.CornerColors(t, {255, 0, 0}, {0, 255, 0}, {0, 0, 255});
//   mesh.Build();                                          // points the record at the data
//
// Every triangle gets three corners of its own (corner vertex = the face's vertex
// at the slot). Optional arrays stay null until something is put in them, so a
// test says what the host supplies. Build() must follow the last change and
// before the record is painted; the data live in the mesh.
//
// Materials: TestMaterials hands out zeroed materials (opacity factor 1) with
// stable addresses; their pictures are the host records' FakePicture.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "contract/records.h"
#include "raster/raster.h"

// Materials with stable addresses, zeroed but for an opacity factor of 1 and
// identity layer matrices.
class TestMaterials {
 public:
  MATERIAL3D* New() {
    MATERIAL3D m;
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.opacityFactor = 1.0f;
    // Texture coordinates as the mesh gives them: every layer's matrix the identity.
    for (TEXLAYER3D& l : m.layers) l.layerMatrix[0] = l.layerMatrix[4] = l.layerMatrix[8] = 1.0f;
    store_.push_back(m);
    return &store_.back();
  }
  // A material whose `layer` shows `picture` with the given amount and channel.
  MATERIAL3D* WithLayer(int layer, TPicture* picture, float amount = 1.0f,
                        uint16_t channel = 0) {
    MATERIAL3D* m = New();
    m->layers[layer].layerPicture = picture;
    m->layers[layer].layerAmount = amount;
    m->layers[layer].layerChannel = channel;
    return m;
  }

 private:
  std::deque<MATERIAL3D> store_;
};

// ---------------------------------------------------------------------------
// Meshes.

class TestMesh : public TOBJ3D {
 public:
  // One mapping channel: (u, v) pairs and, per face, indices into them parallel
  // to the face's vertex list (no list: the face has no coordinates).
  struct Mapping {
    std::vector<POINT2D> pairs;
    std::map<uint32_t, std::vector<uint32_t>> faceLists;
    std::vector<uint32_t*> listPtrs;
  };

  std::map<uint16_t, Mapping> mappings;
  std::vector<uint16_t> mappingCalls;                  // channels asked, in order
  std::function<void(int call)> onGetMapping;          // runs after the call'th answer (1-based)

  TestMesh() {
    scene = nullptr;
    defaultMaterial = nullptr;
    lineVertexCount = 0;
    vertexSpace = 0;
    displayFlags = 0;
    Build();
  }
  TestMesh(const TestMesh&) = delete;
  TestMesh& operator=(const TestMesh&) = delete;

  // --- Vertices ---------------------------------------------------------------------

  // A vertex record as given (screen or clip space).
  uint32_t Vertex(const RVert& v, POINT3D position = {0, 0, 0}) {
    verts_.push_back(v);
    positions_.push_back(position);
    return static_cast<uint32_t>(verts_.size() - 1);
  }
  // A screen vertex at pixel position (x, y), in 24.8, with depth z.
  uint32_t ScreenVertex(double x, double y, int32_t z = 0) {
    RVert v{};
    v.x = static_cast<int32_t>(x * 256.0);
    v.y = static_cast<int32_t>(y * 256.0);
    v.z = z;
    return Vertex(v);
  }
  RVert& VertexAt(uint32_t v) { return verts_[v]; }
  void Position(uint32_t v, POINT3D p) { positions_[v] = p; }
  // Per-vertex float colours (addressed through the faces' colour index lists).
  uint32_t VertexColor(POINT3D c) {
    vertexColors_.push_back(c);
    return static_cast<uint32_t>(vertexColors_.size() - 1);
  }
  uint32_t Normal(POINT3D n) {
    normals_.push_back(n);
    return static_cast<uint32_t>(normals_.size() - 1);
  }

  // --- Faces -------------------------------------------------------------------------

  // A face with its vertex list. A non-null material makes the per-face material
  // array present (faces without one then hold null).
  uint32_t Face(std::vector<uint32_t> vertices, MATERIAL3D* material = nullptr,
                uint32_t flags = 0) {
    faces_.push_back(Face_{std::move(vertices), {}, {}});
    faceMats_.push_back(material);
    faceFlags_.push_back(flags);
    faceColors_.push_back({1, 1, 1});
    if (material != nullptr) hasFaceMaterials_ = true;
    if (flags != 0) hasFaceFlags_ = true;
    return static_cast<uint32_t>(faces_.size() - 1);
  }
  void FaceMaterial(uint32_t f, MATERIAL3D* m) {
    faceMats_[f] = m;
    hasFaceMaterials_ = true;
  }
  void FaceFlags(uint32_t f, uint32_t flags) {
    faceFlags_[f] = flags;
    hasFaceFlags_ = true;
  }
  void FaceColor(uint32_t f, POINT3D c) {
    faceColors_[f] = c;
    hasFaceColors_ = true;
  }
  void FaceNormals(uint32_t f, std::vector<uint32_t> list) {
    faces_[f].normals = std::move(list);
    hasFaceNormals_ = true;
  }
  void FaceColorIndices(uint32_t f, std::vector<uint32_t> list) {
    faces_[f].colorIndices = std::move(list);
    hasFaceColorIndices_ = true;
  }
  // Texture coordinates of a face on a channel, parallel to its vertex list.
  void FaceUV(uint16_t channel, uint32_t f, const std::vector<POINT2D>& uv) {
    Mapping& m = mappings[channel];
    std::vector<uint32_t> list;
    for (const POINT2D& p : uv) {
      list.push_back(static_cast<uint32_t>(m.pairs.size()));
      m.pairs.push_back(p);
    }
    m.faceLists[f] = std::move(list);
  }

  // --- Triangles, corners, edges -------------------------------------------------------

  // A triangle of face f whose corners sit at `slots` in the face's lists, in the
  // given colour; it gets three new corners, lit in the same colour.
  uint32_t Triangle(uint32_t f, RGB3 color, std::array<uint16_t, 3> slots = {0, 1, 2},
                    uint8_t edgeFlags = 0) {
    TRIANGLE3D t{};
    t.face = f;
    t.edgeFlags = edgeFlags;
    for (int k = 0; k < 3; ++k) {
      t.corner[k] = static_cast<uint32_t>(corners_.size());
      CORNER3D c{};
      c.vertex = faces_[f].vertices[slots[k]];
      corners_.push_back(c);
      CORNERCOLOR3D cc{};
      cc.color = color;
      cornerColors_.push_back(cc);
      COLOR3D back{};
      cornerBack_.push_back(back);
      cornerNormals_.push_back({0, 0, 1});
    }
    tris_.push_back(t);
    COLOR3D tc{};
    tc.color = color;
    triColors_.push_back(tc);
    triBack_.push_back(COLOR3D{});
    SLOTS3D s{};
    for (int k = 0; k < 3; ++k) s.slot[k] = slots[k];
    slots_.push_back(s);
    if (slots != std::array<uint16_t, 3>{0, 1, 2}) hasSlots_ = true;
    return static_cast<uint32_t>(tris_.size() - 1);
  }
  TRIANGLE3D& TriangleAt(uint32_t t) { return tris_[t]; }
  uint32_t TriangleCount() const { return static_cast<uint32_t>(tris_.size()); }
  // Makes the per-corner lit colours present and sets those of triangle t.
  void CornerColors(uint32_t t, RGB3 a, RGB3 b, RGB3 c) {
    const RGB3 col[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) cornerColors_[tris_[t].corner[k]].color = col[k];
    hasCornerColors_ = true;
  }
  void UseCornerColors() { hasCornerColors_ = true; }
  void BackColor(uint32_t t, RGB3 c) {
    triBack_[t].color = c;
    hasTriBack_ = true;
  }
  void CornerBackColors(uint32_t t, RGB3 a, RGB3 b, RGB3 c) {
    const RGB3 col[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) cornerBack_[tris_[t].corner[k]].color = col[k];
    hasCornerBack_ = true;
  }
  void CornerNormal(uint32_t t, int k, POINT3D n) {
    cornerNormals_[tris_[t].corner[k]] = n;
    hasCornerNormals_ = true;
  }
  void UseSlots() { hasSlots_ = true; }
  // An edge from corner `start` to corner `end` of triangle a; b is the triangle on
  // the other side or kNoTriangle; kind is the descriptor's bits 2-3 (0..3).
  uint32_t Edge(uint32_t a, uint32_t b, int start, int end, int kind = 0) {
    EDGE3D e{};
    e.triangleA = a;
    e.triangleB = b;
    e.descriptor = static_cast<uint8_t>((kind & 3) << 2 | (start & 3) << 4 | (end & 3) << 6);
    edges_.push_back(e);
    return static_cast<uint32_t>(edges_.size() - 1);
  }
  // Corner records with the vertex numbers given, for the point painters (the
  // triangles' own corners are replaced).
  void Corners(const std::vector<uint32_t>& vertexNumbers) {
    corners_.clear();
    cornerColors_.clear();
    cornerBack_.clear();
    cornerNormals_.clear();
    for (uint32_t v : vertexNumbers) {
      CORNER3D c{};
      c.vertex = v;
      corners_.push_back(c);
      cornerColors_.push_back(CORNERCOLOR3D{});
      cornerBack_.push_back(COLOR3D{});
      cornerNormals_.push_back({0, 0, 1});
    }
  }
  void CornerColor(uint32_t corner, RGB3 c) {
    cornerColors_[corner].color = c;
    hasCornerColors_ = true;
  }

  // --- Polylines ---------------------------------------------------------------------

  // A polyline through the vertices; colour and material are optional (each makes
  // its per-polyline array present).
  uint32_t Polyline(std::vector<uint32_t> vertices, std::optional<POINT3D> color = std::nullopt,
                    MATERIAL3D* material = nullptr) {
    lines_.push_back(std::move(vertices));
    lineColors_.push_back(color.value_or(POINT3D{1, 1, 1}));
    lineMats_.push_back(material);
    if (color) hasLineColors_ = true;
    if (material != nullptr) hasLineMaterials_ = true;
    return static_cast<uint32_t>(lines_.size() - 1);
  }
  // When set, every polyline's point count is lineVertexCount (no length array).
  bool sharedLineLength = false;

  // --- Making the record ---------------------------------------------------------------

  void Build() {
    positions = positions_.empty() ? nullptr : positions_.data();
    numVertices = static_cast<uint32_t>(verts_.size());
    screenVertices = verts_.empty() ? nullptr : verts_.data();
    normals = normals_.empty() ? nullptr : normals_.data();
    vertexColors = vertexColors_.empty() ? nullptr : vertexColors_.data();
    faceColors = hasFaceColors_ ? faceColors_.data() : nullptr;
    faceFlags = hasFaceFlags_ ? faceFlags_.data() : nullptr;
    faceMaterials = hasFaceMaterials_ ? faceMats_.data() : nullptr;

    // The faces' lists lie one after the other in one block, as a host keeps them.
    pool_.clear();
    for (const Face_& f : faces_) {
      pool_.insert(pool_.end(), f.vertices.begin(), f.vertices.end());
      pool_.insert(pool_.end(), f.normals.begin(), f.normals.end());
      pool_.insert(pool_.end(), f.colorIndices.begin(), f.colorIndices.end());
    }
    faceVertexPtrs_.clear();
    faceNormalPtrs_.clear();
    faceColorPtrs_.clear();
    uint32_t* next = pool_.data();
    auto take = [&next](const std::vector<uint32_t>& list) -> uint32_t* {
      if (list.empty()) return nullptr;
      uint32_t* p = next;
      next += list.size();
      return p;
    };
    for (const Face_& f : faces_) {
      faceVertexPtrs_.push_back(take(f.vertices));
      faceNormalPtrs_.push_back(take(f.normals));
      faceColorPtrs_.push_back(take(f.colorIndices));
    }
    faceVertices = faces_.empty() ? nullptr : faceVertexPtrs_.data();
    faceNormals = hasFaceNormals_ ? faceNormalPtrs_.data() : nullptr;
    faceColorIndices = hasFaceColorIndices_ ? faceColorPtrs_.data() : nullptr;

    corners = corners_.empty() ? nullptr : corners_.data();
    cornerCount = static_cast<uint32_t>(corners_.size());
    cornerColors = hasCornerColors_ ? cornerColors_.data() : nullptr;
    cornerBackColors = hasCornerBack_ ? cornerBack_.data() : nullptr;
    cornerNormals = hasCornerNormals_ ? cornerNormals_.data() : nullptr;
    triangles = tris_.empty() ? nullptr : tris_.data();
    triangleColors = tris_.empty() ? nullptr : triColors_.data();
    triangleSlots = hasSlots_ ? slots_.data() : nullptr;
    triangleBackColors = hasTriBack_ ? triBack_.data() : nullptr;
    edges = edges_.empty() ? nullptr : edges_.data();
    edgeCount = static_cast<uint32_t>(edges_.size());

    linePtrs_.clear();
    lineLengths_.clear();
    for (auto& l : lines_) {
      linePtrs_.push_back(l.empty() ? nullptr : l.data());
      lineLengths_.push_back(static_cast<uint16_t>(l.size()));
    }
    lineCount = static_cast<uint32_t>(lines_.size());
    lineVertices = lines_.empty() ? nullptr : linePtrs_.data();
    lineLengths = sharedLineLength || lines_.empty() ? nullptr : lineLengths_.data();
    lineColors = hasLineColors_ ? lineColors_.data() : nullptr;
    lineMaterials = hasLineMaterials_ ? lineMats_.data() : nullptr;

    for (auto& [channel, m] : mappings) {
      m.listPtrs.assign(faces_.size(), nullptr);
      for (auto& [f, list] : m.faceLists)
        if (f < m.listPtrs.size()) m.listPtrs[f] = list.data();
    }
  }

  void GetMapping(uint16_t channel, uint32_t*** indexLists, POINT2D** pairs) override {
    mappingCalls.push_back(channel);
    auto it = mappings.find(channel);
    if (it == mappings.end()) {
      *indexLists = nullptr;
      *pairs = nullptr;
    } else {
      *indexLists = it->second.listPtrs.data();
      *pairs = it->second.pairs.empty() ? nullptr : it->second.pairs.data();
    }
    if (onGetMapping) onGetMapping(static_cast<int>(mappingCalls.size()));
  }
  int32_t PrepareVertices(void*, const MATRIX3D*, w5_VIEWPORT*, w5_CONTEXT*) override { return 0; }
  void* GetVertexRequest(uint32_t, uint32_t) override { return nullptr; }

 private:
  struct Face_ {
    std::vector<uint32_t> vertices, normals, colorIndices;
  };
  std::vector<RVert> verts_;
  std::vector<POINT3D> positions_, normals_, vertexColors_, faceColors_, cornerNormals_,
      lineColors_;
  std::vector<Face_> faces_;
  std::vector<MATERIAL3D*> faceMats_, lineMats_;
  std::vector<uint32_t> faceFlags_, pool_;
  std::vector<uint32_t*> faceVertexPtrs_, faceNormalPtrs_, faceColorPtrs_, linePtrs_;
  std::vector<TRIANGLE3D> tris_;
  std::vector<COLOR3D> triColors_, triBack_, cornerBack_;
  std::vector<SLOTS3D> slots_;
  std::vector<CORNER3D> corners_;
  std::vector<CORNERCOLOR3D> cornerColors_;
  std::vector<EDGE3D> edges_;
  std::vector<std::vector<uint32_t>> lines_;
  std::vector<uint16_t> lineLengths_;
  bool hasFaceMaterials_ = false, hasFaceFlags_ = false, hasFaceColors_ = false,
       hasFaceNormals_ = false, hasFaceColorIndices_ = false, hasSlots_ = false,
       hasCornerColors_ = false, hasCornerBack_ = false, hasCornerNormals_ = false,
       hasTriBack_ = false, hasLineColors_ = false, hasLineMaterials_ = false;
};
