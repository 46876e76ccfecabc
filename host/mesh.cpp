#include "mesh.h"

#include <algorithm>
#include <atomic>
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
#include "load_split.h"
#include "parallel.h"
#include "picture.h"

namespace w5host {
namespace {

// Concave polygons up to this size are triangulated by ear clipping (which costs
// the cube of the size at worst); convex ones, larger ones and any that the clipping
// cannot finish (a self-intersecting outline) as a fan from their first corner.
constexpr uint32_t kEarClipLimit = 256;
// Faces whose unit normals agree this closely are coplanar (about 0.08 degrees).
constexpr float kCoplanarCos = 0.999999f;
// Vertices a thread transforms at the least in a frame: fewer cost more to hand out.
constexpr std::size_t kPrepareGrain = 16384;

// Double precision, so that sums and products of float coordinates lose little when a face is
// small or far from the origin.
struct Vec {
  double x, y, z;
};

// Sums one term per side, which also works for concave and slightly bent polygons. The result
// points to the side from which the corners run counter-clockwise, and its length is twice the
// area: the unit square (0,0,0), (1,0,0), (1,1,0), (0,1,0) gives (0,0,2). A polygon without area
// gives zero.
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
  // Appends n - 2 triples whose slots are places within the polygon, 0 to n - 1, not vertex
  // numbers. A triangle gives {0,1,2}, and a convex pentagon the fan {0,1,2}, {0,2,3}, {0,3,4}.
  void Run(const POINT3D* positions, const uint32_t* v, uint32_t n, const Vec& nrm,
           std::vector<SLOTS3D>& out) {
    // Convex has to run before EarClip because it fills the projected coordinates that EarClip
    // reads. When clipping fails it has already taken back its triples, so the fan starts from a
    // clean list.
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
    // Dropping the axis with the largest normal component keeps the projection from collapsing to
    // a line. The other two are taken in cyclic order (y,z), (z,x) or (x,y), which preserves the
    // winding when the dropped component is positive; when it is negative the second coordinate is
    // negated. For a normal of (0,0,-2) the pair is (x,-y).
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

  // Twice the signed area of the projected triangle: positive when a, b, c turn left, zero when
  // they lie on one line.
  double Cross(uint32_t a, uint32_t b, uint32_t c) const {
    return (u_[b] - u_[a]) * (w_[c] - w_[a]) - (w_[b] - w_[a]) * (u_[c] - u_[a]);
  }

  // Also leaves the projection in u_ and w_ for the clipping. Corners in a straight line pass,
  // since only a right turn (a negative cross product) counts as concave.
  bool Convex(const POINT3D* positions, const uint32_t* v, uint32_t n, const Vec& nrm) {
    Project(positions, v, n, nrm);
    for (uint32_t j = 0; j < n; ++j)
      if (Cross(j, (j + 1) % n, (j + 2) % n) < 0.0) return false;
    return true;
  }

  bool Inside(uint32_t p, uint32_t a, uint32_t b, uint32_t c) const {
    // A corner at the same place as one of the ear's own does not block it; otherwise a polygon
    // that visits a position twice could get stuck there. Points on the ear's border do block it.
    if ((u_[p] == u_[a] && w_[p] == w_[a]) || (u_[p] == u_[b] && w_[p] == w_[b]) ||
        (u_[p] == u_[c] && w_[p] == w_[c]))
      return false;
    return Cross(a, b, p) >= 0.0 && Cross(b, c, p) >= 0.0 && Cross(c, a, p) >= 0.0;
  }

  // Keeps the remaining corners as a ring in prev_ and next_ and cuts off one ear at a time. For
  // (0,0), (4,0), (1,1), (0,4), corner 0 is refused because corner 2 lies inside its triangle;
  // corner 1 is cut as {0,1,2}, and the remaining ring gives {0,2,3}.
  bool EarClip(uint32_t n, std::vector<SLOTS3D>& out) {
    std::size_t first = out.size();
    prev_.resize(n), next_.resize(n);
    for (uint32_t j = 0; j < n; ++j) prev_[j] = (j + n - 1) % n, next_[j] = (j + 1) % n;
    uint32_t left = n, i = 0, misses = 0;
    while (left > 3) {
      uint32_t a = prev_[i], c = next_[i];
      // The strict comparison refuses flat corners as well as reflex ones. Only the corners
      // outside the candidate triple, from next_[c] round to a, are then tested against it.
      bool ear = Cross(a, i, c) > 0.0;
      for (uint32_t p = next_[c]; ear && p != a; p = next_[p]) ear = !Inside(p, a, i, c);
      if (!ear) {
        i = c;
        // The counter restarts at each cut, so passing the number of remaining corners means a
        // whole round found nothing. Cutting the list back to its old length removes this
        // polygon's partial result only.
        if (++misses > left) {  // no ear left: self-intersecting; give up on it
          out.resize(first);
          return false;
        }
        continue;
      }
      out.push_back(SLOTS3D{{uint16_t(a), uint16_t(i), uint16_t(c)}});
      // Unlinks corner i from the ring; its own links go stale but are not followed again.
      next_[a] = c, prev_[c] = a;
      --left, misses = 0;
      i = c;
    }
    out.push_back(SLOTS3D{{uint16_t(prev_[i]), uint16_t(i), uint16_t(next_[i])}});
    return true;
  }

  // Scratch space kept between calls, so that one Triangulator serves a whole mesh without
  // allocating for each face.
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
  SplitTimer timer(&LoadSplit::weld);
  positions_.resize(model.positions.size());
  ParallelRanges(positions_.size(), 1 << 16, [&](std::size_t b, std::size_t e, std::size_t) {
    std::copy(model.positions.begin() + b, model.positions.begin() + e, positions_.begin() + b);
  });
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
  // Vertices at one position share a number, so that faces meet across seams: the
  // number of a position is the rank of its first copy in the sorted positions.
  weld_.resize(positions_.size());
  struct Keyed {
    float x, y, z;
    uint32_t vertex;
  };
  Records<Keyed> order(positions_.size());
  ParallelRanges(order.size(), 1 << 16, [&](std::size_t b, std::size_t e, std::size_t) {
    for (std::size_t i = b; i < e; ++i)
      order[i] = Keyed{positions_[i].x, positions_[i].y, positions_[i].z, uint32_t(i)};
  });
  auto less = [](const Keyed& p, const Keyed& q) {
    if (p.x != q.x) return p.x < q.x;
    if (p.y != q.y) return p.y < q.y;
    return p.z < q.z;
  };
  ParallelSort(order.begin(), order.end(), less);
  for (std::size_t i = 0, g = 0; i < order.size(); ++i) {
    if (i > 0 && less(order[i - 1], order[i])) g = i;
    weld_[order[i].vertex] = uint32_t(g);
  }
  Records<Keyed>().swap(order);

  timer.Next(&LoadSplit::rest);
  BuildMaterials(model, pictures);
  timer.Next(&LoadSplit::faces);
  BuildFaces(model);
  timer.Next(&LoadSplit::normals);
  BuildGroups();
  BuildNormals(model, options.creaseAngle);
  timer.Next(&LoadSplit::edges);
  BuildEdges(options.creaseAngle);
  std::vector<uint32_t>().swap(groupStart_);
  Records<uint32_t>().swap(groupCorners_);
  Records<uint32_t>().swap(faceOf_);
  timer.Next(&LoadSplit::rest);
  BuildLines(model);
  BuildLightInputs();
  Publish(model, options);
}

void HostMesh::BuildLightInputs() {
  auto lay = [](Records<float>& out, std::size_t& stride, std::size_t n, auto position,
                auto normal) {
    stride = (n + 3) & ~std::size_t(3);
    ParallelAssign(out, 6 * stride, 0.0f);
    ParallelRanges(n, 1 << 16, [&](std::size_t b, std::size_t e, std::size_t) {
      for (std::size_t i = b; i < e; ++i) {
        const POINT3D p = position(i), q = normal(i);
        const float v[6] = {p.x, p.y, p.z, q.x, q.y, q.z};
        for (int k = 0; k < 6; ++k) out[k * stride + i] = v[k];
      }
    });
  };
  lay(entryInputs_, lightInputStride_, normals_.size(),
      [&](std::size_t i) { return positions_[normalVertex_[i]]; },
      [&](std::size_t i) { return normals_[i]; });
  lay(faceInputs_, faceInputStride_, faceOrigin_.size(),
      [&](std::size_t f) { return faceCentroid_[f]; }, [&](std::size_t f) { return faceNormal_[f]; });
}

HostMesh::~HostMesh() {
  // Drops the one reference that came with each picture the source delivered.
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
  if (!std::is_sorted(model.faceMaterial.begin(), model.faceMaterial.end()))
    std::stable_sort(faceOrigin_.begin(), faceOrigin_.end(), [&](uint32_t a, uint32_t b) {
      return model.faceMaterial[a] < model.faceMaterial[b];
    });
  // A face of n corners makes n - 2 triangles, however it is triangulated, so
  // where each face's corners and triangles go is known before any is made.
  faceStart_.resize(nf + 1);
  triangleFirst_.resize(nf + 1);
  faceStart_[0] = triangleFirst_[0] = 0;
  for (std::size_t f = 0; f < nf; ++f) {
    const uint32_t n = model.faceSize(faceOrigin_[f]);
    faceStart_[f + 1] = faceStart_[f] + n;
    triangleFirst_[f + 1] = triangleFirst_[f] + (n - 2);
  }
  facePool_.resize(faceStart_[nf]);
  faceMaterialIndex_.resize(nf);
  faceNormal_.resize(nf);
  faceCentroid_.resize(nf);
  faceColor_.resize(nf);
  triangles_.resize(triangleFirst_[nf]);
  slots_.resize(triangleFirst_[nf]);
  ParallelRanges(nf, 1 << 14, [&](std::size_t first, std::size_t last, std::size_t) {
    Triangulator tri;
    std::vector<SLOTS3D> made;
    for (std::size_t f = first; f < last; ++f) {
      uint32_t src = faceOrigin_[f];
      const uint32_t* v = model.face(src);
      uint32_t n = model.faceSize(src);
      uint32_t start = faceStart_[f];
      std::copy(v, v + n, facePool_.begin() + start);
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

      made.clear();
      tri.Run(positions_.data(), v, n, nrm, made);
      for (std::size_t t = 0; t < made.size(); ++t) {
        const uint16_t* s = made[t].slot;
        TRIANGLE3D rec;
        rec.face = uint32_t(f);
        // Bit e: the triangle's side from corner e to corner e + 1 is a side of the
        // face, not a diagonal of its triangulation.
        uint8_t flags = 0;
        for (int e = 0; e < 3; ++e)
          if (s[(e + 1) % 3] == (s[e] + 1) % n) flags |= uint8_t(1u << e);
        rec.edgeFlags = flags;
        for (int k = 0; k < 3; ++k) rec.corner[k] = start + s[k];
        triangles_[triangleFirst_[f] + t] = rec;
        slots_[triangleFirst_[f] + t] = made[t];
      }
    }
  });
  faceVertexPtrs_.resize(nf);
  faceMaterialPtrs_.resize(nf);
  corners_.resize(facePool_.size());
  ParallelRanges(nf, 1 << 16, [&](std::size_t first, std::size_t last, std::size_t) {
    for (std::size_t f = first; f < last; ++f) {
      faceVertexPtrs_[f] = facePool_.data() + faceStart_[f];
      faceMaterialPtrs_[f] = &materials_[faceMaterialIndex_[f]];
      for (uint32_t c = faceStart_[f]; c < faceStart_[f + 1]; ++c) corners_[c] = CORNER3D{0, facePool_[c]};
    }
  });
  ParallelAssign(cornerColors_, facePool_.size(), CORNERCOLOR3D{});
  ParallelAssign(cornerBackColors_, facePool_.size(), COLOR3D{});
  ParallelAssign(triangleColors_, triangles_.size(), COLOR3D{});
  ParallelAssign(triangleBackColors_, triangles_.size(), COLOR3D{});
}

void HostMesh::BuildGroups() {
  const std::size_t nf = faceOrigin_.size();
  const std::size_t nc = facePool_.size();
  const std::size_t groups = positions_.size();  // welded numbers are below it
  faceOf_.resize(nc);
  ParallelRanges(nf, 1 << 16, [&](std::size_t first, std::size_t last, std::size_t) {
    for (std::size_t f = first; f < last; ++f)
      for (uint32_t c = faceStart_[f]; c < faceStart_[f + 1]; ++c) faceOf_[c] = uint32_t(f);
  });
  groupStart_.assign(groups + 1, 0);
  groupCorners_.resize(nc);
  if (ParallelParts(nc, 1 << 16) == 1) {
    // One thread: counted, then placed in order.
    for (std::size_t c = 0; c < nc; ++c) ++groupStart_[weld_[facePool_[c]] + 1];
    for (std::size_t g = 0; g < groups; ++g) groupStart_[g + 1] += groupStart_[g];
    std::vector<uint32_t> fill(groupStart_.begin(), groupStart_.end() - 1);
    for (std::size_t c = 0; c < nc; ++c) groupCorners_[fill[weld_[facePool_[c]]]++] = uint32_t(c);
    return;
  }
  // Counted and placed by every thread, then each group sorted, so that its
  // corners are in order whatever the threads did.
  std::vector<std::atomic<uint32_t>> at(groups + 1);
  ParallelRanges(nc, 1 << 16, [&](std::size_t first, std::size_t last, std::size_t) {
    for (std::size_t c = first; c < last; ++c)
      at[weld_[facePool_[c]] + 1].fetch_add(1, std::memory_order_relaxed);
  });
  for (std::size_t g = 0; g < groups; ++g)
    groupStart_[g + 1] = groupStart_[g] + at[g + 1].load(std::memory_order_relaxed);
  for (std::size_t g = 0; g < groups; ++g) at[g].store(groupStart_[g], std::memory_order_relaxed);
  ParallelRanges(nc, 1 << 16, [&](std::size_t first, std::size_t last, std::size_t) {
    for (std::size_t c = first; c < last; ++c)
      groupCorners_[at[weld_[facePool_[c]]].fetch_add(1, std::memory_order_relaxed)] = uint32_t(c);
  });
  ParallelRanges(groups, 1 << 14, [&](std::size_t first, std::size_t last, std::size_t) {
    for (std::size_t g = first; g < last; ++g)
      std::sort(groupCorners_.begin() + groupStart_[g], groupCorners_.begin() + groupStart_[g + 1]);
  });
}

void HostMesh::BuildNormals(const Model& model, float creaseAngle) {
  const std::size_t nf = faceOrigin_.size();
  const std::size_t nc = facePool_.size();
  const std::size_t groups = positions_.size();
  faceNormalPool_.resize(nc);
  cornerNormals_.resize(nc);

  if (!model.normals.empty()) {
    // The file's normals, one per vertex: entry i belongs to vertex i.
    normals_.assign(model.normals.begin(), model.normals.end());
    normalVertex_.resize(normals_.size());
    std::iota(normalVertex_.begin(), normalVertex_.end(), 0u);
    normalMaterial_.assign(normals_.size(), 0);
    for (std::size_t c = nc; c-- > 0;) normalMaterial_[facePool_[c]] = faceMaterialIndex_[faceOf_[c]];
    faceNormalPool_ = facePool_;
    ParallelRanges(nc, 1 << 16, [&](std::size_t first, std::size_t last, std::size_t) {
      for (std::size_t c = first; c < last; ++c) cornerNormals_[c] = normals_[faceNormalPool_[c]];
    });
  } else {
    // Each face's normal beside its area weight (twice its area, the length of its
    // Newell normal), read together for the corners around a position.
    struct Weighted {
      POINT3D normal;
      float area;
    };
    Records<Weighted> weighted(nf);
    ParallelRanges(nf, 1 << 16, [&](std::size_t first, std::size_t last, std::size_t) {
      for (std::size_t f = first; f < last; ++f) {
        Vec v = Newell(positions_.data(), faceVertexPtrs_[f], faceStart_[f + 1] - faceStart_[f]);
        weighted[f] = Weighted{faceNormal_[f], float(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z))};
      }
    });
    // Where every face is a triangle a corner's face is its number over three;
    // with one material every entry has it.
    const bool triangleFaces = triangles_.size() == nf;
    const bool oneMaterial = materials_.size() == 1;
    const float cosCrease = std::cos(creaseAngle * 3.14159265358979f / 180.0f);
    // A corner's normal: the faces around its position, in the order of their
    // corners, that lie within the crease angle of its own face. The faces of a
    // position are gathered once, then each of its corners sums over them.
    //
    // Corners of one vertex and material with equal normals share an entry,
    // numbered in the order of the corners: each corner finds the first of its
    // kind among the earlier corners of its position (kFirst when it is that
    // first), then the firsts are counted in corner order.
    constexpr uint32_t kFirst = UINT32_MAX;
    Records<uint32_t>& firstOf = faceNormalPool_;  // reused: the entries go there at the end
    struct Around {
      uint32_t face, corner, vertex, material;
      POINT3D normal;
      float area;
      POINT3D smooth;
      bool first;
    };
    ParallelRanges(groups, 1 << 13, [&](std::size_t first, std::size_t last, std::size_t) {
      std::vector<Around> around;
      for (std::size_t g = first; g < last; ++g) {
        around.clear();
        for (uint32_t i = groupStart_[g]; i < groupStart_[g + 1]; ++i) {
          const uint32_t c = groupCorners_[i], h = triangleFaces ? c / 3 : faceOf_[c];
          const Weighted w = weighted[h];
          around.push_back(Around{h, c, facePool_[c], oneMaterial ? 0 : faceMaterialIndex_[h], w.normal,
                                  w.area, {}, false});
        }
        for (std::size_t i = 0; i < around.size(); ++i) {
          const uint32_t f = around[i].face;
          const POINT3D nf0 = around[i].normal;
          double sx = 0, sy = 0, sz = 0;
          for (const Around& a : around) {
            const POINT3D nh = a.normal;
            if (a.face != f && Dot(nf0, nh) < cosCrease) continue;
            sx += double(nh.x) * a.area, sy += double(nh.y) * a.area, sz += double(nh.z) * a.area;
          }
          double len = std::sqrt(sx * sx + sy * sy + sz * sz);
          Around& me = around[i];
          me.smooth = len > 0.0 && std::isfinite(len)
                          ? POINT3D{float(sx / len), float(sy / len), float(sz / len)}
                          : nf0;
          cornerNormals_[me.corner] = me.smooth;
          uint32_t firstCorner = kFirst;
          for (std::size_t k = 0; k < i; ++k) {
            const Around& o = around[k];
            if (o.first && o.vertex == me.vertex && o.material == me.material &&
                std::memcmp(&o.smooth, &me.smooth, sizeof(POINT3D)) == 0) {
              firstCorner = o.corner;
              break;
            }
          }
          me.first = firstCorner == kFirst;
          firstOf[me.corner] = firstCorner;
        }
      }
    });
    const std::size_t parts = ParallelParts(nc, 1 << 16);
    std::vector<uint32_t> counts(parts + 1, 0);
    ParallelRanges(nc, 1 << 16, [&](std::size_t first, std::size_t last, std::size_t p) {
      uint32_t n = 0;
      for (std::size_t c = first; c < last; ++c) n += firstOf[c] == kFirst;
      counts[p + 1] = n;
    });
    for (std::size_t p = 0; p < parts; ++p) counts[p + 1] += counts[p];
    normals_.resize(counts[parts]);
    normalVertex_.resize(counts[parts]);
    normalMaterial_.resize(counts[parts]);
    // Entries of the firsts, then each other corner takes its first's.
    Records<uint32_t> entryOf(nc);
    ParallelRanges(nc, 1 << 16, [&](std::size_t first, std::size_t last, std::size_t p) {
      uint32_t entry = counts[p];
      for (std::size_t c = first; c < last; ++c) {
        if (firstOf[c] != kFirst) continue;
        entryOf[c] = entry;
        normals_[entry] = cornerNormals_[c];
        normalVertex_[entry] = facePool_[c];
        normalMaterial_[entry] = faceMaterialIndex_[faceOf_[c]];
        ++entry;
      }
    });
    ParallelRanges(nc, 1 << 16, [&](std::size_t first, std::size_t last, std::size_t) {
      for (std::size_t c = first; c < last; ++c)
        if (firstOf[c] != kFirst) entryOf[c] = entryOf[firstOf[c]];
    });
    faceNormalPool_.swap(entryOf);
  }
  // With the file's normals the normal lists are the vertex lists themselves.
  uint32_t* lists = model.normals.empty() ? faceNormalPool_.data() : facePool_.data();
  faceNormalPtrs_.resize(nf);
  for (std::size_t f = 0; f < nf; ++f) faceNormalPtrs_[f] = lists + faceStart_[f];
  ParallelAssign(litFront_, normals_.size(), RGB3{});
  ParallelAssign(litBack_, normals_.size(), RGB3{});
}

void HostMesh::BuildEdges(float creaseAngle) {
  struct Side {
    uint32_t lo, hi, triangle;
    uint8_t e;
  };
  const std::size_t nt = triangles_.size();
  const std::size_t groups = positions_.size();
  // The welded number of each corner, read three at a time below.
  Records<uint32_t> cornerGroup(facePool_.size());
  ParallelRanges(cornerGroup.size(), 1 << 16, [&](std::size_t first, std::size_t last, std::size_t) {
    for (std::size_t c = first; c < last; ++c) cornerGroup[c] = weld_[facePool_[c]];
  });
  auto sideOf = [&](std::size_t t, uint8_t e, Side& out) {
    const TRIANGLE3D& rec = triangles_[t];
    if (!(rec.edgeFlags & (1u << e))) return false;
    uint32_t a = cornerGroup[rec.corner[e]], b = cornerGroup[rec.corner[(e + 1) % 3]];
    if (a == b) return false;  // a side of no length
    out = Side{std::min(a, b), std::max(a, b), uint32_t(t), e};
    return true;
  };
  auto order = [](const Side& x, const Side& y) {
    if (x.hi != y.hi) return x.hi < y.hi;
    if (x.triangle != y.triangle) return x.triangle < y.triangle;
    return x.e < y.e;
  };
  // The sides at each lower end, sorted by their higher end, triangle and side.
  // Where every face is a triangle, a position's corners name them: each corner
  // starts one side and ends another. Otherwise the sides are counted and placed
  // by every thread, and each lower end's sorted.
  const bool triangleFaces = nt == faceOrigin_.size();
  Records<Side> sides;
  std::vector<uint32_t> start;
  if (!triangleFaces) {
    std::vector<std::atomic<uint32_t>> bucket(groups + 1);
    ParallelRanges(nt, 1 << 15, [&](std::size_t first, std::size_t last, std::size_t) {
      Side s;
      for (std::size_t t = first; t < last; ++t)
        for (uint8_t e = 0; e < 3; ++e)
          if (sideOf(t, e, s)) bucket[s.lo + 1].fetch_add(1, std::memory_order_relaxed);
    });
    start.assign(groups + 1, 0);
    for (std::size_t g = 0; g < groups; ++g)
      start[g + 1] = start[g] + bucket[g + 1].load(std::memory_order_relaxed);
    for (std::size_t g = 0; g < groups; ++g) bucket[g].store(start[g], std::memory_order_relaxed);
    sides.resize(start[groups]);
    ParallelRanges(nt, 1 << 15, [&](std::size_t first, std::size_t last, std::size_t) {
      Side s;
      for (std::size_t t = first; t < last; ++t)
        for (uint8_t e = 0; e < 3; ++e)
          if (sideOf(t, e, s)) sides[bucket[s.lo].fetch_add(1, std::memory_order_relaxed)] = s;
    });
  }

  const float cosCrease = std::cos(creaseAngle * 3.14159265358979f / 180.0f);
  auto record = [](const Side& a, uint32_t b, uint8_t kind) {
    uint8_t d = uint8_t(kind | (a.e << 4) | (((a.e + 1) % 3) << 6));
    return EDGE3D{a.triangle, b, d};
  };
  // Edges of a run of sides with the same ends: one record for the first two,
  // and each further face on the same edge its own feature edge.
  auto emit = [&](const Side* run, std::size_t count, std::vector<EDGE3D>& out) {
    const Side& a = run[0];
    if (count == 1) {
      out.push_back(record(a, kNoTriangle, 0x04));  // a border
      return;
    }
    const Side& b = run[1];
    float d = Dot(faceNormal_[triangles_[a.triangle].face], faceNormal_[triangles_[b.triangle].face]);
    uint8_t kind = count > 2 || d < cosCrease ? 0x04 : d < kCoplanarCos ? 0x08 : 0;
    out.push_back(record(a, b.triangle, kind));
    for (std::size_t k = 2; k < count; ++k) out.push_back(record(run[k], kNoTriangle, 0x04));
  };
  // Each range of lower ends makes its edges apart; they are joined in order.
  const std::size_t parts = ParallelParts(groups, 1 << 14);
  std::vector<std::vector<EDGE3D>> made(parts);
  ParallelRanges(groups, 1 << 14, [&](std::size_t first, std::size_t last, std::size_t part) {
    std::vector<EDGE3D>& out = made[part];
    out.reserve((last - first) * 3);
    std::vector<Side> local;
    for (std::size_t g = first; g < last; ++g) {
      const Side* b;
      const Side* e;
      if (triangleFaces) {
        local.clear();
        for (uint32_t i = groupStart_[g]; i < groupStart_[g + 1]; ++i) {
          const uint32_t c = groupCorners_[i];
          const uint32_t t = c / 3;  // a face is its one triangle, its corners three a face
          const uint8_t k = uint8_t(c - 3 * t);
          Side s;
          // The side starting at this corner and the one ending at it; the lower
          // end keeps it.
          if (sideOf(t, k, s) && s.lo == g) local.push_back(s);
          if (sideOf(t, uint8_t((k + 2) % 3), s) && s.lo == g) local.push_back(s);
        }
        std::sort(local.begin(), local.end(), order);
        b = local.data(), e = local.data() + local.size();
      } else {
        std::sort(sides.begin() + start[g], sides.begin() + start[g + 1], order);
        b = sides.data() + start[g], e = sides.data() + start[g + 1];
      }
      for (const Side* i = b; i < e;) {
        const Side* j = i + 1;
        while (j < e && j->hi == i->hi) ++j;
        emit(i, std::size_t(j - i), out);
        i = j;
      }
    }
  });
  std::vector<std::size_t> at(parts + 1, 0);
  for (std::size_t p = 0; p < parts; ++p) at[p + 1] = at[p] + made[p].size();
  edges_.resize(at[parts]);
  ParallelRanges(parts, 1, [&](std::size_t first, std::size_t last, std::size_t) {
    for (std::size_t p = first; p < last; ++p) {
      std::copy(made[p].begin(), made[p].end(), edges_.begin() + at[p]);
      std::vector<EDGE3D>().swap(made[p]);
    }
  });
}

void HostMesh::BuildLines(const Model& model) {
  // The pointers below lead into this copy, not into the model, so they do not depend on the
  // model's lifetime.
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
  ParallelAssign(screen_, positions_.size(), RVert{});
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

uint64_t HostMesh::HeldBytes() const {
  uint64_t sum = 0;
  auto add = [&sum](const auto& v) { sum += v.size() * sizeof(v[0]); };
  add(positions_), add(vertexColors_), add(weld_), add(faceOrigin_), add(faceStart_);
  add(facePool_), add(faceMaterialIndex_), add(faceVertexPtrs_), add(faceNormalPtrs_);
  add(faceColorPtrs_), add(faceNormalPool_), add(faceMaterialPtrs_), add(faceNormal_);
  add(faceCentroid_), add(faceColor_), add(faceFlags_), add(normals_), add(normalVertex_);
  add(normalMaterial_), add(corners_), add(cornerColors_), add(cornerBackColors_);
  add(cornerNormals_), add(triangles_), add(slots_), add(triangleColors_);
  add(triangleBackColors_), add(triangleFirst_), add(edges_), add(linePool_), add(linePtrs_);
  add(lineLengths_), add(lineMaterialPtrs_), add(screen_), add(litFront_), add(litBack_);
  add(entryInputs_), add(faceInputs_);
  for (const auto& c : uvPairs_) add(c);
  for (const auto& c : uvLists_) add(c);
  return sum;
}

// The face is numbered in the sorted order. Its mark, 0x20, is set on each of its triangles and
// lies clear of the three side bits below it; numbers out of range are ignored.
void HostMesh::SetFaceMarked(uint32_t face, bool marked) {
  if (face >= faceOrigin_.size()) return;
  for (uint32_t t = triangleFirst_[face]; t < triangleFirst_[face + 1]; ++t) {
    if (marked)
      triangles_[t].edgeFlags = uint8_t(triangles_[t].edgeFlags | 0x20);
    else
      triangles_[t].edgeFlags = uint8_t(triangles_[t].edgeFlags & ~0x20);
  }
}

// Returns one of two records owned by the mesh, which the caller must not free. A new request of
// the same sort overwrites the flags of the last, and PrepareVertices tells the lit one by its
// address.
void* HostMesh::GetVertexRequest(uint32_t kind, uint32_t flags) {
  Request& r = requests_[kind == kRequestLit ? 1 : 0];
  r.flags = flags;
  return &r;
}

void HostMesh::GetMapping(uint16_t channel, uint32_t*** indexLists, POINT2D** pairs) {
  // An unknown channel, or a mesh without faces, answers null for both; either output may be left
  // out by passing null.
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
  if (own != nullptr && ParallelParts(n, kPrepareGrain) > 1) {
    // Each range is transformed on its own; the ranges' outcodes, and whether
    // one plane has every vertex outside it, add up to the whole mesh's answer.
    constexpr std::size_t kRange = std::size_t(1) << 30;
    std::mutex merge;
    uint32_t any = 0;
    uint8_t all = 0xFF;
    ParallelRanges(n, kPrepareGrain, [&](std::size_t from, std::size_t to, std::size_t) {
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
      ParallelRanges(n, kPrepareGrain, [&](std::size_t from, std::size_t to, std::size_t) {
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
  // Shortcut that asks for the lit record, so vertices and lighting are done in one call.
  return PrepareVertices(GetVertexRequest(kRequestLit, 0), &objectToCamera, viewport, context);
}

}  // namespace w5host
