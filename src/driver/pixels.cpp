// Row operations on 24-bit pixels.
#include "driver/pixels.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DRV_HAVE_SSSE3_PATH 1
#endif

namespace drv {

namespace {

// Sixteen pixels make 48 bytes, a whole number of 16-byte words.
constexpr int kPatternPixels = 16;
constexpr int kPatternBytes = 3 * kPatternPixels;

}  // namespace

void FillRow24(uint8_t* row, int count, uint8_t first, uint8_t second, uint8_t third) {
  if (count <= 0) return;
  uint8_t pattern[kPatternBytes];
  for (int i = 0; i < kPatternBytes; i += 3) {
    pattern[i] = first;
    pattern[i + 1] = second;
    pattern[i + 2] = third;
  }
  size_t left = static_cast<size_t>(count) * 3;
  while (left >= kPatternBytes) {
    std::memcpy(row, pattern, kPatternBytes);
    row += kPatternBytes;
    left -= kPatternBytes;
  }
  std::memcpy(row, pattern, left);
}

void SwapRow24Plain(const uint8_t* src, uint8_t* dst, int count) {
  for (int x = 0; x < count; ++x, src += 3, dst += 3) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
  }
}

#ifdef DRV_HAVE_SSSE3_PATH
namespace {

// One shuffle turns five pixels (15 bytes) around; the sixteenth byte written is
// garbage that the next step, which starts there, overwrites. A step reads 16
// bytes from pixel x, so it needs six pixels left to stay inside the row; the last
// pixels go through the plain loop.
__attribute__((target("ssse3"))) void SwapRow24Ssse3(const uint8_t* src, uint8_t* dst,
                                                     int count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int x = 0;
  for (; x + 21 <= count; x += 20) {
    const uint8_t* s = src + 3 * x;
    uint8_t* d = dst + 3 * x;
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 15));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 30));
    __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 45));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(a, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 15), _mm_shuffle_epi8(b, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 30), _mm_shuffle_epi8(c, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 45), _mm_shuffle_epi8(e, order));
  }
  for (; x + 6 <= count; x += 5) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_shuffle_epi8(a, order));
  }
  SwapRow24Plain(src + 3 * x, dst + 3 * x, count - x);
}

using SwapFn = void (*)(const uint8_t*, uint8_t*, int);

SwapFn ChooseSwap() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") ? SwapRow24Ssse3 : SwapRow24Plain;
}

}  // namespace

void SwapRow24(const uint8_t* src, uint8_t* dst, int count) {
  static const SwapFn swap = ChooseSwap();
  swap(src, dst, count);
}
#else
void SwapRow24(const uint8_t* src, uint8_t* dst, int count) { SwapRow24Plain(src, dst, count); }
#endif

void FillCells32(int32_t* cells, int64_t count, int32_t value) {
  int32_t pattern[16];
  for (int32_t& p : pattern) p = value;
  while (count >= 16) {
    std::memcpy(cells, pattern, sizeof pattern);
    cells += 16;
    count -= 16;
  }
  for (; count > 0; --count) *cells++ = value;
}

}  // namespace drv
