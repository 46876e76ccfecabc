// A refused picture's reason stays on one line of printable text, even where the
// image reader quotes bytes of the file in it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

void Chunk(Bytes& b, const Bytes& type, const Bytes& data) {
  Be32(b, static_cast<uint32_t>(data.size()));
  Bytes body = type;
  body.insert(body.end(), data.begin(), data.end());
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : body) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  b.insert(b.end(), body.begin(), body.end());
  Be32(b, ~crc);
}

TEST(PictureReasons, BytesOfTheFileQuotedInAReasonArePrintable) {
  // A 1 x 1 RGBA PNG whose second chunk is critical and unknown, its type made of
  // a line feed, an escape and two letters.
  const Bytes types[] = {{0x0A, 0x1B, 'x', 'R'}, {0x1B, '[', '2', 'J'}, {0x80, 0xFF, 0x00, 'A'}};
  for (const Bytes& type : types) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Be32(header, 1);
    Be32(header, 1);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    Chunk(png, {'I', 'H', 'D', 'R'}, header);
    Chunk(png, type, {1, 2, 3});
    Chunk(png, {'I', 'E', 'N', 'D'}, {});
    std::string error;
    EXPECT_FALSE(w5host::Picture::FromMemory(png.data(), png.size(), "odd.png", &error));
    EXPECT_NE(error.find("odd.png"), std::string::npos) << error;
    for (char c : error)
      ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int(static_cast<uint8_t>(c)) << " in " << error;
  }
}

}  // namespace
