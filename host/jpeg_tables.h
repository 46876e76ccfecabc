// A check made on JPEG data before the image reader sees it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace w5host {

// False when a Huffman table of the JPEG data counts more than 256 codes. The
// 16 code counts of a table say how many symbols follow, and a table has room for
// 256; the image reader of the system's stb_image (2.27) builds the table without
// checking the sum, and writes the codes and then the symbols past the table's
// arrays. A JPEG whose counts run past 256 is corrupt, so it is refused here. True
// for data that is not a JPEG.
bool JpegHuffmanTablesFit(const uint8_t* data, size_t size);

}  // namespace w5host
