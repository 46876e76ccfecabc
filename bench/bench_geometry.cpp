// The geometry library: the per-vertex transforms the painters call for every
// mesh, and the heavier matrix operations a host calls per object or per frame.
#include <random>
#include <vector>

#include "bench_main.h"
#include "geometry/geometry.h"

namespace {

// The three scale factors multiply to 2.25, and neither the turn nor the offset changes the
// determinant, so the matrix has an inverse and gives the decompositions scale, rotation and
// translation to separate.
MATRIX3D SomeAffine() {
  MATRIX3D m;
  m.SetScale(POINT3D(1.5f, 0.75f, 2.0f));
  m.Rotate(POINT3D(0.3f, -0.7f, 1.1f));
  m.Offset(POINT3D(4, -5, 6));
  return m;
}

// The fixed seed repeats the same points on each call within a build, so both transform benchmarks
// read identical input for a given count.
std::vector<POINT3D> SomePoints(int n) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-100, 100);
  std::vector<POINT3D> pts(n);
  for (POINT3D& p : pts) p = POINT3D(u(gen), u(gen), u(gen));
  return pts;
}

void BM_TransformPoints(benchmark::State& state) {
  const MATRIX3D m = SomeAffine();
  const std::vector<POINT3D> src = SomePoints(int(state.range(0)));
  std::vector<POINT3D> dst(src.size());
  for (auto _ : state) {
    m.TransformPoints(src.data(), dst.data(), int(src.size()));
    benchmark::DoNotOptimize(dst.data());
  }
  // Items are points, so items per second compares directly between the two array sizes.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransformPoints)->Arg(1024)->Arg(65536);

void BM_TransformPointsFloatMatrix(benchmark::State& state) {
  // Converted once, ahead of the timed loop: the figure covers the transform alone and can be set
  // beside BM_TransformPoints.
  const matrix3d m(SomeAffine());
  const std::vector<POINT3D> src = SomePoints(int(state.range(0)));
  std::vector<POINT3D> dst(src.size());
  for (auto _ : state) {
    m.TransformPoints(src.data(), dst.data(), int(src.size()));
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransformPointsFloatMatrix)->Arg(1024)->Arg(65536);

void BM_SetMul(benchmark::State& state) {
  const MATRIX3D a = SomeAffine();
  MATRIX3D b = a, r;
  for (auto _ : state) {
    r.SetMul(a, b);
    benchmark::DoNotOptimize(&r);
    // With the address of r handed out above, this makes the compiler store the whole product on
    // each pass.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetMul);

void BM_Invert(benchmark::State& state) {
  const MATRIX3D a = SomeAffine();
  MATRIX3D r;
  for (auto _ : state) {
    // The result goes to a separate matrix, so each pass inverts the same input, not the last
    // inverse.
    r.Invert(a);
    benchmark::DoNotOptimize(&r);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Invert);

void BM_QuatFromMatrix(benchmark::State& state) {
  const MATRIX3D a = SomeAffine();
  for (auto _ : state) benchmark::DoNotOptimize(QUAT(a));
}
BENCHMARK(BM_QuatFromMatrix);

void BM_EulerAngles(benchmark::State& state) {
  MATRIX3D a;
  a.SetRotate(POINT3D(0.3f, -0.7f, 1.1f));
  for (auto _ : state) benchmark::DoNotOptimize(a.GetEulerAngles(0x104));
}
BENCHMARK(BM_EulerAngles);

void BM_Slerp(benchmark::State& state) {
  QUAT a(POINT3D(0.3f, -0.7f, 1.1f)), b(POINT3D(-1.2f, 0.4f, 0.2f));
  float t = 0;
  for (auto _ : state) {
    // The test comes before the step: t runs 0.001, 0.002 and so on to just above 1, then restarts
    // at 0, so the weight varies between passes.
    t = t > 1 ? 0 : t + 0.001f;
    benchmark::DoNotOptimize(QUAT(t, a, b, 0));
  }
}
BENCHMARK(BM_Slerp);

void BM_AffineDecompose(benchmark::State& state) {
  const MATRIX3D a = SomeAffine();
  AFFINEPARTS parts;
  for (auto _ : state) {
    a.AffineDecompose(parts);
    benchmark::DoNotOptimize(&parts);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AffineDecompose);

void BM_Decompose(benchmark::State& state) {
  const MATRIX3D a = SomeAffine();
  _point3d t, r, s, sh;
  _point4d p;
  for (auto _ : state) benchmark::DoNotOptimize(a.Decompose(&t, &r, &s, &sh, &p));
}
BENCHMARK(BM_Decompose);

void BM_EncodeDecodeNormal(benchmark::State& state) {
  const std::vector<POINT3D> dirs = SomePoints(1024);
  size_t i = 0;
  POINT3D out;
  for (auto _ : state) {
    // The mask wraps the index, 1024 giving 0 again, and works only while the point count is a
    // power of two and the mask one less.
    const uint32_t packed = dirs[i++ & 1023].EncodeNormal(65535);
    out.DecodeNormal(packed, 65535);
    benchmark::DoNotOptimize(&out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EncodeDecodeNormal);

}  // namespace

DRVSOFT_BENCHMARK_MAIN();
