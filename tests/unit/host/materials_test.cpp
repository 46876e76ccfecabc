// Materials as the files mean them: glTF metallic-roughness materials, their alpha
// modes and texture transforms; texture channels and opacities that cannot be
// what the file means, mended with a warning; texel alpha as the material uses it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mesh.h"
#include "model.h"
#include "picture.h"
#include "temp_dir.h"

namespace {

using w5host::ImportModel;
using w5host::Model;
using w5host::ModelMaterial;
using w5host::TextureRef;

// Where the assimp test models are installed; cases that need them are skipped when they are
// absent.
const std::string kModels = "/usr/share/assimp/models/";

// Three bytes become four digits of six bits. A last group of one or two bytes is filled with zero
// bits, and '=' stands for each digit without data: the single byte 0xFF gives "/w==".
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

// The glTF file's own coordinates of the triangle's three corners.
const float kUv[3][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.25f, 0.75f}};

// A glTF file of one triangle with texture coordinates and the one material given
// (its JSON object), the buffer inside the file.
std::string Gltf(const TempDir& dir, const std::string& name, const std::string& material) {
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // Positions take 36 bytes and texture coordinates 24. The lengths and offsets written in the
  // JSON below (60, 36, 24) must change together with these arrays. The floats are copied as the
  // machine holds them, which is glTF's own layout on a little-endian machine.
  std::vector<uint8_t> bytes(sizeof positions + sizeof kUv);
  std::memcpy(bytes.data(), positions, sizeof positions);
  std::memcpy(bytes.data() + sizeof positions, kUv, sizeof kUv);
  // The picture t.png is only named. The tests that use this file look at the material's reference
  // to it and at the coordinates, not at its texels.
  const std::string json =
      R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_texture_transform","KHR_materials_pbrSpecularGlossiness"],)"
      R"("scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0}]}],)"
      R"("materials":[)" + material + R"(],)"
      R"("textures":[{"source":0}],"images":[{"uri":"t.png"}],)"
      R"("buffers":[{"byteLength":60,"uri":"data:application/octet-stream;base64,)" + Base64(bytes) + R"("}],)"
      R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":24}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
      R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}]})";
  return dir.Write(name, json);
}

// Linear light shown as display values: the square root.
float Display(float linear) { return std::sqrt(linear); }

TEST(Materials, GltfMetallicRoughness) {
  TempDir dir;
  const struct Case {
    const char* what;
    std::string material;
    // Display values are expected: the rough metal of linear red 0.25 gives 0.5 * 0.5 = 0.25, and
    // the smooth one 0.5 * 0.3 * 0.3 = 0.045. A negative specular means the exact value is not
    // checked, only that there is a highlight.
    float diffuse, specular;  // red channel
    bool highlight;
    // The opacity follows the alpha mode. The same kind of factor alpha gives 0.4 when blended and
    // 1 when opaque; when masked without a texture, 0.5 against the cutoff 0.6 hides the whole
    // material, which is opacity 0.
    float emissive, opacity;
    TextureRef::Alpha alpha;
    // The factor's alpha is folded into the cutoff: a texel shows when its alpha times 0.5 reaches
    // 0.3, that is from 0.3 / 0.5 = 0.6 on.
    float cutoff;  // of the texture, when it is cut
  } cases[] = {
      {"rough dielectric, linear colour shown as display value",
       R"({"pbrMetallicRoughness":{"baseColorFactor":[0.5,0.5,0.5,1],"metallicFactor":0,"roughnessFactor":1}})",
       Display(0.5f), 0.0f, false, 0.0f, 1.0f, TextureRef::Alpha::kIgnore, 0},
      {"smooth metal: a highlight of its colour, of its diffuse half its colour times roughness squared",
       R"({"pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1],"metallicFactor":1,"roughnessFactor":0.3}})",
       0.5f * 0.3f * 0.3f, 1.0f, true, 0.0f, 1.0f, TextureRef::Alpha::kIgnore, 0},
      {"rough metal: half its colour as diffuse, no highlight",
       R"({"pbrMetallicRoughness":{"baseColorFactor":[0.25,1,1,1],"metallicFactor":1,"roughnessFactor":1}})",
       0.5f * Display(0.25f), 0.0f, false, 0.0f, 1.0f, TextureRef::Alpha::kIgnore, 0},
      {"smooth dielectric: a faint white highlight",
       R"({"pbrMetallicRoughness":{"baseColorFactor":[0,0,1,1],"metallicFactor":0,"roughnessFactor":0.5}})",
       0.0f, -1.0f, true, 0.0f, 1.0f, TextureRef::Alpha::kIgnore, 0},
      {"specular-glossiness: the diffuse colour and reflectance as given",
       R"({"extensions":{"KHR_materials_pbrSpecularGlossiness":{"diffuseFactor":[0.25,0.5,1,1],"specularFactor":[0,0,0],"glossinessFactor":0.5}}})",
       Display(0.25f), 0.0f, false, 0.0f, 1.0f, TextureRef::Alpha::kIgnore, 0},
      {"emissive added",
       R"({"emissiveFactor":[0.25,0,0],"pbrMetallicRoughness":{"metallicFactor":0,"roughnessFactor":1}})",
       1.0f, 0.0f, false, Display(0.25f), 1.0f, TextureRef::Alpha::kIgnore, 0},
      {"blended: the factor's alpha is the opacity, texel alpha as the picture has it",
       R"({"alphaMode":"BLEND","pbrMetallicRoughness":{"baseColorFactor":[1,1,1,0.4],"baseColorTexture":{"index":0},"metallicFactor":0,"roughnessFactor":1}})",
       1.0f, 0.0f, false, 0.0f, 0.4f, TextureRef::Alpha::kAsFile, 0},
      {"opaque: alpha of factor and texels ignored",
       R"({"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,0.4],"baseColorTexture":{"index":0},"metallicFactor":0,"roughnessFactor":1}})",
       1.0f, 0.0f, false, 0.0f, 1.0f, TextureRef::Alpha::kIgnore, 0},
      {"masked: texel alpha times the factor's against the cutoff",
       R"({"alphaMode":"MASK","alphaCutoff":0.3,"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,0.5],"baseColorTexture":{"index":0},"metallicFactor":0,"roughnessFactor":1}})",
       1.0f, 0.0f, false, 0.0f, 1.0f, TextureRef::Alpha::kCutOff, 0.6f},
      {"masked without a texture, below the cutoff: nothing shows",
       R"({"alphaMode":"MASK","alphaCutoff":0.6,"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,0.5],"metallicFactor":0,"roughnessFactor":1}})",
       1.0f, 0.0f, false, 0.0f, 0.0f, TextureRef::Alpha::kIgnore, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model model;
    std::string error;
    // The material's opening brace is cut off and written anew with a name in front of the
    // members. This needs each material to begin with a brace and to have at least one member, or
    // the comma would be left hanging.
    ASSERT_TRUE(ImportModel(Gltf(dir, "m.gltf", "{\"name\":\"m\"," + c.material.substr(1)), model, error))
        << error;
    const ModelMaterial* m = nullptr;
    // The material is found by its name, so the test does not depend on its place in the list or
    // on other materials beside it.
    for (const ModelMaterial& x : model.materials)
      if (x.name == "m") m = &x;
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->diffuse.x, c.diffuse, 1e-4f);
    if (c.specular >= 0) {
      EXPECT_NEAR(m->specular.x, c.specular, 1e-4f);
    }
    if (c.highlight) {
      EXPECT_GT(m->shininess, 1.0f);
      EXPECT_GT(m->specular.x + m->specular.y + m->specular.z, 0.0f);
    } else {
      // No highlight may be said by a zero exponent or by a black specular colour; the product is
      // zero for either.
      EXPECT_EQ(m->shininess * (m->specular.x + m->specular.y + m->specular.z), 0.0f);
    }
    EXPECT_NEAR(m->emissive.x, c.emissive, 1e-4f);
    EXPECT_NEAR(m->opacity, c.opacity, 1e-6f);
    EXPECT_EQ(int(m->diffuseTexture.alpha), int(c.alpha));
    if (c.alpha == TextureRef::Alpha::kCutOff) {
      EXPECT_NEAR(m->diffuseTexture.alphaCutoff, c.cutoff, 1e-5f);
    }
  }
  // A rougher surface has the wider highlight.
  auto exponent = [&](const char* roughness) {
    Model model;
    std::string error;
    // This has to be EXPECT, as the fatal ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(ImportModel(Gltf(dir, "r.gltf",
                                 std::string(R"({"pbrMetallicRoughness":{"metallicFactor":1,"roughnessFactor":)") +
                                     roughness + "}}"),
                            model, error))
        << error;
    // at() throws when the import gave no material, where an index would read past the end.
    return model.materials.at(0).shininess;
  };
  // Three roughnesses in rising order must give falling exponents, whatever the exact mapping is.
  EXPECT_GT(exponent("0.2"), exponent("0.4"));
  EXPECT_GT(exponent("0.4"), exponent("0.7"));
}

// KHR_texture_transform: (u', v') = offset + R(rotation) scale (u, v) in the file's
// coordinates (v down), R = [cos sin; -sin cos]; the model holds v up (1 - v).
TEST(Materials, GltfTextureTransform) {
  TempDir dir;
  const struct Case {
    const char* what;
    float offset[2], rotation, scale[2];
  } cases[] = {
      {"offset", {0.5f, 0.25f}, 0.0f, {1, 1}},
      {"scale", {0, 0}, 0.0f, {1.5f, 3.0f}},
      {"rotation", {0, 0}, 0.4f, {1, 1}},
      {"all three", {-0.2f, -0.1f}, 0.3f, {1.5f, 0.5f}},
      {"none", {0, 0}, 0.0f, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // std::to_string writes six decimals, so the file may hold slightly rounded numbers; the
    // tolerance of 1e-4 below leaves room for that.
    const std::string material =
        R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":0,"extensions":{"KHR_texture_transform":{"offset":[)" +
        std::to_string(c.offset[0]) + "," + std::to_string(c.offset[1]) + "],\"rotation\":" +
        std::to_string(c.rotation) + ",\"scale\":[" + std::to_string(c.scale[0]) + "," +
        std::to_string(c.scale[1]) + "]}}}}}";
    Model model;
    std::string error;
    ASSERT_TRUE(ImportModel(Gltf(dir, "t.gltf", material), model, error)) << error;
    ASSERT_EQ(model.uvs.size(), 1u);
    ASSERT_EQ(model.uvs[0].size(), 3u);
    // The angle goes through the same text form as in the file, so the expected rotation uses the
    // value the importer reads.
    const double cr = std::cos(double(std::stof(std::to_string(c.rotation)))),
                 sr = std::sin(double(std::stof(std::to_string(c.rotation))));
    for (int k = 0; k < 3; ++k) {
      // The order is scale, then rotation, then offset. In the scale case the third corner (0.25,
      // 0.75) becomes (0.375, 2.25), and the model holds its v as 1 - 2.25 = -1.25: coordinates
      // outside 0 to 1 must be kept, not wrapped or clamped.
      const double su = c.scale[0] * kUv[k][0], sv = c.scale[1] * kUv[k][1];
      const double u = c.offset[0] + cr * su + sr * sv;
      const double v = c.offset[1] - sr * su + cr * sv;
      // The vertices keep the file's order here: one triangle, nothing joined.
      EXPECT_NEAR(model.uvs[0][k].x, u, 1e-4) << k;
      EXPECT_NEAR(model.uvs[0][k].y, 1.0 - v, 1e-4) << k;
    }
  }
}

TEST(Materials, WhatTheFileCannotMeanIsMendedWithAWarning) {
  TempDir dir;
  // The two files differ only in the opacity of b. When all materials say 0 the value is taken as
  // a mistake and becomes 1; when just one does, it is believed.
  dir.Write("clear.mtl", "newmtl a\nKd 1 0 0\nd 0\nnewmtl b\nKd 0 1 0\nd 0\n");
  dir.Write("mixed.mtl", "newmtl a\nKd 1 0 0\nd 0\nnewmtl b\nKd 0 1 0\nd 1\n");
  // The two faces lie on the same three vertices with opposite winding, one for each material, so
  // both materials are in use.
  const std::string faces = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\nusemtl b\nf 3 2 1\n";
  const struct Case {
    const char* what;
    std::string path;
    const char* warning;  // part of the one warning expected; null for none
    float opacity;        // of every material faces use; below 0: not checked
    int channel;          // of every texture; below 0: not checked
  } cases[] = {
      {"every material says opacity 0", dir.Write("clear.obj", "mtllib clear.mtl\n" + faces),
       "opacity 0", 1.0f, -1},
      {"one material says opacity 0: meant so", dir.Write("mixed.obj", "mtllib mixed.mtl\n" + faces),
       nullptr, -1.0f, -1},
      {"teapots whose every material says opacity 0", kModels + "Collada/teapots.DAE", "opacity 0", 1.0f, -1},
      {"textures on channel 1 of meshes with channel 0", kModels + "Collada/kwxport_test_vcolors.dae",
       "mapping channel 1", -1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Skipping leaves the whole test, not just this case, so the cases that need installed models
    // stand last, after those written here.
    if (!std::filesystem::exists(c.path)) GTEST_SKIP() << c.path << " is absent (assimp-testmodels)";
    Model model;
    std::string error;
    ASSERT_TRUE(ImportModel(c.path, model, error)) << error;
    if (c.warning == nullptr) {
      // The message is evaluated only when the check fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(model.warnings.empty()) << model.warnings.front();
    } else {
      ASSERT_FALSE(model.warnings.empty());
      // Every warning has to contain the expected words, so an unrelated one fails the case too.
      for (const std::string& w : model.warnings) EXPECT_NE(w.find(c.warning), std::string::npos) << w;
    }
    // Only materials that some face uses are checked, since a file may also carry unused ones to
    // which the expectation does not apply.
    std::vector<uint8_t> used(model.materials.size(), 0);
    for (uint32_t m : model.faceMaterial) used[m] = 1;
    int textured = 0;
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
      if (!used[i]) continue;
      if (c.opacity >= 0) {
        EXPECT_EQ(model.materials[i].opacity, c.opacity) << model.materials[i].name;
      }
      if (c.channel >= 0 && !model.materials[i].diffuseTexture.empty()) {
        EXPECT_EQ(model.materials[i].diffuseTexture.uvChannel, c.channel);
        ++textured;
      }
    }
    // Without a textured material in use, the channel check above would pass without having
    // compared anything.
    if (c.channel >= 0) {
      EXPECT_GT(textured, 0);
    }
  }
}

// Texel alpha as the material uses it: kept, dropped (a 24-bit picture), or cut.
TEST(Materials, TexelAlphaAsTheMaterialMeansIt) {
  // Four texels of red, green, blue and alpha. The middle alphas lie on either side of one half:
  // 127 / 255 = 0.498 and 128 / 255 = 0.502.
  const uint8_t texels[4 * 4] = {10, 20, 30, 0, 40, 50, 60, 127, 70, 80, 90, 128, 1, 2, 3, 255};
  const struct Case {
    const char* what;
    TextureRef::Alpha alpha;
    // A texel whose alpha equals the cutoff is kept, which is why a cutoff of 0 keeps even alpha
    // 0. Values above one do occur: a file's cutoff of 0.6 with a factor alpha of 0.5 gives 1.2,
    // and then not even alpha 255 is enough.
    float cutoff;
    // Ignored alpha leaves a 24-bit picture, whose pixels still read as alpha 255.
    int bits;
    uint8_t alphas[4];
  } cases[] = {
      {"as the picture has it", TextureRef::Alpha::kAsFile, 0.5f, 32, {0, 127, 128, 255}},
      {"ignored", TextureRef::Alpha::kIgnore, 0.5f, 24, {255, 255, 255, 255}},
      {"cut at one half", TextureRef::Alpha::kCutOff, 0.5f, 32, {0, 0, 255, 255}},
      {"cut at zero: all kept", TextureRef::Alpha::kCutOff, 0.0f, 32, {255, 255, 255, 255}},
      {"cut above one: all holes", TextureRef::Alpha::kCutOff, 1.2f, 32, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureRef ref;
    ref.embedded = true;
    ref.name = "*0";
    ref.width = 4, ref.height = 1;
    // The bytes are plain texels, not an encoded picture, so width times height times four must
    // equal their number.
    ref.bytes.assign(texels, texels + sizeof texels);
    ref.alpha = c.alpha;
    ref.alphaCutoff = c.cutoff;
    TPicture* raw = w5host::ModelPictures()(ref);
    ASSERT_NE(raw, nullptr);
    auto* p = static_cast<w5host::Picture*>(raw);
    EXPECT_EQ(p->Bits(), c.bits);
    for (int x = 0; x < 4; ++x) {
      const uint32_t px = p->Pixel(x, 0);
      // Red is in the lowest byte and alpha in the highest, so the first texel's colour is
      // 0x1E140A. The colour must stay the same even where the alpha is cut to 0.
      EXPECT_EQ(px & 0xFFFFFFu, uint32_t(texels[4 * x]) | uint32_t(texels[4 * x + 1]) << 8 |
                                    uint32_t(texels[4 * x + 2]) << 16)
          << x;
      EXPECT_EQ(px >> 24, c.alphas[x]) << x;
    }
    // The picture is released here by the caller. The checks since the null test are not fatal, so
    // a failed one still gets to this line.
    raw->Release();
  }
}

}  // namespace
