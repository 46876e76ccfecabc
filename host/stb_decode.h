// The image library's decoder of BMP, JPEG, TGA, GIF and the other formats
// libspng does not read, behind four calls, so that its implementation is
// compiled in a file of its own.
#pragma once

#include <cstdint>

namespace w5host::stb {

// The image's size and channels from its headers alone; false when no reader
// of the library knows it.
bool Info(const uint8_t* bytes, int length, int* width, int* height, int* channels);

// The decoded pixels, rows top-down, `wanted` channels a pixel (0: the file's
// own); null on failure. Freed with Free.
uint8_t* Load(const uint8_t* bytes, int length, int* width, int* height, int* channels,
              int wanted);

void Free(uint8_t* pixels);

// Why the last Info or Load failed, or null.
const char* FailureReason();

}  // namespace w5host::stb
