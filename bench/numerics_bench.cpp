// Timing of the small dense numerics on the sizes the orbit fits use.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/interpolation.h"
#include "core/inverse.h"
#include "core/matrix.h"

namespace {

// The sine splits into sin(0.3i)cos(1.7j) + cos(0.3i)sin(1.7j), so alone it has rank two at most
// and six columns would be singular. Adding 2.0 where i % cols equals j lifts that: with 12 rows
// and 6 columns, rows 1 and 7 both boost column 1.
astro::Matrix designMatrix(int rows, int cols) {
  astro::Matrix a(rows, cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      a(i, j) = std::sin(0.3 * i + 1.7 * j) + (i % cols == j ? 2.0 : 0.0);
  return a;
}

void BM_SolveLeastSquares(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const astro::Matrix a = designMatrix(rows, 6);
  std::vector<double> b(static_cast<std::size_t>(rows), 1.0);
  double x[6];
  for (auto _ : state) {
    astro::solveLeastSquares(rows, 6, a.ptr(), b.data(), x);
    benchmark::DoNotOptimize(x);
  }
}
// Both sizes are overdetermined: 12 or 200 equations for 6 unknowns.
BENCHMARK(BM_SolveLeastSquares)->Arg(12)->Arg(200);

void BM_InvertGaussJordan6(benchmark::State& state) {
  const astro::Matrix a = designMatrix(6, 6);
  double inverse[36];
  for (auto _ : state) {
    astro::invertMatrix(6, a.ptr(), inverse);
    benchmark::DoNotOptimize(inverse);
  }
}
BENCHMARK(BM_InvertGaussJordan6);

void BM_InvertLu(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const astro::Matrix a = designMatrix(n, n);
  // Each factor is widened before multiplying, so the element count is not formed in int.
  std::vector<double> inverse(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (auto _ : state) {
    astro::InvMatrix_LUsolver(n, a.ptr(), inverse.data());
    benchmark::DoNotOptimize(inverse.data());
  }
}
// Size 6 inverts the same matrix as BM_InvertGaussJordan6, so those two timings compare directly.
BENCHMARK(BM_InvertLu)->Arg(6)->Arg(60);

void BM_Lagrange4(benchmark::State& state) {
  const double x[4] = {0, 60, 120, 180};
  const double y[4] = {7000.1, 7003.4, 7001.2, 6998.7};
  // Falls between the second and third nodes, 60 and 120.
  double t = 75.0;
  double v = 0;
  for (auto _ : state) {
    astro::interpolateLagrange(4, x, y, 1, &t, &v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_Lagrange4);

void BM_RotationChain(benchmark::State& state) {
  for (auto _ : state) {
    // Restarting from the identity keeps rotations from accumulating across passes; its cost is
    // timed too.
    astro::Mat3 m = astro::identity3();
    astro::premultiplyR3(0.1, m);
    astro::premultiplyR1(0.4, m);
    astro::premultiplyR3(-0.2, m);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_RotationChain);

}  // namespace
