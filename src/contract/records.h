// The host's scene records as the driver reads them: meshes, materials, pictures,
// sprites, the painting request, the viewport and its camera, the scene, its
// settings and colours, the progress context and the capture picture.
//
// The host owns every record and lends it for the length of one call. Polymorphic
// host objects are reached by slot position, as the contract fixes; the fields the
// driver reads lie in the order given here, and the reference host uses the same
// declarations. The byte records of a mesh are packed: arrays of them are indexed
// with their exact sizes, so their fields are read through these packed structs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contract/interface.h"
#include "geometry/abi.h"
#include "geometry/geometry.h"

struct RVert;
struct RVertex;
struct MATERIAL3D;
class TSCENE3D;
class TPicture;
class w5_CAMERA;

// ---------------------------------------------------------------------------
// Byte records of a mesh.

#pragma pack(push, 1)

// Three bytes of colour, red first, as the mesh records carry them.
struct RGB3 {
  uint8_t r, g, b;
};

struct TRIANGLE3D {   // 17 bytes
  uint32_t face;      // index into every per-face array
  uint8_t edgeFlags;  // bit e: edge e..e+1 drawn for wire-only materials; bit 5 for wire flag 4
  uint32_t corner[3]; // corner numbers, indices into every per-corner array
};

struct CORNER3D {     // 8 bytes
  uint32_t unused;
  uint32_t vertex;    // the corner's vertex number
};

struct CORNERCOLOR3D {  // 11 bytes
  uint8_t unused[7];
  RGB3 color;           // the corner's lit colour
  uint8_t unused2;
};

struct COLOR3D {      // 6 bytes: triangle colours, back colours
  uint8_t unused[3];
  RGB3 color;
};

struct SLOTS3D {      // 6 bytes: where a triangle's corners sit in its face's lists
  uint16_t slot[3];
};

struct EDGE3D {       // 9 bytes
  uint32_t triangleA;   // the edge's endpoints are corners of this triangle
  uint32_t triangleB;   // the triangle on the other side, or kNoTriangle
  uint8_t descriptor;   // bits 2-3 kind, bits 4-5 start corner, bits 6-7 end corner
};

// One painting request.
struct RENDER_SPEC {
  uint32_t renderMode;     // 0..14
  uint32_t unused1;
  uint32_t firstTriangle;
  uint32_t triangleCount;
  float specOpacity;       // 0..1
  uint8_t unused2[6];
  uint8_t specFlags;       // kSpec* bits
};

#pragma pack(pop)

static_assert(sizeof(RGB3) == 3);
static_assert(sizeof(TRIANGLE3D) == 17 && offsetof(TRIANGLE3D, corner) == 5);
static_assert(sizeof(CORNER3D) == 8 && offsetof(CORNER3D, vertex) == 4);
static_assert(sizeof(CORNERCOLOR3D) == 11 && offsetof(CORNERCOLOR3D, color) == 7);
static_assert(sizeof(COLOR3D) == 6 && offsetof(COLOR3D, color) == 3);
static_assert(sizeof(SLOTS3D) == 6);
static_assert(sizeof(EDGE3D) == 9 && offsetof(EDGE3D, descriptor) == 8);
static_assert(sizeof(RENDER_SPEC) == 27 && offsetof(RENDER_SPEC, specOpacity) == 16 &&
              offsetof(RENDER_SPEC, specFlags) == 26);

inline constexpr uint32_t kNoTriangle = 0xFFFFFFFFu;

inline constexpr uint8_t kSpecTintReflection = 0x01;
inline constexpr uint8_t kSpecTextures = 0x10;
inline constexpr uint8_t kSpecNoCulling = 0x20;
inline constexpr uint8_t kSpecMaterialOpacity = 0x40;
inline constexpr uint8_t kSpecTranslucent = 0x80;

// ---------------------------------------------------------------------------
// Materials and pictures.

// The standard device-independent-bitmap header; an 8-bit picture's 256-entry
// palette of 4-byte entries (blue, green, red, unused) follows it.
struct tagBITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(tagBITMAPINFOHEADER) == 40);

struct TEXLAYER3D {
  float layerAmount;      // strength of the layer
  uint16_t layerChannel;  // mapping channel of the layer's texture coordinates
  float layerMatrix[9];   // 3x3, row by row
  TPicture* layerPicture; // null: the layer is not used
};

inline constexpr int kLayerTexture = 0;
inline constexpr int kLayerReflection = 3;
inline constexpr int kLayerGreyTexture = 7;
inline constexpr int kLayerCount = 8;

struct MATERIAL3D {
  uint8_t sideFlags;       // kMaterialTwoSided
  uint32_t flags;          // kMaterialWireOnly
  TEXLAYER3D layers[kLayerCount];
  POINT3D baseColor;       // colour of polylines drawn with this material
  float reflectionTint[3]; // red, green, blue
  float opacityFactor;
};

inline constexpr uint8_t kMaterialTwoSided = 0x08;
inline constexpr uint32_t kMaterialWireOnly = 0x02;

// A texture or background picture, reference counted through the first slots.
class TPicture : public w5_interface {
 public:
  W5_SLOT_UNUSED(3)
  W5_SLOT_UNUSED(4)
  W5_SLOT_UNUSED(5)
  W5_SLOT_UNUSED(6)
  W5_SLOT_UNUSED(7)
  W5_SLOT_UNUSED(8)
  W5_SLOT_UNUSED(9)
  W5_SLOT_UNUSED(10)
  W5_SLOT_UNUSED(11)
  W5_SLOT_UNUSED(12)
  W5_SLOT_UNUSED(13)
  W5_SLOT_UNUSED(14)
  W5_SLOT_UNUSED(15)
  W5_SLOT_UNUSED(16)
  W5_SLOT_UNUSED(17)
  W5_SLOT_UNUSED(18)
  W5_SLOT_UNUSED(19)
  W5_SLOT_UNUSED(20)
  W5_SLOT_UNUSED(21)
  W5_SLOT_UNUSED(22)
  W5_SLOT_UNUSED(23)
  W5_SLOT_UNUSED(24)
  W5_SLOT_UNUSED(25)
  W5_SLOT_UNUSED(26)
  W5_SLOT_UNUSED(27)
  W5_SLOT_UNUSED(28)
  W5_SLOT_UNUSED(29)
  W5_SLOT_UNUSED(30)
  W5_SLOT_UNUSED(31)
  W5_SLOT_UNUSED(32)
  W5_SLOT_UNUSED(33)
  W5_SLOT_UNUSED(34)
  W5_SLOT_UNUSED(35)
  W5_SLOT_UNUSED(36)
  W5_SLOT_UNUSED(37)
  W5_SLOT_UNUSED(38)
  // A copy in 8 or 24 bits per pixel, owned and cached by the host.
  virtual TPicture* ConvertPicture(int mode) = 0;  // 39

  // Does nothing on this platform; answers null.
  DRVSOFT_API void* GetBitmap(bool);

  uint32_t partialUpdate;            // nonzero allows a partial texture update
  tagBITMAPINFOHEADER* bitmapInfo;   // null: the picture has no pixels
  uint8_t* bits;                     // pixel rows, bottom row first
  int32_t stride;                    // bytes per pixel row
  TPicture* converted;               // cached converted copy, null until made
  int32_t directUse;                 // negative: a 32-bit picture is used directly
  int32_t picWidth, picHeight;       // size in pixels
  int32_t loadedWidth, loadedHeight; // size at which it was last loaded as a texture
  int32_t dirtyX, dirtyY, dirtyW, dirtyH;  // changed since it was loaded
  int32_t texUseCount;               // drivers holding it as a loaded background
};

struct TSPRITE {
  MATERIAL3D* spriteMaterial;      // layer 0's picture is the sprite image
  float spriteCorners[4][3];       // x, y in pixels, z in depth units
  // Texture-space s and t in whole texture repeats, the form a vertex hands the spans
  // (they make the 20.12 texels from it).
  float spriteTexCoords[4][2];
};

// ---------------------------------------------------------------------------
// The viewport, its camera and the scene.

// The host object a viewport shows; the driver's scene is taken from it.
struct w5_VIEWSOURCE {
  TSCENE3D* scene;
};

struct w5_VIEWPORT {
  w5_VIEWSOURCE* source;
  w5_CAMERA* camera;
};

// Summary bits of TransformProject.
inline constexpr uint32_t kClipAllOutside = 0x4000;
inline constexpr uint8_t kClipOutcodes = 0xFE;

// The viewport's projection object. Vertex arrays addressed with a stride hold
// 13-byte RVert or 36-byte RVertex records.
class w5_CAMERA {
 public:
  W5_SLOT_UNUSED(0)
  W5_SLOT_UNUSED(1)
  W5_SLOT_UNUSED(2)
  W5_SLOT_UNUSED(3)
  W5_SLOT_UNUSED(4)
  W5_SLOT_UNUSED(5)
  W5_SLOT_UNUSED(6)
  W5_SLOT_UNUSED(7)
  W5_SLOT_UNUSED(8)
  W5_SLOT_UNUSED(9)
  // The camera-space point of a clip-space vertex (its first twelve bytes).
  virtual void CamToSub(const void* clipVertex, POINT3D* out) = 0;              // 10
  W5_SLOT_UNUSED(11)
  W5_SLOT_UNUSED(12)
  W5_SLOT_UNUSED(13)
  // Clip-space vertices with clip codes; answers the union of the outcodes in bits
  // 1-7 and kClipAllOutside when every point lies outside one plane.
  virtual uint32_t TransformProject(const MATRIX3D* m, const POINT3D* points, void* out,
                                    int count, int stride) = 0;                 // 14
  virtual void ProjectArray(void* vertices, int count, int stride) = 0;         // 15
  virtual void ProjectList(RVertex** vertices, int count) = 0;                  // 16
  // Screen vertices of camera-space points; colour and texture fields untouched.
  virtual void ProjectPoints(const POINT3D* points, void* out, int count, int stride) = 0;  // 17
  W5_SLOT_UNUSED(18)
  virtual bool ClipSegment(RVert* a, RVert* b) = 0;                             // 19
  // The clipped polygon (at most 10 vertices, colours carried) and its count.
  virtual bool ClipPolygon(RVertex** in, int* count, RVertex* out) = 0;         // 20
  // The same, carrying texture coordinates u and v too.
  virtual bool ClipTexturedPolygon(RVertex** in, int* count, RVertex* out) = 0;  // 21

  double depthScale, depthOffset;   // the fog range
  double nearDistance, farDistance; // the wireframe depth bias
  uint8_t cameraFlag;               // driver parameter 1002
  _point3d reflectFrom, reflectTo;  // their difference is the reflection view direction
};

// The scene's render settings.
struct RENDERSETTINGS3D {
  uint8_t dataByte4;          // driver data code 4
  uint8_t twoSidedColoring;   // nonzero: back faces take the back-side colours
  uint8_t dataByte9;          // driver data code 9
  uint32_t dataWord1;         // driver data code 1
  uint8_t dataByte2;          // driver data code 2
  uint32_t flags;             // kSettingsFog, kSettingsCornerColors
  float lineWidthSetting;     // wireframe line width in pixels
};

inline constexpr uint32_t kSettingsFog = 0x80000;
inline constexpr uint32_t kSettingsCornerColors = 0x10000000;

// The scene's colours, packed 32-bit (red in bits 0-7).
struct COLORTABLE3D {
  uint32_t entry[64];
};

inline constexpr int kColorFog = 20;
inline constexpr int kColorBackground2 = 32;
inline constexpr int kColorHighlight = 33;

inline constexpr uint32_t kSceneSubdivideTextures = 0x40;

class TSCENE3D {
 public:
#define W5_SLOTS_10(a) W5_SLOT_UNUSED(a##0) W5_SLOT_UNUSED(a##1) W5_SLOT_UNUSED(a##2) \
  W5_SLOT_UNUSED(a##3) W5_SLOT_UNUSED(a##4) W5_SLOT_UNUSED(a##5) W5_SLOT_UNUSED(a##6) \
  W5_SLOT_UNUSED(a##7) W5_SLOT_UNUSED(a##8) W5_SLOT_UNUSED(a##9)
  W5_SLOT_UNUSED(0) W5_SLOT_UNUSED(1) W5_SLOT_UNUSED(2) W5_SLOT_UNUSED(3) W5_SLOT_UNUSED(4)
  W5_SLOT_UNUSED(5) W5_SLOT_UNUSED(6) W5_SLOT_UNUSED(7) W5_SLOT_UNUSED(8) W5_SLOT_UNUSED(9)
  W5_SLOTS_10(1) W5_SLOTS_10(2) W5_SLOTS_10(3) W5_SLOTS_10(4) W5_SLOTS_10(5) W5_SLOTS_10(6)
  W5_SLOTS_10(7)
  W5_SLOT_UNUSED(80) W5_SLOT_UNUSED(81) W5_SLOT_UNUSED(82) W5_SLOT_UNUSED(83)
  W5_SLOT_UNUSED(84) W5_SLOT_UNUSED(85)
  virtual uint32_t GetColor(int number) = 0;                                    // 86
  W5_SLOT_UNUSED(87) W5_SLOT_UNUSED(88) W5_SLOT_UNUSED(89)
  W5_SLOTS_10(9) W5_SLOTS_10(10) W5_SLOTS_10(11) W5_SLOTS_10(12) W5_SLOTS_10(13)
  W5_SLOTS_10(14)
  W5_SLOT_UNUSED(150) W5_SLOT_UNUSED(151) W5_SLOT_UNUSED(152)
  virtual int SettingsChanged() = 0;                                            // 153
  W5_SLOT_UNUSED(154) W5_SLOT_UNUSED(155) W5_SLOT_UNUSED(156) W5_SLOT_UNUSED(157)
  W5_SLOT_UNUSED(158) W5_SLOT_UNUSED(159)
  W5_SLOTS_10(16) W5_SLOTS_10(17)
  W5_SLOT_UNUSED(180) W5_SLOT_UNUSED(181) W5_SLOT_UNUSED(182) W5_SLOT_UNUSED(183)
  W5_SLOT_UNUSED(184) W5_SLOT_UNUSED(185) W5_SLOT_UNUSED(186)
  virtual int ReportError(int code) = 0;                                        // 187
  W5_SLOT_UNUSED(188) W5_SLOT_UNUSED(189)
  W5_SLOTS_10(19)
  W5_SLOT_UNUSED(200) W5_SLOT_UNUSED(201) W5_SLOT_UNUSED(202) W5_SLOT_UNUSED(203)
  W5_SLOT_UNUSED(204)
  // Told before a driver is taken away from the scene.
  virtual int DriverRemoved(int a, int b) = 0;                                  // 205
#undef W5_SLOTS_10

  uint32_t sceneFlags;           // kSceneSubdivideTextures
  RENDERSETTINGS3D* settings;
  COLORTABLE3D* colorTable;
  DRIVER3D* driver;              // the attached driver
  float outputScale;
};

// ---------------------------------------------------------------------------
// Meshes and polylines.

class TOBJ3D {
 public:
  W5_SLOT_UNUSED(0) W5_SLOT_UNUSED(1) W5_SLOT_UNUSED(2) W5_SLOT_UNUSED(3) W5_SLOT_UNUSED(4)
  W5_SLOT_UNUSED(5) W5_SLOT_UNUSED(6) W5_SLOT_UNUSED(7) W5_SLOT_UNUSED(8) W5_SLOT_UNUSED(9)
  W5_SLOT_UNUSED(10) W5_SLOT_UNUSED(11) W5_SLOT_UNUSED(12) W5_SLOT_UNUSED(13)
  W5_SLOT_UNUSED(14) W5_SLOT_UNUSED(15) W5_SLOT_UNUSED(16) W5_SLOT_UNUSED(17)
  W5_SLOT_UNUSED(18) W5_SLOT_UNUSED(19) W5_SLOT_UNUSED(20) W5_SLOT_UNUSED(21)
  W5_SLOT_UNUSED(22) W5_SLOT_UNUSED(23) W5_SLOT_UNUSED(24) W5_SLOT_UNUSED(25)
  W5_SLOT_UNUSED(26) W5_SLOT_UNUSED(27) W5_SLOT_UNUSED(28) W5_SLOT_UNUSED(29)
  W5_SLOT_UNUSED(30) W5_SLOT_UNUSED(31) W5_SLOT_UNUSED(32) W5_SLOT_UNUSED(33)
  W5_SLOT_UNUSED(34)
  // Fills screenVertices for the matrix; a negative result is an error code.
  virtual int32_t PrepareVertices(void* request, const MATRIX3D* m, w5_VIEWPORT* viewport,
                                  w5_CONTEXT* context) = 0;                     // 35
  W5_SLOT_UNUSED(36) W5_SLOT_UNUSED(37)
  virtual void* GetVertexRequest(uint32_t kind, uint32_t flags) = 0;            // 38
  W5_SLOT_UNUSED(39)
  W5_SLOT_UNUSED(40) W5_SLOT_UNUSED(41) W5_SLOT_UNUSED(42) W5_SLOT_UNUSED(43)
  W5_SLOT_UNUSED(44) W5_SLOT_UNUSED(45) W5_SLOT_UNUSED(46) W5_SLOT_UNUSED(47)
  W5_SLOT_UNUSED(48) W5_SLOT_UNUSED(49) W5_SLOT_UNUSED(50) W5_SLOT_UNUSED(51)
  W5_SLOT_UNUSED(52) W5_SLOT_UNUSED(53) W5_SLOT_UNUSED(54) W5_SLOT_UNUSED(55)
  W5_SLOT_UNUSED(56) W5_SLOT_UNUSED(57) W5_SLOT_UNUSED(58) W5_SLOT_UNUSED(59)
  W5_SLOT_UNUSED(60) W5_SLOT_UNUSED(61) W5_SLOT_UNUSED(62) W5_SLOT_UNUSED(63)
  W5_SLOT_UNUSED(64) W5_SLOT_UNUSED(65) W5_SLOT_UNUSED(66) W5_SLOT_UNUSED(67)
  W5_SLOT_UNUSED(68) W5_SLOT_UNUSED(69) W5_SLOT_UNUSED(70) W5_SLOT_UNUSED(71)
  W5_SLOT_UNUSED(72) W5_SLOT_UNUSED(73) W5_SLOT_UNUSED(74) W5_SLOT_UNUSED(75)
  W5_SLOT_UNUSED(76) W5_SLOT_UNUSED(77) W5_SLOT_UNUSED(78) W5_SLOT_UNUSED(79)
  W5_SLOT_UNUSED(80) W5_SLOT_UNUSED(81) W5_SLOT_UNUSED(82) W5_SLOT_UNUSED(83)
  W5_SLOT_UNUSED(84) W5_SLOT_UNUSED(85) W5_SLOT_UNUSED(86) W5_SLOT_UNUSED(87)
  W5_SLOT_UNUSED(88) W5_SLOT_UNUSED(89) W5_SLOT_UNUSED(90) W5_SLOT_UNUSED(91)
  W5_SLOT_UNUSED(92) W5_SLOT_UNUSED(93) W5_SLOT_UNUSED(94) W5_SLOT_UNUSED(95)
  W5_SLOT_UNUSED(96) W5_SLOT_UNUSED(97) W5_SLOT_UNUSED(98)
  // Per face, a list of indices (parallel to the face's vertex list, null for a face
  // without coordinates) into an array of (u, v) pairs.
  virtual void GetMapping(uint16_t channel, uint32_t*** indexLists, POINT2D** pairs) = 0;  // 99

  TSCENE3D* scene;
  MATERIAL3D* defaultMaterial;   // every face's material when faceMaterials is null
  POINT3D* positions;            // object space, numVertices entries
  uint32_t numVertices;
  POINT3D* normals;              // addressed through faceNormals
  POINT3D* vertexColors;
  POINT3D* faceColors;           // a multiplier per face
  uint32_t* faceFlags;           // kFaceTwoSided
  MATERIAL3D** faceMaterials;    // or null
  uint32_t** faceVertices;       // per face, its vertex numbers
  uint32_t** faceNormals;        // per face, indices into normals, or null
  uint32_t** faceColorIndices;   // per face, indices into vertexColors, or null
  uint16_t lineVertexCount;      // points of every polyline when lineLengths is null
  uint32_t lineCount;
  POINT3D* lineColors;           // or null
  uint16_t* lineLengths;         // or null
  uint32_t** lineVertices;
  MATERIAL3D** lineMaterials;    // entries may be null; or null
  POINT3D* cornerNormals;        // or null
  RVert* screenVertices;         // 13-byte records, one per vertex
  CORNER3D* corners;
  CORNERCOLOR3D* cornerColors;   // or null
  COLOR3D* cornerBackColors;     // or null
  TRIANGLE3D* triangles;
  COLOR3D* triangleColors;
  SLOTS3D* triangleSlots;        // null: each triangle is its face's first three entries
  COLOR3D* triangleBackColors;   // or null
  EDGE3D* edges;
  uint32_t edgeCount;
  uint32_t cornerCount;
  uint32_t vertexSpace;          // kVertexClipSpace
  uint32_t displayFlags;         // kDisplayHighlighted
};

inline constexpr uint32_t kFaceTwoSided = 0x10;
inline constexpr uint32_t kVertexClipSpace = 1u << 26;
inline constexpr uint32_t kDisplayHighlighted = 0x20000000;

// ---------------------------------------------------------------------------
// Progress context and capture picture.

// An interrupt procedure: called by the host with the context and the parameter
// it was installed with; the low byte of its result is tested. The parameter
// carries an address (a painter's remaining count), so it is pointer-sized.
typedef int (*w5_INTERRUPTPROC)(w5_CONTEXT* context, uintptr_t parameter);

class w5_CONTEXT {
 public:
  W5_SLOT_UNUSED(0) W5_SLOT_UNUSED(1) W5_SLOT_UNUSED(2) W5_SLOT_UNUSED(3)
  W5_SLOT_UNUSED(4) W5_SLOT_UNUSED(5) W5_SLOT_UNUSED(6)
  // Installs the interrupt procedure (null removes it).
  virtual void SetInterruptProc(w5_INTERRUPTPROC proc, uintptr_t parameter) = 0;  // 7

  uint32_t cancelFlag;             // nonzero asks running work to stop
  w5_INTERRUPTPROC interruptProc;  // null when none is installed
  uintptr_t interruptParam;
};

#pragma pack(push, 1)
// A picture the host wants a frame copied into.
class w5_PICTURE {
 public:
  W5_SLOT_UNUSED(0) W5_SLOT_UNUSED(1) W5_SLOT_UNUSED(2) W5_SLOT_UNUSED(3)
  W5_SLOT_UNUSED(4) W5_SLOT_UNUSED(5) W5_SLOT_UNUSED(6) W5_SLOT_UNUSED(7)
  W5_SLOT_UNUSED(8) W5_SLOT_UNUSED(9) W5_SLOT_UNUSED(10) W5_SLOT_UNUSED(11)
  W5_SLOT_UNUSED(12) W5_SLOT_UNUSED(13) W5_SLOT_UNUSED(14) W5_SLOT_UNUSED(15)
  W5_SLOT_UNUSED(16) W5_SLOT_UNUSED(17) W5_SLOT_UNUSED(18) W5_SLOT_UNUSED(19)
  W5_SLOT_UNUSED(20) W5_SLOT_UNUSED(21) W5_SLOT_UNUSED(22)
  // The address of a row's first byte, row 0 being the top.
  virtual uint8_t* GetRow(int row) = 0;  // 23

  int32_t imageWidth;
  int32_t imageHeight;
};
#pragma pack(pop)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(w5_PICTURE, imageWidth) == 8 && sizeof(w5_PICTURE) == 16);
#pragma GCC diagnostic pop
