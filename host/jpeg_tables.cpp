#include "jpeg_tables.h"

namespace w5host {

bool JpegHuffmanTablesFit(const uint8_t* data, size_t size) {
  // The reader takes any run of 0xFF fill bytes before a marker, the first one too.
  size_t i = 0;
  if (size < 2 || data[0] != 0xFF) return true;
  while (i < size && data[i] == 0xFF) ++i;
  if (i == size || data[i] != 0xD8) return true;
  ++i;
  while (i + 1 < size) {
    // Between segments lie the scans' entropy-coded bytes, in which 0xFF is
    // followed by 0 (a stuffed byte) or a restart marker; 0xFF may also repeat
    // as fill before a marker.
    if (data[i] != 0xFF) {
      ++i;
      continue;
    }
    const uint8_t marker = data[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      i += 2;
      continue;
    }
    if (marker == 0xD9 || i + 3 >= size) return true;
    const size_t length = size_t{data[i + 2]} << 8 | data[i + 3];
    if (marker == 0xC4) {
      // Tables follow each other to the segment's end: a class and slot byte, 16
      // counts, then as many symbols as the counts add up to. The reader goes on
      // while the segment's length says there is more, even past the data.
      const size_t end = i + 2 + length;
      for (size_t p = i + 4; p < end && p < size;) {
        unsigned codes = 0;
        for (size_t k = 1; k <= 16 && p + k < size; ++k) codes += data[p + k];
        if (codes > 256) return false;
        p += 17 + codes;
      }
    }
    i += 2 + length;
  }
  return true;
}

}  // namespace w5host
