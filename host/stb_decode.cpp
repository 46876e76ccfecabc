/*
 * Compiles the image library's implementation into this one source file and forwards four thin
 * wrappers to it; the static define keeps the library's functions local here, so other files reach
 * them through the wrappers.
 */
#include "stb_decode.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
// PNG is libspng's.
#define STBI_NO_PNG
#include "stb_image.h"

namespace w5host::stb {

bool Info(const uint8_t* bytes, int length, int* width, int* height, int* channels) {
  return stbi_info_from_memory(bytes, length, width, height, channels) != 0;
}

uint8_t* Load(const uint8_t* bytes, int length, int* width, int* height, int* channels,
              int wanted) {
  return stbi_load_from_memory(bytes, length, width, height, channels, wanted);
}

void Free(uint8_t* pixels) { stbi_image_free(pixels); }

const char* FailureReason() { return stbi_failure_reason(); }

}  // namespace w5host::stb
