// apps/tle_fit_survey.cpp
// The near-geostationary survey of the element-set fit: every object of the
// catalogue "files/input/tle_20240410.txt" with an inclination below 0.1 deg
// is predicted over one day (hourly, inertial frame) as its reference, then
// fitted to it from its own elements moved by a perturbation: the
// inclination raised by 0.0005 rad (small) and by 0.005 rad (ten times
// larger). For each start the program counts the fits by their status and
// measures how far the returned elements' prediction lies from the
// reference (largest position difference, km). A fit that returns status 0
// while 1 km or more off would be a wrong answer passed as a success.
//
// Usage, from the top of the checkout: tle_fit_survey [catalogue [mjd]]
// (a catalogue that gives no element set, or a date that does not read,
// ends with status 1)
// With a modified Julian date (UTC) the reference is instead 12 hourly
// states from that date. Prints one line per object that is off or not
// converged, then the counts; ends with status 1 when any fit returns 0
// while 1 km or more off.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/textio.h"
#include "core/units.h"
#include "tle/tle.h"

namespace {

using namespace astro;

constexpr double kOffLimitKm = 1.0;
constexpr int kHours = 25;

// The inertial ephemeris of a record at the survey's times; empty when the
// prediction fails.
Matrix predict(const TYPE_TLE& record, const std::vector<double>& times) {
  std::vector<TYPE_TLE> one = {record};
  one[0].eph.reset();
  if (TLE_orbitPrediction(1, one, static_cast<int>(times.size()), times, TLE_FRAME_INERTIAL,
                          false, false) != 0 ||
      !one[0].eph || one[0].eph->rows != static_cast<int>(times.size()))
    return Matrix();
  return *one[0].eph;
}

// Largest position difference between two ephemerides, km (infinite when
// one is missing).
double largestOffKm(const Matrix& a, const Matrix& b) {
  if (a.rows == 0 || a.rows != b.rows) return INFINITY;
  double largest = 0.0;
  for (int j = 0; j < a.rows; ++j) {
    double sum = 0.0;
    for (int k = 1; k <= 3; ++k) sum += (a(j, k) - b(j, k)) * (a(j, k) - b(j, k));
    largest = std::max(largest, std::sqrt(sum) * DU);
  }
  return largest;
}

struct Counts {
  int fits = 0, converged = 0, convergedOff = 0, notConverged = 0, otherStatus = 0;
  int atCap = 0, closeButRefused = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : "files/input/tle_20240410.txt";
  std::ostringstream quiet;
  setConsole(&quiet);
  std::vector<TYPE_TLE> catalogue;
  const int count = TLE_readFile(100000, catalogue, file);
  setConsole(nullptr);
  if (count == 0) {
    std::fprintf(stderr, "%sno element set read from %s\n", quiet.str().c_str(), file.c_str());
    return 1;
  }
  std::vector<TYPE_TLE> survey;
  for (int i = 0; i < count; ++i)
    if (catalogue[static_cast<std::size_t>(i)].inclination < 0.1 * DEG_TO_RAD)
      survey.push_back(catalogue[static_cast<std::size_t>(i)]);
  std::printf("%zu objects with i < 0.1 deg in %s\n", survey.size(), file.c_str());

  std::vector<double> times;
  if (argc > 2) {
    char* end = nullptr;
    const double mjd = std::strtod(argv[2], &end);
    if (end == argv[2] || *end != '\0' || !std::isfinite(mjd)) {
      std::fprintf(stderr, "usage: tle_fit_survey [catalogue [mjd]]: %s is no date\n", argv[2]);
      return 1;
    }
    for (int h = 0; h < 12; ++h) times.push_back(mjd + h / 24.0);
  } else {
    for (int h = 0; h < kHours; ++h) times.push_back(h / 24.0);
  }
  const int nT = static_cast<int>(times.size());

  // Each object's reference, once for both starts; an object without one is
  // not fitted.
  std::vector<Matrix> references;
  for (const TYPE_TLE& truth : survey) {
    quiet.str("");
    setConsole(&quiet);
    references.push_back(predict(truth, times));
    setConsole(nullptr);
    if (references.back().rows == 0)
      std::printf("  %05d %-24s no reference ephemeris\n", truth.catalogueNumber,
                  truth.name.c_str());
  }

  bool wrongSuccess = false;
  for (const double step : {0.0005, 0.005}) {
    Counts counts;
    for (std::size_t k = 0; k < survey.size(); ++k) {
      const TYPE_TLE& truth = survey[k];
      const Matrix& reference = references[k];
      if (reference.rows == 0) continue;
      quiet.str("");
      setConsole(&quiet);
      TYPE_TLE start = truth;
      start.inclination += step;
      TLE_formatLines(start);
      const TleFitResult fit = TLE_fitToEph(start, nT, reference);
      const double off = largestOffKm(predict(start, times), reference);
      setConsole(nullptr);
      ++counts.fits;
      if (fit.status == 0) {
        ++counts.converged;
        if (!(off < kOffLimitKm)) {
          ++counts.convergedOff;
          wrongSuccess = true;
        }
      } else if (fit.status == TLE_FIT_NOT_CONVERGED) {
        ++counts.notConverged;
        if (fit.corrections == TLE_FIT_MAX_CORRECTIONS) ++counts.atCap;
        if (off < kOffLimitKm) ++counts.closeButRefused;
      } else {
        ++counts.otherStatus;
      }
      if (fit.status != 0 || !(off < kOffLimitKm))
        std::printf("  step %.4f rad: %05d %-24s status %d, %2d corrections, RMS %.3e, "
                    "i = %.4f deg, %.3f km off\n",
                    step, truth.catalogueNumber, truth.name.c_str(), fit.status,
                    fit.corrections, fit.rms, start.inclination * RAD_TO_DEG, off);
    }
    std::printf("step %.4f rad: %d fits; status 0: %d (%d of them >= 1 km off); "
                "not converged: %d (%d at the correction cap; %d of them within 1 km all "
                "the same); other status: %d\n",
                step, counts.fits, counts.converged, counts.convergedOff, counts.notConverged,
                counts.atCap, counts.closeButRefused, counts.otherStatus);
  }
  return wrongSuccess ? 1 : 0;
}
