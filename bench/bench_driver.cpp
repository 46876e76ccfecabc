// The driver's whole-frame passes at 1920 x 1080: the flat and the gradient clear,
// the conversion of the frame into the window's top-down red-green-blue rows, and
// the fog pass, each beside memset or memcpy over the same bytes in the same run.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_main.h"
#include "driver/IZB.h"
#include "driver/pixels.h"
#include "host_fakes.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A sized, active driver attached to a scene.
struct Frame {
  FakeView view;
  IZB* driver;

  Frame() : driver(new IZB()) {
    view.camera.depthScale = 2560000.0;  // fog from depth 1024000 to 2048000
    view.camera.nearDistance = 0.1;
    view.camera.farDistance = 100.0;
    driver->Attach(nullptr, &view.viewport, nullptr, 0);
    driver->SetSize(kWidth, kHeight);
  }
  ~Frame() { driver->DeleteThis(); }
  size_t ColorBytes() const { return static_cast<size_t>(driver->colorSize); }
  size_t DepthBytes() const { return 4 * static_cast<size_t>(driver->zCells); }
};

// ---- Clears: colour and depth buffer together -------------------------------

void BM_MemsetColourAndDepth(benchmark::State& state) {
  Frame f;
  for (auto _ : state) {
    std::memset(f.driver->colorBuffer, 0x40, f.ColorBytes());
    std::memset(f.driver->zBuffer, 0x7F, f.DepthBytes());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (f.ColorBytes() + f.DepthBytes()));
}
BENCHMARK(BM_MemsetColourAndDepth)->Unit(benchmark::kMicrosecond);

void BM_ClearFlat(benchmark::State& state) {
  Frame f;
  f.view.scene.colors.entry[kColorBackground2] = 0x204080;
  for (auto _ : state) {
    f.driver->Clear(0x204080);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (f.ColorBytes() + f.DepthBytes()));
}
BENCHMARK(BM_ClearFlat)->Unit(benchmark::kMicrosecond);

void BM_ClearGradient(benchmark::State& state) {
  Frame f;
  f.view.scene.colors.entry[kColorBackground2] = 0xF0E0D0;
  for (auto _ : state) {
    f.driver->Clear(0x102030);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (f.ColorBytes() + f.DepthBytes()));
}
BENCHMARK(BM_ClearGradient)->Unit(benchmark::kMicrosecond);

// ---- Presentation's conversion: bottom-up blue-green-red rows into the window's
// top-down red-green-blue image, as Present does before handing it to GDK ------

void BM_MemcpyFrame(benchmark::State& state) {
  Frame f;
  f.driver->Clear(0x123456);
  const size_t bytes = static_cast<size_t>(kWidth) * 3 * kHeight;
  std::vector<uint8_t> image(bytes);
  for (auto _ : state) {
    std::memcpy(image.data(), f.driver->colorBuffer, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

template <void (*Swap)(const uint8_t*, uint8_t*, int)>
void BM_PresentConversion(benchmark::State& state) {
  Frame f;
  f.driver->Clear(0x123456);
  const size_t rowBytes = static_cast<size_t>(kWidth) * 3;
  const size_t pitch = f.driver->state.colorPitch;
  std::vector<uint8_t> image(rowBytes * kHeight);
  for (auto _ : state) {
    for (int r = 0; r < kHeight; ++r)
      Swap(f.driver->colorBuffer + static_cast<size_t>(kHeight - 1 - r) * pitch,
           image.data() + rowBytes * r, kWidth);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * rowBytes * kHeight);
}
BENCHMARK(BM_PresentConversion<drv::SwapRow24>)->Name("BM_PresentConversion")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentConversion<drv::SwapRow24Plain>)
    ->Name("BM_PresentConversionPlain")
    ->Unit(benchmark::kMicrosecond);

// ---- Fog: reads every depth cell and blends the pixels inside the ramp ----------

void BM_MemcpyColourAndDepth(benchmark::State& state) {
  Frame f;
  std::vector<uint8_t> colour(f.ColorBytes()), depth(f.DepthBytes());
  for (auto _ : state) {
    std::memcpy(colour.data(), f.driver->colorBuffer, colour.size());
    std::memcpy(depth.data(), f.driver->zBuffer, depth.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (f.ColorBytes() + f.DepthBytes()));
}
BENCHMARK(BM_MemcpyColourAndDepth)->Unit(benchmark::kMicrosecond);

// Arguments: the share of pixels, in percent, that lie inside the fog ramp (a
// third of the rest is background, the others nearer than the ramp or beyond it),
// and the length of the runs of pixels of one kind: 1 mixes them pixel by pixel,
// the worst case for a pass that branches on the depth; longer runs are more like
// a rendered frame.
void BM_Fog(benchmark::State& state) {
  Frame f;
  const int inRamp = static_cast<int>(state.range(0));
  const size_t run = static_cast<size_t>(state.range(1));
  std::vector<int32_t> depth(f.driver->zCells);
  uint32_t seed = 12345;
  int pick = 0;
  for (size_t i = 0; i < depth.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    if (i % run == 0) pick = static_cast<int>((seed >> 8) % 100);
    if (pick < inRamp)
      depth[i] = 1024001 + static_cast<int32_t>((seed >> 4) % 1023998);
    else
      depth[i] = pick % 3 == 0 ? 0x7FFFFFFF : pick % 3 == 1 ? 1000 : 3000000;
  }
  std::memset(f.driver->colorBuffer, 0x80, f.ColorBytes());
  std::memcpy(f.driver->zBuffer, depth.data(), f.DepthBytes());
  // Each pass blends the colours further, but which pixels it blends, and how
  // much work each takes, depends on the depths only, which stay as they are.
  for (auto _ : state) {
    f.driver->ApplyFog(0x808080);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (f.ColorBytes() + f.DepthBytes()));
}
BENCHMARK(BM_Fog)
    ->ArgNames({"inRamp", "run"})
    ->Args({0, 1})
    ->Args({25, 1})
    ->Args({100, 1})
    ->Args({25, 256})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

DRVSOFT_BENCHMARK_MAIN();
