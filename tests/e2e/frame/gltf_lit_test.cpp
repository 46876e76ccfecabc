// glTF surfaces lit by the headlight rig alone: a primitive without a material,
// and metals, which have no diffuse colour and would show only their highlight,
// stay clearly apart from the background and about as bright as f3d 1.3.1 draws
// them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame.h"
#include "temp_dir.h"

using namespace w5host;

namespace {

struct Look {
  double covered = 0;  // share of the frame other than the background
  double mean = 0;     // mean of the three channels over those pixels
};

// One model at 320 x 240 on the default background (51, 51, 51), seen by the
// fitted camera.
Look Draw(const std::string& path) {
  Look out;
  FrameError error;
  auto r = FrameRenderer::Create(&error, DRVSOFT_PLUGIN_PATH);
  EXPECT_TRUE(r) << error.message;
  if (!r) return out;
  Image image;
  EXPECT_TRUE(r->LoadModel(path, &error)) << error.message;
  EXPECT_TRUE(r->SetSize(320, 240, &error)) << error.message;
  EXPECT_TRUE(r->SetCamera(CameraOptions{}, &error)) << error.message;
  EXPECT_TRUE(r->RenderImage(&image, &error)) << error.message;
  if (image.rgb.empty()) return out;
  uint64_t n = 0, sum = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.Pixel(x, y);
      if (p[0] == 51 && p[1] == 51 && p[2] == 51) continue;
      ++n, sum += p[0] + p[1] + p[2];
    }
  out.covered = double(n) / (image.width * image.height);
  out.mean = n ? double(sum) / (3.0 * n) : 0.0;
  return out;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

// A unit sphere of 32 x 16 quads with its normals, the buffer inside the file; the
// primitive names material 0 of `materials` (a JSON array), or none when it is
// empty. A sphere shows the surface at every angle to the light, so its mean
// brightness weighs the whole of the shading.
std::string Sphere(const TempDir& dir, const std::string& name, const std::string& materials) {
  const int nu = 32, nv = 16;
  std::vector<float> pos, nrm;
  std::vector<uint16_t> idx;
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) {
      const double th = M_PI * j / nv, ph = 2 * M_PI * i / nu;
      const float p[3] = {float(std::sin(th) * std::cos(ph)), float(std::cos(th)),
                          float(std::sin(th) * std::sin(ph))};
      pos.insert(pos.end(), p, p + 3);
      nrm.insert(nrm.end(), p, p + 3);
    }
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const uint16_t a = uint16_t(j * (nu + 1) + i), b = uint16_t(a + nu + 1);
      for (uint16_t k : {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b}) idx.push_back(k);
    }
  const std::size_t count = pos.size() / 3, vbytes = pos.size() * 4, ibytes = idx.size() * 2;
  std::vector<uint8_t> bytes(2 * vbytes + ibytes);
  std::memcpy(bytes.data(), pos.data(), vbytes);
  std::memcpy(bytes.data() + vbytes, nrm.data(), vbytes);
  std::memcpy(bytes.data() + 2 * vbytes, idx.data(), ibytes);
  const std::string n = std::to_string(count);
  const std::string json =
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"indices":2)" +
      std::string(materials.empty() ? "" : R"(,"material":0)") + "}]}]," +
      (materials.empty() ? "" : "\"materials\":" + materials + ",") +
      R"("buffers":[{"byteLength":)" + std::to_string(bytes.size()) +
      R"(,"uri":"data:application/octet-stream;base64,)" + Base64(bytes) + R"("}],)"
      R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" + std::to_string(vbytes) +
      R"(},{"buffer":0,"byteOffset":)" + std::to_string(vbytes) + R"(,"byteLength":)" +
      std::to_string(vbytes) + R"(},{"buffer":0,"byteOffset":)" + std::to_string(2 * vbytes) +
      R"(,"byteLength":)" + std::to_string(ibytes) + R"(}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" + n +
      R"(,"type":"VEC3","min":[-1,-1,-1],"max":[1,1,1]},{"bufferView":1,"componentType":5126,"count":)" + n +
      R"(,"type":"VEC3"},{"bufferView":2,"componentType":5123,"count":)" + std::to_string(idx.size()) +
      R"(,"type":"SCALAR"}]})";
  return dir.Write(name, json);
}

// The mean brightness f3d 1.3.1 gives each case was measured with
//   xvfb-run -a f3d FILE --output f.png --resolution 320,240
// over the pixels other than its background (51, 51, 51), the same fixtures
// written to files. Our lights are brighter than f3d's on metallic-roughness
// materials (a white dielectric sphere: 198 here, 122 there), and dimmer than its
// full white on plain surfaces, so ours must lie within 0.75 to 1.9 times f3d's.
constexpr double kBelowF3d = 0.75, kAboveF3d = 1.9;
// Clearly apart from the background: its mean at least this far from 51 (f3d's
// own gold, at 53, is not).
constexpr double kApart = 15;

TEST(GltfLit, SurfacesWithoutEnvironmentStayLit) {
  TempDir dir;
  const struct Case {
    const char* what;
    std::string materials;  // JSON array, empty for a primitive without one
    double f3d;              // f3d's mean brightness, measured as above
  } cases[] = {
      {"no material: the neutral default", "", 187.3},
      {"white metal of roughness 1", R"([{"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1],"metallicFactor":1,"roughnessFactor":1}}])", 81.0},
      {"a material of the format's defaults (a white rough metal)", "[{}]", 81.0},
      {"gold of roughness 0.5", R"([{"pbrMetallicRoughness":{"baseColorFactor":[1,0.766,0.336,1],"metallicFactor":1,"roughnessFactor":0.5}}])", 53.0},
      {"half metal", R"([{"pbrMetallicRoughness":{"metallicFactor":0.5,"roughnessFactor":0.5}}])", 80.2},
      {"white dielectric", R"([{"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1],"metallicFactor":0,"roughnessFactor":1}}])", 121.6},
      {"grey dielectric", R"([{"pbrMetallicRoughness":{"baseColorFactor":[0.5,0.5,0.5,1],"metallicFactor":0,"roughnessFactor":1}}])", 89.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Look look = Draw(Sphere(dir, "sphere.gltf", c.materials));
    // The sphere covers 18.6% of the frame in either renderer.
    EXPECT_NEAR(look.covered, 0.186, 0.01);
    EXPECT_GT(std::abs(look.mean - 51), kApart);
    EXPECT_GE(look.mean, c.f3d * kBelowF3d);
    EXPECT_LE(look.mean, c.f3d * kAboveF3d);
  }
}

// A polished metal shows its highlight and little else, as in f3d; the rough one
// keeps the brighter part of its colour.
TEST(GltfLit, PolishedMetalsStayDarkerThanRoughOnes) {
  TempDir dir;
  auto metal = [&](const char* roughness) {
    return Draw(Sphere(dir, "metal.gltf",
                       std::string(R"([{"pbrMetallicRoughness":{"metallicFactor":1,"roughnessFactor":)") +
                           roughness + "}}]"))
        .mean;
  };
  const double polished = metal("0.2"), mid = metal("0.6"), rough = metal("1");
  EXPECT_LT(polished, mid);
  EXPECT_LT(mid, rough);
}

// Real files whose meshes name no material: f3d draws them light grey (Cameras
// about 180, simple_skin 255, measured as above).
TEST(GltfLit, RealFilesWithoutMaterialsAreSeen) {
  const std::string folder = "/usr/share/assimp/models/glTF2/";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is absent (assimp-testmodels)";
  const struct Case {
    const char* file;
    double covered, f3d;  // f3d's share of the frame and mean brightness
  } cases[] = {
      {"cameras/Cameras.gltf", 0.256, 180.0},
      {"simple_skin/simple_skin.gltf", 0.282, 255.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Look look = Draw(folder + c.file);
    EXPECT_NEAR(look.covered, c.covered, 0.02);
    EXPECT_GE(look.mean, c.f3d * kBelowF3d);
    EXPECT_LE(look.mean, c.f3d * kAboveF3d);
  }
}

}  // namespace
