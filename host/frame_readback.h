// Reading back the frame a driver drew, for a host without a window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contract/interface.h"

namespace w5host {

// The driver's colour buffer as its driver data shows it: bottom-up rows of
// blue, green, red bytes, each padded to four bytes.
struct DriverFrame {
  int width = 0;
  int height = 0;
  const uint8_t* bits = nullptr;
  size_t pitch = 0;  // bytes from one memory row to the next

  // Screen row y, counted from the top.
  const uint8_t* Row(int y) const {
    return bits + static_cast<size_t>(height - 1 - y) * pitch;
  }
};

// False when the driver has no frame: no buffer, no pixels, or a buffer whose
// size is not that of its rows.
bool ReadDriverFrame(DRIVER3D* driver, DriverFrame* frame);

}  // namespace w5host
