// Pictures from real image files in every depth the driver draws from, held to an
// independent decoder; the bitmap layout; conversion and its cache; reference
// counting; refused files; capture targets and PNG output read back.
#include <gtest/gtest.h>
#include <spng.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "picture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include "stb_image.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using w5host::Picture;
using w5host::Ref;

std::string Asset(const char* root, const char* path) { return std::string(root) + "/" + path; }

// A file that cannot be opened gives an empty vector, not an error, because the stream iterator is
// then at its end from the start.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// RGBA8 top-down through libspng, an independent PNG decoder.
std::vector<uint8_t> SpngRgba(const std::vector<uint8_t>& png, uint32_t* w, uint32_t* h) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  spng_ihdr ihdr{};
  spng_get_ihdr(ctx, &ihdr);
  size_t size = 0;
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  std::vector<uint8_t> out(size);
  // SPNG_DECODE_TRNS folds a tRNS chunk into the alpha bytes, so transparency stored beside a
  // palette or as a colour key is compared too. A failed decode is reported to the caller as an
  // empty vector.
  int r = spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  spng_ctx_free(ctx);
  *w = ihdr.width;
  *h = ihdr.height;
  return r == 0 ? out : std::vector<uint8_t>{};
}

// Red goes in the lowest byte: 10, 20, 30 without alpha packs to 0xFF1E140A. When alpha is false
// the fourth byte is not read, so callers may point at 3-byte pixels, even the last one in a
// buffer.
uint32_t Packed(const uint8_t* rgba, bool alpha) {
  return uint32_t{rgba[0]} | uint32_t{rgba[1]} << 8 | uint32_t{rgba[2]} << 16 |
         uint32_t{alpha ? rgba[3] : uint8_t{255}} << 24;
}

// The layout the driver reads: header fields, padded stride, bottom-up rows.
void ExpectLayout(const Picture& p, int w, int h, int bits) {
  // A fatal failure here returns from this helper only; the calling test goes on to its next
  // statement.
  ASSERT_NE(p.bitmapInfo, nullptr);
  EXPECT_EQ(p.bitmapInfo->biSize, 40u);
  EXPECT_EQ(p.bitmapInfo->biWidth, w);
  // A positive height is how a Windows bitmap header marks rows stored bottom-up, so the sign
  // matters as much as the size.
  EXPECT_EQ(p.bitmapInfo->biHeight, h);
  EXPECT_EQ(p.bitmapInfo->biBitCount, bits);
  EXPECT_EQ(p.bitmapInfo->biPlanes, 1);
  // Rows are padded to whole 32-bit words. For 7 pixels of 24 bits, (168 + 31) / 32 = 6 words, or
  // 24 bytes: 21 of pixels and 3 of padding.
  EXPECT_EQ(p.stride, ((w * bits + 31) / 32) * 4);
  EXPECT_EQ(p.picWidth, w);
  EXPECT_EQ(p.picHeight, h);
  EXPECT_EQ(p.Row(h - 1), p.bits) << "the bottom image row is the first in memory";
  // Only the sign of directUse is checked, and in both directions: 32-bit pictures must have it
  // negative, the other depths must not.
  EXPECT_EQ(p.directUse < 0, bits == 32) << "only 32-bit pictures are used with their alpha";
}

// The bits field is the depth the loaded Picture must have, which need not be how the file stores
// its pixels. A value of 32 also makes the test compare alpha.
struct PngCase {
  const char* root;
  const char* path;
  int bits;
};

// Indexed, grey, colour, colour with alpha, colour with an alpha channel that is
// opaque everywhere, grey with alpha.
const PngCase kPngs[] = {
    {DRVSOFT_ASSIMP_MODELS, "glTF2/BoxTextured-glTF/CesiumLogoFlat.png", 8},
    {DRVSOFT_ASSIMP_MODELS, "SIB/UV Mapping.png", 8},
    {DRVSOFT_ASSIMP_MODELS, "LWO/LWO2/uvtest.png", 24},
    {DRVSOFT_ASSIMP_MODELS, "glTF2/ClearCoat-glTF/PartialCoating_Alpha.png", 32},
    {DRVSOFT_ASSIMP_MODELS, "glTF2/textureTransform/Arrow.png", 24},
    {DRVSOFT_GLMARK2_DATA, "textures/glyph-atlas.png", 32},
};

TEST(Picture, RealPngFilesMatchAnIndependentDecoder) {
  for (const PngCase& c : kPngs) {
    const std::string path = Asset(c.root, c.path);
    // The skip leaves the whole test, so one missing file also means the entries after it are not
    // checked.
    if (!fs::exists(path)) GTEST_SKIP() << path << " is missing (assimp-testmodels, glmark2-data)";
    SCOPED_TRACE(path);
    std::string error;
    Ref<Picture> p = Picture::FromFile(path, &error);
    ASSERT_TRUE(p) << error;
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba = SpngRgba(ReadAll(path), &w, &h);
    ASSERT_FALSE(rgba.empty());
    ExpectLayout(*p, int(w), int(h), c.bits);
    // Pixel counts y from the top, like the decoder's rows, although the picture's memory runs
    // bottom-up. In the 24-bit cases Pixel must answer 255 for alpha.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        ASSERT_EQ(p->Pixel(int(x), int(y)), Packed(&rgba[4 * (y * w + x)], c.bits == 32))
            << "pixel " << x << "," << y;
  }
}

// A PNG made here: its rows (a filter byte of 0 before each) in one stored
// deflate block, optionally after an empty data chunk, and more chunks before it.
std::string Crc32(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  c = ~c;
  return {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
}
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Chunk(const std::string& type, const std::string& data) {
  return Be32(uint32_t(data.size())) + type + data + Crc32(type + data);
}
std::string MadePng(int width, int height, int depth, int colourType, const std::string& rows,
                    const std::string& extra, bool emptyFirstData) {
  uint32_t a = 1, b = 0;
  for (unsigned char c : rows) a = (a + c) % 65521, b = (b + a) % 65521;
  const uint16_t n = uint16_t(rows.size());
  const std::string deflated = std::string("\x78\x01\x01", 3) + char(n) + char(n >> 8) +
                               char(~n) + char(uint16_t(~n) >> 8) + rows + Be32(b << 16 | a);
  const std::string header = Be32(uint32_t(width)) + Be32(uint32_t(height)) + char(depth) +
                             char(colourType) + std::string(3, '\0');
  return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", header) + extra +
         (emptyFirstData ? Chunk("IDAT", "") : "") + Chunk("IDAT", deflated) + Chunk("IEND", "");
}

// Every kind of PNG keeps the depth stb_image's channels gave it, its samples
// cut to 8 bits by their high byte; transparency counts as alpha only where a
// pixel is not opaque. A first data chunk with no bytes (which stb_image read
// from a null pointer) is nothing.
TEST(Picture, EveryKindOfPngKeepsItsChannels) {
  const std::string two = std::string(1, '\0');  // each row's filter byte
  const struct {
    const char* what;
    int depth, type;
    std::string row;  // one row of two pixels, after its filter byte
    std::string extra;
    int bits;
    uint32_t first, second;  // Pixel(0, 0) and Pixel(1, 0)
  } cases[] = {
      {"grey", 8, 0, "\x10\xf0", "", 8, 0xFF101010u, 0xFFF0F0F0u},
      {"grey in 4 bits, scaled up", 4, 0, "\x1f", "", 8, 0xFF111111u, 0xFFFFFFFFu},
      {"grey in 16 bits", 16, 0, "\x12\x34\xab\xcd", "", 8, 0xFF121212u, 0xFFABABABu},
      {"grey with a transparent value", 8, 0, "\x10\xf0", Chunk("tRNS", std::string("\0\x10", 2)),
       32, 0x00101010u, 0xFFF0F0F0u},
      {"grey with a transparent value no pixel has: grey and opaque alpha, so colour", 8, 0,
       "\x10\xf0", Chunk("tRNS", std::string("\0\x11", 2)), 24, 0xFF101010u, 0xFFF0F0F0u},
      {"grey and alpha", 8, 4, "\x10\x80\xf0\xff", "", 32, 0x80101010u, 0xFFF0F0F0u},
      {"colour", 8, 2, "\x01\x02\x03\x04\x05\x06", "", 24, 0xFF030201u, 0xFF060504u},
      {"colour in 16 bits", 16, 2, std::string("\x01\xff\x02\xff\x03\xff\x04\0\x05\0\x06\0", 12), "", 24,
       0xFF030201u, 0xFF060504u},
      {"colour with a transparent colour", 8, 2, "\x01\x02\x03\x04\x05\x06",
       Chunk("tRNS", std::string("\0\x04\0\x05\0\x06", 6)), 32, 0xFF030201u, 0x00060504u},
      {"colour and alpha", 8, 6, "\x01\x02\x03\x40\x04\x05\x06\xff", "", 32, 0x40030201u,
       0xFF060504u},
      {"colour and alpha, opaque everywhere", 8, 6, "\x01\x02\x03\xff\x04\x05\x06\xff", "", 24,
       0xFF030201u, 0xFF060504u},
      {"palette with alpha", 8, 3, std::string("\x00\x01", 2),
       Chunk("PLTE", "\x01\x02\x03\x04\x05\x06") + Chunk("tRNS", "\x20"), 32, 0x20030201u,
       0xFF060504u},
  };
  for (const auto& c : cases) {
    for (bool emptyFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (emptyFirst ? ", after an empty data chunk" : ""));
      const std::string png = MadePng(2, 1, c.depth, c.type, two + c.row, c.extra, emptyFirst);
      std::string error;
      Ref<Picture> p = Picture::FromMemory(png.data(), png.size(), "made.png", &error);
      ASSERT_TRUE(p) << error;
      EXPECT_EQ(p->Bits(), c.bits);
      EXPECT_EQ(p->Pixel(0, 0), c.first) << std::hex << p->Pixel(0, 0);
      EXPECT_EQ(p->Pixel(1, 0), c.second) << std::hex << p->Pixel(1, 0);
      // A caller's smaller largest side refuses the picture, two pixels wide.
      EXPECT_FALSE(Picture::FromMemory(png.data(), png.size(), "made.png", &error, 1));
      EXPECT_NE(error.find("width exceeds"), std::string::npos) << error;
    }
  }
}

struct StbCase {
  const char* path;
  int bits;
};

// JPEG, a paletted BMP (read by the host itself, held to stb_image's expansion),
// a 24-bit BMP, 24-bit TGA, and a 32-bit TGA whose descriptor has no alpha bits.
const StbCase kOthers[] = {
    {"3DS/CWALL02.jpg", 24},
    {"MD2/sydney.bmp", 8},
    {"LWO/LWO2/white.bmp", 24},
    {"Collada/duckCM.tga", 24},
    {"SMD/holygrail.tga", 24},
};

TEST(Picture, RealJpegBmpAndTgaFilesKeepTheirPixelsAndOrientation) {
  for (const StbCase& c : kOthers) {
    const std::string path = Asset(DRVSOFT_ASSIMP_MODELS, c.path);
    if (!fs::exists(path)) GTEST_SKIP() << path << " is missing (assimp-testmodels)";
    SCOPED_TRACE(path);
    std::string error;
    Ref<Picture> p = Picture::FromFile(path, &error);
    ASSERT_TRUE(p) << error;
    int w = 0, h = 0, n = 0;
    std::vector<uint8_t> file = ReadAll(path);
    // The last argument asks for three channels whatever the file holds, which expands palettes to
    // RGB. The file's own channel count lands in n and is not used.
    stbi_uc* rgb = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr);
    ExpectLayout(*p, w, h, c.bits);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The rows from stb_image run top-down, so a picture loaded upside down fails here unless
        // it is symmetric. Widening y first keeps the offset out of int arithmetic.
        const uint8_t* q = rgb + 3 * (size_t(y) * w + x);
        ASSERT_EQ(p->Pixel(x, y), Packed(q, false)) << "pixel " << x << "," << y;
      }
    stbi_image_free(rgb);
  }
}

TEST(Picture, EmbeddedImagesLoadFromMemory) {
  const std::string path = Asset(DRVSOFT_ASSIMP_MODELS, "LWO/LWO2/uvtest.png");
  if (!fs::exists(path)) GTEST_SKIP() << path << " is missing (assimp-testmodels)";
  std::vector<uint8_t> bytes = ReadAll(path);
  std::string error;
  Ref<Picture> fromMemory = Picture::FromMemory(bytes.data(), bytes.size(), "*0", &error);
  Ref<Picture> fromFile = Picture::FromFile(path, &error);
  ASSERT_TRUE(fromMemory && fromFile) << error;
  // Equal sizes are required first so that the memcmp below stays within both buffers. It covers
  // row padding as well as pixels, so the padding bytes must match too.
  ASSERT_EQ(fromMemory->stride * fromMemory->Height(), fromFile->stride * fromFile->Height());
  EXPECT_EQ(std::memcmp(fromMemory->bits, fromFile->bits, size_t(fromFile->stride) * fromFile->Height()), 0);
}

// A small picture written as PNG and read back: every byte as it was, which
// checks the writer, the reader and the row order together.
TEST(Picture, PngWrittenAndReadBack) {
  TempDir dir;
  constexpr int w = 7, h = 5;
  std::vector<uint8_t> rgb(size_t(w) * 3 * h);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + 11);
  const std::string path = dir.Path("round.png");
  std::string error;
  ASSERT_TRUE(w5host::WritePng(path, rgb.data(), w, h, size_t(w) * 3, &error)) << error;
  Ref<Picture> p = Picture::FromFile(path, &error);
  ASSERT_TRUE(p) << error;
  ExpectLayout(*p, w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(p->Pixel(x, y), Packed(&rgb[3 * (y * w + x)], false) | 0xFF000000u);
  fs::remove(path);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().string().find(path + ".tmp"), std::string::npos) << "temporary left behind";
}

TEST(Picture, PngIntoAMissingFolderFailsAndLeavesNothing) {
  TempDir dir;
  const std::string folder = dir.Path("no-such-folder");
  std::vector<uint8_t> rgb(12, 0);
  std::string error;
  EXPECT_FALSE(w5host::WritePng(folder + "/frame.png", rgb.data(), 2, 2, 6, &error));
  EXPECT_NE(error.find(folder + "/frame.png"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(folder));
}

TEST(Picture, ConvertedCopyIsCachedAndDropsAlpha) {
  // At least one alpha must differ from 255, or FromPixels would store the image in 24 bits and
  // there would be nothing to convert.
  const uint8_t rgba[2 * 2 * 4] = {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 1, 2, 3, 4};
  Ref<Picture> p = Picture::FromPixels(rgba, 2, 2, 8, 4);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->Bits(), 32);
  TPicture* c = p->ConvertPicture(1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c, p->converted) << "the copy is kept in the cache";
  EXPECT_EQ(p->ConvertPicture(1), c) << "and made once";
  EXPECT_EQ(c->bitmapInfo->biBitCount, 24);
  // Pixel belongs to Picture, not to the driver's TPicture, so the cast relies on the converted
  // copy being a Picture itself.
  auto* copy = static_cast<Picture*>(c);
  // Alpha is discarded, not blended: the first pixel, 10, 20, 30 with alpha 0, must come back as
  // 0xFF1E140A with its colour intact.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(copy->Pixel(x, y), (p->Pixel(x, y) & 0xFFFFFFu) | 0xFF000000u);
  // This holds even though a converted copy is already in the cache by now.
  EXPECT_EQ(p->ConvertPicture(0), nullptr) << "only mode 1 converts";

  // 8- and 24-bit pictures are drawn as they are.
  Ref<Picture> grey = Picture::Create(3, 3, 8), colour = Picture::Create(3, 3, 24);
  EXPECT_EQ(grey->ConvertPicture(1), grey.get());
  EXPECT_EQ(colour->ConvertPicture(1), colour.get());
  EXPECT_EQ(grey->converted, nullptr);

  // Opaque alpha carries nothing: such an image is kept in 24 bits.
  const uint8_t opaque[4] = {1, 2, 3, 255};
  EXPECT_EQ(Picture::FromPixels(opaque, 1, 1, 4, 4)->Bits(), 24);
}

TEST(Picture, ReferencesCountedAndReleased) {
  Ref<Picture> p = Picture::Create(4, 4, 24);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->refCount, 1u);
  {
    Ref<Picture> second = p;
    EXPECT_EQ(p->refCount, 2u);
    // Share takes a reference of its own on a raw pointer instead of adopting the caller's, hence
    // the count of 3.
    Ref<Picture> third = Ref<Picture>::Share(p.get());
    EXPECT_EQ(p->refCount, 3u);
  }
  EXPECT_EQ(p->refCount, 1u);
  // The driver takes and gives back references through the slots; the last one
  // destroys the picture (the leak checker sees a missed one).
  TPicture* raw = p.Detach();
  // Detach hands over p's reference without releasing it, so the count is still 1 before this
  // call.
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  // The picture is gone once this returns 0, so raw must not be used afterwards.
  EXPECT_EQ(raw->Release(), 0u);
}

TEST(Picture, BadFilesAreRefusedWithOneLineNamingThem) {
  TempDir dir;
  const std::string png = Asset(DRVSOFT_ASSIMP_MODELS, "LWO/LWO2/uvtest.png");
  const std::string indexed = Asset(DRVSOFT_ASSIMP_MODELS, "glTF2/BoxTextured-glTF/CesiumLogoFlat.png");
  const std::string bmp = Asset(DRVSOFT_ASSIMP_MODELS, "MD2/sydney.bmp");
  const std::string model = Asset(DRVSOFT_ASSIMP_MODELS, "OBJ/box.obj");
  for (const std::string& f : {png, indexed, bmp, model})
    if (!fs::exists(f)) GTEST_SKIP() << f << " is missing (assimp-testmodels)";

  auto cut = [](const std::string& from, size_t bytes, const std::string& to) {
    std::vector<uint8_t> data = ReadAll(from);
    data.resize(std::min(bytes, data.size()));
    std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    return to;
  };
  std::vector<uint8_t> noise(4096);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 2654435761u) >> 13);
  const std::string noisy = dir.Path("noise.png");
  std::ofstream(noisy, std::ios::binary).write(reinterpret_cast<const char*>(noise.data()), noise.size());
  // A JPEG frame header claiming 20000 x 20000 pixels, and the end marker.
  const uint8_t huge[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x4E, 0x20, 0x4E, 0x20, 0x03,
                          0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
  const std::string giant = dir.Path("giant.jpg");
  std::ofstream(giant, std::ios::binary).write(reinterpret_cast<const char*>(huge), sizeof huge);
  const std::string empty = dir.Path("empty.jpg");
  std::ofstream(empty, std::ios::binary).flush();

  const struct {
    const char* what;
    std::string path;
    const char* reason;
  } cases[] = {
      {"missing", dir.Path("absent.png"), "cannot open"},
      {"empty", empty, "empty"},
      {"truncated PNG", cut(png, 200, dir.Path("cut.png")), ""},
      {"truncated indexed PNG", cut(indexed, 300, dir.Path("cut-indexed.png")), "PNG"},
      {"truncated BMP", cut(bmp, 2000, dir.Path("cut.bmp")), "truncated BMP"},
      {"PNG signature, then noise", noisy, ""},
      {"not an image", model, "not a readable image"},
      {"larger than accepted", giant, "20000x20000 outside 1..8192"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Picture::FromFile(c.path, &error)) << c.what;
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    EXPECT_GT(error.size(), c.path.size() + 2) << c.what << ": a reason follows the name";
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  for (const auto& c : cases)
    if (c.path != model) fs::remove(c.path);
}

TEST(Capture, RowsTopDownAndRgbOut) {
  TempDir dir;
  w5host::Capture cap(3, 2);
  EXPECT_EQ(cap.imageWidth, 3);
  EXPECT_EQ(cap.imageHeight, 2);
  EXPECT_EQ(cap.GetRow(-1), nullptr);
  EXPECT_EQ(cap.GetRow(2), nullptr);
  // The driver writes blue, green, red.
  uint8_t* top = cap.GetRow(0);
  ASSERT_NE(top, nullptr);
  top[0] = 10;
  top[1] = 20;
  top[2] = 30;
  cap.GetRow(1)[8] = 99;
  std::vector<uint8_t> rgb = cap.Rgb();
  EXPECT_EQ(rgb[0], 30);
  EXPECT_EQ(rgb[1], 20);
  EXPECT_EQ(rgb[2], 10);
  EXPECT_EQ(rgb[9 + 6], 99) << "last pixel's blue becomes its third byte";

  const std::string path = dir.Path("capture.png");
  std::string error;
  ASSERT_TRUE(cap.WritePng(path, &error)) << error;
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> back = SpngRgba(ReadAll(path), &w, &h);
  ASSERT_EQ(w, 3u);
  ASSERT_EQ(h, 2u);
  for (size_t i = 0; i < 6; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(back[4 * i + k], rgb[3 * i + k]) << i;
  fs::remove(path);
}

}  // namespace

namespace {

// Every image file of the sample packages, whole and cut short at a few lengths:
// each whole one loads, each cut one is refused with one line naming it, and none
// crashes or reads past its data (the sanitizer build watches that).
TEST(Picture, EverySampleImageWholeAndCutShort) {
  std::vector<std::string> files;
  for (const char* root : {DRVSOFT_ASSIMP_MODELS, DRVSOFT_GLMARK2_DATA}) {
    if (!fs::exists(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      std::string ext = e.path().extension().string();
      for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".tga")
        files.push_back(e.path().string());
    }
  }
  if (files.empty()) GTEST_SKIP() << "no sample images (assimp-testmodels, glmark2-data)";
  int loaded = 0;
  for (const std::string& f : files) {
    std::vector<uint8_t> data = ReadAll(f);
    std::string error;
    Ref<Picture> whole = Picture::FromMemory(data.data(), data.size(), f, &error);
    EXPECT_TRUE(whole) << error;
    loaded += whole ? 1 : 0;
    for (size_t keep : {data.size() / 2, size_t{64}, size_t{17}}) {
      if (keep >= data.size()) continue;
      error.clear();
      Ref<Picture> cut = Picture::FromMemory(data.data(), keep, f, &error);
      EXPECT_FALSE(cut) << f << " cut to " << keep << " bytes";
      EXPECT_EQ(error.rfind(f + ": ", 0), 0u) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
  EXPECT_GT(loaded, 100);
}

}  // namespace
