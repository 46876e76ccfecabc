// What the mesh painters know about the material of the faces they are drawing,
// set up once for every run of triangles that share a material, and the
// reflection-map coordinates of a corner.
#pragma once

#include <cstdint>

#include "contract/records.h"
#include "geometry/point.h"
#include "raster/raster.h"

class IZB;

// The material state of a solid painter.
struct MaterialState {
  bool cornerLit = false;         // per-corner lit colours (Gouraud), else one per triangle
  bool textured = false;          // a layer is selected into the raster state
  bool fixedColor = false;        // the flat colour was set by the setup and stays
  bool reflectionCoords = false;  // texture coordinates come from the normals
  bool twoSidedColors = false;    // faces seen from behind take the back-side colours
  uint8_t drawFlags = 0;          // bit 0 flat fill, bit 1 translucent
  uint32_t** uvLists = nullptr;   // per face, indices into uvPairs (GetMapping)
  POINT2D* uvPairs = nullptr;
};

inline constexpr uint8_t kDrawFlat = 1;
inline constexpr uint8_t kDrawTranslucent = 2;
// Set for the clip routines when culling is off: no facing test after projection.
inline constexpr uint8_t kDrawNoFacingTest = 0x80;

// Sets `st`, the opacity and, for the grey and reflection layers, the flat colour
// of ps, and selects the texture layer for material m (null: a plain, untextured
// material). The reflection layer is taken in every render mode when `clipped`,
// else only in the modes that allow it.
void SetupMaterial(IZB& driver, const TOBJ3D& obj, const MATERIAL3D* m, const RENDER_SPEC& spec,
                   bool clipped, MaterialState& st);

// The opacity byte of a painting request's opacity: below 0 (or not a number) 0,
// above 1 255, else truncated from a x 255.
int32_t OpacityByte(float a);

// The flat colour of a reflection layer: the material's tint brought to full
// strength and scaled by the layer amount, moved towards the highlight colour
// when `highlight` (the packed colour) is given.
RColor ReflectionColor(const MATERIAL3D& m, const uint32_t* highlight);

// The view direction of reflection mapping: from the camera's reflectFrom to its
// reflectTo, normalised; (0, 0, 1) without a camera.
POINT3D ViewDirection(const w5_CAMERA* camera);

// Reflection-map coordinates for view direction e and normal n: the reflected ray
// in latitude and longitude, u then v into uv[0], uv[1], both in 0..1.
void ReflectionCoords(const POINT3D* e, const POINT3D* n, float* uv);
