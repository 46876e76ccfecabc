// What the line, point and immediate painters share: packed colours, the scene's
// highlight colour and the host's interrupt procedure around a painter's loop.
#pragma once

#include <cstdint>

#include "contract/records.h"
#include "driver/IZB.h"
#include "raster/raster.h"

namespace paint {

// A packed colour (red in bits 0-7, green 8-15, blue 16-23) as an RColor; the top
// byte is not a channel.
inline RColor Unpack(uint32_t packed) {
  return RColor{static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                static_cast<uint8_t>(packed >> 16)};
}

inline constexpr RColor kWhite{255, 255, 255};

// The scene's highlight colour, taken to float channels and back the way the
// painters take every float colour, so that it matches what cvt_RColor makes of it.
inline RColor HighlightColor(TSCENE3D* scene) {
  const uint32_t packed = scene->GetColor(kColorHighlight);
  const POINT3D c(static_cast<float>((packed & 0xFF) / 255.0),
                  static_cast<float>((packed >> 8 & 0xFF) / 255.0),
                  static_cast<float>((packed >> 16 & 0xFF) / 255.0));
  RColor out;
  cvt_RColor(&c, out);
  return out;
}

// The count of primitives a painter has still to draw, which the host may zero
// through the interrupt procedure while the count is installed on the driver's
// context. Every read and write goes to memory: the host's write must end the loop
// after the primitive being drawn, whichever host call it came through.
class Remaining {
 public:
  Remaining(w5_CONTEXT* context, uint32_t count) : context_(context), count_(count) {
    if (context_ != nullptr) context_->SetInterruptProc(ZeroIntProc, Address());
  }
  ~Remaining() {
    if (context_ != nullptr) context_->SetInterruptProc(nullptr, Address());
  }
  Remaining(const Remaining&) = delete;
  Remaining& operator=(const Remaining&) = delete;

  bool Any() const { return *static_cast<const volatile uint32_t*>(&count_) > 0; }
  // One primitive done. A count the host zeroed stays 0.
  void Done() {
    volatile uint32_t* cell = &count_;
    const uint32_t left = *cell;
    if (left > 0) *cell = left - 1;
  }

 private:
  uintptr_t Address() { return reinterpret_cast<uintptr_t>(&count_); }

  w5_CONTEXT* context_;
  uint32_t count_;
};

}  // namespace paint
