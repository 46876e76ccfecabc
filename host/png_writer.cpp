// The one PNG writer of the host: 8-bit RGB or RGBA from top-down rows, into the file
// as OutputFile opens it (a regular file through a temporary file renamed into
// place only when it is complete, so that a failed write never leaves a partial
// file under the name; anything else written into as it is).
#include <spng.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "fail.h"
#include "output_file.h"
#include "picture.h"

namespace w5host {
namespace {

struct SpngEncoder {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  ~SpngEncoder() {
    if (ctx) spng_ctx_free(ctx);
  }
};

// Encodes into an open file; 0 or libspng's error code.
int Encode(std::FILE* file, const uint8_t* rgb, int width, int height, size_t rowStride,
           int channels) {
  SpngEncoder png;
  if (png.ctx == nullptr) return SPNG_EMEM;
  spng_ihdr header{};
  header.width = static_cast<uint32_t>(width);
  header.height = static_cast<uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  // Fast compression: a frame is written once and read rarely. The sub filter
  // alone suits rendered rows of smooth colour; trying none and up as well
  // takes twice as long for files a few per cent smaller.
  int status = spng_set_png_file(png.ctx, file);
  if (status == 0) status = spng_set_ihdr(png.ctx, &header);
  if (status == 0) status = spng_set_option(png.ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
  if (status == 0) status = spng_set_option(png.ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
  if (status != 0) return status;
  const size_t packed = static_cast<size_t>(width) * channels;
  if (rowStride == packed)
    return spng_encode_image(png.ctx, rgb, packed * static_cast<size_t>(height), SPNG_FMT_PNG,
                             SPNG_ENCODE_FINALIZE);
  std::vector<uint8_t> rows(packed * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(rows.data() + packed * y, rgb + rowStride * static_cast<size_t>(y), packed);
  return spng_encode_image(png.ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
}

}  // namespace

static bool WritePixels(const std::string& path, const uint8_t* rgb, int width, int height,
                        size_t rowStride, int channels, std::string* error);

bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height, size_t rowStride,
              std::string* error) {
  return WritePixels(path, rgb, width, height, rowStride, 3, error);
}

bool WritePngWithAlpha(const std::string& path, const uint8_t* rgba, int width, int height,
                       std::string* error) {
  return WritePixels(path, rgba, width, height, static_cast<size_t>(width) * 4, 4, error);
}

static bool WritePixels(const std::string& path, const uint8_t* rgb, int width, int height,
                        size_t rowStride, int channels, std::string* error) {
  if (rgb == nullptr || width < 1 || height < 1 ||
      rowStride < static_cast<size_t>(width) * channels)
    return Fail(error, path, "no picture to write");
  OutputFile out;
  std::string why;
  if (!out.Open(path, &why)) return Fail(error, path, "cannot write: " + why);
  const int status = Encode(out.stream(), rgb, width, height, rowStride, channels);
  if (status != 0) return Fail(error, path, std::string("cannot write: ") + spng_strerror(status));
  if (!out.Commit(&why)) return Fail(error, path, "cannot write: " + why);
  return true;
}

}  // namespace w5host
