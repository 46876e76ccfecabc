// The reference host's picture loading with arbitrary bytes: PNG, JPEG, BMP, TGA,
// GIF and the rest, headers that lie about their size included. A picture is
// either refused with one line, or it has a size the host accepts, a bit depth
// the driver reads, and every row and pixel of it can be read; its 24-bit copy
// has the same size. Allocations above 256 MB fail as under a memory limit.
#include <string>

#include "fuzz_input.h"
#include "picture.h"

extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  // Pictures up to 1024 a side: a few bytes of run-length TGA or of GIF make an
  // 8192 x 8192 picture, a second or more a run under the sanitizers, and the
  // size refusal is reached all the same.
  constexpr int kSide = 1024;
  w5host::Ref<w5host::Picture> picture =
      w5host::Picture::FromMemory(data, size, "fuzz", &error, kSide);
  if (!picture) {
    FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos,
               "refused without one line: \"%s\"", error.c_str());
    return 0;
  }
  const int w = picture->Width(), h = picture->Height(), bits = picture->Bits();
  FUZZ_CHECK(w >= 1 && h >= 1 && w <= kSide && h <= kSide,
             "a picture of %d x %d", w, h);
  FUZZ_CHECK(bits == 8 || bits == 24 || bits == 32, "a picture of %d bits", bits);
  FUZZ_CHECK((bits == 8) == (picture->Palette() != nullptr), "palette and depth disagree");
  volatile uint32_t sum = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = picture->Row(y);
    sum = sum + row[0] + row[static_cast<size_t>(w) * bits / 8 - 1];
  }
  for (int y = 0; y < h && y < 64; ++y)
    for (int x = 0; x < w && x < 64; ++x) sum = sum + picture->Pixel(x, y);
  TPicture* drawable = picture->ConvertPicture(1);
  FUZZ_CHECK(drawable != nullptr, "no picture to draw from");
  FUZZ_CHECK(drawable->picWidth == w && drawable->picHeight == h, "the copy is %d x %d",
             drawable->picWidth, drawable->picHeight);
  return 0;
}
