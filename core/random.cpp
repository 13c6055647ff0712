// core/random.cpp
#include "core/random.h"

#include <chrono>
#include <cmath>
#include <random>

#include "core/process.h"
#include "core/product_file.h"
#include "core/textio.h"

namespace astro {

namespace {

// Draws uniform, normal and picked values from one generator held for the whole process. The
// distributions all take their numbers through drawUniform, so a fixed seed or a replaced source
// governs them too. Callers share one sequence, so adding or reordering draws changes the values
// that later calls get. The state also holds whose turn it is, cosine or sine, for the next normal
// number.
struct RandomState {
  bool seeded = false;
  bool sineNext = false;
  std::mt19937_64 generator;
  std::function<double()> source;  // replaces the generator when set (tests)
};

RandomState& randomState() {
  static RandomState instance;
  return instance;
}

}  // namespace

double drawUniform() {
  RandomState& state = randomState();
  // A replaced source is asked before the seed check, so its draws neither seed nor advance the
  // generator.
  if (state.source) return state.source();
  if (!state.seeded) {
    std::random_device device;
    auto clock = static_cast<unsigned long long>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    // seed_seq keeps 32 bits of each entry, so the upper half of the clock count is passed as an
    // entry of its own.
    std::seed_seq seed{static_cast<unsigned long long>(device()), clock, clock >> 32};
    state.generator.seed(seed);
    state.seeded = true;
  }
  // The top 53 bits of the next number: a double in [0, 1).
  return static_cast<double>(state.generator() >> 11) * 0x1.0p-53;
}

void seedRandom(std::uint64_t seed) {
  RandomState& state = randomState();
  state.generator.seed(seed);
  state.seeded = true;
}

double drawGaussian(double mean, double sigma) {
  RandomState& state = randomState();
  double u1 = drawUniform();
  while (u1 == 0.0) u1 = drawUniform();
  double u2 = drawUniform();
  // The factor is 2 pi rounded to single precision; a more exact constant would slightly change
  // the numbers drawn from a given seed.
  double angle = u2 * 6.2831854820251465;
  double t = state.sineNext ? std::sin(angle) : std::cos(angle);
  state.sineNext = !state.sineNext;
  return t * sigma * std::sqrt(-2.0 * std::log(u1)) + mean;
}

double drawUniformRange(double a, double b) {
  double u = drawUniform();
  return (b - a) * u + a;
}

std::optional<double> pickRandom(int n, const std::vector<double>& values) {
  if (n < 1 || n > static_cast<int>(values.size())) return std::nullopt;
  double u = drawUniform();
  int k = static_cast<int>(u * n);
  // Keeps the index in the list even if a replaced source returns 1. Normally u = 0.6 with n = 4
  // gives 2.4, hence index 2.
  if (k >= n) k = n - 1;
  return values[static_cast<std::size_t>(k)];
}

std::optional<double> pickWeighted(int n, const std::vector<double>& values,
                                   const std::vector<double>& weights) {
  if (n < 1) return drawUniform();
  if (n > static_cast<int>(values.size()) || n > static_cast<int>(weights.size()))
    return std::nullopt;
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += weights[static_cast<std::size_t>(k)];
  // Written as a negated comparison so that a NaN sum is refused as well.
  if (!(sum > 0.0) || !std::isfinite(sum)) return std::nullopt;
  std::vector<double> shares(static_cast<std::size_t>(n));
  shares[0] = weights[0] / sum;
  for (int k = 1; k < n; ++k)
    shares[static_cast<std::size_t>(k)] =
        shares[static_cast<std::size_t>(k - 1)] + weights[static_cast<std::size_t>(k)] / sum;
  // Drawn before the single-value case, so that a pick uses up one number whatever n is.
  double u = drawUniform();
  if (n == 1) return values[0];
  // Searches the running sums from the top. Weights 1, 1, 2 give 0.25, 0.5, 1; u = 0.3 is not
  // above 0.5 but is above 0.25, so values[1] is picked. The last sum is not compared, so its
  // rounding does not matter.
  for (int k = n - 1; k >= 1; --k)
    if (u > shares[static_cast<std::size_t>(k - 1)]) return values[static_cast<std::size_t>(k)];
  return values[0];
}

void fillUniform(std::vector<double>& out, int n) {
  if (n <= 0) return;
  if (static_cast<int>(out.size()) < n) out.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = drawUniform();
}

void testGaussian(const std::string& fileName) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += freeFormat({drawGaussian(5.0, 2.0)}) + '\n';
  std::string why;
  if (!writeProductFile(fileName, text, &why)) {
    printFree({"Error @testGaussian: " + why});
    stopProcess(kExitFailure);
  }
}

void replaceUniformSource(std::function<double()> source) {
  randomState().source = std::move(source);
}

void resetRandom() {
  // Drops the seed and any replaced source too, so a test that wants a fixed seed calls seedRandom
  // after this.
  randomState() = RandomState();
}

}  // namespace astro
