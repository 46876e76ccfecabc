// JPEG Huffman tables counting more than 256 codes are refused before the image
// reader builds them (it would write past the table), and sound JPEGs still read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jpeg_tables.h"
#include "picture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A JPEG's start, one DHT segment with the given code counts (and as many symbol
// bytes as they add up to), and its end.
Bytes WithTable(const std::vector<uint8_t>& counts, bool cutShort = false) {
  // The sum is kept in an unsigned because sixteen counts of 255 make 4080, which would wrap in a
  // byte.
  unsigned codes = 0;
  for (uint8_t c : counts) codes += c;
  // A segment's length covers its own two bytes, the table's class and number byte, the sixteen
  // counts and the symbols, but not the marker. For 256 codes it is 2 + 17 + 256 = 275, written
  // high byte first as 0x01, 0x13.
  const size_t length = 2 + 17 + codes;
  Bytes b{0xFF, 0xD8, 0xFF, 0xC4, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
          0x10};
  b.insert(b.end(), counts.begin(), counts.end());
  // When cut short, the length still claims the symbols, so the segment reaches past the end of
  // the data.
  if (!cutShort) b.insert(b.end(), codes, 0x42);
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// The sixteen counts of a table add up to first + 15 * rest: Counts(16, 16) gives 256 codes and
// Counts(17, 16) gives 257.
std::vector<uint8_t> Counts(uint8_t first, uint8_t rest) {
  std::vector<uint8_t> c(16, rest);
  c[0] = first;
  return c;
}

TEST(JpegHuffmanTables, CountsAboveTheTablesRoomAreRefused) {
  const struct {
    const char* what;
    Bytes data;
    bool fit;
  } cases[] = {
      {"256 codes, the most a table holds", WithTable(Counts(16, 16)), true},
      {"257 codes", WithTable(Counts(17, 16)), false},
      {"every count 255", WithTable(Counts(255, 255)), false},
      {"too many codes and the symbols cut off", WithTable(Counts(255, 255), true), false},
      {"a sound table after a scan's bytes with stuffed and restart bytes",
       [] {
         // The scan header is empty (length 2). In the bytes after it, 0xFF 0x00 is a stuffed data
         // byte and 0xFF 0xD3 a restart, so neither may end the search for tables. The table has
         // 15 * 12 = 180 codes.
         Bytes b{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56};
         Bytes t = WithTable(Counts(0, 12));
         // The first two bytes are left out because b already has its start marker.
         b.insert(b.end(), t.begin() + 2, t.end());
         return b;
       }(),
       true},
      {"an oversized table after a scan",
       [] {
         Bytes b{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0xFF, 0x00, 0x34};
         Bytes t = WithTable(Counts(200, 100));
         b.insert(b.end(), t.begin() + 2, t.end());
         return b;
       }(),
       false},
      {"the second table of a segment",
       [] {
         // One segment: a table of 15 codes with its symbols, then one of 270.
         Bytes b{0xFF, 0xD8, 0xFF, 0xC4, 0x00, 2 + 17 + 15 + 17, 0x00};
         // The second table counts 255 + 15 = 270 codes. The segment's length, 51, ends right
         // after its counts, so the counts alone must be enough to refuse it.
         const std::vector<uint8_t> first = Counts(0, 1), second = Counts(255, 1);
         b.insert(b.end(), first.begin(), first.end());
         b.insert(b.end(), 15, 0x42);
         b.push_back(0x01);
         b.insert(b.end(), second.begin(), second.end());
         b.insert(b.end(), {0xFF, 0xD9});
         return b;
       }(),
       false},
      {"fill bytes before the start marker",
       [] {
         Bytes b = WithTable(Counts(255, 255));
         b.insert(b.begin(), {0xFF, 0xFF});
         return b;
       }(),
       false},
      {"not a JPEG", Bytes{'B', 'M', 0xFF, 0xC4, 0xFF, 0xFF}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(w5host::JpegHuffmanTablesFit(c.data.data(), c.data.size()), c.fit);
    // The tables that fit sit in data without a frame or a picture, so there is nothing for the
    // reader to decode.
    if (c.fit) continue;
    std::string error;
    EXPECT_FALSE(w5host::Picture::FromMemory(c.data.data(), c.data.size(), "t.jpg", &error));
    EXPECT_NE(error.find("t.jpg"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

Bytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

TEST(JpegHuffmanTables, TheFuzzersFilesAreRefusedAndRealPhotographsRead) {
  std::string error;
  for (const char* name : {"huffman-overflow.jpg", "huffman-overflow-after-fill.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes found = Read(std::string(DRVSOFT_SOURCE "/fuzz/corpus/host_picture_fuzz/") + name);
    // A file that is absent reads as empty and would be refused as well, so the refusal below
    // counts only once there are bytes.
    ASSERT_FALSE(found.empty());
    EXPECT_FALSE(w5host::Picture::FromMemory(found.data(), found.size(), name, &error));
    // The message must name the Huffman tables; a refusal for some other reason does not pass.
    EXPECT_NE(error.find("Huffman"), std::string::npos) << error;
  }

  int read = 0;
  for (const char* name : {"Collada/sphere_sample.jpg", "LWO/LWO2/MappingModes/earthSpherical.jpg",
                           "IRRMesh/crackedground_1-6.jpg"}) {
    const fs::path path = fs::path(DRVSOFT_ASSIMP_MODELS) / name;
    if (!fs::exists(path)) continue;
    const Bytes photo = Read(path);
    EXPECT_TRUE(w5host::JpegHuffmanTablesFit(photo.data(), photo.size())) << name;
    EXPECT_TRUE(w5host::Picture::FromMemory(photo.data(), photo.size(), name, &error)) << error;
    ++read;
  }
  // The test is skipped only when none of the photographs is there; by then the refusals above
  // have been checked.
  if (read == 0) GTEST_SKIP() << "no JPEG of assimp-testmodels found";
}

}  // namespace
