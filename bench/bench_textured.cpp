// The textured rasterizer: spans of each textured fill at each texel depth, the
// same spans with the fetch called through the state's pointer instead of inlined,
// the texel fetch functions alone, and the textured grid scene (S3: 1024 x 768,
// 12,288 Gouraud-modulated textured triangles at one texel per pixel).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_main.h"
#include "contract/records.h"
#include "raster/raster.h"
#include "raster/texel.h"
#include "raster/textured.h"
#include "scenes/driver_scenes.h"

namespace {

// A frame and a texture owned by the benchmark, installed as the raster state.
class Target {
 public:
  Target(int width, int height) : width_(width), height_(height) {
    pitch_ = static_cast<uint32_t>(ScanBytes(width, 24));
    colour_.assign(static_cast<size_t>(pitch_) * height, 0);
    depth_.assign(static_cast<size_t>(width) * height, INT32_MAX);
  }
  void Install() {
    ps = POLYGONstruct{};
    SetFrame(ps, colour_.data(), depth_.data(), width_, height_);
  }

 private:
  int width_, height_;
  uint32_t pitch_;
  std::vector<uint8_t> colour_;
  std::vector<int32_t> depth_;
};

// A 256 x 256 texture of the given depth; texel (s, t) = (s, t, s ^ t) as red,
// green, blue, alpha 200 for 32-bit textures, a grey ramp palette for 8-bit ones.
class Texture {
 public:
  explicit Texture(int bits) : bits_(bits) {
    const int stride = 256 * bits / 8;
    info_.assign(sizeof(tagBITMAPINFOHEADER) + 1024, 0);
    tagBITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = 256;
    h.biHeight = 256;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bits);
    std::memcpy(info_.data(), &h, sizeof h);
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) info_[sizeof h + 4 * i + c] = static_cast<uint8_t>(i);
    texels_.assign(static_cast<size_t>(stride) * 256, 0);
    for (int t = 0; t < 256; ++t) {
      uint8_t* row = texels_.data() + static_cast<size_t>(255 - t) * stride;
      for (int s = 0; s < 256; ++s) {
        uint8_t* p = row + s * bits / 8;
        if (bits == 8) {
          p[0] = static_cast<uint8_t>(s ^ t);
        } else {
          p[0] = static_cast<uint8_t>(s ^ t);
          p[1] = static_cast<uint8_t>(t);
          p[2] = static_cast<uint8_t>(s);
          if (bits == 32) p[3] = 200;
        }
      }
    }
  }
  void Install() const {
    ps.texInfo = reinterpret_cast<tagBITMAPINFOHEADER*>(const_cast<uint8_t*>(info_.data()));
    ps.texBits = const_cast<uint8_t*>(texels_.data());
    ps.texWidth = ps.texHeight = 256;
    ps.texMaxU = ps.texMaxV = 255;
    ps.texPitch = static_cast<uint32_t>(256 * bits_ / 8);
    ps.texHasAlpha = bits_ == 32;
    ps.getPixel = bits_ == 32 ? GetPIXEL_32 : bits_ == 24 ? GetPIXEL_24 : GetPIXEL_8;
  }

 private:
  int bits_;
  std::vector<uint8_t> info_, texels_;
};

// Fetches the fills do not know, so that they call them through the pointer per
// pixel: the cost the specialised loops avoid.
uint32_t Through8(POLYGONstruct* p, int s, int t) { return GetPIXEL_8(p, s, t); }
uint32_t Through24(POLYGONstruct* p, int s, int t) { return GetPIXEL_24(p, s, t); }
uint32_t Through32(POLYGONstruct* p, int s, int t) { return GetPIXEL_32(p, s, t); }

// One rectangle of 256 x 16 pixels per call, one texel per pixel across the
// texture, at a nearer depth each time so that every pixel passes.
template <int (*Fill)()>
void BM_TexturedSpan(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const bool throughPointer = state.range(1) != 0;
  const int width = 256, rows = 16;
  Target target(width, rows);
  Texture texture(bits);
  target.Install();
  texture.Install();
  if (throughPointer) ps.getPixel = bits == 32 ? Through32 : bits == 24 ? Through24 : Through8;
  ps.opacity = 160;
  ps.transparency = 255 - ps.opacity;
  ps.flatRed = 250;
  ps.flatGreen = 180;
  ps.flatBlue = 90;
  RVertex v[4] = {};
  const int32_t xs[4] = {0, width, width, 0}, ys[4] = {0, 0, rows, rows};
  for (int i = 0; i < 4; ++i) {
    v[i].x = xs[i] * 256;
    v[i].y = ys[i] * 256;
    v[i].s = static_cast<float>(xs[i]) / 256.0f;
    v[i].t = static_cast<float>(ys[i]) / 256.0f;
    v[i].r = static_cast<uint8_t>(200 + 10 * i);
    v[i].g = 128;
    v[i].b = static_cast<uint8_t>(255 - 20 * i);
  }
  RVertex* p[4] = {&v[0], &v[1], &v[2], &v[3]};
  int32_t z = INT32_MAX - 1;
  for (auto _ : state) {
    for (auto& c : v) c.z = z;
    --z;
    ps.vertices = p;
    ps.vertexCount = 4;
    Fill();
  }
  state.SetItemsProcessed(state.iterations() * width * rows);
}

void Depths(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bits", "via_pointer"});
  for (int bits : {8, 24, 32}) b->Args({bits, 0})->Args({bits, 1});
}
// The alpha fills serve 32-bit textures only (the others carry no alpha).
void AlphaDepth(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bits", "via_pointer"})->Args({32, 0})->Args({32, 1});
}

BENCHMARK_TEMPLATE(BM_TexturedSpan, tSubDraw)->Apply(Depths);
BENCHMARK_TEMPLATE(BM_TexturedSpan, tSubDraw1)->Apply(Depths);
BENCHMARK_TEMPLATE(BM_TexturedSpan, tSubDraw_t)->Apply(Depths);
BENCHMARK_TEMPLATE(BM_TexturedSpan, tSubDraw1_t)->Apply(Depths);
BENCHMARK_TEMPLATE(BM_TexturedSpan, tSubDraw_Alpha_Flat)->Apply(AlphaDepth);
BENCHMARK_TEMPLATE(BM_TexturedSpan, tSubDraw_Alpha_Shaded)->Apply(AlphaDepth);

// The fetch functions alone, across the texture and outside it (the wrap).
void BM_Fetch(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const bool outside = state.range(1) != 0;
  Target target(1, 1);
  Texture texture(bits);
  target.Install();
  texture.Install();
  const GETPIXELPROC fetch = ps.getPixel;
  const int32_t base = outside ? -3 * 256 * 4096 : 0;
  uint32_t sum = 0;
  int32_t s = 0;
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) {
      sum += fetch(&ps, base + s, base + 4096 * i);
      s = (s + 4096 * 7) & 0xFFFFF;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Fetch)->ArgNames({"bits", "wrapped"})->Args({8, 0})->Args({24, 0})->Args({32, 0})
    ->Args({24, 1});

// The wrap of a texture whose size is not a power of two divides.
void BM_FetchWrappedOddSize(benchmark::State& state) {
  Target target(1, 1);
  Texture texture(24);
  target.Install();
  texture.Install();
  ps.texWidth = ps.texHeight = 255;
  ps.texMaxU = ps.texMaxV = 254;
  uint32_t sum = 0;
  int32_t s = 0;
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) {
      sum += GetPIXEL_24(&ps, -3 * 256 * 4096 + s, 4096 * i);
      s = (s + 4096 * 7) & 0xFFFFF;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_FetchWrappedOddSize);

// S3: a grid of 64 x 96 cells of 16 x 8 pixels, two triangles each, Gouraud-
// modulated at one texel per pixel (the scene benchmark's grid). Every frame draws
// the same depths again, which pass (equal depth passes), so each frame writes all
// 786,432 pixels as a frame after a clear does.
void BM_SceneTexturedGrid(benchmark::State& state) {
  scenes::DriverFrame frame(scenes::kWidth, scenes::kHeight);
  frame.Install();
  frame.Clear();
  scenes::DriverTexturedGrid grid;
  for (auto _ : state) grid.Draw();
  state.SetItemsProcessed(state.iterations() * scenes::kWidth * scenes::kHeight);
  state.counters["triangles/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(grid.Triangles()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SceneTexturedGrid)->Unit(benchmark::kMillisecond);

}  // namespace

DRVSOFT_BENCHMARK_MAIN();
