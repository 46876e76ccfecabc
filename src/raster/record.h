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
// The record is kept in a ring of parts. Once the part being recorded holds a few
// megabytes it is handed to the runner to be drawn while the painters record into
// the next; the runner draws each band of a part only after the same band of the
// parts before it, so the order in which each pixel meets the primitives stays.
// The painters' thread and the bands' threads so work at the same time; the
// painters wait only when the ring is full.
//
// Storage, in each part: one byte arena of records, state copies and vertices, and
// one list of record offsets per band; both keep their capacity from frame to
// frame, so that a frame after the first allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "raster/raster.h"

namespace raster {

class Recorder {
 public:
  // start: has recorder.DrawBand(part, band) called for every band in 0..bands-1,
  // each once, band b of a part after band b of every part started before it, on
  // any threads, and may return before they are done; wait: returns once part
  // `part` (every part started, for -1) is drawn. Without a start the bands are
  // drawn on the calling thread, one after another.
  struct Runner {
    void (*start)(void* context, const Recorder& recorder, int part, int bands);
    void (*wait)(void* context, int part);
    void* context;
  };

  // The parts of the ring: a part is recorded again once it is drawn, which the
  // painters wait for when the ring comes round to it.
  static constexpr int kParts = 4;

  // The bytes of a part after which it is handed over to be drawn.
  static constexpr size_t kPartBytes = size_t{4} << 20;

  // `bands` bands at most (at least 1); the frame's rows are shared out evenly, a
  // band no fewer than kMinBandRows rows. A part is handed over once it holds
  // partBytes.
  Recorder(Runner runner, int bands, size_t partBytes = kPartBytes);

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
  bool Empty() const;
  // Bytes held from frame to frame.
  size_t Capacity() const;

  // The runner's side: draws band `band` of part `part` on the calling thread. The
  // thread's own raster state is put back afterwards.
  void DrawBand(int part, int band) const;


 private:
  enum class Kind : uint8_t { kPolygon, kLine, kThickLine, kPoint };
  struct Header;

  // Stores `record` (its header, whose kind and state this fills in, then its
  // payload; `bytes` in all, rounded up to whole words, which the buffer holds)
  // filed under the bands of rows top..bottom; false when it draws nothing.
  bool Begin(Kind kind, int32_t top, int32_t bottom, unsigned char* record, size_t bytes);
  uint32_t StateOf();
  // n more bytes at the end of the current part's arena; their offset.
  size_t Append(size_t n);
  // Starts drawing the current part and records into the next.
  void HandOver();
  void Start(int part);
  void Wait(int part);

  struct Part {
    // Records, state copies and vertices; bytes left uninitialised until written.
    std::unique_ptr<unsigned char[]> arena;
    size_t size = 0, capacity = 0;
    // Per band, record offsets in order; stored past the caches like the arena.
    struct Bin {
      std::unique_ptr<uint32_t[]> offsets;
      size_t size = 0, capacity = 0;
      void Add(uint32_t offset);
      // Room for one more offset, seldom needed: apart from the fast path.
      [[gnu::noinline, gnu::cold]] void Grow();
    };
    std::vector<Bin> bins;
    int bands = 0;         // fixed by the part's first primitive
    int32_t bandRows = 0;
    int32_t rows = 0;      // the frame's height

    void Reset();
    // Room for n more bytes in the arena, seldom needed: apart from the fast path.
    [[gnu::noinline, gnu::cold]] void Grow(size_t n);
  };

  Runner runner_;
  int maxBands_;
  size_t partBytes_;
  Part parts_[kParts];
  int current_ = 0;       // the part being recorded
  bool started_[kParts] = {};  // started and not yet waited for
  uint32_t state_ = 0;    // offset of the last state copy in the current part
  bool haveState_ = false;
  POLYGONstruct last_;    // the last state copy, as it was stored
};

// The line walk over a segment whose ends lie on the frame (both already clipped):
// what DrawSolidLine and DrawSolidLineR draw once the clipping is done. In lines.cpp.
void WalkClippedLine(bool thick, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1,
                     int32_t z1, RColor c);

}  // namespace raster
