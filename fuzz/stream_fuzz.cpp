// Loading points and matrices from arbitrary bytes: the bytes are a medium of
// chunks (a 16-bit tag, a 32-bit data size and the data) that may lie about
// their sizes, end anywhere, or let reads run on past a chunk's end. A load that
// fails must leave its record as it was; one that succeeds must save and load
// back to the same values. Packed normals are checked too.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fuzz_input.h"
#include "geometry/matrix.h"
#include "geometry/point.h"
#include "memstream.h"

namespace {

bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void CheckMatrix(MemStream& stream) {
  MATRIX3D m;
  for (int k = 0; k < 16; ++k) m.m[k] = 100.0 + k;
  const MATRIX3D before = m;
  const int result = m.Load(&stream);
  if (result != 1) {
    FUZZ_CHECK(result == -8, "a matrix load answered %d", result);
    FUZZ_CHECK(std::memcmp(&m, &before, sizeof m) == 0, "a failed matrix load changed the matrix");
    return;
  }
  MemStream copy;
  FUZZ_CHECK(m.Save(&copy, 0x4D54, true) == 1, "the loaded matrix does not save");
  copy.Rewind();
  FUZZ_CHECK(copy.EnterChunk() == 0x4D54, "the saved chunk lost its tag");
  MATRIX3D back;
  back.IdentityMatrix();
  FUZZ_CHECK(back.Load(&copy) == 1, "the saved matrix does not load");
  for (int k = 0; k < 16; ++k)
    FUZZ_CHECK(SameValue(back.m[k], m.m[k]), "element %d: %.17g saved and loaded as %.17g", k,
               m.m[k], back.m[k]);
}

void CheckPoint(MemStream& stream) {
  POINT3D p(7.0f, 8.0f, 9.0f);
  const POINT3D before = p;
  const int result = p.Load(&stream);
  if (result != 1) {
    FUZZ_CHECK(result == -8, "a point load answered %d", result);
    FUZZ_CHECK(std::memcmp(&p, &before, sizeof p) == 0, "a failed point load changed the point");
    return;
  }
  MemStream copy;
  FUZZ_CHECK(p.Save(&copy, 0x5054) == 1, "the loaded point does not save");
  copy.Rewind();
  copy.EnterChunk();
  POINT3D back(0, 0, 0);
  FUZZ_CHECK(back.Load(&copy) == 1, "the saved point does not load");
  FUZZ_CHECK(std::memcmp(&back, &p, sizeof p) == 0, "the point changed on its way through");
}

// A direction packed and unpacked: any floats and scale may go in; a direction
// of some length comes back within the quantisation step of where it pointed,
// and whatever word is unpacked gives a unit vector.
void CheckNormal(FuzzInput& in) {
  const POINT3D d(in.Float(2.0f), in.Float(2.0f), in.Float(2.0f));
  static const unsigned kScales[] = {256, 1024, 65535};
  const unsigned scale = in.Bool() ? in.In(1u, 65535u) : kScales[in.In(0, 2)];
  const uint32_t packed = d.EncodeNormal(scale);
  POINT3D back(0, 0, 0);
  back.DecodeNormal(packed, scale);
  const double length = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
  const double backLength =
      std::sqrt(double(back.x) * back.x + double(back.y) * back.y + double(back.z) * back.z);
  FUZZ_CHECK(std::fabs(backLength - 1) < 1e-5, "unpacked to length %.9g", backLength);
  if (scale >= 64 && std::isfinite(length) && length > 1e-10 && length < 1e30) {
    const double cosine =
        (double(d.x) * back.x + double(d.y) * back.y + double(d.z) * back.z) / length;
    const double angle = std::acos(std::min(1.0, std::max(-1.0, cosine)));
    FUZZ_CHECK(angle <= 2 * 3.14159265358979 / scale + 1e-3,
               "(%g, %g, %g) at scale %u came back %g rad off", d.x, d.y, d.z, scale, angle);
  }
  POINT3D any(0, 0, 0);
  any.DecodeNormal(in.Any<uint32_t>(), scale);
  const double anyLength =
      std::sqrt(double(any.x) * any.x + double(any.y) * any.y + double(any.z) * any.z);
  FUZZ_CHECK(std::fabs(anyLength - 1) < 1e-5, "a word unpacked to length %.9g", anyLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  if (in.In(0, 3) == 0) {
    CheckNormal(in);
    return 0;
  }
  MemStream stream;
  stream.boundReadsByChunk = in.Bool();
  const bool wholeMedium = in.Bool();
  const uint8_t kinds = in.Byte();  // bit i: record i is a point
  stream.bytes = in.Rest();
  stream.Rewind();
  if (wholeMedium) {
    // Records saved without a chunk of their own: the medium is all one chunk.
    stream.TreatAllAsChunk();
    for (int i = 0; i < 8 && stream.Remaining() > 0; ++i)
      (kinds >> i & 1) ? CheckPoint(stream) : CheckMatrix(stream);
    return 0;
  }
  for (int i = 0; i < 64 && stream.Remaining() >= 6; ++i) {
    stream.EnterChunk();
    (kinds >> (i % 8) & 1) ? CheckPoint(stream) : CheckMatrix(stream);
  }
  return 0;
}
