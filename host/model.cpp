#include "model.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <exception>
#include <functional>
#include <filesystem>
#include <new>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace w5host {
namespace {

namespace fs = std::filesystem;

// The longest polyline a line record can hold (its length is 16 bits).
constexpr uint32_t kMaxLinePoints = 65535;
// Scene graphs deeper than this are refused rather than walked.
constexpr std::size_t kMaxNodeDepth = 1024;

bool Finite(const aiVector3D& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The error text of assimp can run over several lines; the user gets one.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s.empty() ? std::string("unreadable") : s;
}

std::string Fail(const std::string& name, const std::string& reason) {
  return name + ": " + OneLine(reason);
}

POINT3D Color(const aiMaterial* m, const char* key, unsigned type, unsigned index,
              POINT3D fallback) {
  aiColor4D c;
  if (m->Get(key, type, index, c) != AI_SUCCESS) return fallback;
  if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b)) return fallback;
  return POINT3D{c.r, c.g, c.b};
}

float Float(const aiMaterial* m, const char* key, unsigned type, unsigned index, float fallback) {
  float f;
  if (m->Get(key, type, index, f) != AI_SUCCESS || !std::isfinite(f)) return fallback;
  return f;
}

bool Flag(const aiMaterial* m, const char* key, unsigned type, unsigned index) {
  int i = 0;
  return m->Get(key, type, index, i) == AI_SUCCESS && i != 0;
}

// A texture file named by a model: relative names are taken from the model's
// folder, backslashes read as separators. When the name as written is not there,
// its last component is looked for, ignoring case, in the folder it names and then
// in the model's folder.
std::string FindIgnoringCase(const fs::path& folder, const std::string& base) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string want = lower(base);
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    if (lower(it->path().filename().string()) == want && it->is_regular_file(fileEc))
      return it->path().lexically_normal().string();
  }
  return {};
}

std::string ResolveTexturePath(const std::string& folder, std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.rfind("file://", 0) == 0) name = name.substr(7);
  fs::path p(name);
  fs::path full = p.is_absolute() ? p : fs::path(folder) / p;
  std::error_code ec;
  if (fs::is_regular_file(full, ec)) return full.lexically_normal().string();
  std::string base = p.filename().string();
  for (const fs::path& where : {full.parent_path(), fs::path(folder)}) {
    std::string found = FindIgnoringCase(where, base);
    if (!found.empty()) return found;
  }
  return full.lexically_normal().string();
}

TextureRef Texture(const aiScene* scene, const aiMaterial* m, aiTextureType type,
                   const std::string& folder) {
  TextureRef ref;
  aiString name;
  unsigned uv = 0;
  if (m->GetTextureCount(type) == 0 ||
      m->GetTexture(type, 0, &name, nullptr, &uv) != AI_SUCCESS || name.length == 0)
    return ref;
  ref.name = name.C_Str();
  int src = 0;
  if (m->Get(AI_MATKEY_UVWSRC(type, 0), src) == AI_SUCCESS && src >= 0) uv = unsigned(src);
  ref.uvChannel = uv < AI_MAX_NUMBER_OF_TEXTURECOORDS ? int(uv) : 0;
  if (const aiTexture* t = scene->GetEmbeddedTexture(name.C_Str())) {
    ref.embedded = true;
    ref.formatHint = t->achFormatHint;
    if (t->mHeight == 0) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(t->pcData);
      ref.bytes.assign(bytes, bytes + t->mWidth);
    } else {
      ref.width = int(t->mWidth);
      ref.height = int(t->mHeight);
      std::size_t n = std::size_t(t->mWidth) * t->mHeight;
      ref.bytes.resize(n * 4);
      for (std::size_t i = 0; i < n; ++i) {
        const aiTexel& x = t->pcData[i];
        uint8_t* o = &ref.bytes[i * 4];
        o[0] = x.r, o[1] = x.g, o[2] = x.b, o[3] = x.a;
      }
    }
    return ref;
  }
  if (ref.name[0] == '*') return TextureRef{};  // names an embedded texture that is not there
  ref.path = ResolveTexturePath(folder, ref.name);
  return ref;
}

ModelMaterial Material(const aiScene* scene, const aiMaterial* m, const std::string& folder) {
  ModelMaterial out;
  aiString name;
  if (m->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) out.name = name.C_Str();
  out.diffuse = Color(m, AI_MATKEY_COLOR_DIFFUSE,
                      Color(m, AI_MATKEY_BASE_COLOR, out.diffuse));
  out.ambient = Color(m, AI_MATKEY_COLOR_AMBIENT, out.ambient);
  out.specular = Color(m, AI_MATKEY_COLOR_SPECULAR, out.specular);
  out.emissive = Color(m, AI_MATKEY_COLOR_EMISSIVE, out.emissive);
  out.shininess = std::clamp(Float(m, AI_MATKEY_SHININESS, 0.0f), 0.0f, 1024.0f);
  float strength = std::clamp(Float(m, AI_MATKEY_SHININESS_STRENGTH, 1.0f), 0.0f, 100.0f);
  out.specular = POINT3D{out.specular.x * strength, out.specular.y * strength,
                         out.specular.z * strength};
  out.opacity = std::clamp(Float(m, AI_MATKEY_OPACITY, 1.0f), 0.0f, 1.0f);
  out.twoSided = Flag(m, AI_MATKEY_TWOSIDED);
  out.wireframe = Flag(m, AI_MATKEY_ENABLE_WIREFRAME);
  out.diffuseTexture = Texture(scene, m, aiTextureType_DIFFUSE, folder);
  if (out.diffuseTexture.empty())
    out.diffuseTexture = Texture(scene, m, aiTextureType_BASE_COLOR, folder);
  out.reflectionTexture = Texture(scene, m, aiTextureType_REFLECTION, folder);
  return out;
}

// One placement of a mesh in the assembled model.
struct Instance {
  const aiMesh* mesh;
  aiMatrix4x4 transform;
};

// Vertices identical in every attribute are shared: an open-addressing table over
// the attribute rows of one mesh.
class VertexJoiner {
 public:
  explicit VertexJoiner(std::size_t stride) : stride_(stride) {}

  void Reserve(std::size_t n) {
    rows_.reserve(n * stride_);
    std::size_t size = 16;
    while (size < n * 2) size <<= 1;
    table_.assign(size, kEmpty);
  }

  // The shared number of a row (stride floats), and whether it is new.
  uint32_t Add(const float* row, bool& added) {
    uint64_t h = 1469598103934665603ull;
    const auto* b = reinterpret_cast<const uint8_t*>(row);
    for (std::size_t i = 0; i < stride_ * sizeof(float); ++i) h = (h ^ b[i]) * 1099511628211ull;
    std::size_t mask = table_.size() - 1;
    for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
      uint32_t k = table_[slot];
      if (k == kEmpty) {
        k = uint32_t(rows_.size() / stride_);
        rows_.insert(rows_.end(), row, row + stride_);
        table_[slot] = k;
        added = true;
        return k;
      }
      if (std::memcmp(&rows_[std::size_t(k) * stride_], row, stride_ * sizeof(float)) == 0) {
        added = false;
        return k;
      }
    }
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  std::size_t stride_;
  std::vector<float> rows_;
  std::vector<uint32_t> table_;
};

struct Builder {
  Model& model;
  const ImportOptions& options;
  bool anyNormals = false, anyColors = false;
  unsigned uvChannels = 0;
  std::vector<uint8_t> normalBad;  // per model vertex: its normal needs rebuilding

  void AddInstance(const Instance& in) {
    const aiMesh* mesh = in.mesh;
    const unsigned nv = mesh->mNumVertices;
    if (nv == 0 || mesh->mVertices == nullptr) return;
    aiMatrix3x3 normalMatrix = aiMatrix3x3(in.transform);
    float det = normalMatrix.Determinant();
    bool mirrored = det < 0.0f;
    bool normalsUsable = std::isfinite(det) && det != 0.0f;
    if (normalsUsable) normalMatrix = normalMatrix.Inverse().Transpose();

    const bool hasNormals = anyNormals;
    const bool hasColors = anyColors;
    const std::size_t stride = 3 + (hasNormals ? 3 : 0) + (hasColors ? 3 : 0) + 2 * uvChannels;
    VertexJoiner joiner(stride);
    joiner.Reserve(nv);
    std::vector<float> row(stride);
    std::vector<uint32_t> remap(nv, kDropped);
    const uint32_t base = uint32_t(model.positions.size());

    for (unsigned i = 0; i < nv; ++i) {
      aiVector3D p = in.transform * mesh->mVertices[i];
      if (!Finite(mesh->mVertices[i]) || !Finite(p)) {
        ++model.report.badPositions;
        continue;
      }
      std::size_t k = 0;
      row[k++] = p.x, row[k++] = p.y, row[k++] = p.z;
      bool normalOk = false;
      if (hasNormals) {
        aiVector3D n(0, 0, 0);
        if (mesh->mNormals && normalsUsable) {
          n = normalMatrix * mesh->mNormals[i];
          float len = n.Length();
          if (Finite(n) && std::isfinite(len) && len > 0.0f) {
            n /= len;
            normalOk = Finite(n);
          }
          if (!normalOk) n = aiVector3D(0, 0, 0);
        }
        if (mesh->mNormals && !normalOk) ++model.report.repairedNormals;
        row[k++] = n.x, row[k++] = n.y, row[k++] = n.z;
      }
      if (hasColors) {
        aiColor4D c(1, 1, 1, 1);
        if (mesh->mColors[0]) c = mesh->mColors[0][i];
        auto fix = [](float f) { return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 1.0f; };
        row[k++] = fix(c.r), row[k++] = fix(c.g), row[k++] = fix(c.b);
      }
      for (unsigned c = 0; c < uvChannels; ++c) {
        aiVector3D t(0, 0, 0);
        if (mesh->mTextureCoords[c]) t = mesh->mTextureCoords[c][i];
        row[k++] = std::isfinite(t.x) ? t.x : 0.0f;
        row[k++] = std::isfinite(t.y) ? t.y : 0.0f;
      }
      bool added;
      uint32_t shared = joiner.Add(row.data(), added);
      remap[i] = base + shared;
      if (!added) continue;
      model.positions.push_back(POINT3D{row[0], row[1], row[2]});
      k = 3;
      if (hasNormals) {
        model.normals.push_back(POINT3D{row[k], row[k + 1], row[k + 2]});
        normalBad.push_back(normalOk ? 0 : 1);
        k += 3;
      }
      if (hasColors) {
        model.colors.push_back(POINT3D{row[k], row[k + 1], row[k + 2]});
        k += 3;
      }
      for (unsigned c = 0; c < uvChannels; ++c, k += 2)
        model.uvs[c].push_back(POINT2D{row[k], row[k + 1]});
    }

    const uint32_t material =
        mesh->mMaterialIndex < model.materials.size() ? mesh->mMaterialIndex : 0;
    std::vector<uint32_t> corners;
    uint32_t lineOpenEnd = kDropped;  // last point of the polyline being chained
    const unsigned faces = mesh->mFaces != nullptr ? mesh->mNumFaces : 0;
    for (unsigned fi = 0; fi < faces; ++fi) {
      const aiFace& face = mesh->mFaces[fi];
      if (face.mNumIndices == 0 || face.mIndices == nullptr) continue;
      corners.clear();
      bool outOfRange = false, badVertex = false;
      for (unsigned j = 0; j < face.mNumIndices; ++j) {
        unsigned idx = face.mIndices[j];
        if (idx >= nv) {
          outOfRange = true;
          break;
        }
        if (remap[idx] == kDropped) badVertex = true;
        corners.push_back(remap[idx]);
      }
      if (outOfRange) {
        ++model.report.badIndices;
        continue;
      }
      if (face.mNumIndices == 1) continue;  // a point: its vertex is kept
      if (face.mNumIndices == 2) {
        AddSegment(corners[0], corners[1], badVertex, material, lineOpenEnd);
        continue;
      }
      lineOpenEnd = kDropped;
      if (badVertex) {
        ++model.report.badVertexFaces;
        continue;
      }
      AddFace(corners, material, mirrored, fi, mesh);
    }
  }

  void AddSegment(uint32_t a, uint32_t b, bool badVertex, uint32_t material,
                  uint32_t& openEnd) {
    if (badVertex || a == b) {
      ++model.report.droppedLines;
      openEnd = kDropped;
      return;
    }
    std::size_t open = model.lineCount();
    bool continues = openEnd == a && open > 0 && model.lineMaterial.back() == material;
    bool full = continues && model.lineIndices.size() - model.lineStart[open - 1] >= kMaxLinePoints;
    if (full) ++model.report.splitLines;  // the next polyline starts where this one ends
    if (!continues || full) {
      if (model.lineStart.empty()) model.lineStart.push_back(0);
      model.lineIndices.push_back(a);
      model.lineStart.push_back(uint32_t(model.lineIndices.size()));
      model.lineMaterial.push_back(material);
    }
    model.lineIndices.push_back(b);
    model.lineStart.back() = uint32_t(model.lineIndices.size());
    openEnd = b;
  }

  void AddFace(std::vector<uint32_t>& corners, uint32_t material, bool mirrored, unsigned,
               const aiMesh* mesh) {
    // Repeated corners (consecutive, and the last against the first) carry no
    // area; they are removed and the face kept when three remain.
    std::size_t n = corners.size();
    std::size_t w = 0;
    for (std::size_t j = 0; j < n; ++j)
      if (w == 0 || corners[w - 1] != corners[j]) corners[w++] = corners[j];
    while (w > 1 && corners[w - 1] == corners[0]) --w;
    if (w != n) ++model.report.repairedFaces;
    corners.resize(w);
    if (w < 3 || w > kMaxLinePoints) {
      ++model.report.degenerateFaces;
      return;
    }
    // A face of no area (all corners on one line) is dropped.
    double nx = 0, ny = 0, nz = 0;
    for (std::size_t j = 0; j < w; ++j) {
      const POINT3D& p = model.positions[corners[j]];
      const POINT3D& q = model.positions[corners[(j + 1) % w]];
      nx += (double(p.y) - q.y) * (double(p.z) + q.z);
      ny += (double(p.z) - q.z) * (double(p.x) + q.x);
      nz += (double(p.x) - q.x) * (double(p.y) + q.y);
    }
    double area2 = nx * nx + ny * ny + nz * nz;
    if (!(area2 > 0.0) || !std::isfinite(area2)) {
      ++model.report.degenerateFaces;
      return;
    }
    if (mirrored) std::reverse(corners.begin(), corners.end());
    if (model.faceStart.empty()) model.faceStart.push_back(0);
    model.faceIndices.insert(model.faceIndices.end(), corners.begin(), corners.end());
    model.faceStart.push_back(uint32_t(model.faceIndices.size()));
    model.faceMaterial.push_back(material);
    for (unsigned c = 0; c < uvChannels; ++c)
      model.uvPresent[c].push_back(mesh->mTextureCoords[c] != nullptr ? 1 : 0);
  }

  // Normals the file left unusable become the mean of the normals of the faces
  // around their vertex, weighted by area (the unnormalised Newell normal).
  void RepairNormals() {
    if (model.normals.empty()) return;
    bool any = std::find(normalBad.begin(), normalBad.end(), 1) != normalBad.end();
    if (!any) return;
    std::vector<double> sum(model.normals.size() * 3, 0.0);
    for (std::size_t f = 0; f < model.faceCount(); ++f) {
      const uint32_t* v = model.face(f);
      uint32_t n = model.faceSize(f);
      double nx = 0, ny = 0, nz = 0;
      for (uint32_t j = 0; j < n; ++j) {
        const POINT3D& p = model.positions[v[j]];
        const POINT3D& q = model.positions[v[(j + 1) % n]];
        nx += (double(p.y) - q.y) * (double(p.z) + q.z);
        ny += (double(p.z) - q.z) * (double(p.x) + q.x);
        nz += (double(p.x) - q.x) * (double(p.y) + q.y);
      }
      for (uint32_t j = 0; j < n; ++j) {
        if (!normalBad[v[j]]) continue;
        sum[v[j] * 3] += nx, sum[v[j] * 3 + 1] += ny, sum[v[j] * 3 + 2] += nz;
      }
    }
    for (std::size_t i = 0; i < model.normals.size(); ++i) {
      if (!normalBad[i]) continue;
      double x = sum[i * 3], y = sum[i * 3 + 1], z = sum[i * 3 + 2];
      double len = std::sqrt(x * x + y * y + z * z);
      model.normals[i] = len > 0.0 && std::isfinite(len)
                             ? POINT3D{float(x / len), float(y / len), float(z / len)}
                             : POINT3D{0.0f, 0.0f, 1.0f};
    }
  }

  static constexpr uint32_t kDropped = 0xFFFFFFFFu;
};

// The meshes placed by the scene graph, each with its accumulated transform. The
// walk keeps its own stack, so a deep graph cannot exhaust the program's.
bool CollectInstances(const aiScene* scene, std::vector<Instance>& out, std::string& reason) {
  struct Item {
    const aiNode* node;
    aiMatrix4x4 parent;
    std::size_t depth;
  };
  std::vector<Item> stack{{scene->mRootNode, aiMatrix4x4(), 0}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    if (item.node == nullptr) continue;
    if (item.depth > kMaxNodeDepth) {
      reason = "scene graph deeper than " + std::to_string(kMaxNodeDepth) + " levels";
      return false;
    }
    aiMatrix4x4 m = item.parent * item.node->mTransformation;
    for (unsigned i = 0; i < item.node->mNumMeshes; ++i) {
      unsigned k = item.node->mMeshes[i];
      if (k < scene->mNumMeshes && scene->mMeshes[k]) out.push_back({scene->mMeshes[k], m});
    }
    // Children are pushed last first so that the meshes come in the file's order.
    for (unsigned c = item.node->mNumChildren; c-- > 0;)
      stack.push_back({item.node->mChildren[c], m, item.depth + 1});
  }
  // A file without a graph (or with meshes no node places) still shows its meshes.
  if (out.empty())
    for (unsigned k = 0; k < scene->mNumMeshes; ++k)
      if (scene->mMeshes[k]) out.push_back({scene->mMeshes[k], aiMatrix4x4()});
  return true;
}

// Bytes of a PLY property type, 0 for a name that is none.
int PlyTypeSize(const std::string& t) {
  static const struct {
    const char* name;
    int size;
  } kTypes[] = {{"char", 1},   {"uchar", 1},   {"int8", 1},    {"uint8", 1},   {"short", 2},
                {"ushort", 2}, {"int16", 2},   {"uint16", 2},  {"int", 4},     {"uint", 4},
                {"int32", 4},  {"uint32", 4},  {"float", 4},   {"float32", 4}, {"double", 8},
                {"float64", 8}};
  for (const auto& k : kTypes)
    if (t == k.name) return k.size;
  return 0;
}

bool Digits(const std::string& word, uint64_t& out) {
  if (word.empty() || word.size() > 19 ||
      !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  out = std::stoull(word);
  return true;
}

// Some formats declare their element counts up front, and their readers allocate
// for them, or read that many, before checking what follows: a header that declares
// more than the file can hold, or records beyond the memory limit, is refused
// before the reader runs. An ASCII element takes at least two bytes (a digit and a
// separator); a binary PLY element at least the bytes of its fixed properties and
// of its lists' counts. A PLY header must end in an end_header line: without one the
// reader loses its way, running off its buffer or never stopping.
bool CheckDeclaredCounts(const char* data, std::size_t got, uint64_t fileSize,
                         const ImportOptions& options, std::string& reason) {
  std::istringstream in(std::string(data, got));
  std::string line;
  if (!std::getline(in, line)) return true;
  auto trim = [](std::string& l) {
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.pop_back();
  };
  trim(line);
  uint64_t vertices = 0, faces = 0, least = 0;
  bool declared = false;
  std::size_t off = line.find("OFF");
  if (off != std::string::npos && off + 3 == line.size() && off <= 4) {
    // OFF: the first line that is not a comment holds the vertex and face counts.
    while (std::getline(in, line)) {
      std::size_t hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      std::istringstream words(line);
      std::string v, fc;
      if (!(words >> v)) continue;
      words >> fc;
      declared = Digits(v, vertices) && Digits(fc, faces);
      least = (vertices + faces) * 2;
      break;
    }
  } else if (line == "ply") {
    bool binary = false, ended = false;
    uint64_t headerBytes = line.size() + 1, count = 0, elementBytes = 0, sum = 0;
    auto closeElement = [&] {
      unsigned __int128 t = (unsigned __int128)count * (binary ? elementBytes : 2);
      sum = t + sum > fileSize ? fileSize + 1 : uint64_t(t + sum);
    };
    while (std::getline(in, line)) {
      headerBytes += line.size() + 1;
      trim(line);
      std::istringstream words(line);
      std::string key;
      words >> key;
      if (key.empty() || key == "comment" || key == "obj_info") continue;
      if (key == "end_header") {
        ended = true;
        break;
      }
      // Lines of other kinds (some writers leave bare comments) are the reader's
      // business; only what bounds the body is read here.
      if (key == "format") {
        std::string kind;
        words >> kind;
        binary = kind == "binary_little_endian" || kind == "binary_big_endian";
      } else if (key == "element") {
        std::string kind, n;
        uint64_t value = 0;
        if (words >> kind >> n && Digits(n, value)) {
          closeElement();
          declared = true;
          count = value, elementBytes = 0;
          if (kind == "vertex") vertices = value;
          if (kind == "face") faces = value;
        }
      } else if (key == "property") {
        std::string type, a;
        words >> type;
        if (type == "list") words >> a;
        elementBytes += uint64_t(PlyTypeSize(type == "list" ? a : type));
      }
    }
    if (!ended) {
      reason = got < fileSize ? "PLY header longer than " + std::to_string(got) + " bytes"
                              : "PLY header without end_header";
      return false;
    }
    closeElement();
    least = sum + headerBytes;
  }
  if (!declared) return true;
  if (least > fileSize) {
    reason = "declares " + std::to_string(vertices) + " vertices and " + std::to_string(faces) +
             " faces, more than its " + std::to_string(fileSize) + " bytes can hold";
    return false;
  }
  uint64_t need = MeshRecordBytes(vertices, faces * 3, faces, 0, 0, 0);
  if (need > options.memoryLimit) {
    reason = "the mesh records would need " + std::to_string(need) +
             " bytes, over the memory limit of " + std::to_string(options.memoryLimit);
    return false;
  }
  return true;
}

// How much of a file the header checks read.
constexpr std::size_t kHeaderBytes = 65536;

bool Convert(const aiScene* scene, const std::string& name, const std::string& folder,
             Model& model, std::string& error, const ImportOptions& options) {
  model = Model{};
  model.path = name;
  if (scene == nullptr || (scene->mRootNode == nullptr && scene->mNumMeshes == 0)) {
    error = Fail(name, "the file holds no scene");
    return false;
  }
  std::vector<Instance> instances;
  std::string reason;
  if (!CollectInstances(scene, instances, reason)) {
    error = Fail(name, reason);
    return false;
  }

  // The sizes of what is to be built, counted before anything is allocated.
  uint64_t vertices = 0, faceCorners = 0, triangles = 0, linePoints = 0, lines = 0;
  Builder b{model, options, false, false, 0, {}};
  for (const Instance& in : instances) {
    const aiMesh* mesh = in.mesh;
    vertices += mesh->mNumVertices;
    if (mesh->mNormals) b.anyNormals = true;
    if (mesh->mColors[0]) b.anyColors = true;
    unsigned ch = 0;
    while (ch < AI_MAX_NUMBER_OF_TEXTURECOORDS && mesh->mTextureCoords[ch]) ++ch;
    b.uvChannels = std::max(b.uvChannels, ch);
    if (mesh->mFaces == nullptr) continue;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      unsigned n = mesh->mFaces[f].mNumIndices;
      if (n >= 3) faceCorners += n, triangles += n - 2;
      if (n == 2) linePoints += 2, lines += 1;
    }
  }
  if (vertices == 0) {
    error = Fail(name, "no vertices to draw");
    return false;
  }
  const uint64_t limit32 = 0xFFFFFFF0u;
  if (vertices > limit32 || faceCorners > limit32 || triangles > limit32 ||
      linePoints > limit32) {
    error = Fail(name, "too many vertices or faces for 32-bit mesh records");
    return false;
  }
  uint64_t need = MeshRecordBytes(vertices, faceCorners, triangles, b.uvChannels, linePoints,
                                  lines);
  if (need > options.memoryLimit) {
    error = Fail(name, "the mesh records would need " + std::to_string(need) +
                           " bytes, over the memory limit of " +
                           std::to_string(options.memoryLimit));
    return false;
  }

  // One material per file material, in order, so that the meshes' numbers hold; a
  // missing one gets the defaults, and a file without any gets one default.
  for (unsigned i = 0; scene->mMaterials != nullptr && i < scene->mNumMaterials; ++i)
    model.materials.push_back(scene->mMaterials[i] ? Material(scene, scene->mMaterials[i], folder)
                                                   : ModelMaterial{});
  if (model.materials.empty()) model.materials.resize(1);

  model.positions.reserve(vertices);
  model.uvs.resize(b.uvChannels);
  model.uvPresent.resize(b.uvChannels);
  for (const Instance& in : instances) b.AddInstance(in);
  b.RepairNormals();
  if (!b.anyNormals) model.normals.clear();

  if (model.positions.empty() || (triangles + lines > 0 && model.faceCount() == 0 &&
                                   model.lineCount() == 0)) {
    error = Fail(name, "no usable faces, lines or points (" + model.report.Describe() + ")");
    return false;
  }
  return true;
}

}  // namespace

std::string ImportReport::Describe() const {
  std::ostringstream s;
  const char* sep = "";
  auto item = [&](uint64_t n, const char* what) {
    if (n == 0) return;
    s << sep << what << ' ' << n;
    sep = ", ";
  };
  item(badPositions, "dropped vertices with NaN or infinite coordinates:");
  item(badIndices, "dropped faces or points with indices out of range:");
  item(degenerateFaces, "dropped degenerate faces:");
  item(badVertexFaces, "dropped faces on removed vertices:");
  item(droppedLines, "dropped line segments:");
  item(repairedNormals, "repaired normals:");
  item(repairedFaces, "faces with repeated corners removed:");
  item(splitLines, "split polylines:");
  return s.str();
}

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

namespace {

bool ReadFileInProcess(const std::string& path, Model& model, std::string& error,
                       const ImportOptions& options) {
  try {
    Assimp::Importer importer;
    // Post-processing would read the faces before they are checked, so the import
    // takes the file as it is and does its own joining and checks.
    const aiScene* scene = importer.ReadFile(path, 0);
    if (scene == nullptr) {
      error = Fail(path, importer.GetErrorString());
      model = Model{};
      return false;
    }
    std::string folder = fs::path(path).parent_path().string();
    if (Convert(scene, path, folder, model, error, options)) return true;
  } catch (const std::bad_alloc&) {
    error = Fail(path, "out of memory while reading the file");
  } catch (const std::exception& e) {
    error = Fail(path, e.what());
  }
  model = Model{};
  return false;
}

bool ReadMemoryInProcess(const void* data, std::size_t size, const std::string& hint,
                         const std::string& name, Model& model, std::string& error,
                         const ImportOptions& options) {
  try {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(data, size, 0, hint.c_str());
    if (scene == nullptr) {
      error = Fail(name, importer.GetErrorString());
      model = Model{};
      return false;
    }
    if (Convert(scene, name, ".", model, error, options)) return true;
  } catch (const std::bad_alloc&) {
    error = Fail(name, "out of memory while reading the file");
  } catch (const std::exception& e) {
    error = Fail(name, e.what());
  }
  model = Model{};
  return false;
}


// A model passed from the reading child to its parent: vectors of plain records as
// their bytes after their length, strings the same way.
class Packer {
 public:
  std::string bytes;

  void Raw(const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); }
  template <typename T>
  void Value(const T& v) {
    Raw(&v, sizeof v);
  }
  template <typename T>
  void Vector(const std::vector<T>& v) {
    Value(uint64_t(v.size()));
    if (!v.empty()) Raw(v.data(), v.size() * sizeof(T));
  }
  void Text(const std::string& t) {
    Value(uint64_t(t.size()));
    Raw(t.data(), t.size());
  }
  void Texture(const TextureRef& t) {
    Text(t.path), Text(t.name), Value(int32_t(t.uvChannel)), Value(uint8_t(t.embedded));
    Vector(t.bytes), Text(t.formatHint), Value(int32_t(t.width)), Value(int32_t(t.height));
  }
  void All(const Model& m) {
    Vector(m.positions), Vector(m.normals), Vector(m.colors);
    Value(uint64_t(m.uvs.size()));
    for (const auto& c : m.uvs) Vector(c);
    for (const auto& c : m.uvPresent) Vector(c);
    Vector(m.faceStart), Vector(m.faceIndices), Vector(m.faceMaterial);
    Vector(m.lineStart), Vector(m.lineIndices), Vector(m.lineMaterial);
    Value(uint64_t(m.materials.size()));
    for (const ModelMaterial& x : m.materials) {
      Text(x.name), Value(x.diffuse), Value(x.ambient), Value(x.specular), Value(x.emissive);
      Value(x.shininess), Value(x.opacity), Value(uint8_t(x.twoSided)), Value(uint8_t(x.wireframe));
      Texture(x.diffuseTexture), Texture(x.reflectionTexture);
    }
    Value(m.report);
    Text(m.path);
  }
};

// Reads what Packer wrote; any shortfall or size beyond what is left fails.
class Unpacker {
 public:
  Unpacker(const char* p, std::size_t n) : p_(p), left_(n) {}
  bool ok = true;

  void Raw(void* out, std::size_t n) {
    if (!ok || n > left_) {
      ok = false;
      return;
    }
    std::memcpy(out, p_, n);
    p_ += n, left_ -= n;
  }
  template <typename T>
  void Value(T& v) {
    Raw(&v, sizeof v);
  }
  uint64_t Count(std::size_t unit) {
    uint64_t n = 0;
    Value(n);
    if (ok && unit != 0 && n > left_ / unit) ok = false;
    return ok ? n : 0;
  }
  template <typename T>
  void Vector(std::vector<T>& v) {
    uint64_t n = Count(sizeof(T));
    v.resize(n);
    if (n != 0) Raw(v.data(), n * sizeof(T));
  }
  void Text(std::string& t) {
    uint64_t n = Count(1);
    t.resize(n);
    if (n != 0) Raw(t.data(), n);
  }
  void Texture(TextureRef& t) {
    int32_t ch = 0, w = 0, h = 0;
    uint8_t emb = 0;
    Text(t.path), Text(t.name), Value(ch), Value(emb);
    Vector(t.bytes), Text(t.formatHint), Value(w), Value(h);
    t.uvChannel = ch, t.embedded = emb != 0, t.width = w, t.height = h;
  }
  void All(Model& m) {
    Vector(m.positions), Vector(m.normals), Vector(m.colors);
    uint64_t channels = Count(8);
    m.uvs.resize(channels);
    m.uvPresent.resize(channels);
    for (auto& c : m.uvs) Vector(c);
    for (auto& c : m.uvPresent) Vector(c);
    Vector(m.faceStart), Vector(m.faceIndices), Vector(m.faceMaterial);
    Vector(m.lineStart), Vector(m.lineIndices), Vector(m.lineMaterial);
    m.materials.resize(Count(64));
    for (ModelMaterial& x : m.materials) {
      uint8_t two = 0, wire = 0;
      Text(x.name), Value(x.diffuse), Value(x.ambient), Value(x.specular), Value(x.emissive);
      Value(x.shininess), Value(x.opacity), Value(two), Value(wire);
      x.twoSided = two != 0, x.wireframe = wire != 0;
      Texture(x.diffuseTexture), Texture(x.reflectionTexture);
    }
    Value(m.report);
    Text(m.path);
  }

 private:
  const char* p_;
  std::size_t left_;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w, n -= std::size_t(w);
  }
  return true;
}

// Runs read in a child process and takes its model, or its one-line refusal, over a
// pipe. A child that dies, or is still reading after the time limit, makes the file
// refused. Where no child can be made the file is read here.
bool ReadIsolated(const std::function<bool(Model&, std::string&)>& read, const std::string& name,
                  Model& model, std::string& error, const ImportOptions& options) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return read(model, error);
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]), ::close(fds[1]);
    return read(model, error);
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (!kAddressSanitizer) {
      rlimit as;
      const uint64_t slack = uint64_t{2} << 30;
      const uint64_t cap = options.memoryLimit < UINT64_MAX - slack ? options.memoryLimit + slack
                                                                     : UINT64_MAX;
      as.rlim_cur = as.rlim_max = cap < uint64_t(RLIM_INFINITY) ? rlim_t(cap) : RLIM_INFINITY;
      ::setrlimit(RLIMIT_AS, &as);
    }
    Packer out;
    Model m;
    std::string e;
    bool ok = false;
    try {
      ok = read(m, e);
      out.Value(uint8_t(ok ? 1 : 0));
      if (ok)
        out.All(m);
      else
        out.Text(e);
    } catch (...) {
      out.bytes.clear();
      out.Value(uint8_t(0));
      out.Text(Fail(name, "out of memory while reading the file"));
    }
    bool sent = WriteAll(fds[1], out.bytes.data(), out.bytes.size());
    ::_exit(sent ? 0 : 1);  // no destructors, no exit handlers: the parent owns those
  }
  ::close(fds[1]);
  std::string got;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(options.timeLimit > 0 ? options.timeLimit : 1e9);
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                       std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd pfd{fds[0], POLLIN, 0};
    int r = ::poll(&pfd, 1, int(std::min<int64_t>(left.count(), 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, std::size_t(n));
  }
  ::close(fds[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  model = Model{};
  if (timedOut) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", options.timeLimit);
    error = Fail(name, std::string("the reader did not finish within ") + seconds + " seconds");
    return false;
  }
  if (WIFSIGNALED(status)) {
    const char* what = strsignal(WTERMSIG(status));
    error = Fail(name, std::string("the reader crashed on the file (") + (what ? what : "signal") + ")");
    return false;
  }
  Unpacker in(got.data(), got.size());
  uint8_t ok = 0;
  in.Value(ok);
  if (in.ok && ok) {
    in.All(model);
    if (in.ok) return true;
    model = Model{};
  } else if (in.ok) {
    in.Text(error);
    if (in.ok && !error.empty()) return false;
  }
  error = Fail(name, "the reader stopped without an answer (exit status " +
                         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
  return false;
}
}  // namespace

bool ImportModel(const std::string& path, Model& model, std::string& error,
                 const ImportOptions& options) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    error = Fail(path, "no such file");
    return false;
  }
  if (fs::is_directory(st)) {
    error = Fail(path, "is a directory, not a model file");
    return false;
  }
  if (!fs::is_regular_file(st)) {  // a device or a pipe could be read for ever
    error = Fail(path, "is not a regular file");
    return false;
  }
  uint64_t size = fs::file_size(path, ec);
  if (ec) {
    error = Fail(path, ec.message());
    return false;
  }
  if (size == 0) {
    error = Fail(path, "the file is empty");
    return false;
  }
  std::string reason;
  {
    std::vector<char> head(kHeaderBytes);
    std::size_t got = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      got = std::fread(head.data(), 1, head.size(), f);
      std::fclose(f);
    }
    if (!CheckDeclaredCounts(head.data(), got, size, options, reason)) {
      error = Fail(path, reason);
      return false;
    }
  }
  auto read = [&](Model& m, std::string& e) { return ReadFileInProcess(path, m, e, options); };
  return options.isolate ? ReadIsolated(read, path, model, error, options) : read(model, error);
}

bool ImportModelFromMemory(const void* data, std::size_t size, const std::string& hint,
                           const std::string& name, Model& model, std::string& error,
                           const ImportOptions& options) {
  if (data == nullptr || size == 0) {
    error = Fail(name, "the file is empty");
    return false;
  }
  std::string reason;
  if (!CheckDeclaredCounts(static_cast<const char*>(data), std::min(size, kHeaderBytes), size,
                           options, reason)) {
    error = Fail(name, reason);
    return false;
  }
  auto read = [&](Model& m, std::string& e) {
    return ReadMemoryInProcess(data, size, hint, name, m, e, options);
  };
  return options.isolate ? ReadIsolated(read, name, model, error, options) : read(model, error);
}

}  // namespace w5host
