// The files the model reader opens besides the model (material libraries,
// buffers, textures it reads itself) go through the input-file check like the
// model itself: a pipe or a device named in a model is refused, never waited on.
#pragma once

#include <assimp/DefaultIOSystem.h>

namespace w5host {

class CheckedIOSystem final : public Assimp::DefaultIOSystem {
 public:
  // Regular files only; a look that opens nothing.
  bool Exists(const char* path) const override;
  // Reading opens through OpenInputFile (empty files allowed: the reader says
  // what it makes of them); other modes as the default does.
  Assimp::IOStream* Open(const char* path, const char* mode = "rb") override;
};

}  // namespace w5host
