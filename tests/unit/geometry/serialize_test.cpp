// Saving and loading points and matrices through a chunked stream, the packed
// normals and the coordinate permutation. The stream is a memory-backed test
// stream reached through the stream's slots; it logs which slots are called and
// can be told to fail.
#include <gtest/gtest.h>

#include <cstring>

#include "memstream.h"
#include "oracle.h"

namespace {

using namespace geomtest;

constexpr unsigned short kTag = 0x4D58;

std::vector<uint8_t> Data(const MemStream& s) {
  // The data of the first chunk: after its 2-byte tag and 4-byte size.
  return std::vector<uint8_t>(s.bytes.begin() + 6, s.bytes.end());
}

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T v;
  std::memcpy(&v, &bytes[offset], sizeof v);
  return v;
}

MATRIX3D Translation(float x, float y, float z) {
  MATRIX3D m;
  m.SetTranslate(POINT3D(x, y, z));
  return m;
}

bool Same(const MATRIX3D& a, const MATRIX3D& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(PointStream, SaveAndLoad) {
  const POINT3D p(1.5f, -2.25f, 1e-30f);
  MemStream s;
  EXPECT_EQ(p.Save(&s, kTag), 1);
  EXPECT_EQ(s.calls, (std::vector<int>{39, 46, 40}));
  EXPECT_EQ(s.FirstChunkSize(), 12u);
  EXPECT_EQ(At<float>(Data(s), 4), -2.25f);
  s.Rewind();
  EXPECT_EQ(s.EnterChunk(), kTag);
  POINT3D q(0, 0, 0);
  EXPECT_EQ(q.Load(&s), 1);
  EXPECT_EQ(std::memcmp(&q, &p, sizeof q), 0);

  // Tag 0: the bare array, inside whatever chunk the caller has open.
  MemStream bare;
  EXPECT_EQ(p.Save(&bare, 0), 1);
  EXPECT_EQ(bare.calls, (std::vector<int>{46}));
  EXPECT_EQ(bare.bytes.size(), 12u);
}

TEST(PointStream, FailedWriteEndsTheChunkAndReportsIt) {
  MemStream s;
  s.writeLimit = 10;  // the chunk header fits, the three floats do not
  EXPECT_EQ(POINT3D(1, 2, 3).Save(&s, kTag), -8);
  EXPECT_EQ(s.begun, 1);
  EXPECT_EQ(s.ended, 1);
  MemStream bare;
  bare.writeLimit = 4;
  EXPECT_EQ(POINT3D(1, 2, 3).Save(&bare, 0), -8);
  EXPECT_EQ(bare.ended, 0);
}

TEST(PointStream, FailedReadLeavesThePoint) {
  struct Case {
    const char* what;
    size_t keep;  // data bytes the chunk holds
    size_t readLimit;
  };
  const Case cases[] = {
      {"chunk of 8 bytes", 8, SIZE_MAX},
      {"empty chunk", 0, SIZE_MAX},
      {"medium fails mid-way", 12, 6 + 5},
  };
  for (const Case& c : cases) {
    MemStream s;
    s.BeginChunk(kTag);
    const float v[3] = {1, 2, 3};
    s.WriteArray(v, 1, uint32_t(c.keep));
    s.EndChunk();
    s.Rewind();
    s.EnterChunk();
    s.readLimit = c.readLimit;
    POINT3D p(7, 8, 9);
    EXPECT_EQ(p.Load(&s), -8) << c.what;
    EXPECT_EQ(p.x, 7.0f) << c.what;
    EXPECT_EQ(p.z, 9.0f) << c.what;
  }
}

TEST(MatrixStream, WhatSaveWrites) {
  struct Case {
    const char* what;
    MATRIX3D m;
    unsigned short tag;
    bool force;
    std::vector<int> calls;
    size_t bytes;  // data bytes written (chunk data when tagged)
    uint16_t mask;
  };
  MATRIX3D tenth = Identity();
  tenth.m[1] = 0.1;
  tenth.m[14] = 2;
  const Case cases[] = {
      {"identity, not forced", Identity(), kTag, false, {}, 0, 0},
      {"identity, not forced, tag 0", Identity(), 0, false, {}, 0, 0},
      {"identity, forced", Identity(), kTag, true, {39, 24, 40}, 2, 0},
      {"identity, forced, tag 0", Identity(), 0, true, {24}, 2, 0},
      {"translation", Translation(1.5f, -2, 0.25f), kTag, false, {39, 24, 54, 54, 54, 40}, 14, 0x7000},
      {"translation, tag 0: doubles", Translation(1.5f, -2, 0.25f), 0, false, {24, 46, 46, 46}, 26, 0x7000},
      {"0.1 is not exact in float", tenth, kTag, false, {39, 24, 46, 46, 40}, 18, 0x4002},
  };
  for (const Case& c : cases) {
    MemStream s;
    EXPECT_EQ(c.m.Save(&s, c.tag, c.force), 1) << c.what;
    EXPECT_EQ(s.calls, c.calls) << c.what;
    const std::vector<uint8_t> data = c.tag ? (s.bytes.empty() ? s.bytes : Data(s)) : s.bytes;
    EXPECT_EQ(data.size(), c.bytes) << c.what;
    if (c.tag && !s.bytes.empty()) {
      EXPECT_EQ(s.FirstChunkSize(), c.bytes) << c.what;
    }
    if (!data.empty()) {
      EXPECT_EQ(At<uint16_t>(data, 0), c.mask) << c.what;
    }
  }
  // The translation's values, in ascending element order.
  MemStream s;
  Translation(1.5f, -2, 0.25f).Save(&s, kTag, false);
  const std::vector<uint8_t> data = Data(s);
  EXPECT_EQ(At<float>(data, 2), 1.5f);
  EXPECT_EQ(At<float>(data, 6), -2.0f);
  EXPECT_EQ(At<float>(data, 10), 0.25f);
  MemStream d;
  Translation(1.5f, -2, 0.25f).Save(&d, 0, false);
  EXPECT_EQ(At<double>(d.bytes, 2 + 8), -2.0);
}

TEST(MatrixStream, RoundTripsExactly) {
  // The forced identity: a mask of 0 loads as the identity over anything.
  MemStream id;
  Identity().Save(&id, kTag, true);
  id.Rewind();
  id.EnterChunk();
  MATRIX3D loaded = Translation(1, 2, 3);
  EXPECT_EQ(loaded.Load(&id), 1);
  EXPECT_TRUE(Same(loaded, Identity()));

  Random rnd(71);
  for (int i = 0; i < 300; ++i) {
    MATRIX3D m = Identity();
    // Some elements left as the identity's, some float-exact, some not.
    for (int k = 0; k < 16; ++k) {
      const int kind = rnd.integer(0, 2);
      if (kind == 1) m.m[k] = float(rnd.uniform(-100, 100));
      if (kind == 2) m.m[k] = rnd.uniform(-100, 100) * (i % 2 ? 1 : 1e-200);
    }
    for (unsigned short tag : {kTag, (unsigned short)0}) {
      MemStream s;
      ASSERT_EQ(m.Save(&s, tag, true), 1);
      s.Rewind();
      if (tag)
        s.EnterChunk();
      else
        s.TreatAllAsChunk();
      MATRIX3D back = FromRows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
      EXPECT_EQ(back.Load(&s), 1);
      EXPECT_TRUE(Same(back, m)) << "seed 71 case " << i << " tag " << tag << Show(back) << Show(m);
      EXPECT_EQ(s.Remaining(), 0u);
    }
  }
}

TEST(MatrixStream, FloatFormWhenEveryValueIsExact) {
  MATRIX3D m;
  m.SetRotateZ(0.5);  // cos and sin of 0.5 are not floats
  MemStream s;
  m.Save(&s, kTag, false);
  EXPECT_EQ(s.FirstChunkSize(), 2u + 8 * 4);
  MATRIX3D f = m;
  for (double& e : f.m) e = float(e);
  MemStream t;
  f.Save(&t, kTag, false);
  EXPECT_EQ(t.FirstChunkSize(), 2u + 4 * 4);
  // Infinity is exact in float; NaN compares unequal to itself and goes as a
  // double.
  MATRIX3D inf = Identity(), nan = Identity();
  inf.m[3] = HUGE_VAL;
  nan.m[3] = std::nan("");
  MemStream a, b;
  inf.Save(&a, kTag, false);
  nan.Save(&b, kTag, false);
  EXPECT_EQ(a.FirstChunkSize(), 6u);
  EXPECT_EQ(b.FirstChunkSize(), 10u);
}

TEST(MatrixStream, TagZeroLeavesTheChunkToTheCaller) {
  // A record of the caller's own: a matrix and a point in one chunk.
  const MATRIX3D m = Translation(1, 2, 3);
  const POINT3D p(4, 5, 6);
  MemStream s;
  s.BeginChunk(kTag);
  m.Save(&s, 0, false);
  p.Save(&s, 0);
  s.EndChunk();
  EXPECT_EQ(s.FirstChunkSize(), 2u + 3 * 8 + 12);
  s.Rewind();
  s.EnterChunk();
  MATRIX3D back;
  POINT3D q;
  EXPECT_EQ(back.Load(&s), 1);
  EXPECT_EQ(q.Load(&s), 1);
  EXPECT_TRUE(Same(back, m));
  EXPECT_EQ(q.y, 5.0f);
}

TEST(MatrixStream, ShortOrFailedReadsReportMinus8) {
  // A saved rotation (nine doubles), then a second chunk behind it, long enough
  // that reads running on past the first would be served.
  MATRIX3D rot;
  rot.SetRotate(POINT3D(0.1f, 0.2f, 0.3f));
  struct Case {
    const char* what;
    size_t cut;        // data bytes removed from the end of the matrix chunk
    size_t readLimit;  // medium bytes readable
    bool bounded;      // reads stop at the chunk's end
  };
  const Case cases[] = {
      {"chunk cut by one value", 8, SIZE_MAX, true},
      {"chunk cut by one value, reads run on", 8, SIZE_MAX, false},
      {"chunk between the two sizes", 20, SIZE_MAX, false},
      {"only the mask", 9 * 8, SIZE_MAX, false},
      {"empty chunk", 2 + 9 * 8, SIZE_MAX, false},
      {"medium fails mid-way", 0, 6 + 2 + 3 * 8 + 4, true},
  };
  for (const Case& c : cases) {
    MemStream s;
    s.BeginChunk(kTag);
    MemStream whole;
    rot.Save(&whole, 0, false);
    s.WriteArray(whole.bytes.data(), 1, uint32_t(whole.bytes.size() - c.cut));
    s.EndChunk();
    s.BeginChunk(kTag);
    const std::vector<uint8_t> filler(200, 0x3F);
    s.WriteArray(filler.data(), 1, uint32_t(filler.size()));
    s.EndChunk();
    s.Rewind();
    s.EnterChunk();
    s.boundReadsByChunk = c.bounded;
    s.readLimit = c.readLimit;
    MATRIX3D m = Translation(7, 8, 9);
    EXPECT_EQ(m.Load(&s), -8) << c.what;
    EXPECT_TRUE(Same(m, Translation(7, 8, 9))) << c.what << Show(m);
  }
}

TEST(MatrixStream, FailedWriteOfDoublesIsReported) {
  MATRIX3D rot;
  rot.SetRotateX(0.3);
  MemStream full;
  rot.Save(&full, kTag, false);
  MemStream s;
  s.writeLimit = 6 + 2 + 8;  // the header, the mask and one value
  EXPECT_EQ(rot.Save(&s, kTag, false), -8);
  EXPECT_EQ(s.ended, 1);
  // Every write was still attempted, in the same order, and what reached the
  // medium is the start of the full chunk's data.
  EXPECT_EQ(s.calls, full.calls);
  ASSERT_EQ(s.bytes.size(), 16u);
  EXPECT_TRUE(std::equal(s.bytes.begin() + 6, s.bytes.end(), full.bytes.begin() + 6));
}

TEST(MatrixStream, RecordsAtAnyAlignment) {
#pragma pack(push, 1)
  struct Host {
    char pad;
    MATRIX3D m;
    POINT3D p;
  };
#pragma pack(pop)
  Host in{}, out{};
  MATRIX3D r;
  r.SetRotateY(1.0);
  in.m = r;
  in.p = POINT3D(1, 2, 3);
  MemStream s;
  EXPECT_EQ(in.m.Save(&s, kTag, false), 1);
  EXPECT_EQ(in.p.Save(&s, kTag), 1);
  s.Rewind();
  s.EnterChunk();
  EXPECT_EQ(out.m.Load(&s), 1);
  s.EnterChunk();
  EXPECT_EQ(out.p.Load(&s), 1);
  EXPECT_EQ(std::memcmp(&out.m, &in.m, sizeof(MATRIX3D)), 0);
  EXPECT_EQ(std::memcmp(&out.p, &in.p, sizeof(POINT3D)), 0);
}

TEST(PackedNormals, Encode) {
  struct Case {
    POINT3D v;
    unsigned scale;
    uint32_t azimuth, polar;
  };
  const Case cases[] = {
      {{0, 0, 1}, 1000, 0, 0},
      {{0, 0, -1}, 1000, 0, 1000},
      {{1, 0, 0}, 1000, 0, 500},
      {{0, 1, 0}, 1000, 250, 500},
      {{-1, 0, 0}, 1000, 500, 500},
      {{0, -3, 0}, 1000, 750, 500},
      {{5, 0, 0}, 1000, 0, 500},                 // length does not matter
      {{1, -1e-6f, 0}, 1000, 0, 500},            // just below +x: rounds up to a full turn, which is 0
      {{1e-6f, 0, 1}, 1000, 0, 0},               // at the pole the azimuth is 0
      // Near the other pole the rounded polar angle 3.1416 has a sine that is
      // not 0, so the azimuth of (0.3, 0.4) stays.
      {{0.3f, 0.4f, -1e6f}, 1000, 148, 1000},
      {{1, 1, 0}, 1000, 125, 500},
      {{0, 0, -1}, 65535, 0, 65535},
      {{0, -1, 0}, 65535, 49151, 32768},
  };
  for (const Case& c : cases) {
    const uint32_t packed = c.v.EncodeNormal(c.scale);
    EXPECT_EQ(packed & 0xFFFF, c.azimuth) << c.v.x << ", " << c.v.y << ", " << c.v.z;
    EXPECT_EQ(packed >> 16, c.polar) << c.v.x << ", " << c.v.y << ", " << c.v.z;
  }
}

TEST(PackedNormals, DecodeRoundTrip) {
  POINT3D d;
  d.DecodeNormal(POINT3D(0, 1, 0).EncodeNormal(1000), 1000);
  EXPECT_NEAR(d.x, 0, 1e-7);
  EXPECT_NEAR(d.y, 1, 1e-7);
  EXPECT_NEAR(d.z, 0, 1e-7);

  Random rnd(72);
  for (unsigned scale : {1000u, 4096u, 65535u}) {
    // One quantum of the polar angle is pi/S, of the azimuth 2pi/S (less away
    // from the equator), plus the 0.0001 rounding of both angles.
    const double quantum = 2 * kPi / scale + 2e-4;
    for (int i = 0; i < 300; ++i) {
      const _point3d u = rnd.unit();
      const POINT3D v = F(u);
      POINT3D back;
      back.DecodeNormal(v.EncodeNormal(scale), scale);
      EXPECT_NEAR(D(back).Length(), 1.0, 1e-6);
      const double cosAngle = u.x * back.x + u.y * back.y + u.z * back.z;
      EXPECT_GT(cosAngle, std::cos(quantum)) << "scale " << scale << " case " << i;
    }
  }
  // A zero scale decodes as +z rather than dividing by zero.
  POINT3D z;
  z.DecodeNormal(0, 0);
  EXPECT_EQ(z.z, 1.0f);
  z.DecodeNormal(0x00050003, 0);
  EXPECT_FALSE(std::isnan(z.x));
}

TEST(PointSwap, Permutations) {
  struct Case {
    int mode;
    POINT3D out;
  };
  const Case cases[] = {
      {0, {1, 2, 3}}, {1, {1, 3, 2}}, {2, {2, 1, 3}}, {3, {2, 3, 1}},
      {4, {3, 1, 2}}, {5, {3, 2, 1}}, {6, {1, 2, 3}}, {7, {1, 2, 3}}, {-1, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    POINT3D p(1, 2, 3);
    p.Swap(c.mode);
    EXPECT_EQ(p.x, c.out.x) << c.mode;
    EXPECT_EQ(p.y, c.out.y) << c.mode;
    EXPECT_EQ(p.z, c.out.z) << c.mode;
  }
}

}  // namespace
