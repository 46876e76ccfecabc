// Points drawn as sprites: a square of one colour, as many pixels a side as the
// point's size, as OpenGL draws points. The sprite's corners lie on the
// camera's screen grid, so a square of side N covers exactly N columns and N
// rows whatever the point's position.
#include <cstring>

#include "frame_state.h"
#include "hmath.h"

namespace w5host::frame {
namespace {

constexpr int kSquareSide = 2;

Ref<Picture> Square(uint32_t packed) {
  uint8_t pixels[kSquareSide * kSquareSide * 3];
  for (int i = 0; i < kSquareSide * kSquareSide; ++i) {
    uint8_t* p = pixels + i * 3;
    p[0] = uint8_t(packed), p[1] = uint8_t(packed >> 8), p[2] = uint8_t(packed >> 16);
  }
  return Picture::FromPixels(pixels, kSquareSide, kSquareSide, kSquareSide * 3, 3);
}

}  // namespace

MATERIAL3D* SpriteMaterials::ForPlate(uint32_t packed) {
  return Material(plates_, packed, Square(packed));
}

MATERIAL3D* SpriteMaterials::For(uint32_t packed) {
  auto found = colours_.find(packed);
  return found != colours_.end() ? found->second.material.get() : Material(colours_, packed, Square(packed));
}

MATERIAL3D* SpriteMaterials::Material(std::map<uint32_t, Colour>& set, uint32_t packed,
                                      Ref<Picture> picture) {
  auto found = set.find(packed);
  if (found == set.end()) {
    Colour c;
    c.picture = std::move(picture);
    c.material = std::make_unique<MATERIAL3D>();
    std::memset(c.material.get(), 0, sizeof(MATERIAL3D));
    c.material->layers[kLayerTexture].layerAmount = 1.0f;
    float* m = c.material->layers[kLayerTexture].layerMatrix;
    m[0] = m[4] = m[8] = 1.0f;
    c.material->layers[kLayerTexture].layerPicture = c.picture.get();
    c.material->opacityFactor = 1.0f;
    found = set.emplace(packed, std::move(c)).first;
  }
  return found->second.material.get();
}

void PaintPoints(DRIVER3D* driver, const Camera& camera, const MATRIX3D& worldToCamera,
                 LoadedModel& model, bool everyVertex, bool pixels, float spriteSide,
                 SpriteMaterials& sprites) {
  HostMesh& mesh = *model.mesh;
  auto sprite = [&](uint32_t vertex, uint32_t packed) {
    const POINT3D& p = mesh.positions[vertex];
    _point3d c = TransformPoint(worldToCamera, p.x, p.y, p.z);
    POINT3D q{float(c.x), float(c.y), float(c.z)};
    if (camera.Outcode(q) & Camera::kNear) return;
    int32_t x, y, z;
    camera.Project(q, x, y, z);
    TSPRITE t{};
    t.spriteMaterial = sprites.For(packed);
    const float cx = x / 256.0f, cy = y / 256.0f, r = spriteSide / 2.0f;
    const float corners[4][2] = {{cx - r, cy - r}, {cx + r, cy - r}, {cx + r, cy + r}, {cx - r, cy + r}};
    // Texture coordinates in whole repeats of the picture.
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
      t.spriteCorners[k][0] = corners[k][0];
      t.spriteCorners[k][1] = corners[k][1];
      t.spriteCorners[k][2] = float(z);
      t.spriteTexCoords[k][0] = uv[k][0];
      t.spriteTexCoords[k][1] = uv[k][1];
    }
    driver->PaintSprite(&t);
  };
  driver->SetMatrix(&worldToCamera);
  for (size_t k = 0; k < model.loosePoints.size(); ++k)
    sprite(model.loosePoints[k], model.looseColors[k]);
  if (!everyVertex) return;
  if (pixels) {
    driver->PaintShadedPointed(&mesh);
    return;
  }
  // Sprites in the lit colour of a corner of each vertex, each channel in
  // sixteen steps, so that a few pictures serve a whole cloud.
  for (uint32_t v = 0; v < mesh.numVertices; ++v) {
    uint32_t corner = model.firstCorner[v];
    if (corner == kNoCorner) continue;
    const RGB3& lit = mesh.cornerColors[corner].color;
    auto step = [](uint8_t c) { return uint32_t((c + 8) / 17 * 17); };
    sprite(v, step(lit.r) | step(lit.g) << 8 | step(lit.b) << 16);
  }
}

}  // namespace w5host::frame

namespace w5host {

void FrameRenderer::PaintPlate(const tagRECT& rect, uint32_t packedColour) {
  State& s = *state_;
  if (!s.active || rect.right <= rect.left || rect.bottom <= rect.top) return;
  const float scale = float(s.modes.ssaa);
  TSPRITE t{};
  t.spriteMaterial = s.sprites.ForPlate(packedColour);
  const float x0 = rect.left * scale, y0 = rect.top * scale;
  const float x1 = rect.right * scale, y1 = rect.bottom * scale;
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int k = 0; k < 4; ++k) {
    t.spriteCorners[k][0] = corners[k][0];
    t.spriteCorners[k][1] = corners[k][1];
    // The nearest depth there is: in front of everything the frame holds.
    t.spriteCorners[k][2] = -2147483648.0f;
    t.spriteTexCoords[k][0] = k == 1 || k == 2 ? 1.0f : 0.0f;
    t.spriteTexCoords[k][1] = k >= 2 ? 1.0f : 0.0f;
  }
  s.driver->PaintSprite(&t);
}

}  // namespace w5host
