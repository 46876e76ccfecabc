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

// Every step below is always inlined into PaintMesh, which then reads as the loop
// of its steps: the values read once per call and the state carried from triangle
// to triangle stay in PaintMesh's frame and its registers, as one body would keep
// them.

// What one call reads once: none of it changes while the call runs.
struct CallInputs {
  bool noCulling;
  bool texturesOn;
  bool hasColorArrays;
  bool highlighted;
  bool subdivide;
  TSCENE3D* scene;
  w5_CAMERA* camera;
  MeshArrays mesh;
  const RVert* screen;
  const TRIANGLE3D* tris;
  const SLOTS3D* slotsOf;
  MATERIAL3D* const* faceMaterials;
  uint32_t* const* faceVertices;

  [[gnu::always_inline]] CallInputs(const IZB& driver, const TOBJ3D& obj, const RENDER_SPEC& spec)
      : noCulling((spec.specFlags & kSpecNoCulling) != 0),
        texturesOn((spec.specFlags & kSpecTextures) != 0),
        hasColorArrays(obj.faceColors != nullptr ||
                       (obj.faceColorIndices != nullptr && obj.vertexColors != nullptr)),
        highlighted((obj.displayFlags & kDisplayHighlighted) != 0),
        subdivide(driver.scene != nullptr && (driver.scene->sceneFlags & kSceneSubdivideTextures) != 0),
        scene(driver.scene),
        camera(driver.viewport != nullptr ? driver.viewport->camera : nullptr),
        mesh(obj),
        screen(obj.screenVertices),
        tris(obj.triangles),
        slotsOf(obj.triangleSlots),
        faceMaterials(obj.faceMaterials),
        faceVertices(obj.faceVertices) {}
};

// The material of the run of faces being painted, and what it decides for them.
struct MaterialRun {
  const MATERIAL3D* previous = nullptr;
  // The first triangle always runs the setup, also when its face has no material.
  bool have = false;
  bool plain = false, wire = false, twoSided = false;
};

// One triangle as the steps read it.
struct Triangle {
  uint32_t index;
  uint32_t face;
  uint32_t corner[3];
  uint8_t edgeFlags;
  uint16_t slot[3];
  uint32_t vertex[3];
};

// Fields read straight from the record: a copy of the 17 bytes would be read back
// across the seams of the stores that made it.
[[gnu::always_inline]] inline Triangle ReadTriangle(const CallInputs& in, uint32_t t) {
  const TRIANGLE3D& tri = in.tris[t];
  Triangle out;
  out.index = t;
  out.face = tri.face;
  out.corner[0] = tri.corner[0];
  out.corner[1] = tri.corner[1];
  out.corner[2] = tri.corner[2];
  out.edgeFlags = tri.edgeFlags;
  return out;
}

// The setup runs only when the material changes.
template <bool kClipped>
[[gnu::always_inline]] inline void ResolveMaterial(IZB& driver, TOBJ3D& obj, const RENDER_SPEC& spec,
                                   const CallInputs& in, const Triangle& tri, MaterialRun& run,
                                   MaterialState& st) {
  const MATERIAL3D* m = in.faceMaterials != nullptr ? in.faceMaterials[tri.face] : in.mesh.defaultMaterial;
  if (run.have && m == run.previous) return;
  SetupMaterial(driver, obj, m, spec, kClipped, st);
  run.previous = m;
  run.have = true;
  // A face without a material is single-sided and filled.
  run.wire = m != nullptr && (m->flags & kMaterialWireOnly) != 0;
  run.twoSided = in.faceMaterials != nullptr && m != nullptr && (m->sideFlags & kMaterialTwoSided) != 0;
  run.plain = !in.hasColorArrays && !run.wire &&
              (!in.texturesOn || (!st.textured && !st.reflectionCoords));
}

[[gnu::always_inline]] inline void CopyCorners(const CallInputs& in, Triangle& tri, RVertex (&rv)[3]) {
  tri.slot[0] = 0;
  tri.slot[1] = 1;
  tri.slot[2] = 2;
  if (in.slotsOf != nullptr) {
    const SLOTS3D& s = in.slotsOf[tri.index];
    tri.slot[0] = s.slot[0];
    tri.slot[1] = s.slot[1];
    tri.slot[2] = s.slot[2];
  }
  const uint32_t* const faceList = in.faceVertices[tri.face];
  for (int k = 0; k < 3; ++k) {
    tri.vertex[k] = faceList[tri.slot[k]];
    CopyVert(rv[k], in.screen[tri.vertex[k]]);
  }
}

// Visibility and the side seen: false when the triangle is not drawn.
template <bool kClipped>
[[gnu::always_inline]] inline bool DecideSide(IZB& driver, const CallInputs& in, const MaterialRun& run,
                              const MaterialState& st, const Triangle& tri, RVertex** verts,
                              bool& backFace, uint8_t& clipBit) {
  const bool cullingOff = in.noCulling || run.twoSided ||
                          (in.mesh.faceFlags != nullptr && (in.mesh.faceFlags[tri.face] & kFaceTwoSided) != 0);
  backFace = false;
  clipBit = 0;
  if constexpr (kClipped) {
    // With culling on, the clip routine drops a triangle facing away once it is
    // projected; with culling off it skips that test.
    if (cullingOff) {
      clipBit = kDrawNoFacingTest;
      if (st.twoSidedColors) {
        const int r = driver.CamSpacePVisible(verts, 3);
        if (r < 0) return false;
        backFace = r == 0;
      }
    }
  } else {
    if (!cullingOff) {
      if (PVisible(verts, 3) == 0) return false;
    } else if (st.twoSidedColors) {
      backFace = PVisible(verts, 3) == 0;
    }
  }
  return true;
}

// The lit colour of the triangle, or of one corner, on the side seen.
[[gnu::always_inline]] inline const RGB3& TriangleLit(const MeshArrays& mesh, const Triangle& tri, bool backFace) {
  return backFace ? mesh.triangleBackColors[tri.index].color : mesh.triangleColors[tri.index].color;
}
[[gnu::always_inline]] inline const RGB3& CornerLit(const MeshArrays& mesh, uint32_t corner, bool backFace) {
  return backFace ? mesh.cornerBackColors[corner].color : mesh.cornerColors[corner].color;
}

// Wire-only materials: the flagged edges, never the face.
template <bool kClipped>
[[gnu::always_inline]] inline void DrawWireEdges(IZB& driver, const MeshArrays& mesh, const MaterialState& st,
                                 const Triangle& tri, bool backFace, RVertex (&rv)[3]) {
  for (int e = 0; e < 3; ++e) {
    if ((tri.edgeFlags & (1u << e)) == 0) continue;
    const int n = (e + 1) % 3;
    RColor c;
    if (st.cornerLit) {
      const RGB3 a = CornerLit(mesh, tri.corner[e], backFace);
      const RGB3 b = CornerLit(mesh, tri.corner[n], backFace);
      c = RColor{static_cast<uint8_t>((a.r + b.r) >> 1), static_cast<uint8_t>((a.g + b.g) >> 1),
                 static_cast<uint8_t>((a.b + b.b) >> 1)};
    } else {
      c = ToColor(TriangleLit(mesh, tri, backFace));
    }
    if constexpr (kClipped)
      driver.DrawClipLine(&rv[e], &rv[n], c);
    else
      driver.lineProc(&rv[e], &rv[n], c);
  }
}

template <bool kClipped>
[[gnu::always_inline]] inline void FillUntextured(IZB& driver, RVertex** verts, uint8_t flags, uint8_t clipBit) {
  if constexpr (kClipped)
    driver.DrawClipPolygon(verts, flags | clipBit);
  else
    DrawPolygon(3, flags);
}

// Runs of untextured faces without colour arrays, the most common kind, take their
// colours and go to the fill without the general choices of the other steps.
template <bool kClipped>
[[gnu::always_inline]] inline void DrawPlain(IZB& driver, const MeshArrays& mesh, const MaterialState& st,
                             const Triangle& tri, bool backFace, uint8_t clipBit,
                             RVertex (&rv)[3], RVertex** verts) {
  if (st.cornerLit) {
    for (int k = 0; k < 3; ++k) SetVertexColor(rv[k], ToColor(CornerLit(mesh, tri.corner[k], backFace)));
  } else if (!st.fixedColor) {
    SetFlat(ToColor(TriangleLit(mesh, tri, backFace)));
  }
  FillUntextured<kClipped>(driver, verts, st.drawFlags, clipBit);
}

// Normals, for reflection mapping only.
[[gnu::always_inline]] inline void ReflectionNormals(const MeshArrays& mesh, const Triangle& tri, POINT3D (&normal)[3]) {
  const uint32_t* normalList =
      mesh.faceNormals != nullptr && mesh.normals != nullptr ? mesh.faceNormals[tri.face] : nullptr;
  for (int k = 0; k < 3; ++k) {
    if (normalList != nullptr)
      normal[k] = mesh.normals[normalList[tri.slot[k]]];
    else if (mesh.cornerNormals != nullptr)
      normal[k] = mesh.cornerNormals[tri.corner[k]];
    else
      normal[k] = POINT3D(0.0f, 1.0f, 0.0f);
  }
}

// The corners' colours from the colour arrays, over the lit ones already set.
[[gnu::always_inline]] inline uint8_t ArrayColours(const CallInputs& in, const Triangle& tri, uint8_t flags,
                                   RVertex (&rv)[3]) {
  const MeshArrays& mesh = in.mesh;
  const COLORTABLE3D* colors = in.scene != nullptr ? in.scene->colorTable : nullptr;
  if (in.highlighted && colors != nullptr) {
    const uint32_t h = colors->entry[kColorHighlight];
    auto channel = [](uint32_t c) {
      return static_cast<uint8_t>(
          static_cast<int>(static_cast<double>(static_cast<float>(c) / 255.0f) * 255.0));
    };
    SetFlat(RColor{channel(h & 0xFF), channel(h >> 8 & 0xFF), channel(h >> 16 & 0xFF)});
    return flags | kDrawFlat;
  }
  const POINT3D* faceColor = mesh.faceColors != nullptr ? &mesh.faceColors[tri.face] : nullptr;
  const uint32_t* colorList = mesh.faceColorIndices != nullptr && mesh.vertexColors != nullptr
                                  ? mesh.faceColorIndices[tri.face]
                                  : nullptr;
  for (int k = 0; k < 3; ++k) {
    RColor c;
    if (colorList != nullptr) {
      POINT3D fc = mesh.vertexColors[colorList[tri.slot[k]]];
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
  return flags;
}

// The colours of the general path; answers the fill flags.
[[gnu::always_inline]] inline uint8_t PickColours(const CallInputs& in, const MaterialState& st, const Triangle& tri,
                                  bool backFace, RVertex (&rv)[3]) {
  const MeshArrays& mesh = in.mesh;
  uint8_t flags = st.drawFlags;
  if (!st.cornerLit) {
    if (!st.fixedColor) {
      RColor c = ToColor(TriangleLit(mesh, tri, backFace));
      if (mesh.faceColors != nullptr) mul_Color(c, &mesh.faceColors[tri.face]);
      SetFlat(c);
    }
    return flags;
  }
  for (int k = 0; k < 3; ++k) SetVertexColor(rv[k], ToColor(CornerLit(mesh, tri.corner[k], backFace)));
  if (in.hasColorArrays) flags = ArrayColours(in, tri, flags, rv);
  return flags;
}

// The view direction of reflection mapping, asked of the camera once per call.
struct LazyView {
  bool have = false;
  POINT3D view{0, 0, 1};
};

// Texture coordinates: false when the face has none (it is drawn untextured then).
[[gnu::always_inline]] inline bool TextureCoords(const CallInputs& in, const MaterialState& st, const Triangle& tri,
                                 const POINT3D (&normal)[3], LazyView& view, RVertex (&rv)[3]) {
  if (st.reflectionCoords) {
    if (!view.have) {
      view.view = ViewDirection(in.camera);
      view.have = true;
    }
    for (int k = 0; k < 3; ++k) {
      float uv[2];
      ReflectionCoords(&view.view, &normal[k], uv);
      rv[k].u = uv[0];
      rv[k].v = uv[1];
    }
    return true;
  }
  const uint32_t* list = st.uvLists != nullptr ? st.uvLists[tri.face] : nullptr;
  if (list == nullptr || st.uvPairs == nullptr) return false;
  for (int k = 0; k < 3; ++k) {
    const POINT2D p = st.uvPairs[list[tri.slot[k]]];
    rv[k].u = p.x;
    rv[k].v = p.y;
  }
  return true;
}

// The object-to-camera matrix of subdivision, copied out of the driver once per call.
struct LazyMatrix {
  bool have = false;
  MATRIX3D toCamera;
};

template <bool kClipped>
[[gnu::always_inline]] inline void FillTextured(IZB& driver, const CallInputs& in, const Triangle& tri,
                                RVertex** verts, uint8_t flags, uint8_t clipBit, LazyMatrix& matrix,
                                POINT3D (&cam)[3]) {
  if constexpr (kClipped) {
    driver.DrawClipTPolygon(verts, flags | clipBit);
  } else {
    const int mask = in.subdivide && in.mesh.positions != nullptr ? NeedSubDiv(verts, 0) : 0;
    if (mask == 0) {
      tDrawSolidPolygon(3, flags);
      return;
    }
    if (!matrix.have) {
      // The driver's record is packed: its matrix is copied out before use.
      std::memcpy(static_cast<void*>(&matrix.toCamera), &driver.matrix, sizeof matrix.toCamera);
      matrix.have = true;
    }
    for (int k = 0; k < 3; ++k)
      matrix.toCamera.TransformPoints(&in.mesh.positions[tri.vertex[k]], &cam[k], 1);
    driver.tDrawSubDivided(verts, cam, flags, mask, 0);
    ps.vertices = verts;
  }
}

template <bool kClipped>
int PaintMesh(IZB& driver, TOBJ3D* obj, const RENDER_SPEC* spec) {
  RVertex rv[3]{};
  RVertex* verts[3] = {&rv[0], &rv[1], &rv[2]};
  POINT3D cam[3];
  POINT3D normal[3];
  MaterialState st;
  MaterialRun run;
  LazyView view;
  LazyMatrix matrix;
  const CallInputs in(driver, *obj, *spec);

  ps.vertices = verts;

  const uint32_t first = spec->firstTriangle;
  int32_t remaining = static_cast<int32_t>(spec->triangleCount);
  w5_CONTEXT* const context = driver.context;
  if (context != nullptr)
    context->SetInterruptProc(ZeroIntProc, reinterpret_cast<uintptr_t>(&remaining));

  uint32_t t = first;
  for (; Load(remaining) > 0; ++t, Store(remaining, Load(remaining) - 1)) {
    Triangle tri = ReadTriangle(in, t);
    ResolveMaterial<kClipped>(driver, *obj, *spec, in, tri, run, st);
    CopyCorners(in, tri, rv);
    bool backFace;
    uint8_t clipBit;
    if (!DecideSide<kClipped>(driver, in, run, st, tri, verts, backFace, clipBit)) continue;
    if (run.wire) {
      DrawWireEdges<kClipped>(driver, in.mesh, st, tri, backFace, rv);
      continue;
    }
    if (run.plain) {
      DrawPlain<kClipped>(driver, in.mesh, st, tri, backFace, clipBit, rv, verts);
      continue;
    }
    if (st.reflectionCoords) ReflectionNormals(in.mesh, tri, normal);
    const uint8_t flags = PickColours(in, st, tri, backFace, rv);
    if (!in.texturesOn || (!st.reflectionCoords && !st.textured) ||
        !TextureCoords(in, st, tri, normal, view, rv)) {
      FillUntextured<kClipped>(driver, verts, flags, clipBit);
      continue;
    }
    FillTextured<kClipped>(driver, in, tri, verts, flags, clipBit, matrix, cam);
  }

  if (context != nullptr) context->SetInterruptProc(nullptr, reinterpret_cast<uintptr_t>(&remaining));
  return t - first == spec->triangleCount ? 1 : -1;
}

}  // namespace meshwalk
