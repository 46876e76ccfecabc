// Painting calls inside painting calls.
//
// A painting call hands the host control in the middle of its work (the object's
// texture coordinates, the camera's clipping); a host that raises the error
// dialog there runs a nested main loop, whose handlers may paint again through
// the same driver before the first call goes on. The nested call works on the
// one raster state and installs its own interrupt procedure, so it would leave
// the first call its own vertex list (by then a dead stack frame), material and
// texture, and no interrupt procedure. A nested call therefore puts both back as
// it found them when it returns. The outermost call is left as it is.
#pragma once

#include <cstdint>
#include <cstring>

#include "driver/IZB.h"
#include "raster/raster.h"

class PaintingCall {
 public:
  explicit PaintingCall(const IZB& driver) : nested_(depth_ > 0), context_(driver.context) {
    ++depth_;
    if (!nested_) return;
    std::memcpy(static_cast<void*>(&saved_), &ps, sizeof ps);
    if (context_ != nullptr) {
      proc_ = context_->interruptProc;
      parameter_ = context_->interruptParam;
    }
  }
  ~PaintingCall() {
    --depth_;
    if (!nested_) return;
    std::memcpy(static_cast<void*>(&ps), &saved_, sizeof ps);
    if (context_ != nullptr) context_->SetInterruptProc(proc_, parameter_);
  }
  PaintingCall(const PaintingCall&) = delete;
  PaintingCall& operator=(const PaintingCall&) = delete;

 private:
  // The library runs on the host's one thread.
  static inline int depth_ = 0;
  const bool nested_;
  w5_CONTEXT* const context_;
  POLYGONstruct saved_;
  w5_INTERRUPTPROC proc_ = nullptr;
  uintptr_t parameter_ = 0;
};
