#include "picture.h"

#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include "fail.h"
#include "frame_readback.h"
#include "input_file.h"
#include "jpeg_tables.h"
#include "stb_decode.h"

namespace w5host {

namespace {

constexpr size_t kPaletteBytes = 256 * 4;

size_t RowBytes(int width, int bits) {
  return ((static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32) * 4;
}

// Every PNG is read by libspng. An indexed PNG without transparency becomes an
// 8-bit picture with its palette; any other keeps the channels it has (grey,
// grey and alpha, colour, colour and alpha, a transparent colour or palette
// entries counting as alpha), each sample at 8 bits.
Ref<Picture> PngPicture(const uint8_t* data, size_t size, const std::string& name,
                        std::string* error, int maxSide) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (ctx == nullptr) {
    Fail(error, name, "out of memory");
    return nullptr;
  }
  struct Free {
    spng_ctx* c;
    ~Free() { spng_ctx_free(c); }
  } guard{ctx};
  auto broken = [&](const char* what, int r) {
    Fail(error, name, std::string(what) + spng_strerror(r));
    return Ref<Picture>();
  };
  spng_set_image_limits(ctx, uint32_t(maxSide), uint32_t(maxSide));
  // No chunk of a texture is near this; a header claiming more is refused
  // before anything is allocated for it.
  spng_set_chunk_limits(ctx, 1u << 26, 1u << 26);
  spng_set_png_buffer(ctx, data, size);
  spng_ihdr ihdr{};
  if (int r = spng_get_ihdr(ctx, &ihdr); r != 0) return broken("broken PNG: ", r);
  spng_trns trns{};
  const bool transparent = spng_get_trns(ctx, &trns) == 0;
  const int w = static_cast<int>(ihdr.width), h = static_cast<int>(ihdr.height);
  if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED && !transparent) {
    spng_plte plte{};
    if (int r = spng_get_plte(ctx, &plte); r != 0) return broken("broken PNG palette: ", r);
    size_t length = 0;
    if (int r = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &length); r != 0)
      return broken("broken PNG: ", r);
    std::vector<uint8_t> packed(length);
    if (int r = spng_decode_image(ctx, packed.data(), packed.size(), SPNG_FMT_PNG, 0); r != 0)
      return broken("broken PNG data: ", r);
    const int depth = ihdr.bit_depth;  // 1, 2, 4 or 8 bits per index
    Ref<Picture> p = Picture::Create(w, h, 8);
    if (!p) {
      Fail(error, name, "image too large");
      return nullptr;
    }
    uint8_t* pal = p->Palette();
    std::memset(pal, 0, kPaletteBytes);
    for (uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
      pal[4 * i + 0] = plte.entries[i].blue;
      pal[4 * i + 1] = plte.entries[i].green;
      pal[4 * i + 2] = plte.entries[i].red;
    }
    const size_t srcRow = (static_cast<size_t>(w) * depth + 7) / 8;
    const unsigned mask = (1u << depth) - 1u;
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = packed.data() + static_cast<size_t>(y) * srcRow;
      uint8_t* dst = p->Row(y);
      for (int x = 0; x < w; ++x) {
        const size_t bit = static_cast<size_t>(x) * depth;
        // Indices are packed from the most significant bit of each byte.
        dst[x] = static_cast<uint8_t>((src[bit / 8] >> (8 - depth - bit % 8)) & mask);
      }
    }
    return p;
  }
  int channels = 4;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: channels = transparent ? 2 : 1; break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: channels = 2; break;
    case SPNG_COLOR_TYPE_TRUECOLOR: channels = transparent ? 4 : 3; break;
    default: channels = 4; break;
  }
  size_t length = 0;
  if (int r = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &length); r != 0)
    return broken("broken PNG: ", r);
  std::vector<uint8_t> rgba(length);
  if (int r = spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
      r != 0)
    return broken("broken PNG data: ", r);
  // The samples kept are packed down in place: each lands at or before where it
  // was read.
  static constexpr int kSample[5][4] = {{}, {0}, {0, 3}, {0, 1, 2}, {0, 1, 2, 3}};
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < channels; ++c) rgba[i * channels + c] = rgba[i * 4 + kSample[channels][c]];
  Ref<Picture> p = Picture::FromPixels(rgba.data(), w, h, static_cast<size_t>(w) * channels, channels);
  if (!p) Fail(error, name, "image too large");
  return p;
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// An uncompressed 8-bit BMP keeps its palette: its rows already are the picture's.
// Answers null (with no error) for every other BMP, which stb_image reads.
Ref<Picture> PalettedBmp(const uint8_t* data, size_t size, const std::string& name,
                         std::string* error, bool* broken, int maxSide) {
  *broken = false;
  constexpr size_t kFileHeader = 14;
  if (size < kFileHeader + 40) return nullptr;
  const uint8_t* info = data + kFileHeader;
  const uint32_t infoSize = Le32(info);
  const int32_t width = static_cast<int32_t>(Le32(info + 4));
  const int32_t height = static_cast<int32_t>(Le32(info + 8));
  if (infoSize < 40 || Le16(info + 14) != 8 || Le32(info + 16) != 0) return nullptr;
  auto refuse = [&](const std::string& why) {
    *broken = true;
    Fail(error, name, why);
    return Ref<Picture>();
  };
  // Negative heights mean top-down rows; INT32_MIN has no positive counterpart.
  if (width < 1 || height == 0 || height == INT32_MIN || width > maxSide ||
      std::abs(height) > maxSide)
    return refuse("BMP size " + std::to_string(width) + "x" + std::to_string(height) + " not accepted");
  const int h = std::abs(height);
  const uint32_t used = Le32(info + 32);
  const size_t colours = used == 0 || used > 256 ? 256 : used;
  const uint64_t paletteAt = kFileHeader + uint64_t{infoSize};
  const uint64_t pixelsAt = Le32(data + 10);
  const size_t rowBytes = RowBytes(width, 8);
  if (paletteAt + 4 * colours > size || pixelsAt > size || rowBytes * h > size - pixelsAt)
    return refuse("truncated BMP");
  Ref<Picture> p = Picture::Create(width, h, 8);
  uint8_t* pal = p->Palette();
  std::memset(pal, 0, kPaletteBytes);
  for (size_t i = 0; i < colours; ++i) std::memcpy(pal + 4 * i, data + paletteAt + 4 * i, 3);
  for (int y = 0; y < h; ++y) {
    // Memory row y of a bottom-up file is image row h - 1 - y.
    const int imageRow = height > 0 ? h - 1 - y : y;
    std::memcpy(p->Row(imageRow), data + pixelsAt + rowBytes * y, rowBytes);
  }
  return p;
}

// A 32-bit TGA whose descriptor gives no alpha bits holds no alpha in its fourth
// byte, whatever the byte holds.
bool TgaWithoutAlpha(const uint8_t* data, size_t size) {
  if (size < 18) return false;
  const uint8_t type = data[2];
  const bool truecolour = type == 2 || type == 10;
  return truecolour && data[1] == 0 && data[16] == 32 && (data[17] & 0x0F) == 0;
}

// stb_image reads a file cut short as if the missing bytes were zeros, for the
// formats whose size is known from their header; those are checked here first.
// Answers the reason a file is too short, or an empty string.
std::string Shortfall(const uint8_t* data, size_t size) {
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    // A JPEG ends with its end-of-image marker (trailing bytes may follow it).
    for (size_t i = size - 1; i >= 3; --i)
      if (data[i] == 0xD9 && data[i - 1] == 0xFF) return {};
    return "truncated JPEG (no end-of-image marker)";
  }
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
    if (size < 14 + 16) return "truncated BMP header";
    const uint32_t infoSize = Le32(data + 14);
    if (infoSize < 40) return {};  // the old core header: stb's own checks apply
    if (size < 14 + 40) return "truncated BMP header";
    const int32_t w = static_cast<int32_t>(Le32(data + 18)), h = static_cast<int32_t>(Le32(data + 22));
    const uint16_t bits = Le16(data + 28);
    const uint32_t compression = Le32(data + 30);
    if ((compression != 0 && compression != 3) || w <= 0 || h == 0 || h == INT32_MIN) return {};
    const uint64_t need = uint64_t{Le32(data + 10)} +
                          uint64_t{RowBytes(std::min(w, Picture::kMaxSide), bits)} *
                              static_cast<uint64_t>(std::abs(h));
    return need > size ? "truncated BMP pixel data" : std::string();
  }
  // TGA has no signature: only a header whose fields make sense is taken for one.
  const bool tgaType = size >= 3 && data[1] <= 1 &&
                       (data[2] == 1 || data[2] == 2 || data[2] == 3 || data[2] == 9 ||
                        data[2] == 10 || data[2] == 11);
  if (tgaType && size < 18) return "truncated TGA header";
  // Uncompressed TGA (colour-mapped, true-colour or grey).
  if (size >= 18 && (data[2] == 1 || data[2] == 2 || data[2] == 3) && data[1] <= 1) {
    const uint64_t mapBytes = data[1] ? uint64_t{Le16(data + 5)} * ((data[7] + 7u) / 8u) : 0;
    const uint64_t w = Le16(data + 12), h = Le16(data + 14), bpp = data[16];
    if (w == 0 || h == 0 || (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32)) return {};
    const uint64_t need = 18 + uint64_t{data[0]} + mapBytes + w * h * ((bpp + 7) / 8);
    return need > size ? "truncated TGA pixel data" : std::string();
  }
  return {};
}

}  // namespace

Picture::Picture(int width, int height, int bitCount) {
  const size_t stride_ = RowBytes(width, bitCount);
  header_.assign(sizeof(tagBITMAPINFOHEADER) + (bitCount == 8 ? kPaletteBytes : 0), 0);
  pixels_.assign(stride_ * static_cast<size_t>(height), 0);
  tagBITMAPINFOHEADER h{};
  h.biSize = sizeof(tagBITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;  // positive: bottom-up rows
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bitCount);
  h.biCompression = 0;
  h.biSizeImage = static_cast<uint32_t>(pixels_.size());
  h.biClrUsed = bitCount == 8 ? 256 : 0;
  std::memcpy(header_.data(), &h, sizeof h);
  partialUpdate = 0;
  // The header lies at the start of a byte vector, whose storage is aligned for
  // any fundamental type.
  bitmapInfo = reinterpret_cast<tagBITMAPINFOHEADER*>(header_.data());
  bits = pixels_.data();
  stride = static_cast<int32_t>(stride_);
  converted = nullptr;
  directUse = 0;
  picWidth = width;
  picHeight = height;
  loadedWidth = loadedHeight = 0;
  dirtyX = dirtyY = dirtyW = dirtyH = 0;
  texUseCount = 0;
  if (bitCount == 8) {
    uint8_t* pal = Palette();
    for (int i = 0; i < 256; ++i) pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = static_cast<uint8_t>(i);
  }
}

Picture::~Picture() {
  if (converted != nullptr) converted->Release();
}

void Picture::DeleteThis() { delete this; }

Ref<Picture> Picture::Create(int width, int height, int bitCount) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  if (bitCount != 8 && bitCount != 24 && bitCount != 32) return nullptr;
  return Ref<Picture>::Adopt(new Picture(width, height, bitCount));
}

uint8_t* Picture::Palette() {
  return bitmapInfo->biBitCount == 8 ? header_.data() + sizeof(tagBITMAPINFOHEADER) : nullptr;
}

const uint8_t* Picture::Palette() const {
  return bitmapInfo->biBitCount == 8 ? header_.data() + sizeof(tagBITMAPINFOHEADER) : nullptr;
}

uint32_t Picture::Pixel(int x, int y) const {
  const uint8_t* row = Row(y);
  const int b = Bits();
  const uint8_t* bgr = b == 8 ? Palette() + 4 * row[x] : row + static_cast<size_t>(x) * (b / 8);
  const uint32_t alpha = b == 32 ? bgr[3] : 255u;
  return uint32_t{bgr[2]} | uint32_t{bgr[1]} << 8 | uint32_t{bgr[0]} << 16 | alpha << 24;
}

TPicture* Picture::ConvertPicture(int mode) {
  if (mode != 1) return nullptr;
  if (Bits() != 32) return this;
  if (converted == nullptr) {
    Ref<Picture> copy = Create(picWidth, picHeight, 24);
    for (int y = 0; y < picHeight; ++y) {
      const uint8_t* src = Row(y);
      uint8_t* dst = copy->Row(y);
      for (int x = 0; x < picWidth; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
    }
    converted = copy.Detach();  // the picture holds the copy's one reference
  }
  return converted;
}

Ref<Picture> Picture::FromPixels(const uint8_t* pixels, int width, int height, size_t rowStride,
                                 int channels) {
  if (pixels == nullptr || channels < 1 || channels > 4) return nullptr;
  bool alpha = channels == 2 || channels == 4;
  if (alpha) {
    // Alpha that is everywhere opaque carries nothing: such images are kept in 24 bits.
    bool opaque = true;
    for (int y = 0; y < height && opaque; ++y)
      for (int x = 0; x < width; ++x)
        if (pixels[static_cast<size_t>(y) * rowStride + static_cast<size_t>(x) * channels + channels - 1] != 255) {
          opaque = false;
          break;
        }
    alpha = !opaque;
  }
  const int bitCount = alpha ? 32 : channels == 1 ? 8 : 24;
  Ref<Picture> p = Create(width, height, bitCount);
  if (!p) return nullptr;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * rowStride;
    uint8_t* dst = p->Row(y);
    for (int x = 0; x < width; ++x, src += channels) {
      if (bitCount == 8) {
        dst[x] = src[0];  // the grey palette maps each value onto itself
        continue;
      }
      const uint8_t r = src[0], g = channels >= 3 ? src[1] : src[0], b = channels >= 3 ? src[2] : src[0];
      uint8_t* out = dst + static_cast<size_t>(x) * (bitCount / 8);
      out[0] = b;
      out[1] = g;
      out[2] = r;
      if (bitCount == 32) out[3] = src[channels - 1];
    }
  }
  // A 32-bit picture is drawn with its alpha as it is, never converted.
  if (bitCount == 32) p->directUse = -1;
  return p;
}

namespace {

// The image reader's reason for a failure may quote bytes of the file (the type
// of a PNG chunk it does not know); all but printable ASCII shows as '?', so that
// the reason stays on its one line and sends nothing to a terminal.
std::string Reason(const char* why, const char* otherwise) {
  std::string text = why != nullptr ? why : otherwise;
  for (char& c : text)
    if (c < 0x20 || c > 0x7E) c = '?';
  return text;
}

}  // namespace

Ref<Picture> Picture::FromMemory(const void* data, size_t size, const std::string& name,
                                 std::string* error, int maxSide) {
  maxSide = std::clamp(maxSide, 1, kMaxSide);
  if (data == nullptr || size == 0) {
    Fail(error, name, "empty image data");
    return nullptr;
  }
  if (size > static_cast<size_t>(INT32_MAX)) {
    Fail(error, name, "image data too large");
    return nullptr;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!JpegHuffmanTablesFit(bytes, size)) {
    Fail(error, name, "corrupt JPEG (a Huffman table of more than 256 codes)");
    return nullptr;
  }
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0) {
    try {
      return PngPicture(bytes, size, name, error, maxSide);
    } catch (const std::bad_alloc&) {
      Fail(error, name, "out of memory while decoding the image");
      return nullptr;
    }
  }
  if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    bool broken = false;
    Ref<Picture> paletted = PalettedBmp(bytes, size, name, error, &broken, maxSide);
    if (paletted || broken) return paletted;
  }
  if (std::string why = Shortfall(bytes, size); !why.empty()) {
    Fail(error, name, why);
    return nullptr;
  }
  const int length = static_cast<int>(size);
  int w = 0, h = 0, channels = 0;
  if (!stb::Info(bytes, length, &w, &h, &channels)) {
    Fail(error, name, "not a readable image (" + Reason(stb::FailureReason(), "unknown format") + ")");
    return nullptr;
  }
  // Info reads headers only; the size is checked here before Load
  // allocates anything, so that the reason given is the size.
  if (w < 1 || h < 1 || w > maxSide || h > maxSide) {
    Fail(error, name, "image size " + std::to_string(w) + "x" + std::to_string(h) +
                          " outside 1.." + std::to_string(maxSide));
    return nullptr;
  }
  const bool tga32 = channels == 4 && TgaWithoutAlpha(bytes, size);
  if (tga32) channels = 3;
  uint8_t* pixels = stb::Load(bytes, length, &w, &h, &channels, tga32 ? 3 : 0);
  if (tga32) channels = 3;
  if (pixels == nullptr) {
    Fail(error, name, "cannot decode image (" + Reason(stb::FailureReason(), "unknown reason") + ")");
    return nullptr;
  }
  Ref<Picture> p = FromPixels(pixels, w, h, static_cast<size_t>(w) * channels, channels);
  stb::Free(pixels);
  if (!p) Fail(error, name, "unsupported image layout");
  return p;
}

Ref<Picture> Picture::FromFile(const std::string& path, std::string* error) {
  // A pipe or a device named as a texture is refused, never waited on.
  const InputFile file = OpenInputFile(path);
  std::vector<uint8_t> data;
  std::string why;
  // An encoded picture of the largest accepted size fits well below this.
  if (!ReadInputFile(file, uint64_t{1} << 30, &data, &why)) {
    Fail(error, path, file.ok() ? why : "cannot open: " + why);
    return nullptr;
  }
  return FromMemory(data.data(), data.size(), path, error);
}

// ---------------------------------------------------------------------------

Capture::Capture(int width, int height)
    : pixels_(static_cast<size_t>(width > 0 ? width : 0) * 3 * static_cast<size_t>(height > 0 ? height : 0), 0) {
  imageWidth = width > 0 ? width : 0;
  imageHeight = height > 0 ? height : 0;
}

uint8_t* Capture::GetRow(int row) {
  if (row < 0 || row >= imageHeight) return nullptr;
  return pixels_.data() + static_cast<size_t>(row) * imageWidth * 3;
}

bool Capture::ReadFrame(DRIVER3D* driver) {
  DriverFrame frame;
  if (!ReadDriverFrame(driver, &frame) || frame.width != imageWidth || frame.height != imageHeight)
    return false;
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(GetRow(y), frame.Row(y), static_cast<size_t>(frame.width) * 3);
  return true;
}

std::vector<uint8_t> Capture::Rgb() const {
  std::vector<uint8_t> rgb(pixels_.size());
  for (size_t i = 0; i + 2 < pixels_.size(); i += 3) {
    rgb[i] = pixels_[i + 2];
    rgb[i + 1] = pixels_[i + 1];
    rgb[i + 2] = pixels_[i];
  }
  return rgb;
}

bool Capture::WritePng(const std::string& path, std::string* error) const {
  std::vector<uint8_t> rgb = Rgb();
  return w5host::WritePng(path, rgb.data(), imageWidth, imageHeight,
                          static_cast<size_t>(imageWidth) * 3, error);
}

}  // namespace w5host
