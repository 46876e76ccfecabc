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

MATERIAL3D* SpriteMaterials::For(uint32_t packed) {
  auto found = colours_.find(packed);
  if (found == colours_.end()) {
    Colour c;
    c.picture = Square(packed);
    c.material = std::make_unique<MATERIAL3D>();
    std::memset(c.material.get(), 0, sizeof(MATERIAL3D));
    c.material->layers[kLayerTexture].layerAmount = 1.0f;
    float* m = c.material->layers[kLayerTexture].layerMatrix;
    m[0] = m[4] = m[8] = 1.0f;
    c.material->layers[kLayerTexture].layerPicture = c.picture.get();
    c.material->opacityFactor = 1.0f;
    found = colours_.emplace(packed, std::move(c)).first;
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
