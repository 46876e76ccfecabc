// Pictures the tools read and write: PNG files, comparison with a reference,
// numbered file names and the frame sizes a renderer accepts.
#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fail.h"
#include "frame.h"
#include "input_file.h"
#include "picture.h"

namespace w5host {
namespace {

using w5host::Fail;

// Owns the decoder context for the length of a read, so that each early return in ReadPng frees
// it. ctx is null when the library cannot allocate one, and the owner must test for that. Copying
// an object would free the same context twice.
struct SpngContext {
  spng_ctx* ctx;
  explicit SpngContext(int flags) : ctx(spng_ctx_new(flags)) {}
  ~SpngContext() {
    if (ctx) spng_ctx_free(ctx);
  }
};

}  // namespace

// Judges the size that is really drawn, after supersampling: 3000x2000 with ssaa 2 is tested as
// 6000x4000, or 24000000 pixels. The messages still quote the size that was asked for.
bool CheckFrameSize(int width, int height, int ssaa, FrameError* error) {
  if (ssaa != 1 && ssaa != 2)
    return Fail(error, FrameStatus::kUsage, "--ssaa takes 1 or 2");
  if (width < 1 || height < 1)
    return Fail(error, FrameStatus::kUsage,
                "the resolution " + std::to_string(width) + "x" + std::to_string(height) +
                    " has no pixels");
  // Widened before the multiplication, since a large int doubled would overflow. The product w * h
  // is formed only once both sides have passed the side limit, which keeps it in range too.
  int64_t w = int64_t{width} * ssaa, h = int64_t{height} * ssaa;
  const std::string size = "the resolution " + std::to_string(width) + "x" + std::to_string(height) +
                           (ssaa > 1 ? " supersampled" : "");
  // Each limit is named on its own, so that the one passed is the one told.
  if (w > kMaxFrameSide || h > kMaxFrameSide)
    return Fail(error, FrameStatus::kUsage,
                size + " has a side over " + std::to_string(kMaxFrameSide) + " pixels" +
                    (ssaa > 1 ? " (each side is drawn twice as large)" : ""));
  if (w * h > kMaxFramePixels)
    return Fail(error, FrameStatus::kUsage,
                size + " has " + std::to_string(w * h) + " pixels" + (ssaa > 1 ? " to draw" : "") +
                    ", more than the " + std::to_string(kMaxFramePixels) + " a frame may have");
  return true;
}

// Alpha decides the form: an empty plane gives an RGB file, a full one an RGBA file. A plane of
// another length is refused, because the loop below reads one alpha byte per pixel.
bool WritePng(const std::string& path, const Image& image, FrameError* error) {
  if (image.width < 1 || image.height < 1 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
    return Fail(error, FrameStatus::kFailure, path + ": no picture to write");
  std::string why;
  if (!image.alpha.empty()) {
    const size_t n = static_cast<size_t>(image.width) * image.height;
    if (image.alpha.size() != n) return Fail(error, FrameStatus::kFailure, path + ": no picture to write");
    std::vector<uint8_t> rgba(n * 4);
    for (size_t i = 0; i < n; ++i) {
      std::memcpy(&rgba[i * 4], &image.rgb[i * 3], 3);
      rgba[i * 4 + 3] = image.alpha[i];
    }
    if (!WritePngWithAlpha(path, rgba.data(), image.width, image.height, &why))
      return Fail(error, FrameStatus::kFailure, why);
    return true;
  }
  // The overload that takes raw bytes, not a recursive call; rows are packed without padding, so a
  // row is width * 3 bytes.
  if (!WritePng(path, image.rgb.data(), image.width, image.height,
                static_cast<size_t>(image.width) * 3, &why))
    return Fail(error, FrameStatus::kFailure, why);
  return true;
}

// The first failing step leaves its code in status and the later ones are skipped, so the message
// at the end names the original cause. The caller's image is assigned only on success.
bool ReadPng(const std::string& path, Image* image, FrameError* error) {
  // A reference that is a pipe or a device is refused, never waited on.
  const InputFile file = OpenInputFile(path);
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadInputFile(file, uint64_t{1} << 30, &bytes, &why))
    return Fail(error, FrameStatus::kInput, path + ": " + why);
  // The decoder reads straight from bytes, which is declared first and so outlives the context.
  SpngContext png(0);
  int status = png.ctx ? spng_set_png_buffer(png.ctx, bytes.data(), bytes.size()) : SPNG_EMEM;
  // A reference larger than any frame is not one of ours; refuse it before
  // decoding rather than allocating for it.
  if (status == 0) status = spng_set_image_limits(png.ctx, kMaxFrameSide, kMaxFrameSide);
  if (status == 0) status = spng_set_chunk_limits(png.ctx, 1u << 26, 1u << 26);
  // Zeroed so that the colour type can be read below even when no header was obtained.
  spng_ihdr header{};
  if (status == 0) status = spng_get_ihdr(png.ctx, &header);
  // A picture with an alpha channel keeps it beside its colours.
  const bool alpha = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                     header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  const int channels = alpha ? 4 : 3;
  const int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  size_t size = 0;
  if (status == 0) status = spng_decoded_image_size(png.ctx, format, &size);
  // The side limits bound width and height singly, so their product needs its own test. The exact
  // size match lets the copy loop below index decoded without checks.
  if (status == 0 &&
      (uint64_t{header.width} * header.height > static_cast<uint64_t>(kMaxFramePixels) ||
       size != size_t{header.width} * header.height * channels))
    return Fail(error, FrameStatus::kInput, path + ": picture too large");
  Image out;
  if (status == 0) {
    out.width = static_cast<int>(header.width);
    out.height = static_cast<int>(header.height);
    std::vector<uint8_t> decoded(size);
    status = spng_decode_image(png.ctx, decoded.data(), size, format, 0);
    const size_t n = size_t{header.width} * header.height;
    out.rgb.resize(n * 3);
    if (alpha) out.alpha.resize(n);
    for (size_t i = 0; i < n; ++i) {
      std::memcpy(&out.rgb[i * 3], &decoded[i * channels], 3);
      if (alpha) out.alpha[i] = decoded[i * 4 + 3];
    }
  }
  if (status != 0)
    return Fail(error, FrameStatus::kInput, path + ": not a PNG picture: " + spng_strerror(status));
  *image = std::move(out);
  return true;
}

// A pixel's difference is that of its worst channel, and it counts only above the threshold:
// (10,20,30) against (12,20,25) gives 5, which differs at threshold 4 but not at 5. Alpha takes no
// part. The difference picture may be null, but must not be one of the inputs, as it is cleared
// first.
ImageDifference CompareImages(const Image& picture, const Image& reference, int threshold,
                              Image* difference) {
  ImageDifference result;
  result.sameSize = picture.width == reference.width && picture.height == reference.height;
  if (difference) {
    difference->width = reference.width;
    difference->height = reference.height;
    difference->rgb.assign(reference.rgb.size(), 0);
  }
  if (!result.sameSize) {
    // Counts the box that holds both pictures: 100x50 against 80x60 gives 100 * 60 = 6000.
    result.differing = static_cast<uint64_t>(std::max(picture.width, reference.width)) *
                       std::max(picture.height, reference.height);
    result.largest = 255;
    if (difference) {
      // Every pixel differs: the difference is the reference in red.
      for (size_t i = 0; i < difference->rgb.size(); i += 3) difference->rgb[i] = 255;
    }
    return result;
  }
  size_t n = static_cast<size_t>(picture.width) * picture.height;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* a = &picture.rgb[i * 3];
    const uint8_t* b = &reference.rgb[i * 3];
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int{a[k]} - int{b[k]}));
    // Kept for pixels within the threshold too, so largest can be above zero while differing is
    // zero.
    result.largest = std::max(result.largest, d);
    bool differs = d > threshold;
    if (differs) ++result.differing;
    if (difference) {
      uint8_t* out = &difference->rgb[i * 3];
      if (differs) {
        out[0] = 255;
        out[1] = out[2] = 0;
      } else {
        // A quarter of the reference's brightness, grey, as the backdrop.
        uint8_t grey = static_cast<uint8_t>((int{b[0]} + b[1] + b[2]) / 12);
        // The channel sum over 12 is a quarter of the mean: white gives 765 / 12 = 63, dark enough
        // for the red to stand out.
        out[0] = out[1] = out[2] = grey;
      }
    }
  }
  return result;
}

// The width comes from the last index, frameCount - 1, and is at least four digits, so names sort
// in frame order: frame 7 of 100 turns a.png into a_0007.png, while 10001 frames need five digits.
std::string NumberedPath(const std::string& path, int frame, int frameCount) {
  int digits = 1;
  for (int n = std::max(frameCount - 1, 0); n >= 10; n /= 10) ++digits;
  digits = std::max(digits, 4);
  char number[32];
  std::snprintf(number, sizeof number, "_%0*d", digits, frame);
  std::filesystem::path p(path);
  std::string extension = p.extension().string();
  // Cut from the original text, so the directory part keeps its spelling and a dot in a directory
  // name is not taken for an extension.
  std::string stem = path.substr(0, path.size() - extension.size());
  return stem + number + (extension.empty() ? ".png" : extension);
}

}  // namespace w5host
