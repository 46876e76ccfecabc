// The rasterizer's entries with arbitrary vertices and raster state: polygon
// fills untextured and textured, the four line routines and single points, drawn
// into a small frame with guard bytes around both buffers and in the row padding,
// with a texture whose texel rows and header sit flush against an inaccessible
// page. Any write outside the frame, any read outside the texture or the vertex
// array, a line routine that changes its vertices, or a depth-tested routine that
// leaves a depth cell farther than it was, fails; so does drawing anything
// without a frame.
#include <cstdint>
#include <cstring>
#include <vector>

#include "contract/records.h"
#include "fuzz_input.h"
#include "guarded_frame.h"
#include "raster/raster.h"
#include "raster/textured.h"
#include "texture_fixture.h"

namespace {

enum Entry {
  kDrawPolygon,
  kTexturedPolygon,
  kTexturedFill,
  kSolidLine,
  kSolidLineR,
  kCoplanarLine,
  kWidthLine,
  kPutPixel,
  kEntries
};

const TEXFILLPROC kTexturedFills[] = {tSubDraw,   tSubDraw1,           tSubDraw_t,
                                      tSubDraw1_t, tSubDraw_Alpha_Flat, tSubDraw_Alpha_Shaded};

RVertex Vertex(FuzzInput& in, int w, int h) {
  RVertex v{};
  v.x = in.Coordinate(w);
  v.y = in.Coordinate(h);
  v.z = in.Bool() ? in.In<int32_t>(-1000, 1000) : in.Any<int32_t>();
  v.clipCode = in.Byte();
  v.s = in.Float(4.0f);
  v.t = in.Float(4.0f);
  v.u = in.Float(4.0f);
  v.v = in.Float(4.0f);
  v.r = in.Byte();
  v.g = in.Byte();
  v.b = in.Byte();
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const Entry entry = static_cast<Entry>(in.In<int>(0, kEntries - 1));
  const int w = in.In(1, 40), h = in.In(1, 40);
  GuardedFrame frame(w, h, 0xA5);
  frame.Install();
  if (in.Bool()) frame.Fill(in.Byte(), in.Byte(), in.Byte(), in.Any<int32_t>());
  // Sometimes no frame at all: the all-zero state that deactivation leaves, whose
  // null buffers fault at the first pixel drawn.
  if (in.In(0, 7) == 0) ps = POLYGONstruct{};

  // The state a driver and the material selection leave: opacity and its
  // complement in range, a texture whose fields agree with its bitmap.
  ps.opacity = in.Byte();
  ps.transparency = 255 - ps.opacity;
  ps.zOffset = in.Bool() ? 0 : in.Any<int32_t>();
  ps.zOverride = in.Bool();
  ps.doubleCoords = in.Bool();
  ps.scaledOutput = in.Bool();
  ps.lineWidth = in.Float(40.0f);
  ps.flatRed = in.Byte();
  ps.flatGreen = in.Byte();
  ps.flatBlue = in.Byte();

  static const int kBits[] = {8, 24, 32};
  const int bits = kBits[in.In(0, 2)];
  const Flush flush = in.Bool() ? Flush::End : Flush::Start;
  TestTexture texture(in.In(1, 17), in.In(1, 17), bits, flush);
  const std::vector<uint8_t> texels = in.Bytes(texture.texelBytes());
  if (!texels.empty()) std::memcpy(texture.texels(), texels.data(), texels.size());
  MATERIAL3D material{};
  for (float& m : material.layers[0].layerMatrix) m = in.Float(8.0f);
  if (entry == kTexturedPolygon || entry == kTexturedFill) {
    texture.Install(ps);
    ps.material = &material;
  }

  // Exactly as many vertex pointers as the count says, so that a routine reading
  // one more is caught.
  const int count = in.In(-2, 10);
  std::vector<RVertex> vertices(count > 0 ? count : 0);
  for (RVertex& v : vertices) v = Vertex(in, w, h);
  std::vector<RVertex*> pointers;
  for (RVertex& v : vertices) pointers.push_back(&v);
  ps.vertices = pointers.empty() ? nullptr : pointers.data();
  ps.vertexCount = count;

  RVertex a = Vertex(in, w, h), b = Vertex(in, w, h);
  const RVertex a0 = a, b0 = b;
  const RColor colour{in.Byte(), in.Byte(), in.Byte()};
  const unsigned char flags = in.Byte();
  const int unitsPerPixel = in.Bool() ? 128 : in.Any<int>();

  std::vector<int32_t> depthBefore(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) depthBefore[static_cast<size_t>(y) * w + x] = frame.DepthAt(x, y);
  const bool depthTested = ps.zOverride == 0 && entry != kPutPixel;

  switch (entry) {
    case kDrawPolygon:
      DrawPolygon(static_cast<short>(count), flags);
      break;
    case kTexturedPolygon:
      tDrawSolidPolygon(static_cast<short>(count), flags);
      break;
    case kTexturedFill:
      kTexturedFills[flags % 6]();
      break;
    case kSolidLine:
      DrawSolidLine(&a, &b, colour);
      break;
    case kSolidLineR:
      DrawSolidLineR(&a, &b, unitsPerPixel, colour);
      break;
    case kCoplanarLine:
      DrawCoplanarLine(&a, &b, colour);
      break;
    case kWidthLine:
      DrawWidthLine(&a, &b, colour);
      break;
    case kPutPixel:
      ZbPutPixel(&a, colour);
      break;
    case kEntries:
      break;
  }

  const ::testing::AssertionResult guards = frame.GuardsIntact();
  FUZZ_CHECK(guards, "%s", guards.message());
  FUZZ_CHECK(std::memcmp(&a, &a0, sizeof a) == 0 && std::memcmp(&b, &b0, sizeof b) == 0,
             "entry %d changed its vertices", entry);
  if (depthTested)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        FUZZ_CHECK(frame.DepthAt(x, y) <= depthBefore[static_cast<size_t>(y) * w + x],
                   "entry %d left depth cell (%d, %d) farther: %d over %d", entry, x, y,
                   frame.DepthAt(x, y), depthBefore[static_cast<size_t>(y) * w + x]);
  ps = POLYGONstruct{};
  return 0;
}
