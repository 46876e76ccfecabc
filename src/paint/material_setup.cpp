// The material setup of the mesh painters, the reflection colour and the
// reflection-map coordinates.
#include <cmath>
#include <cstdint>

#include "contract/records.h"
#include "driver/IZB.h"
#include "paint/material_state.h"

namespace {

// The render modes in which unclipped painting shows a reflection layer.
bool ModeAllowsReflection(uint32_t mode) {
  return mode == 0 || mode == 5 || mode == 7 || mode == 8 || mode == 13 || mode == 14;
}

// A channel value as a byte. Values outside 0..255 saturate and a value that is
// not a number gives 0: a converted float outside the int range is undefined, and
// wrapping a large amount into a byte would turn the strongest reflections dark.
uint8_t SaturatedByte(double x) {
  if (!(x >= 0.0)) return 0;
  if (x >= 255.0) return 255;
  return static_cast<uint8_t>(static_cast<int>(x));
}

const RENDERSETTINGS3D* Settings(const IZB& driver) {
  return driver.scene != nullptr ? driver.scene->settings : nullptr;
}

}  // namespace

int32_t OpacityByte(float a) {
  // Not a number counts as fully transparent, as a negative opacity does.
  if (!(a >= 0.0f)) return 0;
  if (a > 1.0f) return 255;
  return static_cast<int32_t>(a * 255.0f);
}

RColor ReflectionColor(const MATERIAL3D& m, const uint32_t* highlight) {
  const float r = m.reflectionTint[0], g = m.reflectionTint[1], b = m.reflectionTint[2];
  const float s = m.layers[kLayerReflection].layerAmount;
  RColor c;
  if (static_cast<double>(r + g + b) > 0.03) {
    // The tint brought to full strength: its largest channel becomes 255.
    float top = r;
    if (top < g) top = g;
    if (top < b) top = b;
    const float k = 255.0f / top;
    c.r = SaturatedByte(k * r * s);
    c.g = SaturatedByte(k * g * s);
    c.b = SaturatedByte(k * b * s);
  } else {
    // No tint to speak of: a grey of the layer's strength.
    c.r = c.g = c.b = SaturatedByte(s * 255.0f);
  }
  if (highlight != nullptr) {
    // 20 % of the reflection colour, 80 % of the highlight colour.
    const uint32_t h = *highlight;
    const float hr = static_cast<float>(h & 0xFF) / 255.0f;
    const float hg = static_cast<float>(h >> 8 & 0xFF) / 255.0f;
    const float hb = static_cast<float>(h >> 16 & 0xFF) / 255.0f;
    c.r = SaturatedByte(c.r * 0.2 + hr * 204.0);
    c.g = SaturatedByte(c.g * 0.2 + hg * 204.0);
    c.b = SaturatedByte(c.b * 0.2 + hb * 204.0);
  }
  return c;
}

void SetupMaterial(IZB& driver, const TOBJ3D& obj, const MATERIAL3D* m, const RENDER_SPEC& spec,
                   bool clipped, MaterialState& st) {
  const RENDERSETTINGS3D* settings = Settings(driver);
  st.cornerLit = obj.corners != nullptr && obj.cornerColors != nullptr && settings != nullptr &&
                 (settings->flags & kSettingsCornerColors) != 0;
  st.textured = st.fixedColor = st.reflectionCoords = false;

  float a = spec.specOpacity;
  if (m != nullptr && (spec.specFlags & kSpecMaterialOpacity) != 0) a *= m->opacityFactor;
  ps.opacity = OpacityByte(a);

  // A face without a material is drawn as one with no layers.
  const TEXLAYER3D* layers = m != nullptr ? m->layers : nullptr;
  auto* material = const_cast<MATERIAL3D*>(m);
  auto* host = const_cast<TOBJ3D*>(&obj);
  if (layers != nullptr && layers[kLayerTexture].layerPicture != nullptr) {
    driver.SelectMaterial(material, kLayerTexture);
    st.textured = true;
    host->GetMapping(layers[kLayerTexture].layerChannel, &st.uvLists, &st.uvPairs);
  } else if (layers != nullptr && layers[kLayerGreyTexture].layerPicture != nullptr) {
    // The second texture map is drawn on mid-grey.
    ps.flatRed = ps.flatGreen = ps.flatBlue = 128;
    driver.SelectMaterial(material, kLayerGreyTexture);
    host->GetMapping(layers[kLayerGreyTexture].layerChannel, &st.uvLists, &st.uvPairs);
    st.textured = st.fixedColor = true;
    st.cornerLit = false;
  } else if (layers != nullptr && layers[kLayerReflection].layerPicture != nullptr &&
             (clipped || ModeAllowsReflection(spec.renderMode))) {
    const COLORTABLE3D* colors = driver.scene != nullptr ? driver.scene->colorTable : nullptr;
    const uint32_t* highlight = (spec.specFlags & kSpecTintReflection) != 0 && colors != nullptr
                                    ? &colors->entry[kColorHighlight]
                                    : nullptr;
    const RColor c = ReflectionColor(*m, highlight);
    ps.flatRed = c.r;
    ps.flatGreen = c.g;
    ps.flatBlue = c.b;
    driver.SelectMaterial(material, kLayerReflection);
    // The coordinates come from the normals; the mapping arrays are left as they are.
    st.textured = st.fixedColor = st.reflectionCoords = true;
    st.cornerLit = false;
  } else {
    st.uvLists = nullptr;
    st.uvPairs = nullptr;
  }

  st.drawFlags = static_cast<uint8_t>((st.cornerLit ? 0 : kDrawFlat) |
                                      ((spec.specFlags & kSpecTranslucent) != 0 ? kDrawTranslucent : 0));
  const void* back = st.cornerLit ? static_cast<const void*>(obj.cornerBackColors)
                                  : static_cast<const void*>(obj.triangleBackColors);
  st.twoSidedColors = back != nullptr && settings != nullptr && settings->twoSidedColoring != 0;
}

POINT3D ViewDirection(const w5_CAMERA* camera) {
  if (camera == nullptr) return {0.0f, 0.0f, 1.0f};
  POINT3D e(static_cast<float>(camera->reflectTo.x - camera->reflectFrom.x),
            static_cast<float>(camera->reflectTo.y - camera->reflectFrom.y),
            static_cast<float>(camera->reflectTo.z - camera->reflectFrom.z));
  e.Normalize();
  return e;
}

void ReflectionCoords(const POINT3D* e, const POINT3D* n, float* uv) {
  const float d = e->x * n->x + e->y * n->y + e->z * n->z;
  const float k = static_cast<float>(2.0 * d);
  POINT3D r(k * n->x - e->x, k * n->y - e->y, k * n->z - e->z);
  r.Normalize();
  // A normal or view direction that is not finite reflects nowhere: the ray is
  // taken as the one a zero vector normalises to, so the coordinates stay defined.
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z)) r = POINT3D(0, 0, 1);

  float u;
  if (r.y == 0.0f && r.x == 0.0f) {
    u = 0.5f;
  } else {
    // 0.15915497620314795 is the double nearest 1 / 6.283184.
    u = static_cast<float>(std::atan2(static_cast<double>(r.y), -static_cast<double>(r.x)) *
                               0.15915497620314795 +
                           0.25);
  }
  u = static_cast<float>(u + 0.5);
  if (u > 1.0f) u = static_cast<float>(u - 1.0);
  uv[0] = u;
  uv[1] = static_cast<float>((-r.z + 1.0) * 0.5);
}
