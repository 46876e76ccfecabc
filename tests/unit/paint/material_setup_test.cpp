// The material setup's choice of layer and state, the reflection colour and the
// reflection-map coordinates, with values that are not numbers among them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "paint/material_state.h"
#include "paint_fixture.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class MaterialSetupTest : public PaintTest {};

TEST_F(MaterialSetupTest, LayerChoiceAndState) {
  FakePicture texture(2, 2), grey(2, 2), reflection(2, 2);
  struct Case {
    const char* name;
    bool layer0, layer7, layer3;
    bool clipped;
    uint32_t mode;
    const FakePicture* selected;  // whose texels ps shows afterwards; null: none chosen
    bool fixedColor, reflectionCoords, cornerLit;
    int mappings;                 // GetMapping calls
  };
  const Case cases[] = {
      {"texture first", true, true, true, false, 0, &texture, false, false, true, 1},
      {"then the grey texture", false, true, true, false, 0, &grey, true, false, false, 1},
      {"then the reflection", false, false, true, false, 0, &reflection, true, true, false, 0},
      {"reflection not in mode 2", false, false, true, false, 2, nullptr, false, false, true, 0},
      {"reflection in mode 2 when clipped", false, false, true, true, 2, &reflection, true, true,
       false, 0},
      {"no layer", false, false, false, false, 0, nullptr, false, false, true, 0},
  };
  view.scene.settingsRecord.flags = kSettingsCornerColors;
  view.scene.settingsRecord.twoSidedColoring = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMesh m;
    m.Triangle(m.Face({m.ScreenVertex(0, 0), m.ScreenVertex(0, 1), m.ScreenVertex(1, 0)}),
               {1, 2, 3});
    m.UseCornerColors();
    m.BackColor(0, {0, 0, 0});  // triangle back colours only
    m.Build();
    MATERIAL3D* mat = materials.New();
    if (c.layer0) mat->layers[kLayerTexture].layerPicture = &texture;
    if (c.layer7) mat->layers[kLayerGreyTexture].layerPicture = &grey;
    if (c.layer3) mat->layers[kLayerReflection].layerPicture = &reflection;
    ps.material = nullptr;
    ps.texBits = nullptr;
    MaterialState st;
    st.uvLists = reinterpret_cast<uint32_t**>(&st);  // left alone only by the reflection
    const RENDER_SPEC spec = Spec(0, 1, 0, 1.0f, c.mode);
    SetupMaterial(*driver, m, mat, spec, c.clipped, st);

    EXPECT_EQ(ps.texBits, c.selected != nullptr ? c.selected->bits : nullptr);
    EXPECT_EQ(st.textured, c.selected != nullptr);
    EXPECT_EQ(st.fixedColor, c.fixedColor);
    EXPECT_EQ(st.reflectionCoords, c.reflectionCoords);
    EXPECT_EQ(st.cornerLit, c.cornerLit);
    EXPECT_EQ(static_cast<int>(m.mappingCalls.size()), c.mappings);
    EXPECT_EQ(st.uvLists == reinterpret_cast<uint32_t**>(&st), c.reflectionCoords);
    EXPECT_EQ(st.drawFlags, c.cornerLit ? 0 : kDrawFlat);
    // Back colours of the kind the faces take: per corner when lit, else per triangle.
    EXPECT_EQ(st.twoSidedColors, !c.cornerLit);
    if (c.selected == &grey) {
      EXPECT_EQ(ps.flatRed, 128);
      EXPECT_EQ(ps.flatGreen, 128);
      EXPECT_EQ(ps.flatBlue, 128);
    }
  }
}

TEST(ReflectionColorTest, TintAmountAndHighlight) {
  struct Case {
    float tint[3];
    float amount;
    bool highlight;  // towards pure red
    RColor expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0.5f, false, {127, 127, 127}},
      {{1.0f, 0.5f, 0}, 1.0f, false, {255, 127, 0}},
      {{0.01f, 0.01f, 0.02f}, 1.0f, false, {127, 127, 255}},  // just above the threshold
      {{0.01f, 0.01f, 0.005f}, 1.0f, false, {255, 255, 255}},  // below it: grey of the amount
      {{1.0f, 0.5f, 0}, 1.0f, true, {255, 25, 0}},
      {{0, 0, 0}, 0.0f, true, {204, 0, 0}},
      // Out of the byte range: saturated, not wrapped.
      {{1.0f, 0.5f, 0}, 2.0f, false, {255, 255, 0}},
      {{1.0f, -0.5f, 0}, 1.0f, false, {255, 0, 0}},
      {{0, 0, 0}, -1.0f, false, {0, 0, 0}},
      // Not numbers and infinities: defined colours.
      {{kNaN, 0.5f, 0}, 1.0f, false, {255, 255, 255}},
      {{0, 0, 0}, kNaN, false, {0, 0, 0}},
      {{0, 0, 0}, kInf, false, {255, 255, 255}},
      {{kInf, 0, 0}, 1.0f, false, {0, 0, 0}},
      {{1.0f, 0.5f, 0}, kNaN, true, {204, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tint[0] << " " << c.tint[1] << " " << c.tint[2] << " x "
                                    << c.amount << (c.highlight ? " highlighted" : ""));
    MATERIAL3D m{};
    for (int k = 0; k < 3; ++k) m.reflectionTint[k] = c.tint[k];
    m.layers[kLayerReflection].layerAmount = c.amount;
    const uint32_t red = 0x0000FF;
    const RColor got = ReflectionColor(m, c.highlight ? &red : nullptr);
    EXPECT_EQ(got.r, c.expected.r);
    EXPECT_EQ(got.g, c.expected.g);
    EXPECT_EQ(got.b, c.expected.b);
  }
}

TEST(ReflectionCoordsTest, ReflectedRayInLongitudeAndLatitude) {
  struct Case {
    POINT3D e, n;
    float u, v;
  };
  const Case cases[] = {
      {{0, 0, 1}, {0, 0, 1}, 1.0f, 0.0f},   // straight back: the degenerate longitude
      {{0, 0, 1}, {0, 1, 0}, 1.0f, 1.0f},   // grazing: the ray goes on
      {{1, 0, 0}, {1, 0, 0}, 0.25f, 0.5f},  // back along +x
      {{0, 1, 0}, {0, 0, 1}, 0.5f, 0.5f},   // on along -y
      {{0, 0, 2}, {0, 0, 3}, 1.0f, 0.0f},   // lengths do not matter for the direction
      // Not finite: the ray a zero vector normalises to.
      {{0, 0, 1}, {kNaN, 0, 1}, 1.0f, 0.0f},
      {{0, 0, 1}, {kInf, 0, 0}, 1.0f, 0.0f},
      {{kNaN, kNaN, kNaN}, {0, 1, 0}, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "E " << c.e.x << " " << c.e.y << " " << c.e.z << ", N "
                                    << c.n.x << " " << c.n.y << " " << c.n.z);
    POINT3D e = c.e;
    float uv[2] = {-7, -7};
    ReflectionCoords(&e, &c.n, uv);
    // 1 / 6.283184 is a little above 1 / 2 pi: a few units of the last place.
    EXPECT_NEAR(uv[0], c.u, 1e-6f);
    EXPECT_NEAR(uv[1], c.v, 1e-6f);
  }
}

TEST(ReflectionCoordsTest, ViewDirectionIsTheCameraOnesNormalised) {
  TestCamera camera;
  camera.reflectFrom = {1, 2, 3};
  camera.reflectTo = {1, 5, 7};
  const POINT3D e = ViewDirection(&camera);
  EXPECT_FLOAT_EQ(e.x, 0.0f);
  EXPECT_FLOAT_EQ(e.y, 0.6f);
  EXPECT_FLOAT_EQ(e.z, 0.8f);
  const POINT3D none = ViewDirection(nullptr);
  EXPECT_EQ(none.z, 1.0f);
}

}  // namespace
