// orbit/fitspec.cpp
#include "orbit/fitspec.h"

#include <algorithm>
#include <cmath>

#include "core/textio.h"
#include "orbit/fitspec_tables.h"
#include "core/units.h"

namespace astro {

namespace {

constexpr double kTwoPi = TWO_PI;
// Width of the widest row, the Moon's y with 14 terms. Shorter rows are padded with zero periods,
// so loops must stop at the term count: a zero period would give an infinite angle and a NaN sum.
constexpr int kMaxTerms = 14;

// Periods (days) of the terms of x, y and z.
constexpr int kMoonTerms[3] = {13, 14, 12};
constexpr double kMoonPeriods[3][kMaxTerms] = {
    {7.111, 9.159, 9.585, 13.72, 14.7, 15.31, 24.12, 25.42, 27.32, 32.13, 35.22, 126.5, 193.5},
    {7.111, 9.159, 9.586, 13.72, 14.7, 15.31, 24.12, 25.42, 27.32, 32.13, 32.28, 35.22, 126.5,
     193.5},
    {9.159, 9.586, 13.69, 13.72, 14.7, 27.21, 27.32, 32.13, 32.28, 126.5, 188.3, 193.5}};
constexpr int kSunTerms[3] = {5, 5, 5};
constexpr double kSunPeriods[3][kMaxTerms] = {
    {365.35749129, 182.67874564, 27.32801668, 64.4484327, 48.07776249},
    {365.35749129, 182.67874564, 27.30666667, 67.95696695, 49.39123881},
    {365.35749129, 182.67874564, 27.30666667, 67.86899676, 49.3215428}};

// One coefficient set: its table, segment count and length, span end and
// terms per coordinate.
struct SeriesSet {
  const double* table;
  // Doubles per segment row: 86 for the Moon (8 + 2 * 39), 38 for the Sun (8 + 2 * 15).
  int rowLength;
  int segments;
  double lastMjd;
  const int* terms;
  const double (*periods)[kMaxTerms];
};

const SeriesSet kMoonSet = {&kFitspecMoonTable[0][0], kFitspecMoonRow, kFitspecMoonSegments,
                            kFitspecMoonLastMjd, kMoonTerms, kMoonPeriods};
const SeriesSet kSunSet21 = {&kFitspecSunTable21[0][0], kFitspecSunRow, kFitspecSunSegments21,
                             kFitspecSunLastMjd, kSunTerms, kSunPeriods};
// Ends with the lunar span: 55197 + 41 * 180 = 62577, whereas the 21 segments of 360 days reach
// 62757.
const SeriesSet kSunSet41 = {&kFitspecSunTable41[0][0], kFitspecSunRow, kFitspecSunSegments41,
                             kFitspecMoonLastMjd, kSunTerms, kSunPeriods};

// The row of the segment holding t, nullptr outside the span.
const double* selectSegment(const SeriesSet& set, double t) {
  // Written as a negated test so that a NaN time, which fails both comparisons, is refused too.
  if (!(t >= kFitspecFirstMjd && t <= set.lastMjd)) return nullptr;
  // The half-open test below would reject the end of the span, so the last row is chosen here.
  if (t == set.lastMjd) return set.table + (set.segments - 1) * set.rowLength;
  for (int j = 0; j < set.segments; ++j) {
    const double* row = set.table + j * set.rowLength;
    if (row[0] <= t && t < row[1]) return row;
  }
  return nullptr;
}

// Returns false with position untouched when no segment holds t; the callers then fill in the
// zeros.
bool evaluate(const SeriesSet& set, double t, double position[3]) {
  const double* row = selectSegment(set, t);
  if (row == nullptr) return false;
  // Phases and the linear term count from the segment's start, so coefficients are valid only with
  // days since row[0].
  const double dt = t - row[0];
  const double* fourier = row + 8;
  for (int c = 0; c < 3; ++c) {
    const int terms = set.terms[c];
    const double* sines = fourier;
    const double* cosines = fourier + terms;
    double sum = row[2 + 2 * c] + row[3 + 2 * c] * dt;
    for (int k = 0; k < terms; ++k) {
      const double angle = kTwoPi * dt * (1.0 / set.periods[c][k]);
      sum = sum + sines[k] * std::sin(angle) + cosines[k] * std::cos(angle);
    }
    position[c] = sum;
    // Sines and cosines of one coordinate are adjacent: for the Moon x takes row[8] to row[33], y
    // starts at row[34] and z at row[62].
    fourier += 2 * terms;
  }
  return true;
}

void copyCoefficients(const SeriesSet& set, double t, const int counts[3],
                      FitspecCoefficients& out) {
  const double* row = selectSegment(set, t);
  if (row == nullptr) {
    // The other fields keep what an earlier call left there, so a caller reusing the struct must
    // test start first.
    out.start = -1.0;
    return;
  }
  out.start = row[0];
  out.x0 = row[2];
  out.x1 = row[3];
  out.y0 = row[4];
  out.y1 = row[5];
  out.z0 = row[6];
  out.z1 = row[7];
  std::vector<double>* arrays[3][2] = {{&out.Sx, &out.Cx}, {&out.Sy, &out.Cy}, {&out.Sz, &out.Cz}};
  const double* fourier = row + 8;
  for (int c = 0; c < 3; ++c) {
    const int terms = set.terms[c];
    // A negative count would become a huge size in the cast below.
    const int wanted = std::max(counts[c], 0);
    // Asking for 20 of the Moon's 13 x terms copies 13 and leaves 7 zeros; asking for 5 gives the
    // first 5.
    const int copied = std::min(wanted, terms);
    for (int part = 0; part < 2; ++part) {
      std::vector<double>& target = *arrays[c][part];
      target.assign(static_cast<std::size_t>(wanted), 0.0);
      std::copy(fourier + part * terms, fourier + part * terms + copied, target.begin());
    }
    // Steps by the stored term count, not the requested one, or the next coordinate would be read
    // from the wrong place.
    fourier += 2 * terms;
  }
}

// The end date is passed as text and must be kept in step with the set's lastMjd.
void outOfRange(const char* end, const char* body, double position[3]) {
  printFree({std::string("[ERROR] Make sure TDB is between 55197 (2010/1/1) and ") + end + "."});
  printFree({std::string("        ") + body + " positions are returned as zeros."});
  position[0] = position[1] = position[2] = 0.0;
}

}  // namespace

void evalFitspecMoon(double position[3], double t) {
  if (!evaluate(kMoonSet, t, position)) outOfRange("62577 (2030/3/17)", "Lunar", position);
}

void fitspecMoonPosition(double t, double position[3]) { evalFitspecMoon(position, t); }

void evalFitspecSun(double position[3], double t) {
  if (!evaluate(kSunSet21, t, position)) outOfRange("62757 (2030/9/13)", "Solar", position);
}

void fitspecSunPosition(double t, double position[3]) { evalFitspecSun(position, t); }

void getFitspecMoonCoefficients(double t, int nx, int ny, int nz, FitspecCoefficients& out) {
  const int counts[3] = {nx, ny, nz};
  copyCoefficients(kMoonSet, t, counts, out);
}

void getFitspecSunCoefficients(double t, int nx, int ny, int nz, FitspecCoefficients& out) {
  const int counts[3] = {nx, ny, nz};
  copyCoefficients(kSunSet21, t, counts, out);
}

// For t = 62600 this gives start -1, while the 21-segment routine still finds a segment.
void getFitspecSunCoefficients41(double t, int nx, int ny, int nz, FitspecCoefficients& out) {
  const int counts[3] = {nx, ny, nz};
  copyCoefficients(kSunSet41, t, counts, out);
}

}  // namespace astro
