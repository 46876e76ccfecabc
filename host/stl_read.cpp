#include "stl_read.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

#include "fail.h"
#include "load_split.h"
#include "parallel.h"

namespace w5host {
namespace {

constexpr uint64_t kHeader = 84;
constexpr uint64_t kFacet = 50;
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Facets decoded at a time by one thread from its own buffer.
constexpr std::size_t kBlockFacets = 8192;

bool LowerIs(const std::string& kind, const char* want) {
  std::string k = kind;
  for (char& c : k) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (!k.empty() && k[0] == '.') k.erase(0, 1);
  return k == want;
}

uint32_t Facets(const uint8_t* head) {
  uint32_t n;
  std::memcpy(&n, head + 80, 4);
  return n;
}

// Positions compare as floats: adding zero makes -0 the +0 it equals, so that
// equal positions have equal bytes.
POINT3D Position(const uint8_t* p) {
  float v[3];
  std::memcpy(v, p, sizeof v);
  return POINT3D{v[0] + 0.0f, v[1] + 0.0f, v[2] + 0.0f};
}

bool Finite(const POINT3D& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

uint64_t Hash(const POINT3D& p) {
  uint32_t b[3];
  std::memcpy(b, &p, sizeof b);
  uint64_t h = (uint64_t{b[0]} * 0x9E3779B97F4A7C15ull) ^ (uint64_t{b[1]} * 0xC2B2AE3D27D4EB4Full) ^
               (uint64_t{b[2]} * 0x165667B19E3779F9ull);
  return h ^ (h >> 29);
}

bool Same(const POINT3D& a, const POINT3D& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Joins n positions (bad[i] set: left out, its number kNone) into out in the order
// they first occur; number[i] becomes the joined number of position i. The
// positions are spread over partitions by hash, each joined by one thread in the
// order of the positions, which keeps the first of equal positions first.
void JoinPositions(const POINT3D* pos, const uint8_t* bad, std::size_t n,
                   Records<uint32_t>& number, std::vector<POINT3D>& out) {
  constexpr unsigned kBits = 8;
  constexpr std::size_t kParts = std::size_t(1) << kBits;
  auto partOf = [](uint64_t h) { return std::size_t(h >> (64 - kBits)); };
  const std::size_t ranges = ParallelParts(n, 1 << 16);
  std::vector<std::size_t> counts(ranges * kParts, 0);
  ParallelRanges(n, 1 << 16, [&](std::size_t b, std::size_t e, std::size_t r) {
    std::size_t* c = &counts[r * kParts];
    for (std::size_t i = b; i < e; ++i)
      if (!bad[i]) ++c[partOf(Hash(pos[i]))];
  });
  // Partition p holds, range by range, its positions with their indices in
  // order, so that each partition is then read straight through.
  struct Slot {
    POINT3D position;
    uint32_t index;
  };
  std::vector<std::size_t> partStart(kParts + 1, 0), at(ranges * kParts);
  for (std::size_t p = 0, sum = 0; p < kParts; ++p) {
    partStart[p] = sum;
    for (std::size_t r = 0; r < ranges; ++r) at[r * kParts + p] = sum, sum += counts[r * kParts + p];
    partStart[p + 1] = sum;
  }
  Records<Slot> order(partStart[kParts]);
  ParallelRanges(n, 1 << 16, [&](std::size_t b, std::size_t e, std::size_t r) {
    std::size_t* a = &at[r * kParts];
    for (std::size_t i = b; i < e; ++i)
      if (!bad[i]) order[a[partOf(Hash(pos[i]))]++] = Slot{pos[i], uint32_t(i)};
  });
  // first[i]: the first index of position i's value.
  Records<uint32_t>& first = number;
  ParallelAssign(first, n, kNone);
  ParallelRanges(kParts, 1, [&](std::size_t b, std::size_t e, std::size_t) {
    // A table slot too holds its position beside its index, so that a probe
    // reads the table alone.
    std::vector<Slot> table;
    for (std::size_t p = b; p < e; ++p) {
      const std::size_t count = partStart[p + 1] - partStart[p];
      std::size_t size = 16;
      while (size < count * 2) size <<= 1;
      table.assign(size, Slot{{0, 0, 0}, kNone});
      const std::size_t mask = size - 1;
      for (std::size_t k = partStart[p]; k < partStart[p + 1]; ++k) {
        const uint32_t i = order[k].index;
        const POINT3D at = order[k].position;
        for (std::size_t slot = Hash(at) & mask;; slot = (slot + 1) & mask) {
          Slot& t = table[slot];
          if (t.index == kNone) {
            t = Slot{at, i};
            first[i] = i;
            break;
          }
          if (Same(t.position, at)) {
            first[i] = t.index;
            break;
          }
        }
      }
    }
  });
  Records<Slot>().swap(order);
  // Numbers in the order positions first occur: the firsts counted range by
  // range, numbered from their range's offset, then every other position takes
  // its first's number (a first is marked apart, as its number replaces it).
  const std::size_t parts = ParallelParts(n, 1 << 16);
  std::vector<uint32_t> firsts(parts + 1, 0);
  Records<uint8_t> isFirst(n);
  ParallelRanges(n, 1 << 16, [&](std::size_t b, std::size_t e, std::size_t r) {
    uint32_t k = 0;
    for (std::size_t i = b; i < e; ++i) {
      isFirst[i] = first[i] == i;
      k += isFirst[i];
    }
    firsts[r + 1] = k;
  });
  for (std::size_t r = 0; r < parts; ++r) firsts[r + 1] += firsts[r];
  out.resize(firsts[parts]);
  ParallelRanges(n, 1 << 16, [&](std::size_t b, std::size_t e, std::size_t r) {
    uint32_t next = firsts[r];
    for (std::size_t i = b; i < e; ++i)
      if (isFirst[i]) {
        out[next] = pos[i];
        number[i] = next++;
      }
  });
  ParallelRanges(n, 1 << 16, [&](std::size_t b, std::size_t e, std::size_t) {
    for (std::size_t i = b; i < e; ++i)
      if (!isFirst[i] && first[i] != kNone) number[i] = number[first[i]];
  });
}

namespace {

// The faces of facets whose corners are numbered: those on a left-out vertex,
// with fewer than three distinct corners or of no area are counted and dropped.
void BuildFacets(const Records<uint32_t>& number, std::size_t facets, Model& model) {
  const POINT3D* positions = model.positions.data();
  struct Tally {
    uint64_t badVertex = 0, degenerate = 0, repaired = 0, kept = 0;
  };
  const std::size_t ranges = ParallelParts(facets, 1 << 15);
  std::vector<Tally> tally(ranges);
  // 0: kept with three corners; 1: dropped. Corner repairs of a triangle always
  // leave fewer than three, so a kept face keeps its three corners.
  Records<uint8_t> dropped(facets);
  ParallelRanges(facets, 1 << 15, [&](std::size_t b, std::size_t e, std::size_t r) {
    Tally& t = tally[r];
    for (std::size_t f = b; f < e; ++f) {
      const uint32_t* c = &number[f * 3];
      dropped[f] = 1;
      if (c[0] == kNone || c[1] == kNone || c[2] == kNone) {
        ++t.badVertex;
        continue;
      }
      if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) {
        ++t.repaired;
        ++t.degenerate;
        continue;
      }
      double nx = 0, ny = 0, nz = 0;
      for (int j = 0; j < 3; ++j) {
        const POINT3D& p = positions[c[j]];
        const POINT3D& q = positions[c[(j + 1) % 3]];
        nx += (double(p.y) - q.y) * (double(p.z) + q.z);
        ny += (double(p.z) - q.z) * (double(p.x) + q.x);
        nz += (double(p.x) - q.x) * (double(p.y) + q.y);
      }
      const double area2 = nx * nx + ny * ny + nz * nz;
      if (!(area2 > 0.0) || !std::isfinite(area2)) {
        ++t.degenerate;
        continue;
      }
      dropped[f] = 0;
      ++t.kept;
    }
  });
  std::vector<std::size_t> start(ranges + 1, 0);
  for (std::size_t r = 0; r < ranges; ++r) {
    start[r + 1] = start[r] + tally[r].kept;
    model.report.badVertexFaces += tally[r].badVertex;
    model.report.degenerateFaces += tally[r].degenerate;
    model.report.repairedFaces += tally[r].repaired;
  }
  const std::size_t kept = start[ranges];
  if (kept == 0) return;
  model.faceIndices.resize(kept * 3);
  model.faceStart.resize(kept + 1);
  model.faceMaterial.assign(kept, 0);
  ParallelRanges(facets, 1 << 15, [&](std::size_t b, std::size_t e, std::size_t r) {
    std::size_t k = start[r];
    for (std::size_t f = b; f < e; ++f) {
      if (dropped[f]) continue;
      std::memcpy(&model.faceIndices[k * 3], &number[f * 3], 3 * sizeof(uint32_t));
      model.faceStart[k] = uint32_t(k * 3);
      ++k;
    }
  });
  model.faceStart[kept] = uint32_t(kept * 3);
}

}  // namespace

bool IsStlKind(const std::string& kind) { return LowerIs(kind, "stl"); }

bool IsOwnBinaryStl(const ModelBytes& bytes) {
  if (!IsStlKind(bytes.kind) || bytes.size < kHeader) return false;
  uint8_t head[kHeader];
  if (bytes.Read(0, head, sizeof head) != sizeof head) return false;
  const uint64_t n = Facets(head);
  // The library reads sizes in 32 bits: larger files are its business.
  if (n == 0 || kHeader + n * kFacet != bytes.size || bytes.size > 0xFFFFFFFFull) return false;
  // The library looks for a default colour from each of the header's bytes, and
  // reads on past the header while it matches: the count and the first facet byte
  // are looked at too.
  uint8_t start[kHeader + 1];
  if (bytes.Read(0, start, sizeof start) != sizeof start) return false;
  static const char kColor[] = "COLOR=";
  return std::search(start, start + sizeof start, kColor, kColor + 6) == start + sizeof start;
}

ModelMaterial StlDefaultMaterial() {
  ModelMaterial m;
  m.name = "DefaultMaterial";
  m.diffuse = POINT3D{1.0f, 1.0f, 1.0f};
  m.specular = POINT3D{1.0f, 1.0f, 1.0f};
  m.ambient = POINT3D{0.05f, 0.05f, 0.05f};
  return m;
}

OwnRead ReadBinaryStl(const ModelBytes& bytes, const std::string& name, Model& model,
                      std::string& error, const ImportOptions& options) {
  if (!IsOwnBinaryStl(bytes)) return OwnRead::kNotOurs;
  uint8_t head[kHeader];
  bytes.Read(0, head, sizeof head);
  const std::size_t facets = Facets(head);
  const std::size_t n = facets * 3;
  // What the read holds at most while it joins: every corner's position and flag,
  // its number, its copy in the partitions and its mark, and the faces.
  const uint64_t transient = uint64_t(n) * (12 + 1 + 4 + 16 + 1) + uint64_t(facets) * 13;
  if (transient > options.memoryLimit) {
    error = Refusal(name, "reading its " + std::to_string(facets) + " facets would need " +
                              FormatBytes(transient) + ", over the memory limit of " +
                              FormatBytes(options.memoryLimit));
    return OwnRead::kRefused;
  }
  model = Model{};
  model.path = name;
  SplitTimer timer(&LoadSplit::read);
  try {
    Records<POINT3D> pos(n);
    Records<uint8_t> bad(n);
    std::atomic<bool> colored{false}, shortRead{false};
    std::atomic<uint64_t> done{0};
    ParallelRanges(facets, kBlockFacets, [&](std::size_t b, std::size_t e, std::size_t part) {
      std::vector<uint8_t> block(bytes.data != nullptr ? 0 : kBlockFacets * kFacet);
      for (std::size_t f = b; f < e && !colored.load(std::memory_order_relaxed);) {
        const std::size_t count = std::min(kBlockFacets, e - f);
        const uint64_t offset = kHeader + uint64_t(f) * kFacet;
        const uint8_t* data = bytes.data != nullptr ? bytes.data + offset : block.data();
        if (bytes.data == nullptr && bytes.Read(offset, block.data(), count * kFacet) != count * kFacet) {
          shortRead = true;
          return;
        }
        for (std::size_t k = 0; k < count; ++k) {
          const uint8_t* rec = data + k * kFacet;
          if (rec[49] & 0x80) colored = true;
          for (int j = 0; j < 3; ++j) {
            const std::size_t v = (f + k) * 3 + j;
            pos[v] = Position(rec + 12 + 12 * j);
            bad[v] = Finite(pos[v]) ? 0 : 1;
          }
        }
        f += count;
        const uint64_t total = done.fetch_add(count, std::memory_order_relaxed) + count;
        if (part == 0 && options.progress) options.progress(double(total) / double(facets));
      }
    });
    if (colored) return OwnRead::kNotOurs;
    if (options.progress) options.progress(1.0);
    if (shortRead) {
      error = Refusal(name, "the file could not be read to its end");
      return OwnRead::kRefused;
    }
    timer.Next(&LoadSplit::join);
    for (uint8_t b : bad) model.report.badPositions += b;
    Records<uint32_t> number;
    JoinPositions(pos.data(), bad.data(), n, number, model.positions);
    Records<POINT3D>().swap(pos);
    Records<uint8_t>().swap(bad);
    BuildFacets(number, facets, model);
  } catch (const std::bad_alloc&) {
    model = Model{};
    error = Refusal(name, "out of memory while reading the file");
    return OwnRead::kRefused;
  }
  model.materials.assign(1, StlDefaultMaterial());
  if (model.positions.empty() || model.faceCount() == 0) {
    std::string why = model.report.Describe();
    model = Model{};
    error = Refusal(name, "no usable faces, lines or points (" + why + ")");
    return OwnRead::kRefused;
  }
  return OwnRead::kRead;
}

void JoinByPosition(Model& model) {
  model.normals.clear();
  model.report.repairedNormals = 0;
  if (!model.colors.empty() || !model.uvs.empty() || model.positions.empty()) return;
  std::vector<uint8_t> bad(model.positions.size(), 0);
  Records<uint32_t> number;
  std::vector<POINT3D> joined;
  JoinPositions(model.positions.data(), bad.data(), model.positions.size(), number, joined);
  if (joined.size() == model.positions.size()) return;
  model.positions.swap(joined);
  for (uint32_t& i : model.faceIndices) i = number[i];
  for (uint32_t& i : model.lineIndices) i = number[i];
}

}  // namespace w5host
