// The host's own binary STL reader, which reads in the tool's process, with any
// facet bytes: a file whose size is its count's (the first byte says whether the
// count is made to fit or taken from the input) under a thread count the input
// picks. Whatever it takes must come out as the same model under one thread and
// under several, the same model as the model library's path makes of the same
// file, every index in range and every position finite, and a mesh must be
// built from it; whatever it refuses, it refuses with one line.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "mesh.h"
#include "model.h"
#include "parallel.h"
#include "stl_read.h"

extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libassimp.so\n";
}

namespace {

template <typename T>
bool Same(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool SameModel(const w5host::Model& a, const w5host::Model& b) {
  return Same(a.positions, b.positions) && Same(a.normals, b.normals) && Same(a.colors, b.colors) &&
         Same(a.faceStart, b.faceStart) && Same(a.faceIndices, b.faceIndices) &&
         Same(a.faceMaterial, b.faceMaterial) && a.report.badPositions == b.report.badPositions &&
         a.report.degenerateFaces == b.report.degenerateFaces &&
         a.report.badVertexFaces == b.report.badVertexFaces &&
         a.report.repairedFaces == b.report.repairedFaces && a.materials.size() == b.materials.size() &&
         std::memcmp(&a.materials[0].diffuse, &b.materials[0].diffuse, sizeof(POINT3D)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool fitted = (data[0] & 1) != 0;
  const unsigned threads = 2 + (data[0] >> 1) % 7;
  data += 1, size -= 1;
  std::string file;
  if (fitted) {
    // A header, a count that fits the facets given, the facets.
    file.assign(80, 'h');
    const uint32_t n = uint32_t(size / 50);
    file.append(reinterpret_cast<const char*>(&n), 4);
    file.append(reinterpret_cast<const char*>(data), std::size_t(n) * 50);
  } else {
    file.assign(reinterpret_cast<const char*>(data), size);
  }
  w5host::ModelBytes bytes;
  bytes.data = reinterpret_cast<const uint8_t*>(file.data());
  bytes.size = file.size();
  bytes.kind = "stl";
  w5host::ImportOptions options;
  options.memoryLimit = uint64_t{64} << 20;

  w5host::SetLoadThreads(1);
  w5host::Model one;
  std::string error;
  const w5host::OwnRead read = w5host::ReadBinaryStl(bytes, "fuzz.stl", one, error, options);
  if (read == w5host::OwnRead::kNotOurs) return 0;
  if (read == w5host::OwnRead::kRefused) {
    FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos,
               "refused without one line: \"%s\"", error.c_str());
    return 0;
  }
  w5host::SetLoadThreads(threads);
  w5host::Model many;
  FUZZ_CHECK(w5host::ReadBinaryStl(bytes, "fuzz.stl", many, error, options) == w5host::OwnRead::kRead,
             "read under one thread, not under %u", threads);
  FUZZ_CHECK(SameModel(one, many), "another model under %u threads", threads);

  const std::size_t n = one.positions.size();
  for (const POINT3D& p : one.positions)
    FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z), "a position not finite");
  FUZZ_CHECK(!one.faceStart.empty() && one.faceStart.back() == one.faceIndices.size(), "face ranges");
  for (std::size_t f = 0; f + 1 < one.faceStart.size(); ++f)
    FUZZ_CHECK(one.faceStart[f + 1] - one.faceStart[f] == 3, "a face of other than three corners");
  for (uint32_t v : one.faceIndices) FUZZ_CHECK(v < n, "an index out of range");
  FUZZ_CHECK(one.faceMaterial.size() == one.faceCount() && one.materials.size() == 1, "materials");

  // The model library's path on the same file makes the same model.
  w5host::ImportOptions library = options;
  library.ownReaders = false;
  library.isolate = false;
  w5host::Model theirs;
  FUZZ_CHECK(w5host::ImportModelFromMemory(file.data(), file.size(), "stl", "fuzz.stl", theirs, error,
                                           library),
             "the library's path refuses what the host read: %s", error.c_str());
  FUZZ_CHECK(SameModel(one, theirs), "the library's path makes another model");

  w5host::HostMesh mesh(many);
  FUZZ_CHECK(mesh.triangleCount() == one.faceCount(), "%u triangles of %zu faces", mesh.triangleCount(),
             one.faceCount());
  w5host::SetLoadThreads(0);
  return 0;
}
