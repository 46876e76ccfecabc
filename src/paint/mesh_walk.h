// The triangle loop shared by the two mesh painters: the unclipped one, whose
// vertices are on the screen already, and the clipped one, whose vertices are in
// the camera's clip space and reach the fills through the clip routines.
//
// Per call the loop installs the interrupt procedure on its remaining count, walks
// the run of triangles and removes the procedure again. Per triangle it resolves
// the material (the setup runs only when the material changes), copies the corner
// vertices, decides visibility and the side seen, picks the colours and hands the
// triangle to a fill. Nothing is allocated: the vertices, the material state and
// the camera-space points live in this frame.
#pragma once

#include <cstdint>
#include <cstring>

#include "contract/records.h"
#include "driver/IZB.h"
#include "geometry/matrix.h"
#include "paint/material_state.h"
#include "raster/raster.h"
#include "raster/subdivide.h"
#include "raster/textured.h"

namespace meshwalk {

inline RColor ToColor(const RGB3& c) { return RColor{c.r, c.g, c.b}; }

inline void SetFlat(RColor c) {
  ps.flatRed = c.r;
  ps.flatGreen = c.g;
  ps.flatBlue = c.b;
}

inline void SetVertexColor(RVertex& v, RColor c) {
  v.r = c.r;
  v.g = c.g;
  v.b = c.b;
}

// The thirteen bytes of a screen vertex, copied field by field: a copy in two
// overlapping words would make the fills' reads of the fields wait for both
// stores to land.
inline void CopyVert(RVertex& to, const RVert& from) {
  to.x = from.x;
  to.y = from.y;
  to.z = from.z;
  to.clipCode = from.clipCode;
}

// The remaining count is read and written through a volatile view: the host's
// interrupt procedure stores 0 into it between any two tests, through its address.
inline int32_t Load(const int32_t& cell) { return *static_cast<const volatile int32_t*>(&cell); }
inline void Store(int32_t& cell, int32_t v) { *static_cast<volatile int32_t*>(&cell) = v; }

// The object's arrays, read once per call: the colour stores of the loop are byte
// stores, which the compiler must assume could change the object's fields.
struct MeshArrays {
  MATERIAL3D* defaultMaterial;
  POINT3D* positions;
  POINT3D* normals;
  POINT3D* vertexColors;
  POINT3D* faceColors;
  uint32_t* faceFlags;
  uint32_t** faceNormals;
  uint32_t** faceColorIndices;
  POINT3D* cornerNormals;
  CORNERCOLOR3D* cornerColors;
  COLOR3D* cornerBackColors;
  COLOR3D* triangleColors;
  COLOR3D* triangleBackColors;

  explicit MeshArrays(const TOBJ3D& o)
      : defaultMaterial(o.defaultMaterial),
        positions(o.positions),
        normals(o.normals),
        vertexColors(o.vertexColors),
        faceColors(o.faceColors),
        faceFlags(o.faceFlags),
        faceNormals(o.faceNormals),
        faceColorIndices(o.faceColorIndices),
        cornerNormals(o.cornerNormals),
        cornerColors(o.cornerColors),
        cornerBackColors(o.cornerBackColors),
        triangleColors(o.triangleColors),
        triangleBackColors(o.triangleBackColors) {}
};

template <bool kClipped>
int PaintMesh(IZB& driver, TOBJ3D* obj, const RENDER_SPEC* spec) {
  RVertex rv[3]{};
  RVertex* verts[3] = {&rv[0], &rv[1], &rv[2]};
  POINT3D cam[3];
  POINT3D normal[3];
  MaterialState st;
  const MATERIAL3D* previous = nullptr;
  // The first triangle always runs the setup, also when its face has no material.
  bool haveMaterial = false;
  bool plainRun = false, wireRun = false, twoSidedRun = false;

  // Read once per call: none of these change while the call runs.
  const uint8_t specFlags = spec->specFlags;
  const bool noCulling = (specFlags & kSpecNoCulling) != 0;
  const bool texturesOn = (specFlags & kSpecTextures) != 0;
  const bool hasColorArrays = obj->faceColors != nullptr ||
                              (obj->faceColorIndices != nullptr && obj->vertexColors != nullptr);
  const bool highlighted = (obj->displayFlags & kDisplayHighlighted) != 0;
  TSCENE3D* const scene = driver.scene;
  const bool subdivide = scene != nullptr && (scene->sceneFlags & kSceneSubdivideTextures) != 0;
  w5_CAMERA* const camera = driver.viewport != nullptr ? driver.viewport->camera : nullptr;
  const MeshArrays mesh(*obj);
  const RVert* const screen = obj->screenVertices;
  const TRIANGLE3D* const tris = obj->triangles;
  const SLOTS3D* const slotsOf = obj->triangleSlots;
  MATERIAL3D* const* const faceMaterials = obj->faceMaterials;
  uint32_t* const* const faceVertices = obj->faceVertices;
  bool haveView = false;
  POINT3D view(0, 0, 1);
  bool haveMatrix = false;
  MATRIX3D toCamera;

  ps.vertices = verts;

  const uint32_t first = spec->firstTriangle;
  int32_t remaining = static_cast<int32_t>(spec->triangleCount);
  w5_CONTEXT* const context = driver.context;
  if (context != nullptr)
    context->SetInterruptProc(ZeroIntProc, reinterpret_cast<uintptr_t>(&remaining));

  uint32_t t = first;
  for (; Load(remaining) > 0; ++t, Store(remaining, Load(remaining) - 1)) {
    // Fields read straight from the record: a copy of the 17 bytes would be read
    // back across the seams of the stores that made it.
    const TRIANGLE3D& tri = tris[t];
    const uint32_t f = tri.face;
    const uint32_t corner[3] = {tri.corner[0], tri.corner[1], tri.corner[2]};
    const uint8_t edgeFlags = tri.edgeFlags;

    // Material.
    const MATERIAL3D* m = faceMaterials != nullptr ? faceMaterials[f] : mesh.defaultMaterial;
    if (!haveMaterial || m != previous) {
      SetupMaterial(driver, *obj, m, *spec, kClipped, st);
      previous = m;
      haveMaterial = true;
      // A face without a material is single-sided and filled.
      wireRun = m != nullptr && (m->flags & kMaterialWireOnly) != 0;
      twoSidedRun = faceMaterials != nullptr && m != nullptr && (m->sideFlags & kMaterialTwoSided) != 0;
      plainRun = !hasColorArrays && !wireRun && (!texturesOn || (!st.textured && !st.reflectionCoords));
    }

    // Corner vertices.
    uint16_t slot[3] = {0, 1, 2};
    if (slotsOf != nullptr) {
      const SLOTS3D& s = slotsOf[t];
      slot[0] = s.slot[0];
      slot[1] = s.slot[1];
      slot[2] = s.slot[2];
    }
    const uint32_t* const faceList = faceVertices[f];
    uint32_t vnum[3];
    for (int k = 0; k < 3; ++k) {
      vnum[k] = faceList[slot[k]];
      CopyVert(rv[k], screen[vnum[k]]);
    }

    // Visibility and the side seen.
    const bool cullingOff = noCulling || twoSidedRun ||
                            (mesh.faceFlags != nullptr && (mesh.faceFlags[f] & kFaceTwoSided) != 0);
    bool backFace = false;
    uint8_t clipBit = 0;
    if constexpr (kClipped) {
      // With culling on, the clip routine drops a triangle facing away once it is
      // projected; with culling off it skips that test.
      if (cullingOff) {
        clipBit = kDrawNoFacingTest;
        if (st.twoSidedColors) {
          const int r = driver.CamSpacePVisible(verts, 3);
          if (r < 0) continue;
          backFace = r == 0;
        }
      }
    } else {
      if (!cullingOff) {
        if (PVisible(verts, 3) == 0) continue;
      } else if (st.twoSidedColors) {
        backFace = PVisible(verts, 3) == 0;
      }
    }

    // Wire-only materials: the flagged edges, never the face.
    if (wireRun) {
      for (int e = 0; e < 3; ++e) {
        if ((edgeFlags & (1u << e)) == 0) continue;
        const int n = (e + 1) % 3;
        RColor c;
        if (st.cornerLit) {
          RGB3 a, b;
          if (backFace) {
            a = mesh.cornerBackColors[corner[e]].color;
            b = mesh.cornerBackColors[corner[n]].color;
          } else {
            a = mesh.cornerColors[corner[e]].color;
            b = mesh.cornerColors[corner[n]].color;
          }
          c = RColor{static_cast<uint8_t>((a.r + b.r) >> 1), static_cast<uint8_t>((a.g + b.g) >> 1),
                     static_cast<uint8_t>((a.b + b.b) >> 1)};
        } else {
          c = ToColor(backFace ? mesh.triangleBackColors[t].color : mesh.triangleColors[t].color);
        }
        if constexpr (kClipped)
          driver.DrawClipLine(&rv[e], &rv[n], c);
        else
          driver.lineProc(&rv[e], &rv[n], c);
      }
      continue;
    }

    // Runs of untextured faces without colour arrays, the most common kind, take
    // their colours and go to the fill without the general choices below.
    if (plainRun) {
      if (st.cornerLit) {
        const COLOR3D* back = mesh.cornerBackColors;
        const CORNERCOLOR3D* lit = mesh.cornerColors;
        for (int k = 0; k < 3; ++k)
          SetVertexColor(rv[k], ToColor(backFace ? back[corner[k]].color : lit[corner[k]].color));
      } else if (!st.fixedColor) {
        SetFlat(ToColor(backFace ? mesh.triangleBackColors[t].color : mesh.triangleColors[t].color));
      }
      if constexpr (kClipped)
        driver.DrawClipPolygon(verts, st.drawFlags | clipBit);
      else
        DrawPolygon(3, st.drawFlags);
      continue;
    }

    // Normals, for reflection mapping only.
    if (st.reflectionCoords) {
      const uint32_t* normalList =
          mesh.faceNormals != nullptr && mesh.normals != nullptr ? mesh.faceNormals[f] : nullptr;
      for (int k = 0; k < 3; ++k) {
        if (normalList != nullptr)
          normal[k] = mesh.normals[normalList[slot[k]]];
        else if (mesh.cornerNormals != nullptr)
          normal[k] = mesh.cornerNormals[corner[k]];
        else
          normal[k] = POINT3D(0.0f, 1.0f, 0.0f);
      }
    }

    // Colours.
    uint8_t flags = st.drawFlags;
    if (!st.cornerLit) {
      if (!st.fixedColor) {
        RColor c =
            ToColor(backFace ? mesh.triangleBackColors[t].color : mesh.triangleColors[t].color);
        if (mesh.faceColors != nullptr) mul_Color(c, &mesh.faceColors[f]);
        SetFlat(c);
      }
    } else {
      for (int k = 0; k < 3; ++k)
        SetVertexColor(rv[k], ToColor(backFace ? mesh.cornerBackColors[corner[k]].color
                                               : mesh.cornerColors[corner[k]].color));
      if (hasColorArrays) {
        const COLORTABLE3D* colors = scene != nullptr ? scene->colorTable : nullptr;
        if (highlighted && colors != nullptr) {
          const uint32_t h = colors->entry[kColorHighlight];
          auto channel = [](uint32_t c) {
            return static_cast<uint8_t>(
                static_cast<int>(static_cast<double>(static_cast<float>(c) / 255.0f) * 255.0));
          };
          SetFlat(RColor{channel(h & 0xFF), channel(h >> 8 & 0xFF), channel(h >> 16 & 0xFF)});
          flags |= kDrawFlat;
        } else {
          const POINT3D* faceColor = mesh.faceColors != nullptr ? &mesh.faceColors[f] : nullptr;
          const uint32_t* colorList =
              mesh.faceColorIndices != nullptr && mesh.vertexColors != nullptr
                  ? mesh.faceColorIndices[f]
                  : nullptr;
          for (int k = 0; k < 3; ++k) {
            RColor c;
            if (colorList != nullptr) {
              POINT3D fc = mesh.vertexColors[colorList[slot[k]]];
              if (faceColor != nullptr) {
                fc.x = fc.x * faceColor->x;
                fc.y = fc.y * faceColor->y;
                fc.z = fc.z * faceColor->z;
              }
              cvt_RColor(&fc, c);
              SetVertexColor(rv[k], c);
            } else if (faceColor != nullptr) {
              c = RColor{rv[k].r, rv[k].g, rv[k].b};
              mul_Color(c, faceColor);
              SetVertexColor(rv[k], c);
            }
          }
        }
      }
    }

    // Untextured fill.
    auto fillFlat = [&] {
      if constexpr (kClipped)
        driver.DrawClipPolygon(verts, flags | clipBit);
      else
        DrawPolygon(3, flags);
    };
    if (!texturesOn || (!st.reflectionCoords && !st.textured)) {
      fillFlat();
      continue;
    }

    // Texture coordinates.
    if (st.reflectionCoords) {
      if (!haveView) {
        view = ViewDirection(camera);
        haveView = true;
      }
      for (int k = 0; k < 3; ++k) {
        float uv[2];
        ReflectionCoords(&view, &normal[k], uv);
        rv[k].u = uv[0];
        rv[k].v = uv[1];
      }
    } else {
      const uint32_t* list = st.uvLists != nullptr ? st.uvLists[f] : nullptr;
      // A face without coordinates is drawn untextured with its colours.
      if (list == nullptr || st.uvPairs == nullptr) {
        fillFlat();
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        const POINT2D p = st.uvPairs[list[slot[k]]];
        rv[k].u = p.x;
        rv[k].v = p.y;
      }
    }

    // Textured fill.
    if constexpr (kClipped) {
      driver.DrawClipTPolygon(verts, flags | clipBit);
    } else {
      const int mask = subdivide && mesh.positions != nullptr ? NeedSubDiv(verts, 0) : 0;
      if (mask == 0) {
        tDrawSolidPolygon(3, flags);
      } else {
        if (!haveMatrix) {
          // The driver's record is packed: its matrix is copied out before use.
          std::memcpy(static_cast<void*>(&toCamera), &driver.matrix, sizeof toCamera);
          haveMatrix = true;
        }
        for (int k = 0; k < 3; ++k) toCamera.TransformPoints(&mesh.positions[vnum[k]], &cam[k], 1);
        driver.tDrawSubDivided(verts, cam, flags, mask, 0);
        ps.vertices = verts;
      }
    }
  }

  if (context != nullptr) context->SetInterruptProc(nullptr, reinterpret_cast<uintptr_t>(&remaining));
  return t - first == spec->triangleCount ? 1 : -1;
}

}  // namespace meshwalk
