// The raster state and the entry points of the rasterizer.
//
// Every drawing routine works on the one record `ps`: where the colour and depth
// buffers are and how they are laid out, the drawable area, the polygon to fill
// next, the texture, the flat colour, opacity, depth offset and the depth-test
// switch. The routines take no context argument. Each thread has its own record, so
// that the workers of a frame drawn in bands each draw with their band's.
//
// The screen formats of the vertex records and the buffers are described with the
// records in contract/vertex.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contract/vertex.h"
#include "geometry/point.h"

struct MATERIAL3D;
struct tagBITMAPINFOHEADER;
class w5_CONTEXT;
namespace raster {
class Recorder;
}

// A colour passed by value.
struct RColor {
  uint8_t r, g, b;
};
static_assert(sizeof(RColor) == 3);

struct POLYGONstruct;

// Texel fetch: s and t in 20.12 fixed-point texels; blue in bits 24..31, green
// 16..23, red 8..15, alpha 0..7.
typedef uint32_t (*GETPIXELPROC)(POLYGONstruct* p, int s, int t);

// The raster state. Plain data: a driver keeps a private copy, copies it over `ps`
// on activation (memcpy) and zeroes `ps` on deactivation.
struct POLYGONstruct {
  uint8_t* colorBits;        // memory row 0 of the colour buffer
  int32_t* zBits;            // first cell of the depth buffer
  GETPIXELPROC getPixel;     // texel fetch of the current texture; null without one
  MATERIAL3D* material;      // the selected material
  uint8_t* texBits;          // texel rows, bottom row first
  tagBITMAPINFOHEADER* texInfo;  // 40-byte header; an 8-bit texture's palette follows
  uint32_t colorPitch;       // ScanBytes(width, 24)
  uint32_t zPitch;           // 4 x width
  int32_t width;             // clipRight - clipLeft + 1
  int32_t height;            // clipBottom - clipTop + 1
  uint32_t lastRow;          // height - 1
  int32_t clipLeft;          // always 0
  int32_t clipTop;           // always 0
  int32_t clipRight;         // width - 1
  int32_t clipBottom;        // height - 1, or the last row of a band
  int32_t doubleCoords;      // vertex coordinates count in half pixels
  int32_t opacity;           // 0..255, 255 opaque
  int32_t transparency;      // 255 - opacity, set by the translucent fillers
  int32_t zOffset;           // added to every vertex depth
  uint32_t texPitch;         // bytes per texel row
  uint32_t texMaxV;          // texHeight - 1
  uint32_t texMaxU;          // texWidth - 1
  uint32_t texHeight;
  uint32_t texWidth;
  float lineWidth;           // pixels, for wide lines
  uint8_t flatRed;           // flat colour of flat fills and flat modulation
  uint8_t flatGreen;
  uint8_t flatBlue;
  uint8_t texHasAlpha;       // the texture has 32 bits per texel
  uint8_t zOverride;         // fragments failing the depth test are drawn anyway
  uint8_t scaledOutput;      // lines are drawn two pixels wide
  // A band of the frame: fills, lines and points draw rows firstRow..clipBottom
  // only, each pixel there as the whole frame's drawing would make it. 0 for the
  // whole frame.
  int32_t firstRow;
  // The polygon and the recorder come last: a record compares the fields before
  // them, which the painters seldom store into, with one wide load after another.
  int32_t vertexCount;       // entries of vertices
  RVertex** vertices;        // the polygon to fill, in order around it (at most 8)
  // While set, fills, lines and points are recorded there instead of drawn, to be
  // drawn later band by band (raster/record.h).
  raster::Recorder* recorder;
};

// The active raster state of this thread; all zero when the library is loaded and
// in a new thread. Constant-initialised, so that no access goes through an
// initialisation check; initial-exec, so that an access is one offset from the
// thread pointer, also in the plug-in.
extern thread_local constinit POLYGONstruct ps [[gnu::tls_model("initial-exec")]];

// ---------------------------------------------------------------------------
// Pixel arithmetic.

// Float channels 0..1 to bytes: limited to 0..1, times 255 in single precision,
// truncated. A channel that is not a number gives 0.
void cvt_RColor(const POINT3D* c, RColor& out);
// Channel by channel c := c x f; factors above 1 saturate at 255, negative ones
// give 0, (1, 1, 1) changes nothing.
void mul_Color(RColor& c, const POINT3D* f);
// One point without depth test (2 x 2 pixels in doubleCoords mode); nothing
// outside the drawable area.
void ZbPutPixel(const RVert* p, RColor c);
// Opacity 0..255 of a packed colour whose top byte holds its transparency; a fully
// transparent colour (255) counts as half opaque.
uint32_t BlendFactor(uint32_t colour);
// Bytes per row of a bitmap whose rows are padded to 4 bytes; only the low 24 bits
// of bitsPerPixel count.
int ScanBytes(int width, int bitsPerPixel);
// Points `state` at a colour buffer and a depth buffer of width x height pixels in
// the frame layout: colour rows bottom-up, ScanBytes(width, 24) bytes each; depth
// rows top-down, 4 x width bytes each; the whole frame drawable, origin (0, 0). A
// side of 0 gives an empty drawable area that no routine draws into. The other
// fields of the state are left as they are.
void SetFrame(POLYGONstruct& state, uint8_t* colour, int32_t* depth, int32_t width,
              int32_t height);
// Interrupt procedure for the host's progress context: zeroes the 32-bit cell
// whose address is the parameter and returns 0.
int ZeroIntProc(w5_CONTEXT* context, uintptr_t cell);

// ---------------------------------------------------------------------------
// Untextured polygons: ps.vertices / ps.vertexCount, at most 8 vertices.

// flags bit 0: the flat colour of ps; bit 1: blended by ps.opacity. A polygon whose
// vertices share one colour is drawn flat in that colour, which stays in ps.
// Always 1.
int DrawPolygon(short count, unsigned char flags);
// Each returns 0 when the polygon is rejected (no vertices, more than 8, fewer than
// two edges), else 1.
int DrawSolidPolygon();
int DrawShadedPolygon();
int DrawSolidTransparentPolygon();
int DrawShadedTransparentPolygon();

// ---------------------------------------------------------------------------
// Screen-space visibility and 2D clipping.

// 1 when the polygon runs counter-clockwise on the screen (faces the viewer) or
// has no area, 0 when it faces away.
int PVisible(RVert* const* v, int count);
int PVisible(RVertex* const* v, int count);
// Trims the segment, in whole pixels with a depth at each end, to the drawable
// area of ps. 1: nothing left to draw; 0: the six values describe the visible part.
int Clip2D(int32_t& x0, int32_t& y0, int32_t& z0, int32_t& x1, int32_t& y1, int32_t& z1);

// ---------------------------------------------------------------------------
// Lines, depth-tested, of one colour. The painters keep the routine to use in a
// LINEPROC; none of them changes the vertices.

typedef void (*LINEPROC)(RVert* a, RVert* b, RColor c);

// One pixel wide (two while ps.scaledOutput is set); the first end is drawn, the
// last is not.
void DrawSolidLine(RVert* a, RVert* b, RColor c);
// Two pixels wide: a second pixel below x-major and right of y-major lines.
void DrawSolidLineR(RVert* a, RVert* b, int unitsPerPixel, RColor c);
// Three one-pixel lines a fraction of a pixel apart, for lines over faces.
void DrawCoplanarLine(RVert* a, RVert* b, RColor c);
// ps.lineWidth pixels wide: a filled hexagon over a coplanar line.
void DrawWidthLine(RVert* a, RVert* b, RColor c);
