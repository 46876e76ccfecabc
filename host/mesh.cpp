#include "mesh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <mutex>
#include <set>

#include "camera.h"
#include "picture.h"

namespace w5host {
namespace {

// Concave polygons up to this size are triangulated by ear clipping (which costs
// the cube of the size at worst); convex ones, larger ones and any that the clipping
// cannot finish (a self-intersecting outline) as a fan from their first corner.
constexpr uint32_t kEarClipLimit = 256;
// Faces whose unit normals agree this closely are coplanar (about 0.08 degrees).
constexpr float kCoplanarCos = 0.999999f;

struct Vec {
  double x, y, z;
};

Vec Newell(const POINT3D* positions, const uint32_t* v, uint32_t n) {
  Vec s{0, 0, 0};
  for (uint32_t j = 0; j < n; ++j) {
    const POINT3D& p = positions[v[j]];
    const POINT3D& q = positions[v[j + 1 == n ? 0 : j + 1]];
    s.x += (double(p.y) - q.y) * (double(p.z) + q.z);
    s.y += (double(p.z) - q.z) * (double(p.x) + q.x);
    s.z += (double(p.x) - q.x) * (double(p.y) + q.y);
  }
  return s;
}

float Dot(const POINT3D& a, const POINT3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Triangulates the polygon of n corners (their positions given through v) whose
// normal is nrm; appends slot triples in the polygon's winding.
class Triangulator {
 public:
  void Run(const POINT3D* positions, const uint32_t* v, uint32_t n, const Vec& nrm,
           std::vector<SLOTS3D>& out) {
    if (n > 3 && n <= kEarClipLimit && !Convex(positions, v, n, nrm)) {
      if (EarClip(n, out)) return;
    }
    for (uint32_t j = 1; j + 1 < n; ++j)
      out.push_back(SLOTS3D{{0, uint16_t(j), uint16_t(j + 1)}});
  }

 private:
  // Projects the corners onto the coordinate plane most nearly parallel to the
  // face, ordered so that the polygon winds counter-clockwise seen along nrm.
  void Project(const POINT3D* positions, const uint32_t* v, uint32_t n, const Vec& nrm) {
    double ax = std::fabs(nrm.x), ay = std::fabs(nrm.y), az = std::fabs(nrm.z);
    int drop = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
    double sign = drop == 0 ? nrm.x : drop == 1 ? nrm.y : nrm.z;
    u_.resize(n), w_.resize(n);
    for (uint32_t j = 0; j < n; ++j) {
      const POINT3D& p = positions[v[j]];
      double a = drop == 0 ? p.y : drop == 1 ? p.z : p.x;
      double b = drop == 0 ? p.z : drop == 1 ? p.x : p.y;
      u_[j] = a;
      w_[j] = sign < 0 ? -b : b;
    }
  }

  double Cross(uint32_t a, uint32_t b, uint32_t c) const {
    return (u_[b] - u_[a]) * (w_[c] - w_[a]) - (w_[b] - w_[a]) * (u_[c] - u_[a]);
  }

  bool Convex(const POINT3D* positions, const uint32_t* v, uint32_t n, const Vec& nrm) {
    Project(positions, v, n, nrm);
    for (uint32_t j = 0; j < n; ++j)
      if (Cross(j, (j + 1) % n, (j + 2) % n) < 0.0) return false;
    return true;
  }

  bool Inside(uint32_t p, uint32_t a, uint32_t b, uint32_t c) const {
    if ((u_[p] == u_[a] && w_[p] == w_[a]) || (u_[p] == u_[b] && w_[p] == w_[b]) ||
        (u_[p] == u_[c] && w_[p] == w_[c]))
      return false;
    return Cross(a, b, p) >= 0.0 && Cross(b, c, p) >= 0.0 && Cross(c, a, p) >= 0.0;
  }

  bool EarClip(uint32_t n, std::vector<SLOTS3D>& out) {
    std::size_t first = out.size();
    prev_.resize(n), next_.resize(n);
    for (uint32_t j = 0; j < n; ++j) prev_[j] = (j + n - 1) % n, next_[j] = (j + 1) % n;
    uint32_t left = n, i = 0, misses = 0;
    while (left > 3) {
      uint32_t a = prev_[i], c = next_[i];
      bool ear = Cross(a, i, c) > 0.0;
      for (uint32_t p = next_[c]; ear && p != a; p = next_[p]) ear = !Inside(p, a, i, c);
      if (!ear) {
        i = c;
        if (++misses > left) {  // no ear left: self-intersecting; give up on it
          out.resize(first);
          return false;
        }
        continue;
      }
      out.push_back(SLOTS3D{{uint16_t(a), uint16_t(i), uint16_t(c)}});
      next_[a] = c, prev_[c] = a;
      --left, misses = 0;
      i = c;
    }
    out.push_back(SLOTS3D{{uint16_t(prev_[i]), uint16_t(i), uint16_t(next_[i])}});
    return true;
  }

  std::vector<double> u_, w_;
  std::vector<uint32_t> prev_, next_;
};

// A 32-bit picture's alpha as the material means it: ignored (a 24-bit copy, drawn
// opaque) or cut to holes and opaque texels at the cutoff.
Ref<Picture> ApplyAlpha(const Ref<Picture>& p, const TextureRef& ref) {
  const int w = p->Width(), h = p->Height();
  if (ref.alpha == TextureRef::Alpha::kIgnore) {
    Ref<Picture> opaque = Picture::Create(w, h, 24);
    if (!opaque) return p;
    for (int y = 0; y < h; ++y) {
      const uint8_t* from = p->Row(y);
      uint8_t* to = opaque->Row(y);
      for (int x = 0; x < w; ++x) std::memcpy(to + 3 * x, from + 4 * x, 3);
    }
    return opaque;
  }
  // Alpha a of 0..255 stays when a >= cutoff * 255, in whole numbers exactly.
  const float limit = ref.alphaCutoff * 255.0f;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p->Row(y);
    for (int x = 0; x < w; ++x) row[4 * x + 3] = float(row[4 * x + 3]) >= limit ? 255 : 0;
  }
  return p;
}

}  // namespace

uint64_t PictureBytes(const TPicture& p) {
  const auto rows = uint64_t(p.picHeight > 0 ? p.picHeight : 0);
  const auto width = uint64_t(p.picWidth > 0 ? p.picWidth : 0);
  uint64_t bytes = uint64_t(p.stride > 0 ? p.stride : 0) * rows;
  // A picture with alpha is drawn from a 24-bit copy of itself as well.
  if (p.bitmapInfo != nullptr && p.bitmapInfo->biBitCount == 32) bytes += (width * 3 + 3) / 4 * 4 * rows;
  return bytes;
}

PictureSource ModelPictures(std::function<void(const std::string&)> report, uint64_t memoryLimit) {
  // What the materials of one model share: each texture decoded once, the
  // ones that could not be had (told once), and the bytes taken so far.
  struct Shared {
    std::map<std::string, Ref<Picture>> decoded;
    std::set<std::string> refused;
    uint64_t bytes = 0;
  };
  auto shared = std::make_shared<Shared>();
  return [report, memoryLimit, shared](const TextureRef& ref) -> TPicture* {
    const std::string name = ref.embedded ? "embedded texture " + ref.name : ref.path;
    // The same file with the same alpha rule is the same picture.
    const std::string key = (ref.embedded ? "embedded " + std::to_string(ref.bytes.size()) + " " : "file ") +
                            (ref.embedded ? ref.name : ref.path) + "\n" +
                            std::to_string(int(ref.alpha)) + " " + std::to_string(ref.alphaCutoff);
    if (auto found = shared->decoded.find(key); found != shared->decoded.end())
      return Ref<Picture>(found->second).Detach();
    if (shared->refused.count(key) != 0) return nullptr;
    std::string error;
    Ref<Picture> p;
    if (!ref.embedded)
      p = Picture::FromFile(ref.path, &error);
    else if (ref.width > 0 && ref.height > 0)
      p = Picture::FromPixels(ref.bytes.data(), ref.width, ref.height, std::size_t(ref.width) * 4, 4);
    else
      p = Picture::FromMemory(ref.bytes.data(), ref.bytes.size(), name, &error);
    if (p && p->Bits() == 32 && ref.alpha != TextureRef::Alpha::kAsFile) p = ApplyAlpha(p, ref);
    if (p) {
      const uint64_t bytes = PictureBytes(*p);
      if (bytes > memoryLimit - std::min(memoryLimit, shared->bytes)) {
        auto mib = [](uint64_t n) {
          const int unit = n >= (uint64_t{1} << 30) ? 30 : n >= (uint64_t{1} << 20) ? 20 : 10;
          char text[32];
          std::snprintf(text, sizeof text, "%.1f %s", double(n) / double(uint64_t{1} << unit),
                        unit == 30 ? "GiB" : unit == 20 ? "MiB" : "KiB");
          return std::string(text);
        };
        error = name + ": its " + mib(bytes) + " decoded would take the textures past the memory limit (" +
                mib(shared->bytes) + " of " + mib(memoryLimit) + " taken)";
        p = nullptr;
      } else {
        shared->bytes += bytes;
        shared->decoded.emplace(key, p);
        return p.Detach();
      }
    }
    shared->refused.insert(key);
    if (report) report(error.empty() ? name + ": unreadable" : error);
    return nullptr;
  };
}

HostMesh::HostMesh(const Model& model, const MeshOptions& options, PictureSource pictures) {
  positions_ = model.positions;
  vertexColors_ = model.colors;
  boundsMin = boundsMax = POINT3D{0, 0, 0};
  if (!positions_.empty()) {
    // POINT3D is packed: its fields are copied, never bound to references.
    float lo[3] = {positions_[0].x, positions_[0].y, positions_[0].z};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (const POINT3D& p : positions_) {
      const float c[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) {
        if (c[k] < lo[k]) lo[k] = c[k];
        if (c[k] > hi[k]) hi[k] = c[k];
      }
    }
    boundsMin = POINT3D{lo[0], lo[1], lo[2]};
    boundsMax = POINT3D{hi[0], hi[1], hi[2]};
  }
  // Vertices at one position share a number, so that faces meet across seams.
  weld_.resize(positions_.size());
  std::vector<uint32_t> order(positions_.size());
  std::iota(order.begin(), order.end(), 0u);
  auto less = [&](uint32_t a, uint32_t b) {
    const POINT3D &p = positions_[a], &q = positions_[b];
    if (p.x != q.x) return p.x < q.x;
    if (p.y != q.y) return p.y < q.y;
    return p.z < q.z;
  };
  std::sort(order.begin(), order.end(), less);
  for (std::size_t i = 0, g = 0; i < order.size(); ++i) {
    if (i > 0 && less(order[i - 1], order[i])) g = i;
    weld_[order[i]] = uint32_t(g);
  }

  BuildMaterials(model, pictures);
  BuildFaces(model);
  BuildNormals(model, options.creaseAngle);
  BuildEdges(options.creaseAngle);
  BuildLines(model);
  BuildLightInputs();
  Publish(model, options);
}

void HostMesh::BuildLightInputs() {
  auto lay = [](std::vector<float>& out, std::size_t& stride, std::size_t n, auto position,
                auto normal) {
    stride = (n + 3) & ~std::size_t(3);
    out.assign(6 * stride, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
      const POINT3D p = position(i), q = normal(i);
      const float v[6] = {p.x, p.y, p.z, q.x, q.y, q.z};
      for (int k = 0; k < 6; ++k) out[k * stride + i] = v[k];
    }
  };
  lay(entryInputs_, lightInputStride_, normals_.size(),
      [&](std::size_t i) { return positions_[normalVertex_[i]]; },
      [&](std::size_t i) { return normals_[i]; });
  lay(faceInputs_, faceInputStride_, faceOrigin_.size(),
      [&](std::size_t f) { return faceCentroid_[f]; }, [&](std::size_t f) { return faceNormal_[f]; });
}

HostMesh::~HostMesh() {
  for (TPicture* p : pictures_)
    if (p) p->Release();
}

void HostMesh::BuildMaterials(const Model& model, const PictureSource& pictures) {
  std::size_t n = std::max<std::size_t>(model.materials.size(), 1);
  materials_.assign(n, MATERIAL3D{});
  shading_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    ModelMaterial src = i < model.materials.size() ? model.materials[i] : ModelMaterial{};
    MATERIAL3D& m = materials_[i];
    std::memset(&m, 0, sizeof m);
    m.sideFlags = src.twoSided ? kMaterialTwoSided : 0;
    m.flags = src.wireframe ? kMaterialWireOnly : 0;
    for (TEXLAYER3D& layer : m.layers) {
      layer.layerAmount = 1.0f;
      layer.layerMatrix[0] = layer.layerMatrix[4] = layer.layerMatrix[8] = 1.0f;
    }
    auto load = [&](const TextureRef& ref, int layer) {
      if (ref.empty() || !pictures) return;
      TPicture* p = pictures(ref);
      if (!p) return;
      pictures_.push_back(p);
      m.layers[layer].layerPicture = p;
      m.layers[layer].layerChannel = uint16_t(ref.uvChannel);
    };
    load(src.diffuseTexture, kLayerTexture);
    load(src.reflectionTexture, kLayerReflection);
    m.baseColor = src.diffuse;
    m.reflectionTint[0] = m.reflectionTint[1] = m.reflectionTint[2] = 1.0f;
    m.opacityFactor = src.opacity;
    bool noAmbient = src.ambient.x == 0.0f && src.ambient.y == 0.0f && src.ambient.z == 0.0f;
    bool noSpecular = src.specular.x <= 0.0f && src.specular.y <= 0.0f && src.specular.z <= 0.0f;
    shading_[i] = SurfaceColor{noAmbient ? src.diffuse : src.ambient, src.diffuse, src.specular,
                          src.emissive, noSpecular ? 0.0f : HighlightExponent(src.shininess)};
  }
}

void HostMesh::BuildFaces(const Model& model) {
  const std::size_t nf = model.faceCount();
  // Faces sorted by material, keeping the file's order within one.
  faceOrigin_.resize(nf);
  std::iota(faceOrigin_.begin(), faceOrigin_.end(), 0u);
  std::stable_sort(faceOrigin_.begin(), faceOrigin_.end(), [&](uint32_t a, uint32_t b) {
    return model.faceMaterial[a] < model.faceMaterial[b];
  });
  faceStart_.assign(1, 0);
  faceStart_.reserve(nf + 1);
  facePool_.reserve(model.faceIndices.size());
  faceMaterialIndex_.resize(nf);
  faceNormal_.resize(nf);
  faceCentroid_.resize(nf);
  faceColor_.resize(nf);
  triangleFirst_.assign(1, 0);
  triangleFirst_.reserve(nf + 1);
  Triangulator tri;
  for (std::size_t f = 0; f < nf; ++f) {
    uint32_t src = faceOrigin_[f];
    const uint32_t* v = model.face(src);
    uint32_t n = model.faceSize(src);
    uint32_t start = faceStart_.back();
    facePool_.insert(facePool_.end(), v, v + n);
    faceStart_.push_back(start + n);
    uint32_t mat = model.faceMaterial[src];
    faceMaterialIndex_[f] = mat < materials_.size() ? mat : 0;

    Vec nrm = Newell(positions_.data(), v, n);
    double len = std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z);
    faceNormal_[f] = len > 0.0 ? POINT3D{float(nrm.x / len), float(nrm.y / len),
                                         float(nrm.z / len)}
                               : POINT3D{0.0f, 0.0f, 1.0f};
    double cx = 0, cy = 0, cz = 0, r = 0, g = 0, b = 0;
    for (uint32_t j = 0; j < n; ++j) {
      cx += positions_[v[j]].x, cy += positions_[v[j]].y, cz += positions_[v[j]].z;
      if (!vertexColors_.empty())
        r += vertexColors_[v[j]].x, g += vertexColors_[v[j]].y, b += vertexColors_[v[j]].z;
    }
    faceCentroid_[f] = POINT3D{float(cx / n), float(cy / n), float(cz / n)};
    faceColor_[f] = vertexColors_.empty() ? POINT3D{1.0f, 1.0f, 1.0f}
                                          : POINT3D{float(r / n), float(g / n), float(b / n)};

    std::size_t before = slots_.size();
    tri.Run(positions_.data(), v, n, nrm, slots_);
    for (std::size_t t = before; t < slots_.size(); ++t) {
      const uint16_t* s = slots_[t].slot;
      TRIANGLE3D rec;
      rec.face = uint32_t(f);
      // Bit e: the triangle's side from corner e to corner e + 1 is a side of the
      // face, not a diagonal of its triangulation.
      uint8_t flags = 0;
      for (int e = 0; e < 3; ++e)
        if (s[(e + 1) % 3] == (s[e] + 1) % n) flags |= uint8_t(1u << e);
      rec.edgeFlags = flags;
      for (int k = 0; k < 3; ++k) rec.corner[k] = start + s[k];
      triangles_.push_back(rec);
    }
    triangleFirst_.push_back(uint32_t(triangles_.size()));
  }
  faceVertexPtrs_.resize(nf);
  for (std::size_t f = 0; f < nf; ++f) faceVertexPtrs_[f] = facePool_.data() + faceStart_[f];
  faceMaterialPtrs_.resize(nf);
  for (std::size_t f = 0; f < nf; ++f) faceMaterialPtrs_[f] = &materials_[faceMaterialIndex_[f]];

  corners_.resize(facePool_.size());
  for (std::size_t c = 0; c < facePool_.size(); ++c) corners_[c] = CORNER3D{0, facePool_[c]};
  cornerColors_.assign(facePool_.size(), CORNERCOLOR3D{});
  cornerBackColors_.assign(facePool_.size(), COLOR3D{});
  triangleColors_.assign(triangles_.size(), COLOR3D{});
  triangleBackColors_.assign(triangles_.size(), COLOR3D{});
}

void HostMesh::BuildNormals(const Model& model, float creaseAngle) {
  const std::size_t nf = faceOrigin_.size();
  const std::size_t nc = facePool_.size();
  faceNormalPool_.resize(nc);
  std::vector<uint32_t> faceOf(nc);
  for (std::size_t f = 0; f < nf; ++f)
    for (uint32_t c = faceStart_[f]; c < faceStart_[f + 1]; ++c) faceOf[c] = uint32_t(f);

  if (!model.normals.empty()) {
    // The file's normals, one per vertex: entry i belongs to vertex i.
    normals_ = model.normals;
    normalVertex_.resize(normals_.size());
    std::iota(normalVertex_.begin(), normalVertex_.end(), 0u);
    normalMaterial_.assign(normals_.size(), 0);
    for (std::size_t c = nc; c-- > 0;) normalMaterial_[facePool_[c]] = faceMaterialIndex_[faceOf[c]];
    faceNormalPool_ = facePool_;
  } else {
    // The faces around each welded position.
    std::vector<uint32_t> groupStart(positions_.size() + 1, 0), groupFaces(nc);
    for (std::size_t c = 0; c < nc; ++c) ++groupStart[weld_[facePool_[c]] + 1];
    for (std::size_t g = 0; g < positions_.size(); ++g) groupStart[g + 1] += groupStart[g];
    std::vector<uint32_t> fill(groupStart.begin(), groupStart.end() - 1);
    for (std::size_t c = 0; c < nc; ++c) groupFaces[fill[weld_[facePool_[c]]]++] = faceOf[c];
    // Area weights: twice each face's area, the length of its Newell normal.
    std::vector<float> area(nf);
    for (std::size_t f = 0; f < nf; ++f) {
      Vec v = Newell(positions_.data(), faceVertexPtrs_[f], faceStart_[f + 1] - faceStart_[f]);
      area[f] = float(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    }
    const float cosCrease = std::cos(creaseAngle * 3.14159265358979f / 180.0f);
    std::vector<uint32_t> head(positions_.size(), UINT32_MAX), chain;
    normals_.reserve(positions_.size());
    for (std::size_t c = 0; c < nc; ++c) {
      uint32_t f = faceOf[c], v = facePool_[c], g = weld_[v];
      const POINT3D& nf0 = faceNormal_[f];
      double sx = 0, sy = 0, sz = 0;
      for (uint32_t k = groupStart[g]; k < groupStart[g + 1]; ++k) {
        uint32_t h = groupFaces[k];
        const POINT3D& nh = faceNormal_[h];
        if (h != f && Dot(nf0, nh) < cosCrease) continue;
        sx += double(nh.x) * area[h], sy += double(nh.y) * area[h], sz += double(nh.z) * area[h];
      }
      double len = std::sqrt(sx * sx + sy * sy + sz * sz);
      POINT3D n = len > 0.0 && std::isfinite(len)
                      ? POINT3D{float(sx / len), float(sy / len), float(sz / len)}
                      : nf0;
      uint32_t mat = faceMaterialIndex_[f];
      uint32_t entry = head[v];
      while (entry != UINT32_MAX && (std::memcmp(&normals_[entry], &n, sizeof n) != 0 ||
                                     normalMaterial_[entry] != mat))
        entry = chain[entry];
      if (entry == UINT32_MAX) {
        entry = uint32_t(normals_.size());
        normals_.push_back(n);
        normalVertex_.push_back(v);
        normalMaterial_.push_back(mat);
        chain.push_back(head[v]);
        head[v] = entry;
      }
      faceNormalPool_[c] = entry;
    }
  }
  // With the file's normals the normal lists are the vertex lists themselves.
  uint32_t* lists = model.normals.empty() ? faceNormalPool_.data() : facePool_.data();
  faceNormalPtrs_.resize(nf);
  for (std::size_t f = 0; f < nf; ++f) faceNormalPtrs_[f] = lists + faceStart_[f];
  cornerNormals_.resize(nc);
  for (std::size_t c = 0; c < nc; ++c) cornerNormals_[c] = normals_[faceNormalPool_[c]];
  litFront_.assign(normals_.size(), RGB3{});
  litBack_.assign(normals_.size(), RGB3{});
}

void HostMesh::BuildEdges(float creaseAngle) {
  struct Side {
    uint32_t lo, hi, triangle;
    uint8_t e;
  };
  std::vector<Side> sides;
  sides.reserve(triangles_.size() * 3 / 2 + 3);
  for (std::size_t t = 0; t < triangles_.size(); ++t) {
    const TRIANGLE3D& rec = triangles_[t];
    for (uint8_t e = 0; e < 3; ++e) {
      if (!(rec.edgeFlags & (1u << e))) continue;
      uint32_t a = weld_[facePool_[rec.corner[e]]], b = weld_[facePool_[rec.corner[(e + 1) % 3]]];
      if (a == b) continue;  // a side of no length
      sides.push_back(Side{std::min(a, b), std::max(a, b), uint32_t(t), e});
    }
  }
  std::sort(sides.begin(), sides.end(), [](const Side& x, const Side& y) {
    if (x.lo != y.lo) return x.lo < y.lo;
    if (x.hi != y.hi) return x.hi < y.hi;
    return x.triangle < y.triangle;
  });
  const float cosCrease = std::cos(creaseAngle * 3.14159265358979f / 180.0f);
  auto record = [](const Side& a, uint32_t b, uint8_t kind) {
    uint8_t d = uint8_t(kind | (a.e << 4) | (((a.e + 1) % 3) << 6));
    return EDGE3D{a.triangle, b, d};
  };
  edges_.reserve(sides.size());
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i + 1;
    while (j < sides.size() && sides[j].lo == sides[i].lo && sides[j].hi == sides[i].hi) ++j;
    const Side& a = sides[i];
    if (j - i == 1) {
      edges_.push_back(record(a, kNoTriangle, 0x04));  // a border
    } else {
      const Side& b = sides[i + 1];
      float d = Dot(faceNormal_[triangles_[a.triangle].face], faceNormal_[triangles_[b.triangle].face]);
      uint8_t kind = j - i > 2 || d < cosCrease ? 0x04 : d < kCoplanarCos ? 0x08 : 0;
      edges_.push_back(record(a, b.triangle, kind));
      // Further faces on the same edge: each its own feature edge.
      for (std::size_t k = i + 2; k < j; ++k) edges_.push_back(record(sides[k], kNoTriangle, 0x04));
    }
    i = j;
  }
}

void HostMesh::BuildLines(const Model& model) {
  linePool_ = model.lineIndices;
  std::size_t n = model.lineCount();
  linePtrs_.resize(n);
  lineLengths_.resize(n);
  lineMaterialPtrs_.resize(n);
  for (std::size_t p = 0; p < n; ++p) {
    linePtrs_[p] = linePool_.data() + model.lineStart[p];
    lineLengths_[p] = uint16_t(model.lineStart[p + 1] - model.lineStart[p]);
    uint32_t mat = model.lineMaterial[p];
    lineMaterialPtrs_[p] = &materials_[mat < materials_.size() ? mat : 0];
  }
}

void HostMesh::Publish(const Model& model, const MeshOptions& options) {
  const std::size_t nf = faceOrigin_.size();
  uvPairs_ = model.uvs;
  uvLists_.resize(uvPairs_.size());
  for (std::size_t c = 0; c < uvPairs_.size(); ++c) {
    uvLists_[c].resize(nf);
    for (std::size_t f = 0; f < nf; ++f)
      uvLists_[c][f] = model.uvPresent[c][faceOrigin_[f]] ? faceVertexPtrs_[f] : nullptr;
  }
  screen_.assign(positions_.size(), RVert{});
  bool allTriangles = std::all_of(faceStart_.begin() + 1, faceStart_.end(),
                                  [&, i = std::size_t(0)](uint32_t) mutable {
                                    ++i;
                                    return faceStart_[i] - faceStart_[i - 1] == 3;
                                  });
  auto ptr = [](auto& v) { return v.empty() ? nullptr : v.data(); };

  scene = nullptr;
  defaultMaterial = &materials_[0];
  positions = ptr(positions_);
  numVertices = uint32_t(positions_.size());
  normals = ptr(normals_);
  vertexColors = ptr(vertexColors_);
  faceColors = nullptr;
  faceFlags = nullptr;
  faceMaterials = ptr(faceMaterialPtrs_);
  faceVertices = ptr(faceVertexPtrs_);
  faceNormals = ptr(faceNormalPtrs_);
  faceColorIndices = options.rawVertexColors && !vertexColors_.empty() ? ptr(faceVertexPtrs_)
                                                                        : nullptr;
  lineVertexCount = 0;
  lineCount = uint32_t(linePtrs_.size());
  lineColors = nullptr;
  lineLengths = ptr(lineLengths_);
  lineVertices = ptr(linePtrs_);
  lineMaterials = ptr(lineMaterialPtrs_);
  cornerNormals = ptr(cornerNormals_);
  screenVertices = ptr(screen_);
  corners = ptr(corners_);
  cornerColors = ptr(cornerColors_);
  cornerBackColors = ptr(cornerBackColors_);
  triangles = ptr(triangles_);
  triangleColors = ptr(triangleColors_);
  triangleSlots = allTriangles ? nullptr : ptr(slots_);
  triangleBackColors = ptr(triangleBackColors_);
  edges = ptr(edges_);
  edgeCount = uint32_t(edges_.size());
  cornerCount = uint32_t(corners_.size());
  vertexSpace = 0;
  displayFlags = 0;
}

void HostMesh::SetFaceMarked(uint32_t face, bool marked) {
  if (face >= faceOrigin_.size()) return;
  for (uint32_t t = triangleFirst_[face]; t < triangleFirst_[face + 1]; ++t) {
    if (marked)
      triangles_[t].edgeFlags = uint8_t(triangles_[t].edgeFlags | 0x20);
    else
      triangles_[t].edgeFlags = uint8_t(triangles_[t].edgeFlags & ~0x20);
  }
}

void* HostMesh::GetVertexRequest(uint32_t kind, uint32_t flags) {
  Request& r = requests_[kind == kRequestLit ? 1 : 0];
  r.flags = flags;
  return &r;
}

void HostMesh::GetMapping(uint16_t channel, uint32_t*** indexLists, POINT2D** pairs) {
  bool have = channel < uvPairs_.size() && !uvLists_[channel].empty();
  if (indexLists) *indexLists = have ? uvLists_[channel].data() : nullptr;
  if (pairs) *pairs = have ? uvPairs_[channel].data() : nullptr;
}

int32_t HostMesh::PrepareVertices(void* request, const MATRIX3D* m, w5_VIEWPORT* viewport,
                                  w5_CONTEXT*) {
  if (viewport == nullptr || viewport->camera == nullptr || m == nullptr) return kPrepareNoCamera;
  w5_CAMERA* camera = viewport->camera;
  uint32_t summary = 0;
  const std::size_t n = positions_.size();
  // Only the host's own camera is known to answer from several threads at once.
  auto* own = dynamic_cast<Camera*>(camera);
  if (pool != nullptr && own != nullptr) {
    // Each range is transformed on its own; the ranges' outcodes, and whether
    // one plane has every vertex outside it, add up to the whole mesh's answer.
    constexpr std::size_t kLeast = 16384, kRange = std::size_t(1) << 30;
    std::mutex merge;
    uint32_t any = 0;
    uint8_t all = 0xFF;
    SplitRanges(pool, n, 1, std::min(kLeast, kRange), [&](std::size_t from, std::size_t to) {
      uint32_t s = 0;
      uint8_t every = 0;
      for (std::size_t at = from; at < to; at += kRange) {
        int count = int(std::min(kRange, to - at));
        uint32_t piece = own->TransformProject(m, positions_.data() + at, screen_.data() + at, count,
                                               int(sizeof(RVert)));
        s |= piece & kClipOutcodes;
        if (piece & kClipAllOutside) {
          uint8_t codes = 0xFF;
          for (std::size_t v = at; v < at + std::size_t(count); ++v)
            codes &= reinterpret_cast<const uint8_t*>(&screen_[v])[12];
          every = at == from ? codes : uint8_t(every & codes);
        } else {
          every = 0;
        }
      }
      std::lock_guard<std::mutex> lock(merge);
      any |= s;
      all &= every;
    });
    summary = any | (n > 0 && all != 0 ? kClipAllOutside : 0u);
    if ((summary & kClipOutcodes) == 0)
      SplitRanges(pool, n, 1, kLeast, [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; at += kRange)
          own->ProjectArray(screen_.data() + at, int(std::min(kRange, to - at)), int(sizeof(RVert)));
      });
  } else {
    // The camera counts in int; a mesh too large for one call goes in pieces, and
    // then only the outcodes are summed up.
    constexpr std::size_t kPiece = std::size_t(1) << 30;
    for (std::size_t at = 0; at < n; at += kPiece) {
      int count = int(std::min(kPiece, n - at));
      uint32_t s = camera->TransformProject(m, positions_.data() + at, screen_.data() + at, count,
                                            int(sizeof(RVert)));
      summary |= n <= kPiece ? s : (s & kClipOutcodes);
    }
    if ((summary & kClipOutcodes) == 0)
      for (std::size_t at = 0; at < n; at += kPiece)
        camera->ProjectArray(screen_.data() + at, int(std::min(kPiece, n - at)), int(sizeof(RVert)));
  }
  if ((summary & kClipOutcodes) == 0) {
    vertexSpace &= ~kVertexClipSpace;
  } else {
    vertexSpace |= kVertexClipSpace;
  }
  const auto* r = static_cast<const Request*>(request);
  if (r == &requests_[1]) {
    // The host's own camera says how it projects; another keeps the rig's choice.
    if (const auto* own = dynamic_cast<const Camera*>(camera)) lights.perspective = own->IsPerspective();
    Light(*m);
  }
  return int32_t(summary & 0x7FFFFFFFu);
}

int32_t HostMesh::Prepare(const MATRIX3D& objectToCamera, w5_VIEWPORT* viewport,
                          w5_CONTEXT* context) {
  return PrepareVertices(GetVertexRequest(kRequestLit, 0), &objectToCamera, viewport, context);
}

}  // namespace w5host
