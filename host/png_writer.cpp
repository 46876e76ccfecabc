// The one PNG writer of the host: 8-bit RGB from top-down rows, through a
// temporary file beside the target that is renamed into place only when it is
// complete, so that a failed write never leaves a partial file under the name.
#include <spng.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "fail.h"
#include "picture.h"

namespace w5host {
namespace {

// A name beside the target that no other process writing the same target uses.
std::string TemporaryName(const std::string& path) {
  static std::mt19937_64 generator{std::random_device{}()};
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%d-%016llx.tmp", static_cast<int>(getpid()),
                static_cast<unsigned long long>(generator()));
  return path + suffix;
}

struct SpngEncoder {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  ~SpngEncoder() {
    if (ctx) spng_ctx_free(ctx);
  }
};

// Encodes into an open file; 0 or libspng's error code.
int Encode(std::FILE* file, const uint8_t* rgb, int width, int height, size_t rowStride) {
  SpngEncoder png;
  if (png.ctx == nullptr) return SPNG_EMEM;
  spng_ihdr header{};
  header.width = static_cast<uint32_t>(width);
  header.height = static_cast<uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  // Fast compression: a frame is written once and read rarely. The sub filter
  // alone suits rendered rows of smooth colour; trying none and up as well
  // takes twice as long for files a few per cent smaller.
  int status = spng_set_png_file(png.ctx, file);
  if (status == 0) status = spng_set_ihdr(png.ctx, &header);
  if (status == 0) status = spng_set_option(png.ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
  if (status == 0) status = spng_set_option(png.ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
  if (status != 0) return status;
  const size_t packed = static_cast<size_t>(width) * 3;
  if (rowStride == packed)
    return spng_encode_image(png.ctx, rgb, packed * static_cast<size_t>(height), SPNG_FMT_PNG,
                             SPNG_ENCODE_FINALIZE);
  std::vector<uint8_t> rows(packed * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(rows.data() + packed * y, rgb + rowStride * static_cast<size_t>(y), packed);
  return spng_encode_image(png.ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
}

}  // namespace

bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height, size_t rowStride,
              std::string* error) {
  if (rgb == nullptr || width < 1 || height < 1 || rowStride < static_cast<size_t>(width) * 3)
    return Fail(error, path, "no picture to write");
  const std::string temporary = TemporaryName(path);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return Fail(error, path, std::string("cannot write: ") + std::strerror(errno));
  const int status = Encode(file, rgb, width, height, rowStride);
  const bool closed = std::fclose(file) == 0;
  const int closeReason = errno;
  std::error_code ignored;
  if (status != 0 || !closed) {
    std::filesystem::remove(temporary, ignored);
    return Fail(error, path,
                std::string("cannot write: ") +
                    (status != 0 ? spng_strerror(status) : std::strerror(closeReason)));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int reason = errno;
    std::filesystem::remove(temporary, ignored);
    return Fail(error, path, std::string("cannot write: ") + std::strerror(reason));
  }
  return true;
}

}  // namespace w5host
