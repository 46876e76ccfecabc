// The stand-in of a heavy model for frames while the view moves: vertex
// clustering (Rossignac and Borrel, 1993). The bounds are cut into cubic cells;
// every vertex of a cell moves to the cell's mean, and a triangle whose corners
// fall into fewer than three cells vanishes. The cell size is searched for so
// that about the wanted number of triangles is left.
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "frame_state.h"

namespace w5host::frame {
namespace {

// A grid of n cells along the longest side of the bounds; the cell of each
// vertex, numbered in the order cells are first met.
struct Clustering {
  std::vector<uint32_t> cellOf;  // per vertex
  uint32_t cells = 0;
};

Clustering Cluster(const Model& model, const POINT3D& lo, double cell) {
  Clustering out;
  out.cellOf.resize(model.positions.size());
  std::unordered_map<uint64_t, uint32_t> number;
  number.reserve(model.positions.size() / 4 + 16);
  for (size_t v = 0; v < model.positions.size(); ++v) {
    const POINT3D& p = model.positions[v];
    // 21 bits a coordinate: a grid of up to two million cells a side.
    auto index = [&](float value, float low) {
      const double i = std::floor((double(value) - low) / cell);
      return uint64_t(std::clamp(i, 0.0, double((1 << 21) - 1)));
    };
    const uint64_t key = index(p.x, lo.x) | index(p.y, lo.y) << 21 | index(p.z, lo.z) << 42;
    auto [it, added] = number.emplace(key, out.cells);
    if (added) ++out.cells;
    out.cellOf[v] = it->second;
  }
  return out;
}

// The triangles of the fan of every face, as cells, without those that
// collapse or repeat one already kept; each with the face it came from.
struct Kept {
  uint32_t a, b, c, face;
};

std::vector<Kept> Triangles(const Model& model, const Clustering& k) {
  std::vector<Kept> out;
  std::unordered_set<uint64_t> seen;
  seen.reserve(model.faceIndices.size());
  for (size_t f = 0; f < model.faceCount(); ++f) {
    const uint32_t* corners = model.face(f);
    const uint32_t n = model.faceSize(f);
    for (uint32_t i = 1; i + 1 < n; ++i) {
      const uint32_t a = k.cellOf[corners[0]], b = k.cellOf[corners[i]], c = k.cellOf[corners[i + 1]];
      if (a == b || b == c || a == c) continue;
      // The same three cells in either winding are one triangle: the other is its
      // back, and painting both fights over depth.
      uint32_t s[3] = {a, b, c};
      std::sort(s, s + 3);
      const uint64_t key = (uint64_t(s[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(s[1]) << 21) ^
                           (uint64_t(s[2]) << 42) ^ s[2];
      if (!seen.insert(key).second) continue;
      out.push_back({a, b, c, uint32_t(f)});
    }
  }
  return out;
}

}  // namespace

Model Simplified(const Model& model, uint32_t target) {
  POINT3D lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  for (const POINT3D& p : model.positions) {
    lo = POINT3D{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = POINT3D{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const double side = std::max({double(hi.x) - lo.x, double(hi.y) - lo.y, double(hi.z) - lo.z});
  if (!(side > 0) || !std::isfinite(side)) return model;

  // A surface keeps about twice as many triangles as the cells it passes
  // through, which grow as the square of the cells a side: a few rounds of
  // that rule find the size.
  double cellsASide = 256;
  Clustering k;
  std::vector<Kept> kept;
  for (int round = 0; round < 5; ++round) {
    k = Cluster(model, lo, side / cellsASide);
    kept = Triangles(model, k);
    const double ratio = double(target) / std::max<size_t>(kept.size(), 1);
    if (ratio > 0.8 && ratio < 1.25) break;
    cellsASide = std::clamp(cellsASide * std::sqrt(ratio), 4.0, double(1 << 20));
  }

  Model out;
  out.path = model.path;
  out.materials = model.materials;
  out.positions.assign(k.cells, POINT3D{0, 0, 0});
  std::vector<uint32_t> count(k.cells, 0), first(k.cells, kNoCorner);
  const bool normals = !model.normals.empty();
  if (normals) out.normals.assign(k.cells, POINT3D{0, 0, 0});
  for (size_t v = 0; v < model.positions.size(); ++v) {
    const uint32_t c = k.cellOf[v];
    const POINT3D& p = model.positions[v];
    POINT3D& sum = out.positions[c];
    sum = POINT3D{sum.x + p.x, sum.y + p.y, sum.z + p.z};
    if (normals) {
      const POINT3D& n = model.normals[v];
      POINT3D& ns = out.normals[c];
      ns = POINT3D{ns.x + n.x, ns.y + n.y, ns.z + n.z};
    }
    ++count[c];
    if (first[c] == kNoCorner) first[c] = uint32_t(v);
  }
  for (uint32_t c = 0; c < k.cells; ++c) {
    const float n = float(count[c]);
    POINT3D& p = out.positions[c];
    p = POINT3D{p.x / n, p.y / n, p.z / n};
    if (normals) {
      POINT3D& d = out.normals[c];
      const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      // Normals that cancel out are rebuilt from the faces by the mesh.
      d = length > 1e-12f ? POINT3D{d.x / length, d.y / length, d.z / length} : model.normals[first[c]];
    }
  }
  // Colours and texture coordinates of a cell are those of its first vertex.
  if (!model.colors.empty()) {
    out.colors.resize(k.cells);
    for (uint32_t c = 0; c < k.cells; ++c) out.colors[c] = model.colors[first[c]];
  }
  out.uvs.resize(model.uvs.size());
  for (size_t ch = 0; ch < model.uvs.size(); ++ch) {
    if (model.uvs[ch].empty()) continue;
    out.uvs[ch].resize(k.cells);
    for (uint32_t c = 0; c < k.cells; ++c) out.uvs[ch][c] = model.uvs[ch][first[c]];
  }
  out.uvPresent.resize(model.uvPresent.size());

  out.faceStart.reserve(kept.size() + 1);
  out.faceIndices.reserve(kept.size() * 3);
  out.faceMaterial.reserve(kept.size());
  out.faceStart.push_back(0);
  for (const Kept& t : kept) {
    out.faceIndices.insert(out.faceIndices.end(), {t.a, t.b, t.c});
    out.faceStart.push_back(uint32_t(out.faceIndices.size()));
    out.faceMaterial.push_back(model.faceMaterial.empty() ? 0 : model.faceMaterial[t.face]);
    for (size_t ch = 0; ch < model.uvPresent.size(); ++ch)
      if (!model.uvPresent[ch].empty()) out.uvPresent[ch].push_back(model.uvPresent[ch][t.face]);
  }
  // Polylines keep their points, merged like the rest; a point repeating the one
  // before it is left out.
  out.lineStart.push_back(0);
  for (size_t l = 0; l + 1 < model.lineStart.size(); ++l) {
    const size_t begin = out.lineIndices.size();
    for (uint32_t i = model.lineStart[l]; i < model.lineStart[l + 1]; ++i) {
      const uint32_t c = k.cellOf[model.lineIndices[i]];
      if (out.lineIndices.size() == begin || out.lineIndices.back() != c) out.lineIndices.push_back(c);
    }
    if (out.lineIndices.size() - begin < 2) {
      out.lineIndices.resize(begin);
      continue;
    }
    out.lineStart.push_back(uint32_t(out.lineIndices.size()));
    out.lineMaterial.push_back(model.lineMaterial.empty() ? 0 : model.lineMaterial[l]);
  }
  if (out.lineStart.size() == 1) out.lineStart.clear();
  return out;
}

}  // namespace w5host::frame
