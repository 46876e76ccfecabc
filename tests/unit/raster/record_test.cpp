// A frame drawn in bands gives the bytes of one thread: seeded random polygons,
// lines, points and textured polygons, with the raster state changing between
// them, drawn once straight and once recorded and drawn band by band, on threads or
// on the calling thread alone, compare byte for byte, colour and depth, guard bytes
// included; so do the fills' answers and what they leave in the caller's vertices.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "driver/bands.h"
#include "guarded_frame.h"
#include "random_scene.h"
#include "raster/raster.h"
#include "raster/record.h"
#include "scenes/driver_scenes.h"

namespace {

// The guarded frame with its whole buffers, guards included, in view.
struct Frame : GuardedFrame {
  using GuardedFrame::ColourBytes;
  using GuardedFrame::DepthBytes;
  using GuardedFrame::GuardedFrame;
};

constexpr int kWidth = 157;
constexpr int kHeight = 211;

struct Drawn {
  std::vector<uint8_t> colour, depth;
  std::vector<int32_t> answers;
  std::vector<RVertex> vertices;
};

constexpr int kPrimitives = 4000;

// The random scene of `seed` drawn straight (recorder null) or through `recorder`,
// which is drawn at the end.
Drawn DrawScene(uint32_t seed, raster::Recorder* recorder) {
  Frame frame(kWidth, kHeight, 0xA5);
  frame.Install();
  frame.Fill(10, 20, 30, INT32_MAX);
  ps.recorder = recorder;
  bands::RandomScene scene(seed, kWidth, kHeight);
  scene.Draw(kPrimitives);
  if (recorder != nullptr) {
    recorder->Draw();
    EXPECT_TRUE(recorder->Empty());
  }
  ps = POLYGONstruct{};
  return Drawn{frame.ColourBytes(), frame.DepthBytes(), scene.answers, scene.leftBehind};
}

void ExpectSame(const Drawn& one, const Drawn& banded) {
  EXPECT_TRUE(one.colour == banded.colour) << "colour bytes differ";
  EXPECT_TRUE(one.depth == banded.depth) << "depth bytes differ";
  EXPECT_EQ(one.answers, banded.answers);
  ASSERT_EQ(one.vertices.size(), banded.vertices.size());
  EXPECT_EQ(std::memcmp(one.vertices.data(), banded.vertices.data(), one.vertices.size() * sizeof(RVertex)), 0)
      << "the calls left other vertices";
}

TEST(Bands, RandomPrimitivesOnThreadsGiveTheBytesOfOne) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const Drawn one = DrawScene(seed, nullptr);
    for (int threads : {2, 3, 7, 8}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << threads << " threads");
      drv::BandedFrame bands(threads);
      ExpectSame(one, DrawScene(seed, bands.Recorder()));
    }
  }
}

// Parts of a few kilobytes: the frame is handed over to the bands' threads in many
// parts while the rest is recorded, each part drawn after the one before it.
TEST(Bands, RecordHandedOverInPartsGivesTheBytesOfOne) {
  const Drawn one = DrawScene(4, nullptr);
  for (size_t bytes : {size_t{1}, size_t{3000}, size_t{40000}}) {
    for (int threads : {2, 8}) {
      SCOPED_TRACE(testing::Message() << bytes << "-byte parts, " << threads << " threads");
      drv::BandedFrame bands(threads, bytes);
      ExpectSame(one, DrawScene(4, bands.Recorder()));
    }
    SCOPED_TRACE(testing::Message() << bytes << "-byte parts on one thread");
    raster::Recorder recorder({nullptr, nullptr, nullptr}, 9, bytes);
    ExpectSame(one, DrawScene(4, &recorder));
  }
}

// The scenes of the benchmark set, drawn as the scene benchmark draws them, give
// on every count of threads the colour and depth bytes of one thread.
TEST(Bands, BenchmarkScenesOnThreadsGiveTheBytesOfOne) {
  scenes::DriverFrame frame(scenes::kWidth, scenes::kHeight);
  scenes::DriverSmallTriangles triangles;
  scenes::DriverLayers layers;
  scenes::DriverTexturedGrid grid;
  scenes::DriverLines lines;
  const struct {
    const char* name;
    std::function<void()> draw;
  } cases[] = {
      {"S1", [&] { triangles.Draw(); }},
      {"S2 front to back", [&] { layers.Draw(true, false); }},
      {"S2 back to front", [&] { layers.Draw(false, false); }},
      {"S3", [&] { grid.Draw(); }},
      {"S4 front to back", [&] { layers.Draw(true, true); }},
      {"S4 back to front", [&] { layers.Draw(false, true); }},
      {"S5", [&] { lines.Draw(); }},
  };
  auto drawn = [&](const std::function<void()>& draw, raster::Recorder* recorder) {
    frame.Install();
    ps.recorder = recorder;
    frame.Clear();
    draw();
    if (recorder != nullptr) recorder->Draw();
    ps = POLYGONstruct{};
    return std::make_pair(frame.colour, frame.depth);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto one = drawn(c.draw, nullptr);
    for (int threads : {2, 3, 7, 8}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      drv::BandedFrame bands(threads);
      const auto banded = drawn(c.draw, bands.Recorder());
      EXPECT_TRUE(banded.first == one.first) << "colour bytes differ";
      EXPECT_TRUE(banded.second == one.second) << "depth bytes differ";
    }
  }
}

// Without threads the bands are drawn one after another: every band count, down to
// bands of the least height, with borders at every offset.
TEST(Bands, EveryBandCountOnOneThreadGivesTheBytesOfOne) {
  const Drawn one = DrawScene(7, nullptr);
  for (int bands : {1, 2, 5, 9, 16, 26, 64}) {
    SCOPED_TRACE(testing::Message() << bands << " bands");
    raster::Recorder recorder({nullptr, nullptr, nullptr}, bands);
    ExpectSame(one, DrawScene(7, &recorder));
  }
}

// The record keeps its memory from frame to frame and draws a second frame as the
// first; a frame whose buffers change in the middle draws the first part first.
TEST(Bands, RecordIsReusedAndFollowsTheFrame) {
  drv::BandedFrame bands(4);
  const Drawn one = DrawScene(11, nullptr);
  ExpectSame(one, DrawScene(11, bands.Recorder()));
  const size_t held = bands.Recorder()->Capacity();
  EXPECT_GT(held, 0u);
  ExpectSame(one, DrawScene(11, bands.Recorder()));
  EXPECT_EQ(bands.Recorder()->Capacity(), held) << "the second frame allocated";

  Frame a(40, 40, 0), b(40, 40, 0);
  a.Install();
  a.Fill(0, 0, 0, INT32_MAX);
  b.Fill(0, 0, 0, INT32_MAX);
  ps.recorder = bands.Recorder();
  RVertex v[3] = {};
  v[0].x = 2 * 256, v[0].y = 2 * 256, v[1].x = 30 * 256, v[1].y = 5 * 256, v[2].x = 10 * 256, v[2].y = 35 * 256;
  RVertex* list[3] = {&v[0], &v[1], &v[2]};
  ps.vertices = list;
  ps.flatRed = 200;
  DrawPolygon(3, 1);
  EXPECT_EQ(a.Pixel(10, 10)[2], 0) << "drawn before its time";
  POLYGONstruct other = ps;
  SetFrame(other, b.Pixel(0, 39),
           reinterpret_cast<int32_t*>(const_cast<uint8_t*>(&b.DepthBytes()[GuardedFrame::kGuard])), 40, 40);
  ps = other;
  EXPECT_EQ(a.Pixel(10, 10)[2], 0);
  ps.flatRed = 100;
  DrawPolygon(3, 1);
  EXPECT_EQ(a.Pixel(10, 10)[2], 200) << "the first frame's part is drawn once another frame is named";
  bands.Recorder()->Draw();
  EXPECT_EQ(b.Pixel(10, 10)[2], 100);
  ps = POLYGONstruct{};
}

}  // namespace
