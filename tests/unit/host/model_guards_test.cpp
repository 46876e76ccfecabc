// Model data the reader would run past, loop over or allocate beyond is refused
// before it sees it: PLY data whose header does not end or holds control bytes,
// files of text formats with NUL bytes, headers declaring more than the file or
// the memory limit holds. Every real file still passes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "model.h"
#include "model_guards.h"

namespace {

namespace fs = std::filesystem;
using w5host::GuardVerdict;

// The default limit is 4 GiB; the constant is widened to 64 bits before the shift because 4 << 30
// overflows a 32-bit int. Nearly every case relies on this default, so a refusal there comes from
// the data rather than from the limit.
w5host::GuardStatus InMemory(const std::string& data, const std::string& kind,
                             uint64_t limit = uint64_t{4} << 30) {
  w5host::ModelBytes bytes;
  // The bytes are borrowed from the string, not copied, so the string has to stay alive until the
  // check returns. The size is passed alongside, which lets NUL bytes inside the data count as
  // data.
  bytes.data = reinterpret_cast<const uint8_t*>(data.data());
  bytes.size = data.size();
  bytes.kind = kind;
  return w5host::CheckModelBytes(bytes, limit);
}

// The same bytes as an open file, read by the checks where they need them.
w5host::GuardStatus InFile(const std::string& data, const std::string& kind,
                           uint64_t limit = uint64_t{4} << 30) {
  // The temporary file has no name to clean up: the system removes it when it is closed. The
  // status is therefore taken before fclose, while the descriptor is still open.
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  // An ASSERT cannot be used here, since it returns void from a function that returns a status.
  // The EXPECT above has already recorded the failure, so the default status only ends the call
  // early.
  if (f == nullptr) return {};
  EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  // The checks read through the descriptor and do not see what stdio still buffers, so the data is
  // flushed first. The descriptor is then positioned at the end of the data, not at its start.
  std::fflush(f);
  w5host::ModelBytes bytes;
  bytes.fd = fileno(f);
  bytes.size = data.size();
  bytes.kind = kind;
  w5host::GuardStatus status = w5host::CheckModelBytes(bytes, limit);
  std::fclose(f);
  return status;
}

// Least significant byte first, as glTF and its chunks store numbers: 100 becomes 64 00 00 00 in
// hex. The braces build a string of exactly four chars, so zero bytes are kept instead of ending
// it.
std::string Le32(uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A binary glTF of `size` bytes (its header saying `length`, the size unless
// given) with one chunk of the claimed length and type, then zeros.
std::string Glb(uint32_t claimed, uint32_t type, uint32_t size, uint32_t length = 0) {
  // The file header takes bytes 0 to 11 (magic, version, length) and the chunk header bytes 12 to
  // 19, so the chunk's data starts at 20. A case can overwrite a field by its offset: 4 for the
  // version, 12 for the claimed length. With a claim of 16 the next chunk header falls at 20 + 16
  // = 36.
  std::string bytes = "glTF" + Le32(2) + Le32(length != 0 ? length : size) + Le32(claimed) + Le32(type);
  // The size is what the file really holds, whatever the chunk claims. A claim of 45 in 64 bytes
  // ends at 20 + 45 = 65, one byte too far.
  bytes.resize(size, '\0');
  return bytes;
}

// Each row goes through the checks twice, from memory and from a file, and must give the same
// verdict and reason both ways.
TEST(ModelGuards, EachRefusalHasItsStatusAndReason) {
  // A complete header for three vertices, without a body; the rows that use it append three lines
  // of coordinates. Its comment line holds bytes above 0x7F, which must not be taken for control
  // bytes.
  const std::string ok = "ply\nformat ascii 1.0\ncomment made by hand, ünïcode\nelement vertex 3\n"
                         "property float x\nproperty float y\nproperty float z\nend_header\n";
  // The length is given because a plain literal would end at the NUL. That byte is at offset 15:
  // eight bytes for the first line, then seven characters of the second.
  const std::string nulObj("v 0 0 0\nv 1 0 0\0\nv 0 1 0\nf 1 2 3\n", 32);
  // A header that runs on past what the checks read, and a NUL byte past it.
  const std::string longHeader =
      "ply\nformat ascii 1.0\n" + std::string(w5host::kGuardHeadBytes, 'c') + "\nend_header\n";
  // Filled with line ends, so that the NUL is the one byte to object to. It lies ten bytes past
  // the head, at 65536 + 10 = 65546, and the reason must give that offset in the whole file, not
  // one counted from a later block.
  std::string lateNul(w5host::kGuardHeadBytes + 100, '\n');
  lateNul[w5host::kGuardHeadBytes + 10] = '\0';
  const struct {
    const char* what;
    const char* kind;
    // A std::string rather than a char pointer, so that rows can carry NUL bytes by giving their
    // length.
    std::string data;
    GuardVerdict verdict;
    const char* reason;  // the start of what the user is told
  } cases[] = {
      {"a whole header", "ply", ok + "0 0 0\n1 0 0\n0 1 0\n", GuardVerdict::kSound, ""},
      {"CR LF lines and binary data after the header", "ply",
       "ply\r\nformat binary_little_endian 1.0\r\nelement vertex 1\r\nproperty float x\r\n"
       "end_header\r\n" + std::string("\x00\x01\xff\x7f", 4),
       GuardVerdict::kSound, ""},
      {"not PLY at all", "ply", std::string("OFF\n\x01\x02", 6), GuardVerdict::kSound, ""},
      {"a bare line of text, which the reader skips", "ply",
       "ply\nformat ascii 1.0\nCreated by hand\nend_header\n", GuardVerdict::kSound, ""},
      {"a property line cut by binary bytes", "ply",
       std::string("ply\nformat ascii 1.0\nelement vertex 8\nproperty f\x06glTF\x02\x00", 56),
       GuardVerdict::kPlyControlByte, "malformed PLY header (a control byte before end_header)"},
      {"a control byte in a header line", "ply",
       "ply\nformat ascii 1.0\ncomment \x1b[2J\nend_header\n", GuardVerdict::kPlyControlByte,
       "malformed PLY header (a control byte"},
      {"no end_header", "ply", "ply\nformat ascii 1.0\nelement vertex 1\n",
       GuardVerdict::kPlyNoEndHeader, "malformed PLY header (no end_header line)"},
      {"the last header line never ends", "ply", "ply\nformat ascii 1.0\nend_hea",
       GuardVerdict::kPlyNoEndHeader, "malformed PLY header (no end_header line)"},
      {"a header longer than the checks read", "ply", longHeader,
       GuardVerdict::kPlyHeaderTooLong, "PLY header longer than 65536 bytes"},
      {"a NUL byte in an OBJ file", "obj", nulObj, GuardVerdict::kTextNul,
       "malformed text model file (a NUL byte at offset 15)"},
      {"the kind as an extension, in capitals", ".OBJ", nulObj, GuardVerdict::kTextNul,
       "malformed text model file (a NUL byte at offset 15)"},
      {"a NUL byte in an SMD file", "smd", std::string("version 1\n\0", 11),
       GuardVerdict::kTextNul, "malformed text model file (a NUL byte at offset 10)"},
      {"a NUL byte in glTF text", "gltf", std::string("{\0}", 3), GuardVerdict::kTextNul,
       "malformed text model file (a NUL byte at offset 1)"},
      {"a NUL byte past the head, at its offset in the file", "obj", lateNul,
       GuardVerdict::kTextNul, "malformed text model file (a NUL byte at offset 65546)"},
      {"NUL bytes in binary formats", "stl", nulObj, GuardVerdict::kSound, ""},
      {"NUL bytes in binary glTF", "glb", nulObj, GuardVerdict::kSound, ""},
      {"an OBJ file without NUL bytes", "obj", "v 0 0 0\n", GuardVerdict::kSound, ""},
      {"an OFF header declaring more than the file holds", "off", "OFF\n100000000 1 0\n0 0 0\n",
       GuardVerdict::kDeclaredBeyondFile,
       "declares 100000000 vertices and 1 faces, more than its 24 bytes can hold"},
      // The reader takes any first line that starts with "ply" in any case.
      {"a magic line with more after it", "obj", "plyOFF\nformat ascii 1.0\nelement vertex 1\n",
       GuardVerdict::kPlyNoEndHeader, "malformed PLY header (no end_header line)"},
      {"a magic word in capitals", "ply", "Ply\nformat ascii 1.0\n", GuardVerdict::kPlyNoEndHeader,
       "malformed PLY header (no end_header line)"},
      {"a magic word and no line end", "ply", "ply`", GuardVerdict::kPlyNoEndHeader,
       "malformed PLY header (no end_header line)"},
      {"a magic line after a first line end", "ply",
       std::string("\0 x\nPLY\nformat ascii 1.0\ncomment \x01\n", 34),
       GuardVerdict::kPlyControlByte, "malformed PLY header (a control byte"},
      {"a whole header after a blank line", "ply", "\n" + ok + "0 0 0\n1 0 0\n0 1 0\n",
       GuardVerdict::kSound, ""},
      {"a binary glTF whose JSON chunk claims 4 GB", "glb",
       Glb(0xFFFFFFF0u, 0x4E4F534Au, 388), GuardVerdict::kGlbBeyondFile,
       "damaged binary glTF (its JSON chunk at offset 12 claims 4294967280 bytes, the file holds "
       "388 bytes)"},
      {"a binary glTF whose whole length is wrong, which the reader ignores", "glb",
       Glb(16, 0x4E4F534Au, 64, 1000), GuardVerdict::kSound, ""},
      {"a binary glTF whose second chunk runs past the end", "bin",
       Glb(16, 0x4E4F534Au, 64) .replace(36, 8, Le32(100) + Le32(0x004E4942u)),
       GuardVerdict::kGlbBeyondFile, "damaged binary glTF (its binary chunk at offset 36 claims 100"},
      {"a version 1 binary glTF whose scene runs past the end", "glb",
       Glb(16, 0, 64).replace(4, 4, Le32(1)).replace(12, 4, Le32(45)),
       GuardVerdict::kGlbBeyondFile, "damaged binary glTF (its scene claims 45 bytes"},
      {"a binary glTF cut in its header", "glb", std::string("glTF\x02\0\0\0", 8),
       GuardVerdict::kGlbBeyondFile, "damaged binary glTF (a header cut short"},
      {"a binary glTF whose chunks fit", "glb", Glb(16, 0x4E4F534Au, 64), GuardVerdict::kSound, ""},
      {"a binary PLY body shorter than declared", "ply",
       "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
       "property float y\nproperty float z\nend_header\n\x01\x02\x03",
       GuardVerdict::kDeclaredBeyondFile, "declares 3 vertices and 0 faces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool file : {false, true}) {
      SCOPED_TRACE(file ? "from a file" : "from memory");
      const w5host::GuardStatus status = file ? InFile(c.data, c.kind) : InMemory(c.data, c.kind);
      EXPECT_EQ(status.verdict, c.verdict) << status.reason;
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix. An empty expected reason matches any text; the next check is what makes a sound
      // status have no reason at all.
      EXPECT_EQ(status.reason.rfind(c.reason, 0), 0u) << status.reason;
      EXPECT_EQ(status.sound(), status.reason.empty()) << status.reason;
    }
  }
}

// The same data is checked under two limits, so that nothing but the limit can change the verdict.
// A hundred vertices in 1024 bytes leave about ten bytes for each.
TEST(ModelGuards, DeclaredRecordsOverTheMemoryLimit) {
  // Two bytes an element fit in the file; their mesh records do not fit in 1 KiB.
  const struct {
    const char* kind;
    std::string data;
  } cases[] = {
      {"off", "OFF\n100 0 0\n" + std::string(400, ' ')},
      {"ply", "ply\nformat ascii 1.0\nelement vertex 100\nproperty float x\nend_header\n" +
                  std::string(400, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Under the default limit the data passes, which shows that the 400 spaces make the file long
    // enough for what it declares.
    EXPECT_TRUE(InMemory(c.data, c.kind).sound());
    const w5host::GuardStatus status = InMemory(c.data, c.kind, 1024);
    EXPECT_EQ(status.verdict, GuardVerdict::kDeclaredBeyondLimit);
    // The amount that follows this prefix is left open, so a change in the size of the mesh
    // records does not break the test.
    EXPECT_EQ(status.reason.rfind("the mesh would need ", 0), 0u) << status.reason;
  }
}

// The refusal reaches the user as one line naming the file, from memory and from
// a file alike.
TEST(ModelGuards, ImportRefusesWithTheGuardsReason) {
  const std::string data = "ply\nformat ascii 1.0\nelement vertex 1\n";
  w5host::Model model;
  std::string error;
  // The data has no name of its own in memory, so the caller's "t.ply" is what the message must
  // start with.
  EXPECT_FALSE(w5host::ImportModelFromMemory(data.data(), data.size(), "ply", "t.ply", model, error));
  EXPECT_EQ(error, "t.ply: malformed PLY header (no end_header line)");
  // The process id keeps test processes running at the same time from writing to one another's
  // file.
  const fs::path path = fs::temp_directory_path() / ("guards-" + std::to_string(::getpid()) + ".ply");
  // The stream is a temporary, destroyed at the end of this statement, so the file is written and
  // closed before the import opens it.
  std::ofstream(path, std::ios::binary) << data;
  EXPECT_FALSE(w5host::ImportModel(path.string(), model, error));
  EXPECT_EQ(error, path.string() + ": malformed PLY header (no end_header line)");
  fs::remove(path);
}

// The saved inputs are checked first, because they come with the source tree. The model set may be
// absent, and then the rest of the test is skipped.
TEST(ModelGuards, TheFuzzersFilesAreRefusedAndRealFilesPass) {
  const struct {
    const char* file;
    const char* kind;
    GuardVerdict verdict;
  } found[] = {{"ply-header-overrun", "ply", GuardVerdict::kPlyControlByte},
               {"smd-nul-hang", "smd", GuardVerdict::kTextNul}};
  for (const auto& f : found) {
    SCOPED_TRACE(f.file);
    std::ifstream in(std::string(DRVSOFT_SOURCE "/fuzz/corpus/host_model_fuzz/") + f.file,
                     std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A file that could not be opened reads as empty. Stopping here keeps substr(1) from throwing
    // and size() - 1 from wrapping round; at least one byte must remain after the first is
    // dropped.
    ASSERT_GT(bytes.size(), 1u);
    // The fuzzer's first byte chose the kind of file.
    EXPECT_EQ(InMemory(bytes.substr(1), f.kind).verdict, f.verdict);
    // The same bytes go through the whole import as well, to show that the refusal is acted on and
    // not merely reported by the check.
    w5host::Model model;
    std::string error;
    EXPECT_FALSE(w5host::ImportModelFromMemory(bytes.data() + 1, bytes.size() - 1, f.kind,
                                               std::string("found.") + f.kind, model, error));
    EXPECT_EQ(error.rfind(std::string("found.") + f.kind + ": malformed ", 0), 0u) << error;
  }

  const fs::path folder = fs::path(DRVSOFT_ASSIMP_MODELS) / "PLY";
  // The skip returns from the test, so the binary glTF loop below does not run either. Failures
  // recorded above still count.
  if (!fs::is_directory(folder)) GTEST_SKIP() << folder << " is absent (assimp-testmodels)";
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() != ".ply") continue;
    std::ifstream f(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    const w5host::GuardStatus status = InMemory(bytes, "ply");
    // Some of the set's files are cut short on purpose; only the header checks
    // must let every one through.
    EXPECT_TRUE(status.sound() || status.verdict == GuardVerdict::kDeclaredBeyondFile)
        << e.path() << ": " << status.reason;
    ++files;
  }
  // A loop over an empty folder would pass without checking anything, so at least four files must
  // have been seen.
  EXPECT_GT(files, 3);
  // Every binary glTF of the set, of both versions, has chunks that fit.
  int binaries = 0;
  // The search goes down through the subfolders, unlike the PLY one, which reads a single folder.
  for (const auto& e : fs::recursive_directory_iterator(DRVSOFT_ASSIMP_MODELS)) {
    if (e.path().extension() != ".glb") continue;
    std::ifstream f(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    // These go through a temporary file, so the chunk checks are exercised on real data read by
    // descriptor. No verdict but sound is accepted here, whereas the PLY loop also lets files
    // shorter than declared through.
    const w5host::GuardStatus status = InFile(bytes, "glb");
    EXPECT_TRUE(status.sound()) << e.path() << ": " << status.reason;
    ++binaries;
  }
  EXPECT_GT(binaries, 3);
}

}  // namespace
