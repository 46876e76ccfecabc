// Depth fog over the finished frame: fog starts at 40 % of the camera's depth range
// and is complete at 80 %; nearer pixels and background pixels keep their colour.
#include <cmath>
#include <cstdint>
#include <limits>

#include "driver/IZB.h"

namespace {

constexpr int32_t kCleared = 0x7fffffff;

// The camera's range can put the ramp's ends beyond the int range; they are held at
// its ends (a value that is not a number puts the end at 0).
int32_t TruncateDepth(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

void IZB::ApplyFog(uint32_t colour) {
  if (!IsActive()) return;
  const w5_CAMERA* camera = viewport != nullptr ? viewport->camera : nullptr;
  if (camera == nullptr) return;

  // The factors are the single-precision 0.4 and 0.8, widened.
  const double scale = camera->depthScale, offset = camera->depthOffset;
  const int32_t zStart = TruncateDepth(offset + scale * static_cast<double>(0.4f));
  const int32_t zEnd = TruncateDepth(offset + scale * static_cast<double>(0.8f));
  // The ramp's length is taken in 64 bits: two int ends can lie 2^32 - 1 apart.
  const int64_t step64 = (static_cast<int64_t>(zEnd) - zStart) >> 8;
  if (step64 == 0) return;
  // With the ends the wrong way round every pixel beyond the start is beyond the end
  // too, so the ramp position is never used with a negative step.
  const uint32_t step = step64 > 0 ? static_cast<uint32_t>(step64) : 1;

  const uint32_t fogRed = colour & 0xff, fogGreen = (colour >> 8) & 0xff,
                 fogBlue = (colour >> 16) & 0xff;
  const int w = ps.width, h = ps.height;
  const size_t colorPitch = ps.colorPitch, zPitch = ps.zPitch;
  uint8_t* const colorBits = ps.colorBits;
  const uint8_t* const zBits = reinterpret_cast<const uint8_t*>(ps.zBits);

  // The ramp position (d - zStart) / step without a division: with
  // m = floor(2^32 / step) the product estimate falls short of the quotient by at
  // most one, and one comparison corrects it.
  const uint64_t m = (uint64_t{1} << 32) / step;
  const uint32_t start = static_cast<uint32_t>(zStart);

  for (int r = 0; r < h; ++r) {
    uint8_t* const px = colorBits + colorPitch * static_cast<size_t>(h - 1 - r);
    const int32_t* const z =
        reinterpret_cast<const int32_t*>(zBits + zPitch * static_cast<size_t>(r));
    for (int x = 0; x < w; ++x) {
      const int32_t d = z[x];
      if (d == kCleared || d <= zStart) continue;
      uint32_t f = 256;
      if (d < zEnd) {
        // zStart < d < zEnd, so the difference is below 2^32.
        const uint32_t n = static_cast<uint32_t>(d) - start;
        uint64_t q = (n * m) >> 32;
        q += (q + 1) * step <= n ? 1 : 0;
        if (q < 256) f = static_cast<uint32_t>(q);
      }
      const uint32_t keep = 256 - f;
      uint8_t* const p = px + 3 * static_cast<size_t>(x);
      p[0] = static_cast<uint8_t>((keep * p[0] + f * fogBlue) >> 8);
      p[1] = static_cast<uint8_t>((keep * p[1] + f * fogGreen) >> 8);
      p[2] = static_cast<uint8_t>((keep * p[2] + f * fogRed) >> 8);
    }
  }
}
