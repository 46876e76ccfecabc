// A model file's import: the file checked and opened, its bytes guarded, read
// (in a child process unless told otherwise) and converted.
#include "model.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <new>
#include <sstream>

#include "fail.h"
#include "input_file.h"
#include "load_split.h"
#include "model_convert.h"
#include "model_guards.h"
#include "model_isolate.h"
#include "stl_read.h"

namespace w5host {
namespace {

// Where the reader takes the file from: a path, or bytes in memory with the
// format's hint.
struct Source {
  const std::string& name;
  const std::string* path = nullptr;
  const void* data = nullptr;
  std::size_t size = 0;
  const std::string* hint = nullptr;
};

bool ReadInProcess(const Source& source, Model& model, std::string& error,
                   const ImportOptions& options) {
  try {
    Assimp::Importer importer;
    // Post-processing would read the faces before they are checked, so the import
    // takes the file as it is and does its own joining and checks.
    const aiScene* scene =
        source.path != nullptr
            ? importer.ReadFile(*source.path, 0)
            : importer.ReadFileFromMemory(source.data, source.size, 0, source.hint->c_str());
    if (scene == nullptr) {
      error = Refusal(source.name, importer.GetErrorString());
      model = Model{};
      return false;
    }
    const std::string folder =
        source.path != nullptr ? std::filesystem::path(*source.path).parent_path().string() : ".";
    if (ConvertScene(scene, source.name, folder, model, error, options)) return true;
  } catch (const std::bad_alloc&) {
    error = Refusal(source.name, "out of memory while reading the file");
  } catch (const std::exception& e) {
    error = Refusal(source.name, e.what());
  }
  model = Model{};
  return false;
}

// What the model builds must fit the memory limit: counted from the model as
// read and joined, before any mesh record exists.
bool Fits(const std::string& name, Model& model, std::string& error, const ImportOptions& options) {
  const uint64_t need = BuiltBytes(CountBuilt(model));
  if (need <= options.memoryLimit) return true;
  model = Model{};
  error = Refusal(name, "the mesh would need " + FormatBytes(need) +
                            ", over the memory limit of " + FormatBytes(options.memoryLimit));
  return false;
}

bool Read(const Source& source, const ModelBytes& bytes, Model& model, std::string& error,
          const ImportOptions& options) {
  // Formats the host reads itself bound what they read by the file's size, and
  // the fuzzer holds them to it: they read here, at once.
  switch (options.ownReaders ? ReadBinaryStl(bytes, source.name, model, error, options)
                             : OwnRead::kNotOurs) {
    case OwnRead::kRead:
      return Fits(source.name, model, error, options);
    case OwnRead::kRefused:
      return false;
    case OwnRead::kNotOurs:
      break;
  }
  const GuardStatus guard = CheckModelBytes(bytes, options.memoryLimit);
  if (!guard.sound()) {
    error = Refusal(source.name, guard.reason);
    return false;
  }
  const bool stl = IsStlKind(bytes.kind);
  auto read = [&](Model& m, std::string& e) {
    if (!ReadInProcess(source, m, e, options)) return false;
    if (stl) JoinByPosition(m);  // what the host's own STL reader builds too
    return true;
  };
  // The read's time less the handing over, which the isolation counts.
  LoadSplit& split = ThisThreadLoadSplit();
  const double handed = split.transfer;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = options.isolate ? ReadIsolated(read, source.name, model, error, options)
                                  : read(model, error);
  split.read += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
                (split.transfer - handed);
  return ok && Fits(source.name, model, error, options);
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

bool ImportModel(const std::string& path, Model& model, std::string& error,
                 const ImportOptions& options) {
  const InputFile file = OpenInputFile(path);
  if (!file.ok()) {
    error = Refusal(path, file.Reason());
    return false;
  }
  ModelBytes bytes;
  bytes.fd = file.fd;
  bytes.size = file.size;
  bytes.kind = std::filesystem::path(path).extension().string();
  Source source{path};
  source.path = &path;
  return Read(source, bytes, model, error, options);
}

bool ImportModelFromMemory(const void* data, std::size_t size, const std::string& hint,
                           const std::string& name, Model& model, std::string& error,
                           const ImportOptions& options) {
  if (data == nullptr || size == 0) {
    error = Refusal(name, "the file is empty");
    return false;
  }
  ModelBytes bytes;
  bytes.data = static_cast<const uint8_t*>(data);
  bytes.size = size;
  bytes.kind = hint;
  Source source{name};
  source.data = data;
  source.size = size;
  source.hint = &hint;
  return Read(source, bytes, model, error, options);
}

}  // namespace w5host
