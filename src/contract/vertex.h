// The screen and line vertex records a host writes and the rasterizer reads.
//
// Formats shared by the host and the whole rasterizer:
//   screen x, y     signed 24.8 fixed point, x to the right, y downwards, (0, 0)
//                   the top-left pixel
//   depth z         plain signed 32-bit integer, smaller is nearer; the depth buffer
//                   is cleared to 0x7FFFFFFF
//   colour buffer   3 bytes per pixel in the order blue, green, red; rows bottom-up
//                   (screen row y is memory row lastRow - y), each colorPitch bytes,
//                   3 x width rounded up to 4
//   depth buffer    one int32 per pixel, rows top-down, zPitch bytes each
//   depth rule      a fragment passes when z <= stored (signed) or zOverride is set;
//                   a passing fragment stores its depth and colour, so of two equal
//                   fragments the later wins
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// A line or point vertex: the first 13 bytes of RVertex, so that every routine
// taking an RVert also takes an RVertex.
struct RVert {
  int32_t x;         // 24.8
  int32_t y;         // 24.8
  int32_t z;         // depth
  uint8_t clipCode;  // bits 1..7: view-volume planes the point lies outside of
};

// A polygon vertex. The host writes arrays of these with a 36-byte stride, so
// every byte position is part of the interface.
struct RVertex : RVert {
  float s;             // texture-space coordinates, in whole texture repeats
  float t;
  uint8_t unused[4];   // the host's
  float u;             // texture coordinates as the mesh supplies them
  float v;
  uint8_t r, g, b;     // vertex colour
};

#pragma pack(pop)

// offsetof on a class with a base is conditionally supported; GCC and Clang give
// the layout the packing implies, which is what these lines pin.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(RVert) == 13);
static_assert(offsetof(RVert, x) == 0 && offsetof(RVert, y) == 4 && offsetof(RVert, z) == 8 &&
              offsetof(RVert, clipCode) == 12);
static_assert(sizeof(RVertex) == 36);
static_assert(offsetof(RVertex, x) == 0 && offsetof(RVertex, y) == 4 &&
              offsetof(RVertex, z) == 8 && offsetof(RVertex, clipCode) == 12);
static_assert(offsetof(RVertex, s) == 13 && offsetof(RVertex, t) == 17 &&
              offsetof(RVertex, unused) == 21 && offsetof(RVertex, u) == 25 &&
              offsetof(RVertex, v) == 29);
static_assert(offsetof(RVertex, r) == 33 && offsetof(RVertex, g) == 34 &&
              offsetof(RVertex, b) == 35);
#pragma GCC diagnostic pop
