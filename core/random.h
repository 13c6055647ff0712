// core/random.h
// Random numbers: a uniform pseudo-random generator seeded once from the
// system (runs differ), and the distributions built on it: uniform on [0, 1)
// and on a range, normal by the Box-Muller method, a uniform pick from a
// list and a weighted pick. Nothing here uses the error heap: a pick from a
// list it cannot choose from gives no value, and that is all it reports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace astro {

// The next uniform number in [0, 1). The first draw of the process seeds the
// generator from the system, unless seedRandom came first.
double drawUniform();

// Seeds the generator with a fixed seed, for tests and reproducible
// simulations: the draws that follow are the same for the same seed, and the
// system seeding is not applied afterwards.
void seedRandom(std::uint64_t seed);

// mean + sigma sqrt(-2 ln u1) t, t the cosine and the sine of 2 pi u2 in
// turn (the cosine first); two fresh uniform numbers per call. A u1 of
// exactly 0 is drawn again (its logarithm would be infinite).
double drawGaussian(double mean, double sigma);

// a + (b - a) u.
double drawUniformRange(double a, double b);

// One of the first n values, each with probability 1/n. n < 1 or n beyond
// the list: nothing picked (no value).
std::optional<double> pickRandom(int n, const std::vector<double>& values);

// One of the first n values with probability proportional to its weight;
// n < 1 returns the uniform draw itself. n beyond either list, or weights
// whose sum is not above 0 (or not finite): nothing picked (no value).
std::optional<double> pickWeighted(int n, const std::vector<double>& values,
                                   const std::vector<double>& weights);

// out[0 .. n-1] receive successive uniform numbers (out grows to n when it
// is shorter); n <= 0 leaves out unchanged.
void fillUniform(std::vector<double>& out, int n);

// Writes 10000 normal numbers of mean 5 and deviation 2, one free-format
// line each, to the file (by default "out.txt"), whole or not at all: a file
// that cannot be written stops the run with a message and status 1.
void testGaussian(const std::string& fileName = "out.txt");

// Replaces the uniform generator by a source of numbers in [0, 1) (tests
// that need a given draw); an empty source restores the generator.
void replaceUniformSource(std::function<double()> source);

// Returns the component to its start state (tests): unseeded, cosine next.
void resetRandom();

}  // namespace astro
