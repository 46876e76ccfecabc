#include "model_guards.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace w5host {

bool PlyHeaderSound(const uint8_t* data, size_t size, std::string* why) {
  if (size < 4 || std::memcmp(data, "ply", 3) != 0 || (data[3] != '\n' && data[3] != '\r'))
    return true;
  size_t start = 0;
  while (start < size) {
    size_t end = start;
    while (end < size && data[end] != '\n') {
      const uint8_t c = data[end];
      // Comments may be in any encoding; control bytes are no text in any.
      if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) {
        *why = "malformed PLY header (a control byte before end_header)";
        return false;
      }
      ++end;
    }
    if (end == size) break;  // the line never ends
    // Lines the reader does not know are let through: some writers put a bare
    // line of text in the header, and the reader skips it.
    size_t word = start;
    while (word < end && (data[word] == ' ' || data[word] == '\t')) ++word;
    const size_t length = end - word;
    if (length >= 10 && std::memcmp(data + word, "end_header", 10) == 0 &&
        (length == 10 || data[word + 10] == '\r' || data[word + 10] == ' '))
      return true;
    start = end + 1;
  }
  *why = "malformed PLY header (no end_header line)";
  return false;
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

bool TextModelSound(const uint8_t* data, size_t size, const std::string& kind, std::string* why) {
  if (!IsTextModelKind(kind)) return true;
  const void* nul = std::memchr(data, 0, size);
  if (nul == nullptr) return true;
  *why = "malformed text model file (a NUL byte at offset " +
         std::to_string(static_cast<const uint8_t*>(nul) - data) + ")";
  return false;
}

}  // namespace w5host
