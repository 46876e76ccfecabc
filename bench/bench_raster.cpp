// The untextured rasterizer: spans of each filler, whole scenes of small shaded
// triangles, stacked full-screen fills (opaque and translucent, both depth orders),
// lines of each kind, the scalar loop of the same fills, and the bandwidth floor of
// the pixel format.
#include <emmintrin.h>

#include <cstdint>
#include <vector>

#include "bench_main.h"
#include "raster/raster.h"
#include "scenes/driver_scenes.h"

namespace {

using scenes::DriverFrame;

void ClearOutsideTiming(benchmark::State& state, DriverFrame& f) {
  state.PauseTiming();
  f.Clear();
  state.ResumeTiming();
}

// One span of the given width per call, over a cleared row so that every pixel
// passes: the rectangle's bottom row is left out, so two rows of vertices give one
// row of pixels.
template <int (*Fill)()>
void BM_Span(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  DriverFrame f(1024, 64);
  f.Install();
  f.Clear();
  ps.opacity = 128;
  ps.flatRed = 200;
  int32_t z = INT32_MAX - 1;
  RVertex v[4] = {};
  const int32_t xs[4] = {0, width, width, 0}, ys[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    v[i].x = xs[i] * 256;
    v[i].y = ys[i] * 256;
    v[i].r = static_cast<uint8_t>(i * 60);
    v[i].g = 7;
  }
  RVertex* p[4] = {&v[0], &v[1], &v[2], &v[3]};
  for (auto _ : state) {
    // A nearer depth each time, so that the span always passes.
    for (auto& c : v) c.z = z;
    --z;
    ps.vertices = p;
    ps.vertexCount = 4;
    Fill();
  }
  state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK_TEMPLATE(BM_Span, DrawSolidPolygon)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(BM_Span, DrawShadedPolygon)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(BM_Span, DrawSolidTransparentPolygon)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(BM_Span, DrawShadedTransparentPolygon)->Arg(8)->Arg(64)->Arg(1024);

// S1: 98,304 shaded triangles of 8 pixels.
void BM_SmallTriangles(benchmark::State& state) {
  DriverFrame f(scenes::kWidth, scenes::kHeight);
  f.Install();
  scenes::DriverSmallTriangles scene;
  for (auto _ : state) {
    ClearOutsideTiming(state, f);
    scene.Draw();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.Triangles()));
}
BENCHMARK(BM_SmallTriangles)->Unit(benchmark::kMillisecond);

// S2 and S4: 16 full-screen layers; arg 0 front to back, 1 back to front.
template <bool kTranslucent>
void BM_Layers(benchmark::State& state) {
  DriverFrame f(scenes::kWidth, scenes::kHeight);
  f.Install();
  scenes::DriverLayers scene;
  const bool frontToBack = state.range(0) == 0;
  for (auto _ : state) {
    ClearOutsideTiming(state, f);
    scene.Draw(frontToBack, kTranslucent);
  }
  state.SetItemsProcessed(state.iterations() * 16 * scenes::kWidth * scenes::kHeight);
}
BENCHMARK_TEMPLATE(BM_Layers, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Layers, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: S2 as a plain scalar loop of depth test and three byte stores.
void BM_ScalarControl(benchmark::State& state) {
  DriverFrame f(scenes::kWidth, scenes::kHeight);
  scenes::ScalarControl control;
  const bool frontToBack = state.range(0) == 0;
  for (auto _ : state) {
    ClearOutsideTiming(state, f);
    control.Draw(f, frontToBack);
    benchmark::DoNotOptimize(f.colour.data());
  }
  state.SetItemsProcessed(state.iterations() * 16 * scenes::kWidth * scenes::kHeight);
}
BENCHMARK(BM_ScalarControl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The bandwidth floor of this pixel format on one core, for the 16 layers of S2 and
// S4: per layer one streaming pass over the frame's bytes, with no depth rule and no
// colour arithmetic to speak of. Arg 0 reads the depth alone, the least a layer
// hidden behind nearer ones costs; arg 1 reads and writes colour and depth, the
// least a layer costs that passes everywhere, opaque or blended.
void BM_BandwidthFloor(benchmark::State& state) {
  DriverFrame f(scenes::kWidth, scenes::kHeight);
  const bool passes = state.range(0) == 1;
  auto* colour = reinterpret_cast<__m128i*>(f.colour.data());
  auto* depth = reinterpret_cast<__m128i*>(f.depth.data());
  const size_t colourBlocks = f.colour.size() / 16, depthBlocks = f.depth.size() / 4;
  for (auto _ : state) {
    ClearOutsideTiming(state, f);
    for (int layer = 0; layer < 16; ++layer) {
      if (passes) {
        const __m128i k = _mm_set1_epi8(static_cast<char>(layer + 1));
        for (size_t i = 0; i < colourBlocks; ++i)
          _mm_storeu_si128(colour + i, _mm_add_epi8(_mm_loadu_si128(colour + i), k));
        const __m128i one = _mm_set1_epi32(1);
        for (size_t i = 0; i < depthBlocks; ++i)
          _mm_storeu_si128(depth + i, _mm_sub_epi32(_mm_loadu_si128(depth + i), one));
      } else {
        __m128i seen = _mm_setzero_si128();
        for (size_t i = 0; i < depthBlocks; ++i) seen = _mm_or_si128(seen, _mm_loadu_si128(depth + i));
        benchmark::DoNotOptimize(seen);
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 16 * scenes::kWidth * scenes::kHeight);
}
BENCHMARK(BM_BandwidthFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// S5: 100,000 one-pixel lines of about 20 pixels.
void BM_Lines(benchmark::State& state) {
  DriverFrame f(scenes::kWidth, scenes::kHeight);
  f.Install();
  scenes::DriverLines scene;
  for (auto _ : state) {
    ClearOutsideTiming(state, f);
    scene.Draw();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.Lines()));
}
BENCHMARK(BM_Lines)->Unit(benchmark::kMillisecond);

// One line of each kind, 200 pixels long, in a slowly turning direction.
template <int kKind>
void BM_LineKind(benchmark::State& state) {
  DriverFrame f(1024, 768);
  f.Install();
  f.Clear();
  ps.lineWidth = 5.0f;
  int step = 0;
  for (auto _ : state) {
    const int k = step++ & 255;
    RVert a{512 * 256, 384 * 256, 1000, 0};
    RVert b{(512 + (k < 128 ? 200 : 400 - 2 * k)) * 256, (384 + (k < 128 ? k - 64 : 60)) * 256,
            2000, 0};
    switch (kKind) {
      case 0:
        DrawSolidLine(&a, &b, RColor{1, 2, 3});
        break;
      case 1:
        DrawSolidLineR(&a, &b, 256, RColor{1, 2, 3});
        break;
      case 2:
        DrawCoplanarLine(&a, &b, RColor{1, 2, 3});
        break;
      default:
        DrawWidthLine(&a, &b, RColor{1, 2, 3});
        break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_LineKind, 0)->Name("BM_Line/solid");
BENCHMARK_TEMPLATE(BM_LineKind, 1)->Name("BM_Line/two_pixel");
BENCHMARK_TEMPLATE(BM_LineKind, 2)->Name("BM_Line/coplanar");
BENCHMARK_TEMPLATE(BM_LineKind, 3)->Name("BM_Line/width_5");

}  // namespace

DRVSOFT_BENCHMARK_MAIN();
