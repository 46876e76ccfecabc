// drvsoft-render against hostile files: every model of the golden scenes cut
// short at ten points, files whose headers promise far more than they hold, and
// pictures whose headers lie about their size. None may crash or hang. A run
// either draws a picture, or ends with a non-zero status, one line saying why and
// no picture left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame.h"
#include "support.h"

namespace {

using e2e::Outcome;
namespace fs = std::filesystem;

constexpr int kLimitSeconds = 60;

// The model files the golden scenes draw, as paths; those of absent packages are
// left out.
std::vector<std::string> GoldenModels() {
  std::ifstream list(DRVSOFT_SOURCE "/tests/e2e/scenes.txt");
  std::set<std::string> models;
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, model;
    words >> name >> model;
    if (model.rfind("@glmark2/", 0) == 0)
      model = "/usr/share/glmark2/" + model.substr(9);
    else if (model.rfind("@assimp/", 0) == 0)
      model = "/usr/share/assimp/models/" + model.substr(8);
    else
      model = DRVSOFT_SOURCE "/" + model;
    if (fs::is_regular_file(model)) models.insert(model);
  }
  return {models.begin(), models.end()};
}

class Hostile : public e2e::Folder {
 protected:
  // The run drew a picture, or refused in one line naming `file` and left none.
  void ExpectCleanOutcome(const Outcome& run, const std::string& file, const std::string& what) {
    ASSERT_FALSE(run.hung) << what << " hung";
    ASSERT_NE(run.status, -1) << what << " did not exit:\n" << run.err;
    if (run.status == 0) {
      w5host::Image image;
      EXPECT_TRUE(w5host::ReadPng(Path("out.png").string(), &image, nullptr)) << what;
      fs::remove(Path("out.png"));
      return;
    }
    ExpectRefused(run, file, what);
  }
  void ExpectRefused(const Outcome& run, const std::string& file, const std::string& what) {
    EXPECT_FALSE(run.hung) << what;
    EXPECT_EQ(run.status, 3) << what << "\n" << run.err;
    const auto lines = run.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << what << "\n" << run.err;
    EXPECT_EQ(lines[0].rfind("drvsoft-render: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(file), std::string::npos) << what << ": " << lines[0];
    EXPECT_FALSE(fs::exists(Path("out.png"))) << what << " left its picture";
  }
  Outcome Draw(const fs::path& model) {
    return Render({model.string(), "--output", "out.png", "--resolution", "64,48"}, kLimitSeconds);
  }
};

// Each model is copied with the files beside it (materials, buffers, textures),
// and then the model file, and a glTF model's first buffer too, is cut at 0/10 to
// 9/10 of its length.
class Truncated : public Hostile, public ::testing::WithParamInterface<std::string> {};

TEST_P(Truncated, ModelCutShortAtTenPoints) {
  const fs::path original = GetParam();
  const fs::path copy = Path("model") / original.filename();
  fs::copy(original.parent_path(), Path("model"), fs::copy_options::recursive);
  std::vector<fs::path> cut{copy};
  if (copy.extension() == ".gltf")
    for (const auto& e : fs::directory_iterator(Path("model")))
      if (e.path().extension() == ".bin") {
        cut.push_back(e.path());
        break;
      }
  for (const fs::path& file : cut) {
    const std::string whole = e2e::ReadFile(file);
    for (int k = 0; k < 10; ++k) {
      const size_t length = whole.size() * k / 10;
      const std::string what = file.filename().string() + " cut to " + std::to_string(length) +
                               " of " + std::to_string(whole.size()) + " bytes";
      SCOPED_TRACE(what);
      e2e::WriteFile(file, whole.substr(0, length));
      const Outcome run = Draw(copy);
      ExpectCleanOutcome(run, copy.filename().string(), what);
      // A model with nothing in it is refused.
      if (file == copy && length == 0) {
        EXPECT_NE(run.status, 0) << run.err;
      }
    }
    e2e::WriteFile(file, whole);
  }
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).stem().string() + "_" +
                     fs::path(info.param).extension().string().substr(1);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(GoldenModels, Truncated, ::testing::ValuesIn(GoldenModels()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Truncated);

std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}
std::string Le16(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Models whose counts promise millions or billions of records over a few bytes.
TEST_F(Hostile, FilesPromisingHugeCounts) {
  const std::string facet(50, '\0');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"vertices.ply",
       "ply\nformat binary_little_endian 1.0\nelement vertex 4294967295\nproperty float x\n"
       "property float y\nproperty float z\nelement face 4294967295\n"
       "property list uchar int vertex_indices\nend_header\n" + std::string(12, '\0')},
      {"ascii.ply",
       "ply\nformat ascii 1.0\nelement vertex 2147483647\nproperty float x\nproperty float y\n"
       "property float z\nelement face 2147483647\nproperty list uchar int vertex_indices\n"
       "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
      {"counts.off", "OFF\n2147483647 2147483647 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
      {"facets.stl", std::string(80, 'x') + Le32(0xFFFFFFFFu) + facet},
      {"accessor.gltf",
       R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"scene":0,"nodes":[{"mesh":0}],)"
       R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
       R"("buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,)"
       R"(AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],)"
       R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
       R"("accessors":[{"bufferView":0,"componentType":5126,"count":1000000000,"type":"VEC3",)"
       R"("min":[0,0,0],"max":[1,1,0]}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::WriteFile(Path(c.name), c.bytes);
    ExpectRefused(Draw(Path(c.name)), c.name, c.name);
    fs::remove(Path(c.name));
  }
}

// A PNG chunk with its length, type, data and CRC.
std::string PngChunk(const std::string& type, const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : type + data) {
    crc ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return Be32(static_cast<uint32_t>(data.size())) + type + data + Be32(~crc);
}

// Pictures whose headers claim sizes their few bytes cannot hold, as the texture
// of a model and as the reference picture. A texture that cannot be read is
// named in one line (of the verbose report) and the model is drawn without it; a
// reference picture that cannot be read ends the run.
TEST_F(Hostile, PicturesWithLyingHeaders) {
  const std::string png = "\x89PNG\r\n\x1a\n";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"huge.png", png + PngChunk("IHDR", Be32(0x7FFFFFFF) + Be32(0x7FFFFFFF) + "\x08\x02" +
                                              std::string(3, '\0')) +
                       PngChunk("IDAT", "x") + PngChunk("IEND", "")},
      {"wide.png", png + PngChunk("IHDR", Be32(100000) + Be32(100000) + "\x08\x06" +
                                              std::string(3, '\0')) +
                       PngChunk("IEND", "")},
      {"huge.bmp", "BM" + Le32(70) + Le32(0) + Le32(54) + Le32(40) + Le32(0x7FFFFFFF) +
                       Le32(0x7FFFFFFF) + Le16(1) + Le16(24) + Le32(0) + Le32(0) + Le32(0) +
                       Le32(0) + Le32(0) + Le32(0) + std::string(16, '\x7f')},
      {"upside.bmp", "BM" + Le32(70) + Le32(0) + Le32(54) + Le32(40) + Le32(16) +
                         Le32(0x80000000u) + Le16(1) + Le16(24) + Le32(0) + Le32(0) + Le32(0) +
                         Le32(0) + Le32(0) + Le32(0) + std::string(16, '\x7f')},
      {"huge.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0", 12) + Le16(65535) + Le16(65535) +
                       std::string("\x18\0", 2) + std::string(30, '\x40')},
      {"huge.jpg", std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\xFF\xFF\xFF\xFF\x03"
                               "\x01\x22\x00\x02\x11\x01\x03\x11\x01\xFF\xD9", 23)},
      {"huge.gif", std::string("GIF89a") + Le16(65535) + Le16(65535) + std::string("\0\0\0;", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::WriteFile(Path(c.name), c.bytes);
    e2e::WriteFile(Path("textured.mtl"), std::string("newmtl t\nKd 1 1 1\nmap_Kd ") + c.name + "\n");
    e2e::WriteFile(Path("textured.obj"),
                   "mtllib textured.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                   "usemtl t\nf 1/1 2/2 3/3\n");
    Outcome run = Render({Path("textured.obj").string(), "--output", "out.png", "--resolution",
                          "64,48", "--verbose"},
                         kLimitSeconds);
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.status, 0) << run.err;
    int mentions = 0;
    for (const std::string& line : run.ErrLines()) mentions += line.find(c.name) != std::string::npos;
    EXPECT_EQ(mentions, 1) << run.err;
    w5host::Image image;
    EXPECT_TRUE(w5host::ReadPng(Path("out.png").string(), &image, nullptr));
    fs::remove(Path("out.png"));

    if (std::string(c.name).find(".png") != std::string::npos) {
      // Compared only: the picture made is not written anywhere. Without its
      // materials, so that the texture's own warning does not come first.
      run = Render({Path("textured.obj").string(), "--resolution", "64,48", "--geometry-only",
                    "--ref", c.name},
                   kLimitSeconds);
      ExpectRefused(run, c.name, std::string(c.name) + " as the reference");
    }
    fs::remove(Path(c.name));
    fs::remove(Path("textured.obj"));
    fs::remove(Path("textured.mtl"));
    EXPECT_EQ(Files(), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// Model files the fuzzers made that once crashed the reader or kept it busy for
// ever, drawn as a user
// would draw them (the fuzzer's first byte chose the kind of file).
TEST_F(Hostile, FilesTheFuzzersFound) {
  const struct {
    const char* seed;
    const char* name;
  } cases[] = {{"host_model_fuzz/ply-header-overrun", "overrun.ply"},
               {"host_model_fuzz/smd-nul-hang", "endless.smd"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = e2e::ReadFile(std::string(DRVSOFT_SOURCE "/fuzz/corpus/") + c.seed);
    ASSERT_GT(bytes.size(), 1u);
    e2e::WriteFile(Path(c.name), bytes.substr(1));
    ExpectRefused(Draw(Path(c.name)), c.name, c.name);
    fs::remove(Path(c.name));
  }
}

// Every file a run opens is checked as the model is: a texture, a material
// library or a reference that is a pipe is refused at once, never waited on (no
// one ever writes into these pipes).
TEST_F(Hostile, PipesNamedAsOtherInputsAreNotWaitedOn) {
  for (const char* pipe : {"texture.png", "pipe.mtl", "reference.png"})
    ASSERT_EQ(mkfifo(Path(pipe).c_str(), 0600), 0);
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                               "usemtl a\nf 1/1 2/2 3/3\n";
  e2e::WriteFile(Path("textured.obj"), "mtllib textured.mtl\n" + triangle);
  e2e::WriteFile(Path("textured.mtl"), "newmtl a\nKd 1 1 1\nmap_Kd texture.png\n");
  e2e::WriteFile(Path("library.obj"), "mtllib pipe.mtl\n" + triangle);

  // Drawn without the texture, and the user told why.
  Outcome textured = Render({"textured.obj", "--output", "out.png", "--resolution", "32,24"}, 30);
  ASSERT_FALSE(textured.hung) << "waited on the texture pipe";
  EXPECT_EQ(textured.status, 0) << textured.err;
  EXPECT_NE(textured.err.find("texture.png: cannot open: not a regular file"), std::string::npos)
      << textured.err;
  fs::remove(Path("out.png"));

  // Drawn with the default material.
  Outcome library = Render({"library.obj", "--output", "out.png", "--resolution", "32,24"}, 30);
  ASSERT_FALSE(library.hung) << "waited on the material library pipe";
  EXPECT_EQ(library.status, 0) << library.err;
  fs::remove(Path("out.png"));

  Outcome reference = Render({"library.obj", "--ref", "reference.png", "--resolution", "32,24"}, 30);
  ASSERT_FALSE(reference.hung) << "waited on the reference pipe";
  ExpectRefused(reference, "reference.png: not a regular file", "a reference that is a pipe");
}

}  // namespace
