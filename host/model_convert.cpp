#include "model_convert.h"

#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "fail.h"
#include "model_pose.h"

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

// A map of texture coordinates, u' = a u + b v + c and v' = d u + e v + f.
struct UvMap {
  bool any = false;
  float a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
};

// The transform a glTF file gives a texture's coordinates (offset, rotation and
// scale, applied in that file's coordinates, whose v runs down from the top):
//   (u', v') = offset + R(rotation) * scale * (u, v),  R = [cos sin; -sin cos].
// The reader hands it over rebuilt for its own convention, v running up and a
// rotation about the texture's centre: its translation is undone here to recover
// the file's offset, and the map expressed on the reader's coordinates.
UvMap GltfUvMap(const aiMaterial* m, aiTextureType type) {
  UvMap map;
  aiUVTransform t;
  if (m->Get(AI_MATKEY_UVTRANSFORM(type, 0), t) != AI_SUCCESS) return map;
  const double r = -double(t.mRotation), sx = t.mScaling.x, sy = t.mScaling.y;
  const double cr = std::cos(r), sr = std::sin(r);
  const double ox = t.mTranslation.x - 0.5 * sx * (-cr + sr + 1);
  const double oy = -(t.mTranslation.y - 0.5 * sy * (sr + cr - 1) - 1 + sy);
  if (!std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(sx) || !std::isfinite(sy)) return map;
  // With the file's v = 1 - v of the reader, before and after.
  map.a = float(cr * sx), map.b = float(-sr * sy), map.c = float(ox + sr * sy);
  map.d = float(sr * sx), map.e = float(cr * sy), map.f = float(1 - oy - cr * sy);
  map.any = !(map.a == 1 && map.b == 0 && map.c == 0 && map.d == 0 && map.e == 1 && map.f == 0);
  return map;
}

// glTF colour factors are linear light; the lighting here works on display values.
// The display value is taken as the square root (a gamma of 2, near the 2.2 of
// displays): a square root is rounded exactly by IEEE arithmetic, so the colours
// are the same on every machine, which a library's pow does not promise.
float Display(float linear) { return std::sqrt(std::clamp(linear, 0.0f, 1.0f)); }
POINT3D Display(const POINT3D& c) { return POINT3D{Display(c.x), Display(c.y), Display(c.z)}; }

// A glTF 2.0 metallic-roughness material as the lighting here can show it: the base
// colour (times its texture) lit diffusely, less as it is metallic; a highlight of
// the reflectance at normal incidence (4% for a dielectric, the base colour for a
// metal) whose exponent follows the roughness (a Blinn-Phong lobe as wide as the
// microfacet one, 2 / alpha^2 - 2 with alpha = roughness^2) and whose strength is
// normalised to it; the emissive colour added; and the alpha mode: opaque (alpha
// ignored), a mask cut at alphaCutoff, or blended.
constexpr float kRoughMetalDiffuse = 0.5f;

void GltfMaterial(const aiScene* scene, const aiMaterial* m, const std::string& folder,
                  ModelMaterial& out, UvMap& uv) {
  aiColor4D base(1, 1, 1, 1);
  if (m->Get(AI_MATKEY_BASE_COLOR, base) != AI_SUCCESS) m->Get(AI_MATKEY_COLOR_DIFFUSE, base);
  auto unit = [](float f, float fallback) { return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : fallback; };
  const POINT3D colour = Display(POINT3D{unit(base.r, 1), unit(base.g, 1), unit(base.b, 1)});
  const float alpha = unit(base.a, 1);
  float metallic = unit(Float(m, AI_MATKEY_METALLIC_FACTOR, 1.0f), 1);
  float roughness = unit(Float(m, AI_MATKEY_ROUGHNESS_FACTOR, 1.0f), 1);
  POINT3D diffuse = colour;
  // The reflectance at normal incidence: 4% for a dielectric, the colour for a metal.
  auto mix = [&](float c) { return 0.04f + (c - 0.04f) * metallic; };
  POINT3D reflectance{mix(colour.x), mix(colour.y), mix(colour.z)};
  float glossiness = 0;
  if (m->Get(AI_MATKEY_GLOSSINESS_FACTOR, glossiness) == AI_SUCCESS) {
    // KHR_materials_pbrSpecularGlossiness says the diffuse colour and the
    // reflectance themselves, and the glossiness for the roughness.
    aiColor4D d(1, 1, 1, 1);
    m->Get(AI_MATKEY_COLOR_DIFFUSE, d);
    diffuse = Display(POINT3D{unit(d.r, 1), unit(d.g, 1), unit(d.b, 1)});
    const POINT3D sg = Color(m, AI_MATKEY_COLOR_SPECULAR, POINT3D{1, 1, 1});
    reflectance = POINT3D{unit(sg.x, 1), unit(sg.y, 1), unit(sg.z, 1)};
    roughness = 1.0f - unit(glossiness, 1);
    metallic = 0;
  }
  // Without light from the surroundings a metal would show nothing but its
  // highlight, and a rough one, whose highlight is wider than the lobe can be,
  // next to nothing: it keeps a diffuse-like part of its colour that grows with
  // the roughness (alpha = roughness^2), so that a rough white metal shows about
  // two thirds of the brightness of a white dielectric and a polished one stays
  // dark, as a renderer of the full lobe lit by a headlight shows them.
  const float keep = (1 - metallic) + metallic * kRoughMetalDiffuse * roughness * roughness;
  out.diffuse = POINT3D{diffuse.x * keep, diffuse.y * keep, diffuse.z * keep};
  out.ambient = diffuse;
  const float a2 = roughness * roughness * roughness * roughness;
  const float exponent = a2 > 2.0f / 1026.0f ? 2.0f / a2 - 2.0f : 1024.0f;
  out.shininess = exponent >= 1.0f ? exponent : 0.0f;
  const float norm = (out.shininess + 8.0f) / (8.0f * 3.14159265f);
  auto lobe = [&](float f0) { return std::min(1.0f, f0 * norm); };
  out.specular = out.shininess > 0 ? POINT3D{lobe(reflectance.x), lobe(reflectance.y), lobe(reflectance.z)}
                                   : POINT3D{0, 0, 0};
  out.emissive = Display(Color(m, AI_MATKEY_COLOR_EMISSIVE, POINT3D{0, 0, 0}));

  out.diffuseTexture = Texture(scene, m, aiTextureType_BASE_COLOR, folder);
  aiTextureType mapped = aiTextureType_BASE_COLOR;
  if (out.diffuseTexture.empty()) {
    out.diffuseTexture = Texture(scene, m, aiTextureType_DIFFUSE, folder);
    mapped = aiTextureType_DIFFUSE;
  }
  TextureRef glow = Texture(scene, m, aiTextureType_EMISSIVE, folder);
  if (!glow.empty()) {
    if (out.diffuseTexture.empty()) {
      // A surface whose only texture is its glow: the texture modulates the lit
      // colour, which is then the emissive colour alone.
      out.diffuseTexture = glow;
      mapped = aiTextureType_EMISSIVE;
      out.diffuse = out.ambient = out.specular = POINT3D{0, 0, 0};
      out.shininess = 0;
    } else {
      // One texture layer: the glow's colour without its texture would light the
      // whole surface, so it is left out.
      out.emissive = POINT3D{0, 0, 0};
    }
  }
  uv = GltfUvMap(m, mapped);

  aiString mode;
  m->Get(AI_MATKEY_GLTF_ALPHAMODE, mode);
  const std::string alphaMode = mode.C_Str();
  if (alphaMode == "BLEND") {
    out.opacity = alpha;
  } else if (alphaMode == "MASK") {
    const float cutoff = unit(Float(m, AI_MATKEY_GLTF_ALPHACUTOFF, 0.5f), 0.5f);
    // The texel's alpha times the factor's is compared with the cutoff.
    if (out.diffuseTexture.empty() || alpha <= 0.0f) {
      out.opacity = alpha >= cutoff ? 1.0f : 0.0f;
      out.diffuseTexture.alpha = TextureRef::Alpha::kIgnore;
    } else {
      out.opacity = 1.0f;
      out.diffuseTexture.alpha = TextureRef::Alpha::kCutOff;
      out.diffuseTexture.alphaCutoff = std::min(cutoff / alpha, 2.0f);
    }
  } else {
    out.opacity = 1.0f;
    out.diffuseTexture.alpha = TextureRef::Alpha::kIgnore;
  }
}

bool IsGltf(const aiMaterial* m) {
  aiString mode;
  return m->Get(AI_MATKEY_GLTF_ALPHAMODE, mode) == AI_SUCCESS;
}

// The glTF reader appends a material of its own for the primitives that name
// none, built from the format's defaults: a white metal of roughness 1. A mesh
// without a material is drawn with the same neutral default here whatever its
// format, so that one is not taken for the file's.
bool IsReaderDefault(const aiMaterial* m) {
  if (!IsGltf(m)) return false;
  aiString name;
  if (m->Get(AI_MATKEY_NAME, name) != AI_SUCCESS) return true;
  return name.length == 0 || std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0;
}

ModelMaterial Material(const aiScene* scene, const aiMaterial* m, const std::string& folder,
                       UvMap& uv) {
  ModelMaterial out;
  aiString name;
  if (m->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) out.name = name.C_Str();
  out.twoSided = Flag(m, AI_MATKEY_TWOSIDED);
  out.wireframe = Flag(m, AI_MATKEY_ENABLE_WIREFRAME);
  if (IsGltf(m)) {
    GltfMaterial(scene, m, folder, out, uv);
    return out;
  }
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
  const aiNode* node = nullptr;
  // The posed vertices and normals, in place of the mesh's own, when an
  // animation moves them.
  const std::vector<aiVector3D>* positions = nullptr;
  const std::vector<aiVector3D>* normals = nullptr;

  const aiVector3D* Vertices() const { return positions ? positions->data() : mesh->mVertices; }
  const aiVector3D* Normals() const {
    return normals && !normals->empty() ? normals->data() : mesh->mNormals;
  }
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
  // Per material: the map its texture's coordinates go through, on that channel.
  std::vector<UvMap> uvMaps;

  void AddInstance(const Instance& in) {
    const aiMesh* mesh = in.mesh;
    const aiVector3D* vertices = in.Vertices();
    const aiVector3D* normals = in.Normals();
    const unsigned nv = mesh->mNumVertices;
    if (nv == 0 || in.Vertices() == nullptr) return;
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
    const uint32_t material =
        mesh->mMaterialIndex < model.materials.size() ? mesh->mMaterialIndex : 0;
    const UvMap map = material < uvMaps.size() ? uvMaps[material] : UvMap{};
    const unsigned mapped = unsigned(model.materials[material].diffuseTexture.uvChannel);

    for (unsigned i = 0; i < nv; ++i) {
      aiVector3D p = in.transform * vertices[i];
      if (!Finite(vertices[i]) || !Finite(p)) {
        ++model.report.badPositions;
        continue;
      }
      std::size_t k = 0;
      row[k++] = p.x, row[k++] = p.y, row[k++] = p.z;
      bool normalOk = false;
      if (hasNormals) {
        aiVector3D n(0, 0, 0);
        if (normals && normalsUsable) {
          n = normalMatrix * normals[i];
          float len = n.Length();
          if (Finite(n) && std::isfinite(len) && len > 0.0f) {
            n /= len;
            normalOk = Finite(n);
          }
          if (!normalOk) n = aiVector3D(0, 0, 0);
        }
        if (normals && !normalOk) ++model.report.repairedNormals;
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
        if (map.any && c == mapped)
          t = aiVector3D(map.a * t.x + map.b * t.y + map.c, map.d * t.x + map.e * t.y + map.f, 0);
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

// What the file's materials say that cannot be what it means, mended with a
// warning: a texture on a mapping channel that no mesh using it has is drawn with
// channel 0 (exporters number channels from 1, or count one that was dropped), and
// materials that all say opacity 0 are taken as opaque (some exporters write the
// transparency where the opacity belongs; a file that meant to show nothing would
// not be worth drawing). glTF files say what they mean: their opacity is left.
void CheckMaterials(const std::vector<Instance>& instances, const std::vector<uint8_t>& gltf,
                    Model& model) {
  const std::size_t n = model.materials.size();
  std::vector<uint8_t> used(n, 0), hasChannel(n, 0), hasFirst(n, 0);
  for (const Instance& in : instances) {
    const uint32_t i = in.mesh->mMaterialIndex < n ? in.mesh->mMaterialIndex : 0;
    const int ch = model.materials[i].diffuseTexture.uvChannel;
    used[i] = 1;
    hasChannel[i] |= in.mesh->mTextureCoords[ch] != nullptr;
    hasFirst[i] |= in.mesh->mTextureCoords[0] != nullptr;
  }
  for (std::size_t i = 0; i < n; ++i) {
    TextureRef& t = model.materials[i].diffuseTexture;
    if (!used[i] || t.empty() || t.uvChannel == 0 || hasChannel[i] || !hasFirst[i]) continue;
    model.warnings.push_back("texture " + t.name + " names mapping channel " +
                             std::to_string(t.uvChannel) +
                             ", which its mesh does not have: drawn with channel 0");
    t.uvChannel = 0;
  }
  bool anyUsed = false, allClear = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (!used[i] || (i < gltf.size() && gltf[i])) continue;
    anyUsed = true;
    allClear = allClear && model.materials[i].opacity <= 0.0f;
  }
  if (!anyUsed || !allClear) return;
  for (std::size_t i = 0; i < n; ++i)
    if (used[i] && !(i < gltf.size() && gltf[i])) model.materials[i].opacity = 1.0f;
  model.warnings.push_back("every material says opacity 0 (its transparency, most likely): drawn opaque");
}

// The meshes placed by the scene graph, each with its accumulated transform. The
// walk keeps its own stack, so a deep graph cannot exhaust the program's.
bool CollectInstances(const aiScene* scene, const ScenePose& pose, std::vector<Instance>& out,
                      std::unordered_map<std::string, aiMatrix4x4>& globals, std::string& reason) {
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
    aiMatrix4x4 m = item.parent * pose.Local(item.node);
    globals.emplace(item.node->mName.C_Str(), m);
    for (unsigned i = 0; i < item.node->mNumMeshes; ++i) {
      unsigned k = item.node->mMeshes[i];
      if (k < scene->mNumMeshes && scene->mMeshes[k])
        out.push_back({scene->mMeshes[k], m, item.node});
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

POINT3D Point(const aiVector3D& v) { return POINT3D{v.x, v.y, v.z}; }

// The file's cameras, each placed by the node of its name; their animations,
// as the user is told of them.
void ReadCamerasAndAnimations(const aiScene* scene,
                              const std::unordered_map<std::string, aiMatrix4x4>& globals,
                              Model& model) {
  for (unsigned i = 0; scene->mCameras != nullptr && i < scene->mNumCameras; ++i) {
    const aiCamera* c = scene->mCameras[i];
    if (c == nullptr) continue;
    auto it = globals.find(c->mName.C_Str());
    const aiMatrix4x4 m = it != globals.end() ? it->second : aiMatrix4x4();
    const aiMatrix3x3 r(m);
    aiVector3D direction = r * c->mLookAt, up = r * c->mUp;
    // The glTF reader copies the node's translation into the camera's position
    // as well, where the node's transform already holds it.
    aiVector3D local = c->mPosition;
    if (const aiNode* node = scene->mRootNode ? scene->mRootNode->FindNode(c->mName) : nullptr) {
      const aiMatrix4x4& t = node->mTransformation;
      if (local == aiVector3D(t.a4, t.b4, t.c4)) local = aiVector3D(0, 0, 0);
    }
    const aiVector3D position = m * local;
    if (!Finite(position) || !Finite(direction) || !Finite(up) || direction.Length() == 0.0f ||
        up.Length() == 0.0f)
      continue;
    ModelCamera camera;
    camera.position = Point(position);
    camera.direction = Point(direction.Normalize());
    camera.up = Point(up.Normalize());
    // The readers give the whole horizontal angle (0 for an orthographic
    // camera); the camera's own aspect, or else a square, makes it vertical.
    const double aspect = c->mAspect > 0 ? c->mAspect : 1.0;
    const double angle = c->mHorizontalFOV;
    if (std::isfinite(angle) && angle > 0 && angle < M_PI)
      camera.verticalAngle =
          static_cast<float>(2 * std::atan(std::tan(angle / 2) / aspect) * 180 / M_PI);
    model.cameras.push_back(camera);
    model.cameraNames.push_back(c->mName.C_Str());
  }
  for (unsigned i = 0; scene->mAnimations != nullptr && i < scene->mNumAnimations; ++i) {
    const aiAnimation* a = scene->mAnimations[i];
    if (a == nullptr) continue;
    const double rate = a->mTicksPerSecond > 0 ? a->mTicksPerSecond : 25.0;
    model.animations.push_back(ModelAnimation{a->mDuration / rate, a->mNumChannels, a->mNumMorphMeshChannels});
    model.animationNames.push_back(a->mName.C_Str());
  }
}

}  // namespace

bool ConvertScene(const aiScene* scene, const std::string& name, const std::string& folder,
                  Model& model, std::string& error, const ImportOptions& options) {
  model = Model{};
  model.path = name;
  if (scene == nullptr || (scene->mRootNode == nullptr && scene->mNumMeshes == 0)) {
    error = Refusal(name, "the file holds no scene");
    return false;
  }
  std::vector<Instance> instances;
  std::string reason;
  ScenePose pose;
  std::unordered_map<std::string, aiMatrix4x4> globals;
  if (!pose.Init(scene, options.pose ? options.animation : -1, options.time, &reason) ||
      !CollectInstances(scene, pose, instances, globals, reason)) {
    error = Refusal(name, reason);
    return false;
  }
  ReadCamerasAndAnimations(scene, globals, model);
  // Skinned and morphed meshes take their vertices from the pose; a skinned
  // mesh's bones place it, so its node's transform is left out.
  std::vector<std::unique_ptr<std::vector<aiVector3D>>> posed;
  model.pose.posed = options.pose;
  if (options.pose) {
    for (Instance& in : instances) {
      auto positions = std::make_unique<std::vector<aiVector3D>>();
      auto normals = std::make_unique<std::vector<aiVector3D>>();
      bool skinned = false;
      const auto* morph = in.node != nullptr ? pose.MorphWeights(in.node) : nullptr;
      PoseMesh(in.mesh, morph, globals, positions.get(), normals.get(), &skinned);
      if (positions->empty()) continue;
      if (skinned) {
        in.transform = aiMatrix4x4();
        ++model.pose.skinnedMeshes;
      }
      if (morph != nullptr && in.mesh->mNumAnimMeshes > 0) ++model.pose.morphedMeshes;
      in.positions = positions.get();
      in.normals = normals.get();
      posed.push_back(std::move(positions));
      posed.push_back(std::move(normals));
    }
  }

  // The sizes of what is to be built, counted before anything is allocated.
  uint64_t vertices = 0, faceCorners = 0, triangles = 0, linePoints = 0, lines = 0;
  Builder b{model, options, false, false, 0, {}, {}};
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
    error = Refusal(name, "no vertices to draw");
    return false;
  }
  const uint64_t limit32 = 0xFFFFFFF0u;
  if (vertices > limit32 || faceCorners > limit32 || triangles > limit32 ||
      linePoints > limit32) {
    error = Refusal(name, "too many vertices or faces for 32-bit mesh records");
    return false;
  }
  // One material per file material, in order, so that the meshes' numbers hold; a
  // missing one gets the defaults, and a file without any gets one default.
  std::vector<uint8_t> gltf;
  for (unsigned i = 0; scene->mMaterials != nullptr && i < scene->mNumMaterials; ++i) {
    const aiMaterial* m = scene->mMaterials[i];
    b.uvMaps.emplace_back();
    const bool stock = m != nullptr && i + 1 == scene->mNumMaterials && IsReaderDefault(m);
    model.materials.push_back(m && !stock ? Material(scene, m, folder, b.uvMaps.back())
                                          : ModelMaterial{});
    gltf.push_back(m != nullptr && IsGltf(m));
  }
  if (model.materials.empty()) model.materials.resize(1);
  CheckMaterials(instances, gltf, model);

  model.positions.reserve(vertices);
  model.uvs.resize(b.uvChannels);
  model.uvPresent.resize(b.uvChannels);
  for (const Instance& in : instances) b.AddInstance(in);
  b.RepairNormals();
  if (!b.anyNormals) model.normals.clear();

  if (model.positions.empty() || (triangles + lines > 0 && model.faceCount() == 0 &&
                                   model.lineCount() == 0)) {
    error = Refusal(name, "no usable faces, lines or points (" + model.report.Describe() + ")");
    return false;
  }
  return true;
}

}  // namespace w5host
