// The reference host's model import with arbitrary bytes under each of the file
// kinds it reads. A file is either refused with one line, or it comes out as a
// model whose every index is in range, whose positions are all finite and whose
// per-vertex and per-face arrays have their counts: what the mesh records are
// built from without further checks.
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "fuzz_input.h"
#include "model.h"

extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

// The importer library keeps some of a scene it gave up on (a reader's own
// objects, and the decompressor state of a compressed file it stopped reading, on
// the way out of a failed read); those leaks are the library's.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libassimp.so\nleak:inflateInit2_\n";
}

// The reader runs in this process, where a file that makes it ask for more than
// the allocation limit must end in std::bad_alloc, as it does in a reading child
// under its address-space cap, not in the sanitizer's out-of-memory report (which
// its own operator new makes of any failed allocation).
void* operator new(std::size_t n) {
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n != 0 ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n != 0 ? n : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

const char* const kHints[] = {"obj", "stl", "ply", "off", "3ds", "gltf", "glb", "dae",
                              "x",   "ase", "smd", "ac",  "nff", "raw", "md2", "lwo"};

bool Ranges(const std::vector<uint32_t>& start, const std::vector<uint32_t>& indices,
            uint32_t least, size_t vertices) {
  if (start.empty()) return indices.empty();
  if (start.front() != 0 || start.back() != indices.size()) return false;
  for (size_t i = 0; i + 1 < start.size(); ++i)
    if (start[i + 1] < start[i] || start[i + 1] - start[i] < least) return false;
  for (uint32_t v : indices)
    if (v >= vertices) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string hint = kHints[data[0] % (sizeof kHints / sizeof kHints[0])];
  w5host::Model model;
  std::string error;
  w5host::ImportOptions options;
  options.memoryLimit = uint64_t{64} << 20;
  // Read here rather than in a child process: a reader that never stops is caught
  // by the fuzzer's own time limit, and runs go hundreds of times faster unforked.
  options.isolate = false;
  const bool ok = w5host::ImportModelFromMemory(data + 1, size - 1, hint, "fuzz." + hint, model,
                                                error, options);
  if (!ok) {
    FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos,
               "refused without one line: \"%s\"", error.c_str());
    return 0;
  }
  const size_t n = model.positions.size();
  for (const POINT3D& p : model.positions)
    FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z), "a position not finite");
  FUZZ_CHECK(model.normals.empty() || model.normals.size() == n, "%zu normals for %zu vertices",
             model.normals.size(), n);
  FUZZ_CHECK(model.colors.empty() || model.colors.size() == n, "%zu colours for %zu vertices",
             model.colors.size(), n);
  for (const auto& channel : model.uvs)
    FUZZ_CHECK(channel.size() == n, "%zu coordinates for %zu vertices", channel.size(), n);
  FUZZ_CHECK(Ranges(model.faceStart, model.faceIndices, 3, n), "a face out of range");
  FUZZ_CHECK(Ranges(model.lineStart, model.lineIndices, 2, n), "a polyline out of range");
  FUZZ_CHECK(!model.materials.empty(), "no material");
  FUZZ_CHECK(model.faceMaterial.size() == model.faceCount(), "face materials");
  FUZZ_CHECK(model.lineMaterial.size() == model.lineCount(), "line materials");
  for (uint32_t m : model.faceMaterial) FUZZ_CHECK(m < model.materials.size(), "face material %u", m);
  for (uint32_t m : model.lineMaterial) FUZZ_CHECK(m < model.materials.size(), "line material %u", m);
  for (const auto& present : model.uvPresent)
    FUZZ_CHECK(present.size() == model.faceCount(), "channel presence per face");
  return 0;
}
