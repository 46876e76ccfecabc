// Pictures: textures and backgrounds in the device-independent-bitmap layout the
// driver reads (a standard header, for 8 bits a 256-entry palette after it, rows
// bottom-up padded to 4 bytes), read from image files or from memory; capture
// targets the driver copies a frame into; PNG output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "contract/records.h"
#include "ref.h"

namespace w5host {

class Picture final : public TPicture {
 public:
  // Largest side accepted, in pixels: a 32-bit picture of this size takes 256 MiB,
  // and a file claiming more is refused before anything is allocated.
  static constexpr int kMaxSide = 8192;

  // A zeroed picture of 8 (grey palette), 24 or 32 bits per pixel; null for any
  // other depth or a size outside 1..kMaxSide.
  static Ref<Picture> Create(int width, int height, int bits);
  // PNG (through libspng), JPEG, BMP, TGA and the other formats stb_image
  // reads. An indexed PNG keeps its palette (8 bits), grey images get a grey
  // palette (8 bits), colour images 24 bits, images with alpha 32 bits used directly with their alpha.
  // On failure: null and one line naming the file and the reason.
  static Ref<Picture> FromFile(const std::string& path, std::string* error);
  // The same from an encoded image in memory; name stands for it in errors. An
  // image with a side over maxSide (at most kMaxSide) is refused before it is
  // decoded.
  static Ref<Picture> FromMemory(const void* data, size_t size, const std::string& name,
                                 std::string* error, int maxSide = kMaxSide);
  // From top-down rows of red, green, blue (, alpha) bytes.
  static Ref<Picture> FromPixels(const uint8_t* pixels, int width, int height, size_t stride,
                                 int channels);

  int Width() const { return picWidth; }
  int Height() const { return picHeight; }
  int Bits() const { return bitmapInfo->biBitCount; }
  // Row y counted from the top of the image.
  uint8_t* Row(int y) { return bits + static_cast<size_t>(picHeight - 1 - y) * stride; }
  const uint8_t* Row(int y) const {
    return bits + static_cast<size_t>(picHeight - 1 - y) * stride;
  }
  // 256 entries of blue, green, red, 0; null unless the picture has 8 bits.
  uint8_t* Palette();
  const uint8_t* Palette() const;
  // The pixel at column x of row y (from the top) as red | green << 8 |
  // blue << 16 | alpha << 24, alpha 255 for pictures without one.
  uint32_t Pixel(int x, int y) const;

  void DeleteThis() override;                  // 0
  // Mode 1: a picture the driver can draw from, in 8 or 24 bits: the picture
  // itself when it has 8 or 24 bits, else a 24-bit copy made once and cached in
  // `converted`. Null for other modes.
  TPicture* ConvertPicture(int mode) override;  // 39

 private:
  Picture(int width, int height, int bits);
  ~Picture();

  std::vector<uint8_t> header_;  // the bitmap header and, for 8 bits, the palette
  std::vector<uint8_t> pixels_;
};

// A capture target: the driver writes each frame row, top row first, as blue,
// green, red bytes.
class Capture final : public w5_PICTURE {
 public:
  Capture(int width, int height);

  uint8_t* GetRow(int row) override;  // 23: null for a row outside the image
  const uint8_t* Row(int row) const { return pixels_.data() + static_cast<size_t>(row) * imageWidth * 3; }
  // Copies the driver's current frame, read through its frame data (size,
  // colour buffer and its size), as its own capture would; false, leaving the
  // picture, when the driver has no frame or one of another size.
  bool ReadFrame(DRIVER3D* driver);
  // Top-down rows of red, green, blue, width x 3 bytes each.
  std::vector<uint8_t> Rgb() const;
  bool WritePng(const std::string& path, std::string* error) const;

 private:
  std::vector<uint8_t> pixels_;
};

// Writes an 8-bit RGB PNG from top-down rows at a fast compression level, where
// OutputFile puts it: a regular file through a temporary file beside it, made
// exclusively and renamed into place once complete, so a failed write never
// leaves a partial file under the name; "-" standard output; an existing file
// that is not regular (a device, a pipe) written into, never replaced.
bool WritePng(const std::string& path, const uint8_t* rgbTopDown, int width, int height,
              size_t stride, std::string* error);
// The same with an alpha channel: red, green, blue and alpha bytes, rows packed.
bool WritePngWithAlpha(const std::string& path, const uint8_t* rgbaTopDown, int width, int height,
                       std::string* error);

}  // namespace w5host
