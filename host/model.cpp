// A model file's import: the file checked and opened, its bytes guarded, read
// (in a child process unless told otherwise) and converted.
#include "model.h"

#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/Logger.hpp>
#include <assimp/scene.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <sstream>

#include "fail.h"
#include "input_file.h"
#include "load_split.h"
#include "model_convert.h"
#include "model_guards.h"
#include "model_io.h"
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

// The reader's own words where they would leave a user guessing.
std::string ReaderReason(const std::string& why, const ImportOptions& options) {
  if (why == "std::bad_alloc" || why.empty()) {
    if (!options.isolate) return "out of memory while reading the file";
    char cap[48];
    std::snprintf(cap, sizeof cap, "%.1f GiB",
                  double(options.memoryLimit + (uint64_t{2} << 30)) / double(uint64_t{1} << 30));
    return std::string("out of memory while reading the file (the reader may take ") + cap + ")";
  }
  if (why.rfind("No suitable reader found", 0) == 0)
    return "not a model file any reader knows, or a damaged one";
  return why;
}

// The library's warnings and errors handed to a sink, one line each, while a
// file is read; its informational chatter is left out.
class LibraryLog : public Assimp::Logger {
 public:
  explicit LibraryLog(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}
  bool attachStream(Assimp::LogStream*, unsigned) override { return false; }
  bool detachStream(Assimp::LogStream*, unsigned) override { return false; }

 private:
  void OnDebug(const char*) override {}
  void OnVerboseDebug(const char*) override {}
  void OnInfo(const char*) override {}
  void OnWarn(const char* message) override { Say(message); }
  void OnError(const char* message) override { Say(message); }
  void Say(const char* message) {
    std::string line = message != nullptr ? message : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty() && sink_) sink_(line);
  }
  std::function<void(const std::string&)> sink_;
};

// Installs a LibraryLog as the library's logger for one read. The library has one
// logger for the whole process, so a process reads one file at a time this way;
// isolated reads each run in a child of their own.
class LibraryLogScope {
 public:
  explicit LibraryLogScope(std::function<void(const std::string&)> sink) {
    Assimp::DefaultLogger::set(new LibraryLog(std::move(sink)));  // the library owns it
  }
  ~LibraryLogScope() { Assimp::DefaultLogger::kill(); }
  LibraryLogScope(const LibraryLogScope&) = delete;
  LibraryLogScope& operator=(const LibraryLogScope&) = delete;
};

bool ReadInProcess(const Source& source, Model& model, std::string& error,
                   const ImportOptions& options, std::function<void(const std::string&)> said) {
  try {
    LibraryLogScope log(std::move(said));
    Assimp::Importer importer;
    importer.SetIOHandler(new CheckedIOSystem);  // the importer owns it
    // Post-processing would read the faces before they are checked, so the import
    // takes the file as it is and does its own joining and checks.
    const aiScene* scene =
        source.path != nullptr
            ? importer.ReadFile(*source.path, 0)
            : importer.ReadFileFromMemory(source.data, source.size, 0, source.hint->c_str());
    if (scene == nullptr) {
      error = Refusal(source.name, ReaderReason(importer.GetErrorString(), options));
      model = Model{};
      return false;
    }
    const std::string folder =
        source.path != nullptr ? std::filesystem::path(*source.path).parent_path().string() : ".";
    if (ConvertScene(scene, source.name, folder, model, error, options)) return true;
  } catch (const std::bad_alloc&) {
    error = Refusal(source.name, ReaderReason("std::bad_alloc", options));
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
  // The read's time less the handing over, which the isolation counts.
  LoadSplit& split = ThisThreadLoadSplit();
  const double handed = split.transfer;
  const auto start = std::chrono::steady_clock::now();
  bool ok;
  if (!options.isolate) {
    ok = ReadInProcess(source, model, error, options, options.libraryMessage);
    if (ok && stl) JoinByPosition(model);  // what the host's own STL reader builds too
  } else {
    // In the child the library's messages join whatever it writes to standard
    // error, which the parent collects.
    auto toStderr = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    auto read = [&](Model& m, std::string& e) {
      if (!ReadInProcess(source, m, e, options, toStderr)) return false;
      if (stl) JoinByPosition(m);
      return true;
    };
    ok = ReadIsolated(read, source.name, model, error, options);
  }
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
