// Model data the reader would run past or loop over is refused before it sees
// it: PLY data whose header does not end or holds control bytes, and files of
// text formats with NUL bytes. Every real file still passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model.h"
#include "model_guards.h"

namespace {

namespace fs = std::filesystem;

bool Sound(const std::string& text) {
  std::string why;
  return w5host::PlyHeaderSound(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &why);
}

TEST(PlyHeader, OnlyWholeHeadersOfHeaderLinesPass) {
  const std::string ok = "ply\nformat ascii 1.0\ncomment made by hand, ünïcode\nelement vertex 3\n"
                         "property float x\nproperty float y\nproperty float z\nend_header\n";
  const struct {
    const char* what;
    std::string data;
    bool sound;
  } cases[] = {
      {"a whole header", ok + "0 0 0\n1 0 0\n0 1 0\n", true},
      {"CR LF lines and binary data after the header",
       "ply\r\nformat binary_little_endian 1.0\r\nelement vertex 1\r\nproperty float x\r\n"
       "end_header\r\n" + std::string("\x00\x01\xff\x7f", 4), true},
      {"not PLY at all", std::string("OFF\n\x01\x02", 6), true},
      {"a property line cut by binary bytes",
       std::string("ply\nformat ascii 1.0\nelement vertex 8\nproperty f\x06glTF\x02\x00", 56), false},
      {"no end_header", "ply\nformat ascii 1.0\nelement vertex 1\n", false},
      {"the last header line never ends", "ply\nformat ascii 1.0\nend_hea", false},
      {"a bare line of text, which the reader skips",
       "ply\nformat ascii 1.0\nCreated by hand\nend_header\n", true},
      {"a control byte in a header line", "ply\nformat ascii 1.0\ncomment \x1b[2J\nend_header\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Sound(c.data), c.sound);
    if (c.sound) continue;
    w5host::Model model;
    std::string error;
    EXPECT_FALSE(w5host::ImportModelFromMemory(c.data.data(), c.data.size(), "ply", "t.ply", model,
                                               error));
    EXPECT_EQ(error.rfind("t.ply: malformed PLY header", 0), 0u) << error;
  }
}

TEST(PlyHeader, TheFuzzersFileIsRefusedAndRealFilesPass) {
  std::ifstream in(DRVSOFT_SOURCE "/fuzz/corpus/host_model_fuzz/ply-header-overrun", std::ios::binary);
  const std::string found((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(found.size(), 1u);
  w5host::Model model;
  std::string error;
  // The fuzzer's first byte chose the kind of file.
  EXPECT_FALSE(w5host::ImportModelFromMemory(found.data() + 1, found.size() - 1, "ply", "found.ply",
                                             model, error));
  EXPECT_NE(error.find("malformed PLY header"), std::string::npos) << error;

  const fs::path folder = fs::path(DRVSOFT_ASSIMP_MODELS) / "PLY";
  if (!fs::is_directory(folder)) GTEST_SKIP() << folder << " is absent (assimp-testmodels)";
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() != ".ply") continue;
    std::ifstream f(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    EXPECT_TRUE(Sound(bytes)) << e.path();
    ++files;
  }
  EXPECT_GT(files, 3);
}

TEST(TextModels, NulBytesAreRefusedInTextFormatsOnly) {
  const std::string nul("v 0 0 0\nv 1 0 0\0\nv 0 1 0\nf 1 2 3\n", 32);
  const struct {
    const char* kind;
    std::string data;
    bool sound;
  } cases[] = {
      {"obj", nul, false},         {".OBJ", nul, false},
      {"smd", std::string("version 1\n\0", 11), false}, {"gltf", std::string("{\0}", 3), false},
      {"stl", nul, true},          {"glb", nul, true},
      {"obj", "v 0 0 0\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.data.size()));
    std::string why;
    EXPECT_EQ(w5host::TextModelSound(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(),
                                     c.kind, &why),
              c.sound);
    if (!c.sound) {
      EXPECT_NE(why.find("NUL byte at offset"), std::string::npos) << why;
    }
  }
}

TEST(TextModels, TheFuzzersEndlessFileIsRefusedAtOnce) {
  std::ifstream in(DRVSOFT_SOURCE "/fuzz/corpus/host_model_fuzz/smd-nul-hang", std::ios::binary);
  const std::string found((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(found.size(), 1u);
  w5host::Model model;
  std::string error;
  EXPECT_FALSE(w5host::ImportModelFromMemory(found.data() + 1, found.size() - 1, "smd", "found.smd",
                                             model, error));
  EXPECT_NE(error.find("NUL byte"), std::string::npos) << error;
}

}  // namespace
