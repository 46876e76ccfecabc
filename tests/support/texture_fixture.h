// Textures for the textured-fill tests: a bitmap header (with the palette of an
// 8-bit texture behind it) and bottom-up texel rows, both placed flush against an
// inaccessible page, so that a read one byte past either end (or before it, with
// Flush::Start) faults in every build, not only under AddressSanitizer.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "contract/records.h"
#include "raster/raster.h"
#include "raster/texel.h"

enum class Flush { End, Start };

// `size` usable bytes with an inaccessible page right after them (Flush::End) or
// right before them (Flush::Start).
class GuardedRegion {
 public:
  GuardedRegion(std::size_t size, Flush flush) : size_(size) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t dataPages = (size + page_ - 1) / page_ + 1;
    total_ = (dataPages + 2) * page_;
    void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(p);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + total_ - page_, page_, PROT_NONE);
    data_ = flush == Flush::End ? base_ + total_ - page_ - size : base_ + page_;
    std::memset(data_, 0, size);
  }
  ~GuardedRegion() { munmap(base_, total_); }
  GuardedRegion(const GuardedRegion&) = delete;
  GuardedRegion& operator=(const GuardedRegion&) = delete;

  uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_, page_ = 0, total_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

// A texture of `bits` per texel (8 with a palette, 24 or 32). Image row 0 is the
// top row, stored last in memory.
class TestTexture {
 public:
  TestTexture(int width, int height, int bits, Flush flush = Flush::End, int extraStride = 0)
      : width_(width),
        height_(height),
        bits_(bits),
        stride_(RowBytes(width, bits) + extraStride),
        info_(sizeof(tagBITMAPINFOHEADER) + (bits == 8 ? 1024 : 0), flush),
        texels_(static_cast<std::size_t>(stride_) * height, flush) {
    tagBITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bits);
    std::memcpy(info_.data(), &h, sizeof h);
  }

  // Rows padded to four bytes, as device-independent bitmaps keep them, except
  // when the row is exact already.
  static int RowBytes(int width, int bits) { return (width * bits / 8 + 3) / 4 * 4; }

  int width() const { return width_; }
  int height() const { return height_; }
  int bits() const { return bits_; }
  int stride() const { return stride_; }
  tagBITMAPINFOHEADER* header() const {
    return static_cast<tagBITMAPINFOHEADER*>(static_cast<void*>(info_.data()));
  }
  uint8_t* texels() const { return texels_.data(); }
  std::size_t texelBytes() const { return texels_.size(); }

  // The bytes of texel (u, v), v counted from the image's top row.
  uint8_t* At(int u, int v) const {
    return texels_.data() + static_cast<std::size_t>(height_ - 1 - v) * stride_ +
           static_cast<std::size_t>(u) * (bits_ / 8);
  }

  // Writes texel (u, v): for 8-bit textures `index` selects the palette entry,
  // otherwise blue, green, red (and alpha) are stored.
  void Set(int u, int v, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) const {
    uint8_t* p = At(u, v);
    p[0] = b;
    p[1] = g;
    p[2] = r;
    if (bits_ == 32) p[3] = a;
  }
  void SetIndex(int u, int v, uint8_t index) const { *At(u, v) = index; }
  void SetPalette(int index, uint8_t b, uint8_t g, uint8_t r, uint8_t reserved = 0) const {
    uint8_t* p = info_.data() + sizeof(tagBITMAPINFOHEADER) + 4 * index;
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = reserved;
  }
  void Fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) const {
    for (int v = 0; v < height_; ++v)
      for (int u = 0; u < width_; ++u) Set(u, v, b, g, r, a);
  }

  GETPIXELPROC fetch() const {
    return bits_ == 32 ? GetPIXEL_32 : bits_ == 24 ? GetPIXEL_24 : GetPIXEL_8;
  }

  // Makes this the current texture of the raster state, as material selection does.
  void Install(POLYGONstruct& p) const {
    p.texInfo = header();
    p.texBits = texels();
    p.texWidth = static_cast<uint32_t>(width_);
    p.texHeight = static_cast<uint32_t>(height_);
    p.texMaxU = static_cast<uint32_t>(width_ - 1);
    p.texMaxV = static_cast<uint32_t>(height_ - 1);
    p.texPitch = static_cast<uint32_t>(stride_);
    p.texHasAlpha = bits_ == 32 ? 1 : 0;
    p.getPixel = fetch();
  }

 private:
  int width_, height_, bits_, stride_;
  GuardedRegion info_;
  GuardedRegion texels_;
};

// The texel word of blue, green, red and alpha.
constexpr uint32_t Texel(uint32_t b, uint32_t g, uint32_t r, uint32_t a = 0) {
  return (b << 24) | (g << 16) | (r << 8) | a;
}
