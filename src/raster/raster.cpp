// The raster state and the small pixel routines.
#include "raster/raster.h"

#include <cmath>
#include <cstring>

#include "raster/edges.h"
#include "raster/record.h"

thread_local constinit POLYGONstruct ps [[gnu::tls_model("initial-exec")]] = {};

namespace {

// A channel already limited to 0..1 (or NaN), times 255 in single precision,
// truncated. NaN would make the float-to-integer conversion undefined; it gives 0,
// which is also what the x86 conversion's low byte would be.
uint8_t ChannelByte(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<uint8_t>(static_cast<int>(v * 255.0f));
}

void PutOne(int32_t px, int32_t py, int32_t z, RColor c) {
  if (px < 0 || py < 0 || px >= ps.width || py >= ps.height) return;
  // Outside the band being drawn, if any.
  if (py < ps.firstRow || py > ps.clipBottom) return;
  int32_t x = px - ps.clipLeft;
  int32_t y = py - ps.clipTop;
  int32_t* cell = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(ps.zBits) +
                                             static_cast<size_t>(y) * ps.zPitch) + x;
  *cell = z;
  uint8_t* px3 = ps.colorBits + static_cast<size_t>(ps.lastRow - static_cast<uint32_t>(y)) *
                                    ps.colorPitch + 3 * static_cast<size_t>(x);
  px3[0] = c.b;
  px3[1] = c.g;
  px3[2] = c.r;
}

}  // namespace

void cvt_RColor(const POINT3D* c, RColor& out) {
  POINT3D l = *c;
  l.Limit(0.0f, 1.0f);
  out.r = ChannelByte(l.x);
  out.g = ChannelByte(l.y);
  out.b = ChannelByte(l.z);
}

void mul_Color(RColor& c, const POINT3D* f) {
  POINT3D p(c.r / 255.0f * f->x, c.g / 255.0f * f->y, c.b / 255.0f * f->z);
  cvt_RColor(&p, c);
}

void ZbPutPixel(const RVert* p, RColor c) {
  // The offset depth saturates as it does for faces and lines: a point pushed past
  // the far end must not come back as the nearest.
  if (ps.recorder != nullptr) {
    ps.recorder->Point(*p, c);
    return;
  }
  const int32_t z = OffsetDepth(p->z);
  if (!ps.doubleCoords) {
    PutOne(p->x / 256, p->y / 256, z, c);
    return;
  }
  int32_t qx = p->x / 128;
  int32_t qy = p->y / 128;
  for (int32_t j = 0; j < 2; ++j)
    for (int32_t i = 0; i < 2; ++i) {
      // qx + 1 cannot wrap: |qx| <= 2^31 / 128.
      PutOne(qx + i, qy + j, z, c);
    }
}

uint32_t BlendFactor(uint32_t colour) {
  uint32_t a = colour >> 24;
  return a == 255 ? 128 : 255 - a;
}

int ScanBytes(int width, int bitsPerPixel) {
  int64_t bits = static_cast<int64_t>(width) * (bitsPerPixel & 0xFFFFFF);
  return static_cast<int>((bits + 31) / 32 * 4);
}

void SetFrame(POLYGONstruct& state, uint8_t* colour, int32_t* depth, int32_t width,
              int32_t height) {
  if (width <= 0 || height <= 0) width = height = 0;
  state.colorBits = colour;
  state.zBits = depth;
  state.clipLeft = 0;
  state.clipTop = 0;
  state.clipRight = width - 1;
  state.clipBottom = height - 1;
  state.width = width;
  state.height = height;
  // In 64 bits: the caller has made sure that a whole buffer, and so a row, fits.
  state.colorPitch = static_cast<uint32_t>((int64_t{width} * 24 + 31) / 32 * 4);
  state.zPitch = static_cast<uint32_t>(int64_t{width} * 4);
  state.lastRow = height > 0 ? static_cast<uint32_t>(height - 1) : 0;
}

int ZeroIntProc(w5_CONTEXT*, uintptr_t cell) {
  if (cell != 0) {
    const uint32_t zero = 0;
    std::memcpy(reinterpret_cast<void*>(cell), &zero, sizeof zero);
  }
  return 0;
}
