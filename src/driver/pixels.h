// Row operations on 24-bit pixels shared by the clears, presentation and capture.
//
// A 24-bit row holds three bytes per pixel; these routines never touch the padding
// that follows the row's last pixel.
#pragma once

#include <cstdint>

namespace drv {

// Writes the three bytes (first, second, third) into each of `count` pixels.
void FillRow24(uint8_t* row, int count, uint8_t first, uint8_t second, uint8_t third);

// Copies `count` pixels, exchanging the first and third byte of each: blue-green-red
// becomes red-green-blue and back. Source and destination must not overlap.
void SwapRow24(const uint8_t* src, uint8_t* dst, int count);

// The same, one pixel at a time: the reference the fast version is tested against.
void SwapRow24Plain(const uint8_t* src, uint8_t* dst, int count);

// Writes `value` into `count` consecutive 32-bit cells.
void FillCells32(int32_t* cells, int64_t count, int32_t value);

}  // namespace drv
