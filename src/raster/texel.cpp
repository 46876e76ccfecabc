// The texel fetch functions a material selects; the span loops inline the same
// fetch (texel.h) rather than call these per pixel.
#include "raster/texel.h"

uint32_t GetPIXEL_8(POLYGONstruct* p, int s, int t) {
  return texel::Fetch<8>(texel::View::Of(*p), s, t);
}

uint32_t GetPIXEL_24(POLYGONstruct* p, int s, int t) {
  return texel::Fetch<24>(texel::View::Of(*p), s, t);
}

uint32_t GetPIXEL_32(POLYGONstruct* p, int s, int t) {
  return texel::Fetch<32>(texel::View::Of(*p), s, t);
}
