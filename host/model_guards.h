// Checks made on a model file's bytes before the model reader sees them: inputs
// on which the system's assimp (5.2.5) reads past its buffer or never returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace w5host {

// The head of a file or buffer that starts like a PLY file must hold a whole
// header: lines of text without control bytes up to an "end_header" line. The
// model reader of the system's assimp (5.2.5) runs past the end of its buffer
// looking for the end of a header line that is not there, so such data is
// refused here, with the reason in `why`. Data that does not start like a PLY
// file passes.
bool PlyHeaderSound(const uint8_t* data, size_t size, std::string* why);

// Files of the formats that are text through and through (kind: the file's
// extension or the reader's hint, "obj", "smd", "off", ...) hold no NUL byte; the
// reader of some of them loops for ever over one. False, with the reason in
// `why`, for such a file with a NUL byte in it; true for other kinds.
bool TextModelSound(const uint8_t* data, size_t size, const std::string& kind, std::string* why);
// Whether files of the kind are text through and through.
bool IsTextModelKind(const std::string& kind);

}  // namespace w5host
