// apps/tle_fit_survey.cpp
// Surveys of the element-set fit over the catalogue
// "files/input/tle_20240410.txt".
//
// The near-geostationary survey (the default): every object with an
// inclination below 0.1 deg is predicted over one day (hourly, inertial
// frame) as its reference, then fitted to it from its own elements moved by
// a perturbation: the inclination raised by 0.0005 rad (small) and by 0.005
// rad (ten times larger). For each start the program counts the fits by
// their status and measures how far the returned elements' prediction lies
// from the reference (largest position difference, km). A fit that returns
// status 0 while 1 km or more off would be a wrong answer passed as a
// success.
//
// Usage, from the top of the checkout: tle_fit_survey [catalogue [mjd]]
// (a catalogue that gives no element set, or a date that does not read,
// ends with status 1)
// With a modified Julian date (UTC) the reference is instead 12 hourly
// states from that date. Prints one line per object that is off or not
// converged, then the counts; ends with status 1 when any fit returns 0
// while 1 km or more off.
//
// The low-orbit surveys: tle_fit_survey --leo integrated|noisy [catalogue]
// take every 40th object of the catalogue and keep those with a semi-major
// axis up to 1.5 Earth radii and an eccentricity up to 0.1. Each is fitted,
// from its own element set, to one day of states from its epoch, every 10
// minutes, in the inertial frame:
//   integrated  the library's numerical propagator (gravity field to degree
//               8, Moon, Sun) started from the object's SGP4 state at epoch,
//               an orbit that SGP4 cannot reproduce;
//   noisy       the object's own SGP4 states with Gaussian noise of 100 m on
//               each position and 0.1 m/s on each velocity coordinate (fixed
//               seed).
// Prints one line per object (status, corrections, RMS, largest position
// difference from the reference) and the counts by status with the median
// and the 90th percentile of their RMS. Ends with status 1 when a reference
// table cannot be loaded or no object could be fitted.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/textio.h"
#include "core/units.h"
#include "drivers/reference_tables.h"
#include "orbit/propagator.h"
#include "orbit/two_body.h"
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

// The catalogue's element sets (none read: a message, and an empty list).
std::vector<TYPE_TLE> readCatalogue(const std::string& file) {
  std::ostringstream quiet;
  setConsole(&quiet);
  std::vector<TYPE_TLE> catalogue;
  const int count = TLE_readFile(100000, catalogue, file);
  setConsole(nullptr);
  catalogue.resize(static_cast<std::size_t>(std::max(count, 0)));
  if (count == 0)
    std::fprintf(stderr, "%sno element set read from %s\n", quiet.str().c_str(), file.c_str());
  return catalogue;
}

// One day of states every 10 minutes from the record's epoch (modified
// Julian dates, inertial frame): its SGP4 state at epoch carried by the
// numerical propagator (degree 8, Moon, Sun), or its own SGP4 states with
// noise. Empty when a prediction or the integration fails.
Matrix leoReference(const TYPE_TLE& record, bool integrated) {
  constexpr int kEpochs = 145;
  const Matrix atEpoch = predict(record, {0.0});
  if (atEpoch.rows != 1) return Matrix();
  const double epochMjd = atEpoch(0, 0);
  std::vector<double> times;
  for (int j = 0; j < kEpochs; ++j) times.push_back(epochMjd + j / 144.0);
  if (!integrated) {
    Matrix states = predict(record, times);
    if (states.rows != kEpochs) return Matrix();
    for (int j = 0; j < kEpochs; ++j)
      for (int k = 1; k <= 6; ++k)
        states(j, k) += drawGaussian(0.0, k <= 3 ? 0.1 / DU : 1.0e-4 / VU);
    return states;
  }
  int switches[kForceSwitchCount] = {0};
  switches[FORCE_TESSERAL] = 1;
  switches[FORCE_MOON] = 1;
  switches[FORCE_SUN] = 1;
  double state[6];
  for (int k = 0; k < 6; ++k) state[k] = atEpoch(0, 1 + k);
  Matrix states(kEpochs, 7);
  for (int j = 0; j < kEpochs; ++j) {
    double out[6];
    if (j > 0 && !numericalPrediction(switches, 8, 2.2, 0.02, 130.0, 15.0, 0.5, 0.02,
                                      ELE_CARTESIAN, nullptr, state, times[j - 1],
                                      times[j] - times[j - 1], out))
      return Matrix();
    states(j, 0) = times[j];
    for (int k = 0; k < 6; ++k) states(j, 1 + k) = state[k];
  }
  return states;
}

// The value below which a share of the sorted values lies.
double percentile(std::vector<double> values, double share) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t k = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[k];
}

int leoSurvey(const std::string& kind, const std::string& file) {
  const bool integrated = kind == "integrated";
  if (!integrated && kind != "noisy") {
    std::fprintf(stderr, "usage: tle_fit_survey --leo integrated|noisy [catalogue]\n");
    return 1;
  }
  requireReferenceTables("tle_fit_survey");
  const std::vector<TYPE_TLE> catalogue = readCatalogue(file);
  if (catalogue.empty()) return 1;
  std::vector<TYPE_TLE> survey;
  for (std::size_t i = 0; i < catalogue.size(); i += 40)
    if (catalogue[i].semiMajorAxis <= 1.5 && catalogue[i].eccentricity <= 0.1)
      survey.push_back(catalogue[i]);
  std::printf("%zu objects (every 40th of %s, a <= 1.5 Earth radii, e <= 0.1), %s reference\n",
              survey.size(), file.c_str(), kind.c_str());
  if (!integrated) seedRandom(20201201);

  std::ostringstream quiet;
  int noReference = 0;
  std::vector<double> rmsByStatus[3];  // 0, TLE_FIT_NOT_CONVERGED, other
  for (const TYPE_TLE& object : survey) {
    quiet.str("");
    setConsole(&quiet);
    const Matrix reference = leoReference(object, integrated);
    setConsole(nullptr);
    if (reference.rows == 0) {
      ++noReference;
      std::printf("  %05d %-24s no reference\n", object.catalogueNumber, object.name.c_str());
      continue;
    }
    std::vector<double> times;
    for (int j = 0; j < reference.rows; ++j) times.push_back(reference(j, 0));
    quiet.str("");
    setConsole(&quiet);
    TYPE_TLE fitted = object;
    const TleFitResult fit = TLE_fitToEph(fitted, reference.rows, reference);
    const double off = largestOffKm(predict(fitted, times), reference);
    setConsole(nullptr);
    const int group = fit.status == 0 ? 0 : fit.status == TLE_FIT_NOT_CONVERGED ? 1 : 2;
    rmsByStatus[group].push_back(fit.rms);
    std::printf("  %05d %-24s status %4d, %2d corrections, RMS %.4e, %8.3f km off\n",
                object.catalogueNumber, object.name.c_str(), fit.status, fit.corrections,
                fit.rms, off);
  }
  const char* names[3] = {"status 0", "status 1203", "other status"};
  for (int g = 0; g < 3; ++g)
    std::printf("%s: %zu (RMS median %.3e, 90th percentile %.3e)\n", names[g],
                rmsByStatus[g].size(), percentile(rmsByStatus[g], 0.5),
                percentile(rmsByStatus[g], 0.9));
  std::printf("no reference: %d\n", noReference);
  return rmsByStatus[0].size() + rmsByStatus[1].size() + rmsByStatus[2].size() > 0 ? 0 : 1;
}

struct Counts {
  int fits = 0, converged = 0, convergedOff = 0, notConverged = 0, otherStatus = 0;
  int atCap = 0, closeButRefused = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string defaultFile = "files/input/tle_20240410.txt";
  if (argc > 1 && std::string(argv[1]) == "--leo")
    return leoSurvey(argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : defaultFile);
  const std::string file = argc > 1 ? argv[1] : defaultFile;
  const std::vector<TYPE_TLE> catalogue = readCatalogue(file);
  if (catalogue.empty()) return 1;
  std::ostringstream quiet;
  std::vector<TYPE_TLE> survey;
  for (const TYPE_TLE& record : catalogue)
    if (record.inclination < 0.1 * DEG_TO_RAD) survey.push_back(record);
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
