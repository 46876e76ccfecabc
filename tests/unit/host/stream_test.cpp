// Chunked streams over memory and files: nested chunks round trip, sizes are
// those of the data, and every transfer that cannot be made in full fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <vector>

#include "stream.h"
#include "temp_dir.h"

namespace {

using w5host::FileStream;
using w5host::MemoryStream;
using w5host::Stream;

// A document with two levels of chunks and values of every width.
void WriteDocument(Stream& s) {
  // The size kept in a chunk's header counts its whole contents, nested headers included: here 2
  // bytes for the word, then 6 + 12 for each inner chunk, 38 in all. Changing what is written here
  // means changing the sizes checked in ReadDocument and MemoryRoundTrip.
  s.BeginChunk(0x1000);
  s.WriteWord(0xBEEF);
  s.BeginChunk(0x2000);
  const float xyz[3] = {1.5f, -2.0f, 0.25f};
  EXPECT_EQ(s.WriteArray(xyz, 3, 4), 1);
  s.EndChunk();
  s.BeginChunk(0x2001);
  const double d = 0.1;
  EXPECT_EQ(s.WriteArray(&d, 1, 8), 1);
  s.WriteFloat(3.0f);
  s.EndChunk();
  s.EndChunk();
  s.BeginChunk(0x3000);  // an empty chunk
  s.EndChunk();
}

// Reads in the order WriteDocument wrote. The ASSERT returns from this function alone, so after it
// fails the calling test still runs on.
void ReadDocument(Stream& s) {
  uint16_t tag = 0;
  ASSERT_TRUE(s.PeekChunk(&tag));
  EXPECT_EQ(tag, 0x1000);
  s.BeginChunk(0x1000);
  EXPECT_EQ(s.ChunkSize(), 2u + (6 + 12) + (6 + 12));
  EXPECT_EQ(s.ReadWord(), 0xBEEF);
  s.BeginChunk(0x2000);
  EXPECT_EQ(s.ChunkSize(), 12u);
  float xyz[3] = {};
  EXPECT_EQ(s.ReadArray(xyz, 3, 4), 1);
  EXPECT_EQ(xyz[0], 1.5f);
  EXPECT_EQ(xyz[1], -2.0f);
  EXPECT_EQ(xyz[2], 0.25f);
  s.EndChunk();
  s.BeginChunk(0x2001);
  EXPECT_EQ(s.ChunkSize(), 12u);
  double d = 0;
  EXPECT_EQ(s.ReadArray(&d, 1, 8), 1);
  EXPECT_EQ(d, 0.1);
  EXPECT_EQ(s.ReadFloat(), 3.0f);
  s.EndChunk();
  // Chunk 0x3000 does follow in the data, but outside 0x1000, so peeking must stop at the end of
  // the open chunk. After EndChunk the same position yields 0x3000.
  EXPECT_FALSE(s.PeekChunk(&tag)) << "the outer chunk is used up";
  s.EndChunk();
  s.BeginChunk(0x3000);
  EXPECT_EQ(s.ChunkSize(), 0u);
  s.EndChunk();
  EXPECT_FALSE(s.PeekChunk(&tag));
  EXPECT_FALSE(s.Failed());
  EXPECT_EQ(s.Depth(), 0);
}

TEST(Stream, MemoryRoundTrip) {
  MemoryStream out;
  WriteDocument(out);
  EXPECT_FALSE(out.Failed());
  // The framing on the medium: tag, then the little-endian data size.
  const std::vector<uint8_t>& bytes = out.Data();
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x10);
  // 38 fits in one byte, so the upper three bytes of the size must be zero.
  EXPECT_EQ(bytes[2], 38);
  EXPECT_EQ(bytes[3] | bytes[4] | bytes[5], 0);
  EXPECT_EQ(bytes.size(), 6u + 38u + 6u);
  MemoryStream in(bytes);
  ReadDocument(in);
}

TEST(Stream, FileRoundTrip) {
  TempDir dir;
  const std::string path = dir.Path("doc.bin");
  std::string error;
  {
    FileStream out(path, FileStream::kWrite, &error);
    ASSERT_TRUE(out.IsOpen()) << error;
    WriteDocument(out);
    // The close is checked before the file is opened again for reading: a failure to finish the
    // file ends the test here and not as a confusing read error.
    ASSERT_TRUE(out.Close(&error)) << error;
  }
  FileStream in(path, FileStream::kRead, &error);
  ASSERT_TRUE(in.IsOpen()) << error;
  ReadDocument(in);
  std::filesystem::remove(path);
}

// An unread rest of a chunk is skipped by EndChunk.
TEST(Stream, EndChunkSkipsWhatWasNotRead) {
  MemoryStream out;
  WriteDocument(out);
  MemoryStream in(out.Data());
  // Nothing of the 38 bytes is read. If EndChunk did not skip them, the next BeginChunk would meet
  // the word 0xBEEF where it expects the tag 0x3000.
  in.BeginChunk(0x1000);
  in.EndChunk();
  in.BeginChunk(0x3000);
  in.EndChunk();
  EXPECT_FALSE(in.Failed());
}

TEST(Stream, FailedTransfersAreReported) {
  MemoryStream out;
  WriteDocument(out);
  const std::vector<uint8_t> doc = out.Data();

  struct Case {
    const char* what;
    std::function<void(Stream&)> run;
  };
  const Case cases[] = {
      {"reading past the end of a chunk",
       [](Stream& s) {
         s.BeginChunk(0x1000);
         s.BeginChunk(0x2000);
         float four[4];
         // Four floats need 16 bytes and the chunk holds 12. The data goes on with the header of
         // 0x2001, so it is the chunk's end that must stop the read.
         EXPECT_EQ(s.ReadArray(four, 4, 4), 0);
       }},
      {"a word past the end of the data",
       [](Stream& s) {
         s.BeginChunk(0x1000);
         s.EndChunk();
         s.BeginChunk(0x3000);
         EXPECT_EQ(s.ReadWord(), 0);
       }},
      {"a chunk of another tag",
       [](Stream& s) {
         s.BeginChunk(0x1001);
         // A wrong tag still opens a chunk, an empty one, so the caller's BeginChunk and EndChunk
         // stay paired while reads inside it give zero.
         EXPECT_EQ(s.ChunkSize(), 0u) << "the stand-in chunk is empty";
         EXPECT_EQ(s.ReadWord(), 0);
         s.EndChunk();
       }},
      {"ending a chunk never begun", [](Stream& s) { s.EndChunk(); }},
      {"an element count whose bytes overflow",
       [](Stream& s) {
         s.BeginChunk(0x1000);
         uint8_t b[8];
         // The product is 2^62, which is 0 in 32 bits: a size computed that narrowly would look
         // like an empty read that succeeds.
         EXPECT_EQ(s.ReadArray(b, 0x80000000u, 0x80000000u), 0);
       }},
      {"writing into a stream being read", [](Stream& s) { EXPECT_EQ(s.WriteArray("x", 1, 1), 0); }},
  };
  for (const Case& c : cases) {
    // A new stream for each case, so that a failure noted by one cannot pass for the failure of
    // the next.
    MemoryStream in(doc);
    c.run(in);
    EXPECT_TRUE(in.Failed()) << c.what;
  }

  // Truncated data: a chunk whose size runs past what is there.
  for (size_t keep : {size_t{3}, size_t{6}, size_t{20}, doc.size() - 1}) {
    // The cuts fall inside the first header (3), just after it (6), inside the three floats (20: 6
    // + 2 + 6 leaves 6 of their 12 bytes), and one byte short of the last header (49 of 50). The
    // last one leaves 0x1000 whole, so the reads go on to 0x3000 before the check.
    MemoryStream in(std::vector<uint8_t>(doc.begin(), doc.begin() + keep));
    uint16_t word = 0;
    in.BeginChunk(0x1000);
    word = in.ReadWord();
    in.BeginChunk(0x2000);
    float xyz[3];
    in.ReadArray(xyz, 3, 4);
    in.EndChunk();
    in.EndChunk();
    in.BeginChunk(0x3000);
    EXPECT_TRUE(in.Failed()) << "kept " << keep << " bytes";
    (void)word;
  }

  // A write the medium refuses.
  MemoryStream small;
  // The limit has room for the 6-byte header but not for the 16 bytes of the pair as well.
  small.SetLimit(10);
  small.BeginChunk(1);
  const double pair[2] = {1, 2};
  EXPECT_EQ(small.WriteArray(pair, 2, 8), 0);
  EXPECT_TRUE(small.Failed());
}

TEST(Stream, FileThatCannotBeOpened) {
  TempDir dir;
  std::string error;
  const std::string path = dir.Path("absent/doc.bin");
  FileStream in(path, FileStream::kRead, &error);
  EXPECT_FALSE(in.IsOpen());
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message begins with the path.
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  EXPECT_EQ(in.ReadWord(), 0);
  EXPECT_TRUE(in.Failed());
  FileStream out(path, FileStream::kWrite, &error);
  out.WriteWord(1);
  EXPECT_TRUE(out.Failed());
  EXPECT_FALSE(out.Close(&error));
}

TEST(Stream, ChunkLeftOpenFailsTheClose) {
  TempDir dir;
  const std::string path = dir.Path("open.bin");
  std::string error;
  FileStream out(path, FileStream::kWrite, &error);
  out.BeginChunk(7);
  out.WriteWord(1);
  // Both writes fit; the close fails because chunk 7 has no EndChunk.
  EXPECT_FALSE(out.Close(&error));
  EXPECT_NE(error.find("left open"), std::string::npos) << error;
  std::filesystem::remove(path);
}

}  // namespace
