#include "model_isolate.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child.h"
#include "fail.h"
#include "load_split.h"
#include "reader_bound.h"

namespace w5host {
namespace {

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
    Value(uint8_t(t.alpha)), Value(t.alphaCutoff);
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
    Vector(m.cameras), Vector(m.animations), Value(m.pose);
    Value(uint64_t(m.cameraNames.size()));
    for (const std::string& t : m.cameraNames) Text(t);
    Value(uint64_t(m.animationNames.size()));
    for (const std::string& t : m.animationNames) Text(t);
    Value(m.report);
    Value(uint64_t(m.warnings.size()));
    for (const std::string& w : m.warnings) Text(w);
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
    uint8_t alpha = 0;
    Vector(t.bytes), Text(t.formatHint), Value(w), Value(h), Value(alpha), Value(t.alphaCutoff);
    t.uvChannel = ch, t.embedded = emb != 0, t.width = w, t.height = h;
    t.alpha = alpha <= uint8_t(TextureRef::Alpha::kCutOff) ? TextureRef::Alpha(alpha)
                                                           : TextureRef::Alpha::kAsFile;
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
    Vector(m.cameras), Vector(m.animations), Value(m.pose);
    m.cameraNames.resize(Count(8));
    for (std::string& t : m.cameraNames) Text(t);
    m.animationNames.resize(Count(8));
    for (std::string& t : m.animationNames) Text(t);
    Value(m.report);
    m.warnings.resize(Count(8));
    for (std::string& w : m.warnings) Text(w);
    Text(m.path);
  }

 private:
  const char* p_;
  std::size_t left_;
};

// What a reading child is allowed: its address space (not under AddressSanitizer,
// whose shadow memory needs it all), its processor time a little beyond the
// parent's time limit, in case the parent cannot enforce that one, and no core
// file in the user's folder when it crashes.
void LimitReader(uint64_t cap, double timeLimit) {
  if (!kSanitizerShadowMemory) {
    rlimit as;
    as.rlim_cur = as.rlim_max = cap < uint64_t(RLIM_INFINITY) ? rlim_t(cap) : RLIM_INFINITY;
    ::setrlimit(RLIMIT_AS, &as);
  }
  if (timeLimit > 0 && timeLimit < 1e6) {
    // SIGXCPU at the soft limit, SIGKILL a second later.
    rlimit cpu;
    cpu.rlim_cur = rlim_t(std::ceil(timeLimit)) + 1;
    cpu.rlim_max = cpu.rlim_cur + 1;
    ::setrlimit(RLIMIT_CPU, &cpu);
  }
  rlimit core{0, 0};
  ::setrlimit(RLIMIT_CORE, &core);
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w, n -= std::size_t(w);
  }
  return true;
}

// The most of the child's output passed on, in bytes and in lines: a reader that
// prints a line per face says what it has to say in the first few.
constexpr std::size_t kMaxOutputBytes = 16384;
constexpr int kMaxOutputLines = 20;

// Hands what the child wrote to its standard output and error (held in fd) to the
// sink, line by line, without blank lines.
void PassOutput(int fd, const std::function<void(const std::string&)>& sink) {
  if (fd < 0) return;
  std::string text(kMaxOutputBytes, '\0');
  ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? std::size_t(n) : 0);
  const off_t total = ::lseek(fd, 0, SEEK_END);
  if (!sink) return;
  int lines = 0, left = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    if (lines < kMaxOutputLines)
      sink(line), ++lines;
    else
      ++left;
  }
  if (left > 0 || total > off_t(kMaxOutputBytes))
    sink("(the reader said more, left out)");
}

}  // namespace

bool ReadIsolated(const std::function<bool(Model&, std::string&)>& read, const std::string& name,
                  Model& model, std::string& error, const ImportOptions& options) {
  const uint64_t slack = uint64_t{2} << 30;
  const uint64_t cap =
      options.memoryLimit < UINT64_MAX - slack ? options.memoryLimit + slack : UINT64_MAX;
  const ReaderShare share(cap, options.timeLimit);
  if (!share.held()) {
    error = Refusal(name, "other readers held the memory it needs for longer than the time limit");
    return false;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return read(model, error);
  // The child's standard output and error: a file in memory the parent reads once
  // the child has gone, so that whatever the library prints never reaches the
  // terminal and a child that crashes still leaves what it said.
  const int output = ::memfd_create("reader-output", MFD_CLOEXEC);
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]), ::close(fds[1]);
    if (output >= 0) ::close(output);
    return read(model, error);
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (output >= 0) ::dup2(output, STDOUT_FILENO), ::dup2(output, STDERR_FILENO);
    // The reader dies with the process that waits for it; a parent gone before
    // the request took hold leaves it a parent that is not the one it had.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    LimitReader(cap, options.timeLimit);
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
      out.Text(Refusal(name, "out of memory while reading the file"));
    }
    bool sent = WriteAll(fds[1], out.bytes.data(), out.bytes.size());
    std::cout.flush();
    std::fflush(nullptr);  // what the library printed, before the buffers go with the child
    ::_exit(sent ? 0 : 1);  // no destructors, no exit handlers: the parent owns those
  }
  ::close(fds[1]);
  std::string got;
  // The child answers once it has read the file: from its first byte on, the
  // time is the handing over.
  auto firstByte = std::chrono::steady_clock::now();
  const bool timedOut =
      !ReadUntilEnd(fds[0], options.timeLimit > 0 ? options.timeLimit : 1e9, &got, &firstByte);
  ::close(fds[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  PassOutput(output, options.libraryMessage);
  // Under the sanitizers a child that failed may have written their report, which
  // is for whoever runs the build, not a message of the library: it is passed on.
  if (kSanitizerShadowMemory && output >= 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    char chunk[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(output, chunk, sizeof chunk, at);
      if (n <= 0 || !WriteAll(STDERR_FILENO, chunk, std::size_t(n))) break;
      at += n;
    }
  }
  if (output >= 0) ::close(output);
  model = Model{};
  if (timedOut) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", options.timeLimit);
    error = Refusal(name, std::string("the reader did not finish within ") + seconds + " seconds");
    return false;
  }
  if (WIFSIGNALED(status)) {
    const char* what = strsignal(WTERMSIG(status));
    error = Refusal(name, std::string("the reader crashed on the file (") + (what ? what : "signal") + ")");
    return false;
  }
  Unpacker in(got.data(), got.size());
  uint8_t ok = 0;
  in.Value(ok);
  if (in.ok && ok) {
    in.All(model);
    ThisThreadLoadSplit().transfer +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - firstByte).count();
    if (in.ok) return true;
    model = Model{};
  } else if (in.ok) {
    in.Text(error);
    if (in.ok && !error.empty()) return false;
  }
  error = Refusal(name, "the reader stopped without an answer (exit status " +
                         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
  return false;
}

}  // namespace w5host
