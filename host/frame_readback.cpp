// The frame read back from the driver's colour buffer, and a supersampled frame
// filtered down to the size asked for.
#include "frame_readback.h"

#include "contract/codes.h"
#include "frame_state.h"

namespace w5host {

bool ReadDriverFrame(DRIVER3D* driver, DriverFrame* frame) {
  if (driver == nullptr) return false;
  const intptr_t w = driver->GetDriverData(kDriverDataWidth, 0);
  const intptr_t h = driver->GetDriverData(kDriverDataHeight, 0);
  const auto* bits = reinterpret_cast<const uint8_t*>(driver->GetDriverData(kDriverDataColorBits, 0));
  const auto size = static_cast<size_t>(driver->GetDriverData(kDriverDataColorSize, 0));
  if (bits == nullptr || w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return false;
  const size_t pitch = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  if (size != pitch * static_cast<size_t>(h)) return false;
  *frame = DriverFrame{static_cast<int>(w), static_cast<int>(h), bits, pitch};
  return true;
}

bool FrameRenderer::Capture(Image* image, FrameError* error) {
  State& s = *state_;
  if (!s.active) return frame::Fail(error, FrameStatus::kFailure, "no frame drawn to capture");
  auto start = frame::Clock::now();
  DriverFrame drawn;
  if (!ReadDriverFrame(s.driver, &drawn))
    return frame::Fail(error, FrameStatus::kFailure, "the driver has no frame to hand over");
  const int scale = (drawn.width == s.width * 2 && drawn.height == s.height * 2) ? 2 : 1;
  image->width = drawn.width / scale;
  image->height = drawn.height / scale;
  image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
  uint8_t* out = image->rgb.data();
  for (int y = 0; y < image->height; ++y) {
    const uint8_t* a = drawn.Row(y * scale);
    if (scale == 1) {
      for (int x = 0; x < drawn.width; ++x, a += 3, out += 3) {
        out[0] = a[2];
        out[1] = a[1];
        out[2] = a[0];
      }
      continue;
    }
    // The 2 x 2 box filter of a supersampled frame, truncating as the driver's
    // own downsampling does.
    const uint8_t* b = drawn.Row(y * scale + 1);
    for (int x = 0; x < image->width; ++x, a += 6, b += 6, out += 3)
      for (int k = 0; k < 3; ++k)
        out[2 - k] = static_cast<uint8_t>((a[k] + a[k + 3] + b[k] + b[k + 3]) / 4);
  }
  s.timings.raster += frame::Since(start);
  return true;
}

}  // namespace w5host
