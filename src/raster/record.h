// The record of a frame drawn in bands.
//
// While a raster state names a recorder, the leaves of the rasterizer (the polygon
// fills, the line walk over a clipped segment and the point) do not draw: each
// stores its primitive with a copy of the raster state it would have drawn with,
// and answers as drawing would have (return values and the changes drawing makes to
// the caller's vertices and to ps). Everything above the leaves runs as before, on
// the caller's thread, in the caller's order: painters, clipping, subdivision,
// interrupts.
//
// The frame's rows are cut into horizontal bands; a primitive is filed under every
// band its rows may touch. Drawing the record replays each band's primitives in
// their recorded order with the band's raster state (firstRow..clipBottom), on as
// many threads as the runner offers, one band per thread at a time. Every pixel
// meets the same primitives in the same order as when drawn at once, and each
// primitive draws its pixels in a band exactly as over the whole frame, so the
// bytes are those of one thread.
//
// Storage: one byte arena of records, state copies and vertices, and one list of
// record offsets per band; both keep their capacity from frame to frame, so that a
// frame after the first allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "raster/raster.h"

namespace raster {

class Recorder {
 public:
  // Runs task(recorder, band) for every band in 0..bands-1, each once, on any
  // threads, and returns when all are done.
  struct Runner {
    void (*run)(void* context, Recorder& recorder, int bands);
    void* context;
  };

  // `bands` bands at most (at least 1); the frame's rows are shared out evenly, a
  // band no fewer than kMinBandRows rows.
  Recorder(Runner runner, int bands);

  static constexpr int32_t kMinBandRows = 8;

  // The leaves' side. Each takes the rest of what it needs from ps.
  // A fill of ps.vertices / ps.vertexCount by `fill` (a raster::Fill instantiation);
  // the fill's result.
  int Polygon(int (*fill)());
  // The line walk over a segment already clipped to the frame (lines.cpp).
  void Line(bool thick, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
            RColor c);
  void Point(const RVert& p, RColor c);

  // Draws everything recorded so far and empties the record. Called by the driver
  // wherever the frame's pixels are read, shown or replaced.
  void Draw();
  bool Empty() const { return size_ == 0; }
  // Bytes held from frame to frame.
  size_t Capacity() const;

  // The runner's side: draws band `band` of the record on the calling thread. The
  // thread's own raster state is put back afterwards.
  void DrawBand(int band) const;

 private:
  enum class Kind : uint8_t { kPolygon, kLine, kThickLine, kPoint };
  struct Header;

  // A record of `payload` bytes after its header, filed under the bands of rows
  // top..bottom; null when it draws nothing.
  unsigned char* Begin(Kind kind, int32_t top, int32_t bottom, size_t payload);
  uint32_t StateOf();
  // n more bytes at the end of the arena; their offset.
  size_t Append(size_t n);

  Runner runner_;
  int maxBands_;
  int bands_ = 0;         // of the current record, fixed by its first primitive
  int32_t bandRows_ = 0;
  int32_t rows_ = 0;      // the frame's height
  uint32_t state_ = 0;    // offset of the last state copy
  bool haveState_ = false;
  POLYGONstruct last_;    // the last state copy, as it was stored
  // The arena: records, state copies and vertices; its bytes are left
  // uninitialised until written.
  std::unique_ptr<unsigned char[]> arena_;
  size_t size_ = 0, capacity_ = 0;
  std::vector<std::vector<uint32_t>> bins_;
};

// The line walk over a segment whose ends lie on the frame (both already clipped):
// what DrawSolidLine and DrawSolidLineR draw once the clipping is done. In lines.cpp.
void WalkClippedLine(bool thick, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1,
                     int32_t z1, RColor c);

}  // namespace raster
