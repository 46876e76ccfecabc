#include "model_guards.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "model.h"

namespace w5host {
namespace {

// What every check is given: the bytes, and the head of them already read.
struct GuardInput {
  const ModelBytes& bytes;
  const uint8_t* head;
  std::size_t headSize;
  uint64_t memoryLimit;
};

GuardStatus TooLong(std::size_t got) {
  return {GuardVerdict::kPlyHeaderTooLong, "PLY header longer than " + std::to_string(got) + " bytes"};
}

// Bytes of a PLY property type, 0 for a name that is none.
int PlyTypeSize(const std::string& t) {
  static const struct {
    const char* name;
    int size;
  } kTypes[] = {{"char", 1},   {"uchar", 1},   {"int8", 1},    {"uint8", 1},   {"short", 2},
                {"ushort", 2}, {"int16", 2},   {"uint16", 2},  {"int", 4},     {"uint", 4},
                {"int32", 4},  {"uint32", 4},  {"float", 4},   {"float32", 4}, {"double", 8},
                {"float64", 8}};
  for (const auto& k : kTypes)
    if (t == k.name) return k.size;
  return 0;
}

bool Digits(const std::string& word, uint64_t& out) {
  if (word.empty() || word.size() > 19 ||
      !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  out = std::stoull(word);
  return true;
}

// Some formats declare their element counts up front, and their readers allocate
// for them, or read that many, before checking what follows: a header that
// declares more than the file can hold (least: the fewest bytes its elements
// take), or records beyond the memory limit, is refused before the reader runs.
GuardStatus DeclaredFits(uint64_t vertices, uint64_t faces, uint64_t least,
                         const GuardInput& input) {
  const uint64_t fileSize = input.bytes.size;
  if (least > fileSize)
    return {GuardVerdict::kDeclaredBeyondFile,
            "declares " + std::to_string(vertices) + " vertices and " + std::to_string(faces) +
                " faces, more than its " + std::to_string(fileSize) + " bytes can hold"};
  BuiltCounts counts;
  counts.vertices = counts.normals = vertices;
  counts.faces = counts.triangles = faces;
  counts.corners = counts.edges = faces * 3;
  const uint64_t need = BuiltBytes(counts);
  if (need > input.memoryLimit)
    return {GuardVerdict::kDeclaredBeyondLimit,
            "the mesh would need " + FormatBytes(need) + ", over the memory limit of " +
                FormatBytes(input.memoryLimit)};
  return {};
}

// Data that starts like a PLY file must hold a whole header: lines of text
// without control bytes up to an "end_header" line. The reader runs past the end
// of its buffer looking for the end of a header line that is not there, or never
// stops. A header longer than the head is refused too: the reader would be
// trusted with a header nobody checked. The header read, its element counts must
// fit: an ASCII element takes at least two bytes (a digit and a separator), a
// binary one at least the bytes of its fixed properties and of its lists' counts.
//
// What counts as PLY is what the reader takes for it: a first line whose first
// three bytes are "ply" in any case, whatever follows them ("plyOFF", "Ply",
// "ply`"). A first byte that ends a line (CR, LF, NUL, form feed) makes the
// reader skip to the next LF and read the magic there.
GuardStatus PlyHeader(const GuardInput& input) {
  const uint8_t* data = input.head;
  std::size_t size = input.headSize, skipped = 0;
  auto lineEnd = [](uint8_t c) { return c == '\r' || c == '\n' || c == '\0' || c == '\f'; };
  if (size > 0 && lineEnd(data[0])) {
    const void* lf = std::memchr(data, '\n', size);
    if (lf == nullptr) return {};
    skipped = std::size_t(static_cast<const uint8_t*>(lf) - data) + 1;
    data += skipped, size -= skipped;
  }
  if (size < 3 || std::tolower(data[0]) != 'p' || std::tolower(data[1]) != 'l' ||
      std::tolower(data[2]) != 'y')
    return {};

  bool binary = false, declared = false;
  uint64_t vertices = 0, faces = 0, count = 0, elementBytes = 0, sum = 0;
  const uint64_t fileSize = input.bytes.size;
  auto closeElement = [&] {
    unsigned __int128 t = (unsigned __int128)count * (binary ? elementBytes : 2);
    sum = t + sum > fileSize ? fileSize + 1 : uint64_t(t + sum);
  };
  std::size_t start = 0;
  while (start < size) {
    std::size_t end = start;
    while (end < size && data[end] != '\n') {
      const uint8_t c = data[end];
      // Comments may be in any encoding; control bytes are no text in any.
      if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F)
        return {GuardVerdict::kPlyControlByte,
                "malformed PLY header (a control byte before end_header)"};
      ++end;
    }
    if (end == size) break;  // the line never ends
    std::size_t word = start;
    while (word < end && (data[word] == ' ' || data[word] == '\t')) ++word;
    const std::size_t length = end - word;
    if (length >= 10 && std::memcmp(data + word, "end_header", 10) == 0 &&
        (length == 10 || data[word + 10] == '\r' || data[word + 10] == ' ')) {
      if (!declared) return {};
      closeElement();
      return DeclaredFits(vertices, faces, sum + skipped + end + 1, input);
    }
    // Lines of other kinds (some writers leave bare comments, which the reader
    // skips) are the reader's business; only what bounds the body is read here.
    std::istringstream words(std::string(reinterpret_cast<const char*>(data + word), length));
    std::string key;
    words >> key;
    if (key == "format") {
      std::string kind;
      words >> kind;
      binary = kind == "binary_little_endian" || kind == "binary_big_endian";
    } else if (key == "element") {
      std::string kind, n;
      uint64_t value = 0;
      if (words >> kind >> n && Digits(n, value)) {
        closeElement();
        declared = true;
        count = value, elementBytes = 0;
        if (kind == "vertex") vertices = value;
        if (kind == "face") faces = value;
      }
    } else if (key == "property") {
      std::string type, a;
      words >> type;
      if (type == "list") words >> a;
      elementBytes += uint64_t(PlyTypeSize(type == "list" ? a : type));
    }
    start = end + 1;
  }
  if (input.headSize < fileSize) return TooLong(input.headSize);
  return {GuardVerdict::kPlyNoEndHeader, "malformed PLY header (no end_header line)"};
}

// OFF: the first line that is not a comment after the "OFF" line holds the vertex
// and face counts.
GuardStatus OffHeader(const GuardInput& input) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(input.head), input.headSize));
  std::string line;
  if (!std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  const std::size_t off = line.find("OFF");
  if (off == std::string::npos || off + 3 != line.size() || off > 4) return {};
  while (std::getline(in, line)) {
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string v, fc;
    if (!(words >> v)) continue;
    words >> fc;
    uint64_t vertices = 0, faces = 0;
    if (!Digits(v, vertices) || !Digits(fc, faces)) return {};
    return DeclaredFits(vertices, faces, (vertices + faces) * 2, input);
  }
  return {};
}

// Files of the formats that are text through and through hold no NUL byte; the
// reader of some of them loops for ever over one. The whole file is looked at.
GuardStatus TextNul(const GuardInput& input) {
  if (!IsTextModelKind(input.bytes.kind)) return {};
  std::vector<uint8_t> block;
  const uint8_t* data = input.head;
  std::size_t got = input.headSize;
  for (uint64_t offset = 0; got > 0;) {
    if (const void* nul = std::memchr(data, 0, got))
      return {GuardVerdict::kTextNul,
              "malformed text model file (a NUL byte at offset " +
                  std::to_string(offset + uint64_t(static_cast<const uint8_t*>(nul) - data)) + ")"};
    offset += got;
    if (offset >= input.bytes.size) break;
    if (input.bytes.data != nullptr) {
      data = input.bytes.data + offset;
      got = std::size_t(input.bytes.size - offset);
    } else {
      block.resize(kGuardHeadBytes);
      got = input.bytes.Read(offset, block.data(), block.size());
      data = block.data();
    }
  }
  return {};
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Binary glTF: a header with the whole length, then chunks each led by its length
// and type (version 2), or one scene of a stated length (version 1). The reader
// allocates and zeroes what a chunk claims before it reads it, so every length is
// held against the file first.
GuardStatus GlbChunks(const GuardInput& input) {
  const uint8_t* data = input.head;
  const std::size_t size = input.headSize;
  if (size < 4 || std::memcmp(data, "glTF", 4) != 0) return {};
  const uint64_t fileSize = input.bytes.size;
  auto damaged = [&](const std::string& what) {
    return GuardStatus{GuardVerdict::kGlbBeyondFile,
                       "damaged binary glTF (" + what + ", the file holds " +
                           std::to_string(fileSize) + " bytes)"};
  };
  if (fileSize < 20) return damaged("a header cut short");
  // The whole length in the header is not held against the file: the reader
  // does not use it, and real files get it wrong.
  const uint32_t version = Le32(data + 4);
  if (version == 1) {
    const uint64_t scene = Le32(data + 12);
    if (20 + scene > fileSize)
      return damaged("its scene claims " + std::to_string(scene) + " bytes");
    return {};
  }
  for (uint64_t at = 12; at + 8 <= fileSize; ) {
    uint8_t chunk[8];
    if (input.bytes.Read(at, chunk, sizeof chunk) != sizeof chunk) break;
    const uint64_t claimed = Le32(chunk);
    const uint32_t type = Le32(chunk + 4);
    if (at + 8 + claimed > fileSize) {
      const std::string name = type == 0x4E4F534Au   ? "JSON chunk"
                               : type == 0x004E4942u ? "binary chunk"
                                                     : "chunk";
      return damaged("its " + name + " at offset " + std::to_string(at) + " claims " +
                     std::to_string(claimed) + " bytes");
    }
    // Chunks start on 4-byte boundaries.
    at += 8 + ((claimed + 3) & ~uint64_t{3});
  }
  return {};
}

using Guard = GuardStatus (*)(const GuardInput&);

// In the order they run.
constexpr Guard kGuards[] = {PlyHeader, GlbChunks, TextNul, OffHeader};

}  // namespace

std::size_t ModelBytes::Read(uint64_t offset, uint8_t* out, std::size_t n) const {
  if (offset >= size) return 0;
  n = std::size_t(std::min<uint64_t>(n, size - offset));
  if (data != nullptr) {
    std::memcpy(out, data + offset, n);
    return n;
  }
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out + got, n - got, off_t(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += std::size_t(r);
  }
  return got;
}

bool IsTextModelKind(const std::string& kind) {
  std::string k = kind;
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!k.empty() && k[0] == '.') k.erase(0, 1);
  static const char* const kText[] = {"obj", "smd", "vta", "off", "nff", "raw",
                                      "ac",  "ase", "dae", "gltf"};
  for (const char* t : kText)
    if (k == t) return true;
  return false;
}

GuardStatus CheckModelBytes(const ModelBytes& bytes, uint64_t memoryLimit) {
  std::vector<uint8_t> buffer;
  const uint8_t* head = bytes.data;
  std::size_t headSize = std::size_t(std::min<uint64_t>(bytes.size, kGuardHeadBytes));
  if (head == nullptr) {
    buffer.resize(headSize);
    headSize = bytes.Read(0, buffer.data(), headSize);
    head = buffer.data();
  }
  const GuardInput input{bytes, head, headSize, memoryLimit};
  for (Guard guard : kGuards) {
    GuardStatus status = guard(input);
    if (!status.sound()) return status;
  }
  return {};
}

}  // namespace w5host
