// The record of a frame drawn in bands: storing the leaves' primitives and
// replaying a band of them.
#include "raster/record.h"

#include <cstddef>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define DRVSOFT_PLAIN_STORES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define DRVSOFT_PLAIN_STORES 1
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && !defined(DRVSOFT_PLAIN_STORES)
#define DRVSOFT_STREAM_STORES 1
#endif


namespace raster {

namespace {

// What a state copy leaves out: the polygon, which every record carries itself, and
// the recorder, which a band's drawing must not have.
POLYGONstruct Comparable(const POLYGONstruct& s) {
  POLYGONstruct c;
  std::memcpy(static_cast<void*>(&c), &s, sizeof c);
  c.vertices = nullptr;
  c.vertexCount = 0;
  c.recorder = nullptr;
  return c;
}

// The bytes of the raster state a record's state copy stands for: all before the
// polygon and the recorder.
constexpr size_t kStateBytes = offsetof(POLYGONstruct, vertexCount);
static_assert(kStateBytes % 8 == 0 && offsetof(POLYGONstruct, vertices) > kStateBytes &&
              offsetof(POLYGONstruct, recorder) > kStateBytes);

// Whether the live state `a` is the one copied into `b`. Asked at every primitive.
bool SameState(const POLYGONstruct& a, const POLYGONstruct& b) {
  const auto* p = reinterpret_cast<const unsigned char*>(&a);
  const auto* q = reinterpret_cast<const unsigned char*>(&b);
  size_t i = 0;
#if defined(__SSE2__)
  __m128i wide = _mm_setzero_si128();
  for (; i + 16 <= kStateBytes; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
    wide = _mm_or_si128(wide, _mm_xor_si128(x, y));
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(wide, _mm_setzero_si128())) != 0xFFFF) return false;
#endif
  uint64_t differ = 0;
  for (; i < kStateBytes; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    differ |= x ^ y;
  }
  return differ == 0;
}

bool SameFrame(const POLYGONstruct& a, const POLYGONstruct& b) {
  return a.colorBits == b.colorBits && a.zBits == b.zBits && a.height == b.height &&
         a.width == b.width && a.colorPitch == b.colorPitch && a.zPitch == b.zPitch &&
         a.lastRow == b.lastRow && a.clipBottom == b.clipBottom && a.firstRow == b.firstRow;
}

// Records are whole 8-byte words, at offsets that are multiples of 8.
constexpr size_t Words(size_t n) { return (n + 7) & ~size_t{7}; }

// Writes n bytes (a multiple of 8) to the arena at dst (8-aligned). The records go
// past the caches: the workers that draw a part read its lines into theirs, and a
// store of the painters' thread into a line another core holds waits for that copy
// to be taken back, which at every record made the recording thread run at about
// half its speed while the workers drew. A store that bypasses the caches takes the
// line without asking for its old bytes. The part is fenced before it is handed
// over (Publish).
inline void Put(unsigned char* dst, const void* src, size_t n) {
#if defined(DRVSOFT_STREAM_STORES)
  const auto* from = static_cast<const unsigned char*>(src);
  size_t i = 0;
  const auto word = [&] {
    long long w;
    std::memcpy(&w, from + i, 8);
    _mm_stream_si64(reinterpret_cast<long long*>(dst + i), w);
    i += 8;
  };
  if (reinterpret_cast<uintptr_t>(dst) % 16 != 0 && i < n) word();
  for (; i + 16 <= n; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  if (i < n) word();
#else
  std::memcpy(dst, src, n);
#endif
}

// Makes the stores of Put visible to the threads the part is handed to next.
inline void Publish() {
#if defined(DRVSOFT_STREAM_STORES)
  _mm_sfence();
#endif
}

}  // namespace

struct Recorder::Header {
  Kind kind;
  uint8_t count;     // vertices of a polygon
  uint32_t state;    // offset of the state copy it is drawn with
};

Recorder::Recorder(Runner runner, int bands, size_t partBytes)
    : runner_(runner), maxBands_(bands < 1 ? 1 : bands), partBytes_(partBytes) {}

size_t Recorder::Capacity() const {
  size_t bytes = 0;
  for (const Part& p : parts_) {
    bytes += p.capacity;
    for (const auto& b : p.bins) bytes += b.capacity * sizeof(uint32_t);
  }
  return bytes;
}

void Recorder::Part::Bin::Grow() {
  const size_t grown = capacity < 1024 ? 1024 : 2 * capacity;
  std::unique_ptr<uint32_t[]> bigger(new uint32_t[grown]);
  if (size != 0) std::memcpy(bigger.get(), offsets.get(), size * sizeof(uint32_t));
  offsets = std::move(bigger);
  capacity = grown;
}

void Recorder::Part::Bin::Add(uint32_t offset) {
  if (size == capacity) [[unlikely]] Grow();
#if defined(DRVSOFT_STREAM_STORES)
  _mm_stream_si32(reinterpret_cast<int*>(offsets.get() + size), static_cast<int>(offset));
#else
  offsets[size] = offset;
#endif
  ++size;
}

void Recorder::Part::Reset() {
  size = 0;
  for (int b = 0; b < bands; ++b) bins[static_cast<size_t>(b)].size = 0;
  bands = 0;
}

void Recorder::Part::Grow(size_t n) {
  size_t grown = capacity < 4096 ? 4096 : 2 * capacity;
  while (grown < size + n) grown *= 2;
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[grown]);
  if (size != 0) std::memcpy(bytes.get(), arena.get(), size);
  arena = std::move(bytes);
  capacity = grown;
}

size_t Recorder::Append(size_t n) {
  n = Words(n);
  Part& p = parts_[current_];
  if (p.size + n > p.capacity) [[unlikely]] p.Grow(n);
  const size_t at = p.size;
  p.size += n;
  return at;
}

void Recorder::Start(int part) {
  const int bands = parts_[part].bands;
  Publish();
  if (runner_.start != nullptr) {
    runner_.start(runner_.context, *this, part, bands);
  } else {
    for (int b = 0; b < bands; ++b) DrawBand(part, b);
  }
}

void Recorder::Wait(int part) {
  if (runner_.start != nullptr) runner_.wait(runner_.context, part);
}

bool Recorder::Empty() const {
  for (bool s : started_)
    if (s) return false;
  return parts_[current_].size == 0;
}

void Recorder::HandOver() {
  Start(current_);
  started_[current_] = true;
  current_ = (current_ + 1) % kParts;
  if (started_[current_]) {
    Wait(current_);
    started_[current_] = false;
  }
  parts_[current_].Reset();
  haveState_ = false;
}

uint32_t Recorder::StateOf() {
  if (haveState_ && SameState(ps, last_)) return state_;
  const POLYGONstruct s = Comparable(ps);
  if (haveState_) {
    // Another frame: what is held is drawn first, so that the bands fit the new one.
    if (!SameFrame(last_, s)) Draw();
  }
  Part& p = parts_[current_];
  if (p.bands == 0) {
    // The bands of the frame; its own band, when the state already names one,
    // is the whole of what a band may touch.
    p.rows = s.clipBottom + 1;
    int bands = p.rows / kMinBandRows;
    if (bands > maxBands_) bands = maxBands_;
    if (bands < 1) bands = 1;
    p.bandRows = p.rows > 0 ? (p.rows + bands - 1) / bands : 1;
    p.bands = p.rows > 0 ? (p.rows + p.bandRows - 1) / p.bandRows : 1;
    if (p.bins.size() < static_cast<size_t>(p.bands)) p.bins.resize(static_cast<size_t>(p.bands));
  }
  static_assert(sizeof s % 8 == 0);
  const size_t at = Append(sizeof s);
  Put(p.arena.get() + at, &s, sizeof s);
  std::memcpy(static_cast<void*>(&last_), &s, sizeof s);
  state_ = static_cast<uint32_t>(at);
  haveState_ = true;
  return state_;
}

bool Recorder::Begin(Kind kind, int32_t top, int32_t bottom, unsigned char* record, size_t bytes) {
  // Nothing outside the frame's rows is drawn; a state without a frame has no rows.
  if (top < ps.firstRow) top = ps.firstRow;
  if (bottom > ps.clipBottom) bottom = ps.clipBottom;
  if (top > bottom) return false;
  if (parts_[current_].size >= partBytes_) HandOver();
  const uint32_t state = StateOf();
  const size_t at = Append(bytes);
  Part& p = parts_[current_];
  Header h;
  std::memcpy(&h, record, sizeof h);
  h.kind = kind;
  h.state = state;
  std::memcpy(record, &h, sizeof h);
  Put(p.arena.get() + at, record, Words(bytes));
  const int first = top / p.bandRows, last = bottom / p.bandRows;
  for (int b = first; b <= last; ++b) p.bins[static_cast<size_t>(b)].Add(static_cast<uint32_t>(at));
  return true;
}

int Recorder::Polygon(int (*fill)()) {
  // The fills' own rejections, answered as they answer them.
  const int n = ps.vertexCount;
  if (n <= 0 || n > 8) return 0;
  RVertex* const* v = ps.vertices;
  // In half-pixel mode the fill's setup doubles the coordinates in place; the pixel
  // rows are those of the doubled ones.
  const bool twice = ps.doubleCoords != 0;
  int32_t top = INT32_MAX, bottom = INT32_MIN;
  for (int i = 0; i < n; ++i) {
    const int32_t y = twice ? static_cast<int32_t>(static_cast<uint32_t>(v[i]->y) << 1) : v[i]->y;
    const int32_t row = y >> 8;
    if (row < top) top = row;
    if (row > bottom) bottom = row;
  }
  // A polygon within one pixel row has fewer than two edges that cross a row.
  const int result = top == bottom ? 0 : 1;
  if (result != 0 && ps.width > 0 && ps.height > 0) {
    alignas(8) unsigned char record[Words(sizeof(Header) + sizeof fill + 8 * sizeof(RVertex))];
    Header h{Kind::kPolygon, static_cast<uint8_t>(n), 0};
    std::memcpy(record, &h, sizeof h);
    unsigned char* p = record + sizeof h;
    std::memcpy(p, &fill, sizeof fill);
    p += sizeof fill;
    for (int i = 0; i < n; ++i) std::memcpy(p + i * sizeof(RVertex), v[i], sizeof(RVertex));
    Begin(Kind::kPolygon, top, bottom, record,
          sizeof h + sizeof fill + static_cast<size_t>(n) * sizeof(RVertex));
  }
  if (twice) {
    for (int i = 0; i < n; ++i) {
      v[i]->x = static_cast<int32_t>(static_cast<uint32_t>(v[i]->x) << 1);
      v[i]->y = static_cast<int32_t>(static_cast<uint32_t>(v[i]->y) << 1);
    }
  }
  return result;
}

void Recorder::Line(bool thick, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1,
                    int32_t z1, RColor c) {
  const int32_t top = y0 < y1 ? y0 : y1;
  // A thick x-major line's second pixel lies a row below.
  const int32_t bottom = (y0 < y1 ? y1 : y0) + (thick ? 1 : 0);
  const int32_t ends[6] = {x0, y0, z0, x1, y1, z1};
  alignas(8) unsigned char record[Words(sizeof(Header) + sizeof ends + sizeof c)] = {};
  std::memcpy(record + sizeof(Header), ends, sizeof ends);
  std::memcpy(record + sizeof(Header) + sizeof ends, &c, sizeof c);
  Begin(thick ? Kind::kThickLine : Kind::kLine, top, bottom, record, sizeof record);
}

void Recorder::Point(const RVert& v, RColor c) {
  // As ZbPutPixel divides: a half-pixel point covers two rows from its own.
  const int32_t row = ps.doubleCoords ? v.y / 128 : v.y / 256;
  const int32_t bottom = ps.doubleCoords ? (row < INT32_MAX ? row + 1 : row) : row;
  alignas(8) unsigned char record[Words(sizeof(Header) + sizeof v + sizeof c)] = {};
  std::memcpy(record + sizeof(Header), &v, sizeof v);
  std::memcpy(record + sizeof(Header) + sizeof v, &c, sizeof c);
  Begin(Kind::kPoint, row, bottom, record, sizeof record);
}

void Recorder::Draw() {
  if (Empty()) return;
  Part& p = parts_[current_];
  if (p.size != 0) Start(current_);
  Wait(-1);
  for (bool& s : started_) s = false;
  p.Reset();
  haveState_ = false;
}

void Recorder::DrawBand(int part, int band) const {
  const Part& p = parts_[part];
  const int32_t top = band * p.bandRows;
  const int32_t bottom = top + p.bandRows - 1 < p.rows - 1 ? top + p.bandRows - 1 : p.rows - 1;
  POLYGONstruct saved;
  std::memcpy(static_cast<void*>(&saved), &ps, sizeof saved);
  uint32_t current = UINT32_MAX;
  RVertex vertices[8];
  RVertex* list[8];
  const Part::Bin& bin = p.bins[static_cast<size_t>(band)];
  const unsigned char* const arena = p.arena.get();
  // A band's records lie scattered through the arena when its primitives do
  // through the frame: the records some way ahead are asked for early, so that
  // their cache misses overlap.
  constexpr size_t kAhead = 16;
  // Copied out before the loop: the drawing's stores could alias the list's own
  // fields, which would then be read again at every record, and the lists of the
  // part being recorded, which the recording thread keeps writing, may share their
  // cache lines.
  const uint32_t* const offsets = bin.offsets.get();
  const size_t count = bin.size;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) {
      // A record lies across two or three cache lines as often as not: each of
      // them is asked for, the last by its address alone (it may lie past the
      // arena's end, which a prefetch does not mind).
      const auto at = reinterpret_cast<uintptr_t>(arena + offsets[i + kAhead]);
      __builtin_prefetch(reinterpret_cast<const void*>(at));
      __builtin_prefetch(reinterpret_cast<const void*>(at + 63));
      __builtin_prefetch(reinterpret_cast<const void*>(at + 127));
    }
    const unsigned char* r = arena + offsets[i];
    Header h;
    std::memcpy(&h, r, sizeof h);
    r += sizeof h;
    if (h.state != current) {
      std::memcpy(static_cast<void*>(&ps), arena + h.state, sizeof ps);
      if (ps.firstRow < top) ps.firstRow = top;
      if (ps.clipBottom > bottom) ps.clipBottom = bottom;
      current = h.state;
    }
    switch (h.kind) {
      case Kind::kPolygon: {
        int (*fill)();
        std::memcpy(&fill, r, sizeof fill);
        r += sizeof fill;
        // A copy of the band's own: the fill's setup may change its vertices.
        std::memcpy(static_cast<void*>(vertices), r, h.count * sizeof(RVertex));
        for (int i = 0; i < h.count; ++i) list[i] = &vertices[i];
        ps.vertices = list;
        ps.vertexCount = h.count;
        fill();
        break;
      }
      case Kind::kLine:
      case Kind::kThickLine: {
        int32_t e[6];
        RColor c;
        std::memcpy(e, r, sizeof e);
        std::memcpy(&c, r + sizeof e, sizeof c);
        WalkClippedLine(h.kind == Kind::kThickLine, e[0], e[1], e[2], e[3], e[4], e[5], c);
        break;
      }
      case Kind::kPoint: {
        RVert v;
        RColor c;
        std::memcpy(&v, r, sizeof v);
        std::memcpy(&c, r + sizeof v, sizeof c);
        ZbPutPixel(&v, c);
        break;
      }
    }
  }
  std::memcpy(static_cast<void*>(&ps), &saved, sizeof ps);
}

}  // namespace raster
