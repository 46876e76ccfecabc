// Material selection: which picture becomes the current texture, which fetch
// serves it, and what selecting again or selecting nothing leaves in the state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/IZB.h"
#include "host_fakes.h"
#include "texture_fixture.h"

namespace {

// A picture showing a test texture, or without pixels.
FakePicture PictureOf(const TestTexture* tex, int32_t direct = 0) {
  if (tex == nullptr) return FakePicture(nullptr, nullptr, 0, 0, 0, direct);
  return FakePicture(tex->header(), tex->texels(), tex->stride(), tex->width(), tex->height(),
                     direct);
}

// The value-initialised material leaves every other layer without a picture, so `layer` is the one
// layer that can give a texture.
MATERIAL3D MaterialWith(int layer, TPicture* picture) {
  MATERIAL3D m{};
  m.layers[layer].layerPicture = picture;
  return m;
}

// The tests work on the global raster state `ps`, which outlives each of them. It is zeroed before
// and after a test so that no pointer to a test's local material, picture or texels stays behind
// for the next one.
class SelectMaterialTest : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(static_cast<void*>(&ps), 0, sizeof ps); }
  void TearDown() override { std::memset(static_cast<void*>(&ps), 0, sizeof ps); }

  // Nothing of the driver beyond the raster state is involved; one object serves.
  IZB& driver() {
    static IZB* izb = new IZB();
    return *izb;
  }

  // Compares the whole texture part of the state with the picture that should serve, which after a
  // conversion is the copy and not the layer's own picture. The largest coordinates are one less
  // than the sizes: a 6 x 5 texture gives 5 and 4.
  static void ExpectTexture(const TPicture& pic, GETPIXELPROC fetch, uint8_t alpha,
                            const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ps.getPixel, fetch);
    EXPECT_EQ(ps.texInfo, pic.bitmapInfo);
    EXPECT_EQ(ps.texBits, pic.bits);
    EXPECT_EQ(ps.texWidth, static_cast<uint32_t>(pic.bitmapInfo->biWidth));
    EXPECT_EQ(ps.texHeight, static_cast<uint32_t>(pic.bitmapInfo->biHeight));
    EXPECT_EQ(ps.texMaxU, static_cast<uint32_t>(pic.bitmapInfo->biWidth - 1));
    EXPECT_EQ(ps.texMaxV, static_cast<uint32_t>(pic.bitmapInfo->biHeight - 1));
    EXPECT_EQ(ps.texPitch, static_cast<uint32_t>(pic.stride));
    EXPECT_EQ(ps.texHasAlpha, alpha);
  }

  static void ExpectNoTexture(const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ps.getPixel, nullptr);
    EXPECT_EQ(ps.texBits, nullptr);
    EXPECT_EQ(ps.texInfo, nullptr);
  }
};

// Pictures of 8 and 24 bits are used as they are, whatever the signed word says; a 32-bit one is
// used directly when the word is negative, and then it is also the one that reports alpha.
TEST_F(SelectMaterialTest, PicksTheFetchByTexelDepth) {
  struct Case {
    int bits;
    int32_t directUse;
    GETPIXELPROC fetch;
    uint8_t alpha;
  } cases[] = {
      {8, 0, GetPIXEL_8, 0},
      {24, 0, GetPIXEL_24, 0},
      {24, -1, GetPIXEL_24, 0},  // the signed word matters for 32-bit pictures only
      {32, -1, GetPIXEL_32, 1},
      {32, INT32_MIN, GetPIXEL_32, 1},
  };
  for (const Case& c : cases) {
    TestTexture tex(6, 5, c.bits, Flush::End, 4);
    FakePicture pic = PictureOf(&tex, c.directUse);
    MATERIAL3D m = MaterialWith(2, &pic);
    driver().SelectMaterial(&m, 2);
    EXPECT_EQ(ps.material, &m);
    ExpectTexture(pic, c.fetch, c.alpha, (std::to_string(c.bits) + " bits").c_str());
    // An empty list means that the picture was never asked for a converted copy.
    EXPECT_TRUE(pic.convertModes.empty());
    // Deselecting matters because the material's address is the cache key: the next pass may build
    // its own `m` at the same address, and selecting it would then keep this pass's texture.
    driver().SelectMaterial(nullptr, 0);
  }
}

// A 32-bit picture whose word is 0 or positive, and a 16-bit one even with a negative word, are
// replaced by a 24-bit copy.
TEST_F(SelectMaterialTest, UsesTheConvertedCopyOfPicturesNotUsedDirectly) {
  TestTexture copyTex(6, 5, 24);
  FakePicture copy = PictureOf(&copyTex);
  struct Case {
    const char* rule;
    int bits;
    int32_t directUse;
    bool cached;
  } cases[] = {
      {"32 bits, word 0, cached copy", 32, 0, true},
      {"32 bits, word positive, cached copy", 32, 7, true},
      {"32 bits, word 0, converted now", 32, 0, false},
      {"16 bits, converted now", 16, -1, false},
  };
  for (const Case& c : cases) {
    TestTexture tex(6, 5, c.bits);
    FakePicture pic = PictureOf(&tex, c.directUse);
    if (c.cached) pic.converted = &copy;
    // The answer to a conversion request is set for the cached cases too, so only the request log
    // tells them apart: it stays empty when a copy was cached and holds one request with mode 1
    // otherwise.
    pic.conversion = &copy;
    MATERIAL3D m = MaterialWith(0, &pic);
    driver().SelectMaterial(&m, 0);
    ExpectTexture(copy, GetPIXEL_24, 0, c.rule);
    EXPECT_EQ(pic.convertModes, c.cached ? std::vector<int>{} : std::vector<int>{1}) << c.rule;
    driver().SelectMaterial(nullptr, 0);
  }

  // An 8-bit copy is served by the palette fetch.
  TestTexture paletted(4, 4, 8);
  FakePicture copy8 = PictureOf(&paletted);
  TestTexture tex(4, 4, 32);
  FakePicture pic = PictureOf(&tex, 0);
  pic.conversion = &copy8;
  MATERIAL3D m = MaterialWith(0, &pic);
  driver().SelectMaterial(&m, 0);
  ExpectTexture(copy8, GetPIXEL_8, 0, "8-bit copy");
}

TEST_F(SelectMaterialTest, TheMaterialAloneIsTheCacheKey) {
  TestTexture a(4, 4, 24), b(8, 2, 32);
  FakePicture picA = PictureOf(&a), picB = PictureOf(&b, -1);
  MATERIAL3D m{};
  m.layers[0].layerPicture = &picA;
  m.layers[3].layerPicture = &picB;
  driver().SelectMaterial(&m, 0);
  // The second picture differs in size, depth and fetch, so a selection that looked at the layer
  // would change the state; the byte comparison shows that nothing moved. Callers that want
  // another layer of the same material must reset `ps.material` first.
  POLYGONstruct before = ps;
  driver().SelectMaterial(&m, 3);
  EXPECT_EQ(std::memcmp(&before, &ps, sizeof ps), 0) << "another layer of the same material";

  // The copy has the same contents at another address. That is enough for a fresh selection,
  // because the pointer is compared and not what it points to.
  MATERIAL3D other = m;
  driver().SelectMaterial(&other, 3);
  ExpectTexture(picB, GetPIXEL_32, 1, "another material");
}

TEST_F(SelectMaterialTest, NullSelectsNoTexture) {
  TestTexture tex(4, 4, 24);
  FakePicture pic = PictureOf(&tex);
  MATERIAL3D m = MaterialWith(0, &pic);
  driver().SelectMaterial(&m, 0);
  driver().SelectMaterial(nullptr, 0);
  EXPECT_EQ(ps.material, nullptr);
  ExpectNoTexture("null material");
}

TEST_F(SelectMaterialTest, PicturesWithoutUsableTexelsSelectNoTexture) {
  TestTexture tex(4, 4, 24);
  TestTexture wide(4, 4, 32);
  TestTexture paletted(4, 4, 8);
  FakePicture noHeader = PictureOf(nullptr);
  FakePicture noBits = PictureOf(&tex);
  noBits.bits = nullptr;
  FakePicture shortStride = PictureOf(&tex);
  shortStride.stride = 11;  // 4 texels of 3 bytes need 12
  FakePicture copyWithoutHeader = PictureOf(nullptr);
  // A 32-bit picture with word 0 has to be converted, and no answer is set here, so the request
  // comes back empty.
  FakePicture convertsToNothing = PictureOf(&wide, 0);
  FakePicture convertsToNoHeader = PictureOf(&wide, 0);
  convertsToNoHeader.conversion = &copyWithoutHeader;

  struct Case {
    const char* rule;
    TPicture* picture;
  } cases[] = {
      {"no bitmap header", &noHeader},
      {"no texel rows", &noBits},
      {"stride shorter than a row", &shortStride},
      {"conversion gives nothing", &convertsToNothing},
      {"conversion gives a picture without header", &convertsToNoHeader},
  };
  for (const Case& c : cases) {
    // Forgets the previous case's material before a texture is installed by hand; the selection
    // below then has to run in full and clear that texture.
    driver().SelectMaterial(nullptr, 0);
    TestTexture previous(2, 2, 24);
    previous.Install(ps);  // something to clear
    MATERIAL3D m = MaterialWith(0, c.picture);
    driver().SelectMaterial(&m, 0);
    // The material is recorded even though it gave no texture, so the state says "this material,
    // untextured" and not "no material".
    EXPECT_EQ(ps.material, &m) << c.rule;
    ExpectNoTexture(c.rule);
  }

  // Sizes the fetch would divide by, or rows it could not address.
  struct SizeCase {
    const char* rule;
    int32_t width, height;
    uint16_t bits;
  } sizes[] = {
      {"width 0", 0, 4, 24},   {"height 0", 4, 0, 24},  {"negative width", -4, 4, 24},
      {"top-down rows", 4, -4, 24}, {"4 bits per texel", 4, 4, 4},
  };
  for (const SizeCase& c : sizes) {
    driver().SelectMaterial(nullptr, 0);
    // Starts from a valid 8-bit texture and spoils one header field or more, leaving real texel
    // rows in place, so that the header alone has to cause the refusal.
    TestTexture base(4, 4, 8);
    base.header()->biWidth = c.width;
    base.header()->biHeight = c.height;
    base.header()->biBitCount = c.bits;
    FakePicture pic = PictureOf(&base);
    // This matters for the 4-bit case: the picture needs converting, and the answer is again a
    // 4-bit picture, so the result of a conversion has to be checked as well.
    pic.conversion = &pic;  // a host that answers the same picture
    MATERIAL3D m = MaterialWith(0, &pic);
    driver().SelectMaterial(&m, 0);
    ExpectNoTexture(c.rule);
  }
}

}  // namespace
