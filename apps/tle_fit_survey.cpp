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
// Usage, from the top of the checkout:
//   tle_fit_survey [catalogue [mjd]] [--steps s1,s2,...] [--hours n] [--all]
// (a catalogue that gives no element set, or a date, step, count or number
// that does not read, ends with status 1)
// With a modified Julian date (UTC) the reference is instead 12 hourly
// states from that date; --hours sets the number of hourly states (25 from
// the epoch, 12 from a date, by default) and --steps the inclination steps
// (rad). Prints one line per object that is off or not converged (per fit
// with --all), with the RMS of the fit's check (TleFitResult::checkRms),
// then the counts; ends with status 1 when any fit returns 0 while 1 km or
// more off. In every survey, --objects n1,n2,... takes the objects of those
// catalogue numbers instead.
//
// The low-orbit and high-eccentricity surveys:
//   tle_fit_survey --leo|--heo integrated|noisy [catalogue] [--starts s1,s2,...]
// --leo takes every 40th object of the catalogue and keeps those with a
// semi-major axis up to 1.5 Earth radii and an eccentricity up to 0.1;
// --heo takes every 10th object with an eccentricity of 0.5 or more, and
// the Molniya orbits 7276, 7376 and 7780 besides. Each is fitted to one day
// of states from its epoch, every 10 minutes, in the inertial frame:
//   integrated  the library's numerical propagator (gravity field to degree
//               8, Moon, Sun) started from the object's SGP4 state at epoch,
//               an orbit that SGP4 cannot reproduce;
//   noisy       the object's own SGP4 states with Gaussian noise of 100 m on
//               each position and 0.1 m/s on each velocity coordinate (fixed
//               seed).
// Without --starts each object is fitted from its own element set; the
// program prints one line per object (status, corrections, RMS, largest
// position difference from the reference) and the counts by status with
// the median and the 90th percentile of their RMS. --starts fits each object
// from its own elements and then from each start named:
//   own       its own element set;
//   a+N, a-N  the semi-major axis moved by N km (the mean motion by Kepler's
//             third law);
//   elements  the semi-major axis raised by 20 km, the eccentricity by
//             0.001, the inclination by 0.1 deg, the node by 0.2 deg, the
//             argument of perigee by 5 deg and the mean anomaly lowered by
//             5 deg.
// One line per fit gives also the RMS of its check; the counts per start add
// the fits that return 0 while 1 km or more further from the reference than
// the object's own fit, and those that return 1203 within 5 % of the
// object's own RMS (or below it); then the run time. Ends with status 1 when a
// reference table cannot be loaded or no object could be fitted.
#include <algorithm>
#include <chrono>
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
constexpr double kAtOwnMinimum = 1.05;  // an RMS this close to the own fit's is at its minimum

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
Matrix dayReference(const TYPE_TLE& record, bool integrated) {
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

// The check fit's RMS in the given format, or "no check" where none was made.
std::string checkText(const TleFitResult& fit, const char* format) {
  if (std::isnan(fit.checkRms)) return "no check";
  char text[32];
  std::snprintf(text, sizeof text, format, fit.checkRms);
  return std::string("check ") + text;
}

// The value below which a share of the sorted values lies.
double percentile(std::vector<double> values, double share) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t k = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[k];
}

// A start of a fit: the object's own element set moved as its name says
// ("own", "a+N", "a-N" with N in km, "elements"). False for a name that
// does not read.
bool moveStart(const std::string& name, TYPE_TLE& start) {
  auto moveSemiMajorAxis = [&start](double km) {
    const double a = start.semiMajorAxis;
    start.meanMotion *= std::pow(a / (a + km / DU), 1.5);
  };
  if (name == "own") return true;
  if (name == "elements") {
    moveSemiMajorAxis(20.0);
    start.eccentricity += 0.001;
    start.inclination += 0.1 * DEG_TO_RAD;
    start.raan += 0.2 * DEG_TO_RAD;
    start.argPerigee += 5.0 * DEG_TO_RAD;
    start.meanAnomaly -= 5.0 * DEG_TO_RAD;
  } else if (name.size() > 2 && name[0] == 'a' && (name[1] == '+' || name[1] == '-')) {
    char* end = nullptr;
    const double km = std::strtod(name.c_str() + 1, &end);
    if (*end != '\0' || !std::isfinite(km)) return false;
    moveSemiMajorAxis(km);
  } else {
    return false;
  }
  TLE_formatLines(start);
  return true;
}

// The counts of one start over the survey.
struct StartCounts {
  int fits = 0, converged = 0, notConverged = 0, otherStatus = 0;
  int convergedOff = 0;       // status 0, 1 km or more further off than the own fit
  int refusedAtMinimum = 0;   // status 1203 at (or below) the own fit's RMS
  std::vector<double> rms[3];  // 0, TLE_FIT_NOT_CONVERGED, other
};

// Whether the record is one of the catalogue numbers (every record when
// none are given).
bool chosen(const TYPE_TLE& record, const std::vector<double>& objects) {
  if (objects.empty()) return true;
  for (double number : objects)
    if (record.catalogueNumber == number) return true;
  return false;
}

int orbitSurvey(const std::string& orbits, const std::string& kind, const std::string& file,
                const std::vector<std::string>& starts, const std::vector<double>& objects) {
  const bool integrated = kind == "integrated";
  if (!integrated && kind != "noisy") {
    std::fprintf(stderr, "usage: tle_fit_survey --%s integrated|noisy [catalogue] "
                         "[--starts s1,s2,...]\n", orbits.c_str());
    return 1;
  }
  for (const std::string& name : starts) {
    TYPE_TLE probe;
    probe.semiMajorAxis = 1.0;
    if (!moveStart(name, probe)) {
      std::fprintf(stderr, "tle_fit_survey: unknown start %s (own, a+N, a-N, elements)\n",
                   name.c_str());
      return 1;
    }
  }
  requireReferenceTables("tle_fit_survey");
  const std::vector<TYPE_TLE> catalogue = readCatalogue(file);
  if (catalogue.empty()) return 1;
  std::vector<TYPE_TLE> survey;
  if (!objects.empty()) {
    for (const TYPE_TLE& record : catalogue)
      if (chosen(record, objects)) survey.push_back(record);
    std::printf("%zu objects of %s, %s reference\n", survey.size(), file.c_str(), kind.c_str());
  } else if (orbits == "leo") {
    for (std::size_t i = 0; i < catalogue.size(); i += 40)
      if (catalogue[i].semiMajorAxis <= 1.5 && catalogue[i].eccentricity <= 0.1)
        survey.push_back(catalogue[i]);
    std::printf("%zu objects (every 40th of %s, a <= 1.5 Earth radii, e <= 0.1), %s reference\n",
                survey.size(), file.c_str(), kind.c_str());
  } else {
    int eccentric = 0;
    for (const TYPE_TLE& record : catalogue) {
      const int number = record.catalogueNumber;
      const bool named = number == 7276 || number == 7376 || number == 7780;
      if (record.eccentricity >= 0.5 && eccentric++ % 10 == 0)
        survey.push_back(record);
      else if (named)
        survey.push_back(record);
    }
    std::printf("%zu objects (every 10th of %s with e >= 0.5, and 7276, 7376, 7780), %s "
                "reference\n", survey.size(), file.c_str(), kind.c_str());
  }
  if (!integrated) seedRandom(20201201);

  const auto began = std::chrono::steady_clock::now();
  std::ostringstream quiet;
  int noReference = 0;
  StartCounts own;
  std::vector<StartCounts> counts(starts.size());
  for (const TYPE_TLE& object : survey) {
    quiet.str("");
    setConsole(&quiet);
    const Matrix reference = dayReference(object, integrated);
    setConsole(nullptr);
    if (reference.rows == 0) {
      ++noReference;
      std::printf("  %05d %-24s no reference\n", object.catalogueNumber, object.name.c_str());
      continue;
    }
    std::vector<double> times;
    for (int j = 0; j < reference.rows; ++j) times.push_back(reference(j, 0));
    // The fit from a start: its result and its largest position difference.
    auto fitFrom = [&](const std::string& name, double& offKm) {
      TYPE_TLE fitted = object;
      moveStart(name, fitted);
      quiet.str("");
      setConsole(&quiet);
      const TleFitResult fit = TLE_fitToEph(fitted, reference.rows, reference);
      offKm = largestOffKm(predict(fitted, times), reference);
      setConsole(nullptr);
      return fit;
    };
    auto count = [](StartCounts& c, const TleFitResult& fit) {
      ++c.fits;
      const int group = fit.status == 0 ? 0 : fit.status == TLE_FIT_NOT_CONVERGED ? 1 : 2;
      (group == 0 ? c.converged : group == 1 ? c.notConverged : c.otherStatus)++;
      c.rms[group].push_back(fit.rms);
    };
    double ownOff = 0.0;
    const TleFitResult ownFit = fitFrom("own", ownOff);
    count(own, ownFit);
    std::printf("  %05d %-24s status %4d, %2d corrections, RMS %.4e, %8.3f km off\n",
                object.catalogueNumber, object.name.c_str(), ownFit.status, ownFit.corrections,
                ownFit.rms, ownOff);
    for (std::size_t s = 0; s < starts.size(); ++s) {
      double off = 0.0;
      const TleFitResult fit = fitFrom(starts[s], off);
      count(counts[s], fit);
      if (fit.status == 0 && !(off < ownOff + kOffLimitKm)) ++counts[s].convergedOff;
      if (fit.status == TLE_FIT_NOT_CONVERGED && fit.rms <= kAtOwnMinimum * ownFit.rms)
        ++counts[s].refusedAtMinimum;
      std::printf("  %05d %-24s %-9s status %4d, %2d corrections, RMS %.4e, %9.3f km off, "
                  "%s\n",
                  object.catalogueNumber, "", starts[s].c_str(), fit.status, fit.corrections,
                  fit.rms, off, checkText(fit, "%.4e").c_str());
    }
  }
  const char* names[3] = {"status 0", "status 1203", "other status"};
  for (int g = 0; g < 3; ++g)
    std::printf("%s: %zu (RMS median %.3e, 90th percentile %.3e)\n", names[g],
                own.rms[g].size(), percentile(own.rms[g], 0.5), percentile(own.rms[g], 0.9));
  std::printf("no reference: %d\n", noReference);
  for (std::size_t s = 0; s < starts.size(); ++s) {
    const StartCounts& c = counts[s];
    std::printf("start %s: %d fits; status 0: %d (%d of them 1 km or more further off than the "
                "own fit); 1203: %d (%d of them at the own fit's RMS); other status: %d\n",
                starts[s].c_str(), c.fits, c.converged, c.convergedOff, c.notConverged,
                c.refusedAtMinimum, c.otherStatus);
  }
  if (!starts.empty())
    std::printf("%.0f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                          began).count());
  return own.fits > 0 ? 0 : 1;
}

struct Counts {
  int fits = 0, converged = 0, convergedOff = 0, notConverged = 0, otherStatus = 0;
  int atCap = 0, closeButRefused = 0;
};

// The items of a comma-separated list (one empty item for an empty text).
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    items.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return items;
}

// The values of a comma-separated list, each finite; false when one does
// not read.
bool readList(const std::string& text, std::vector<double>& values) {
  values.clear();
  for (const std::string& item : splitList(text)) {
    char* end = nullptr;
    const double value = std::strtod(item.c_str(), &end);
    if (item.empty() || *end != '\0' || !std::isfinite(value)) return false;
    values.push_back(value);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string defaultFile = "files/input/tle_20240410.txt";
  std::vector<std::string> args;
  std::vector<double> steps = {0.0005, 0.005};
  std::vector<std::string> starts;
  int hours = 0;
  bool everyFit = false;
  std::vector<double> objects;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--all") {
      everyFit = true;
      continue;
    }
    if ((arg == "--steps" || arg == "--starts" || arg == "--hours" || arg == "--objects") &&
        i + 1 < argc) {
      const std::string value = argv[++i];
      std::vector<double> numbers;
      if (arg == "--starts") {
        starts = splitList(value);
      } else if (arg == "--objects") {
        if (!readList(value, objects)) {
          std::fprintf(stderr, "tle_fit_survey: --objects %s does not read\n", value.c_str());
          return 1;
        }
      } else if (!readList(value, numbers) || (arg == "--hours" && (numbers.size() != 1 ||
                 numbers[0] < 2 || numbers[0] > 1000 || numbers[0] != std::floor(numbers[0])))) {
        std::fprintf(stderr, "tle_fit_survey: %s %s does not read\n", arg.c_str(), value.c_str());
        return 1;
      } else if (arg == "--steps") {
        steps = numbers;
      } else {
        hours = static_cast<int>(numbers[0]);
      }
    } else {
      args.push_back(arg);
    }
  }
  if (!args.empty() && (args[0] == "--leo" || args[0] == "--heo"))
    return orbitSurvey(args[0].substr(2), args.size() > 1 ? args[1] : "",
                       args.size() > 2 ? args[2] : defaultFile, starts, objects);
  const std::string file = !args.empty() ? args[0] : defaultFile;
  const std::vector<TYPE_TLE> catalogue = readCatalogue(file);
  if (catalogue.empty()) return 1;
  std::ostringstream quiet;
  std::vector<TYPE_TLE> survey;
  for (const TYPE_TLE& record : catalogue)
    if (record.inclination < 0.1 * DEG_TO_RAD && chosen(record, objects)) survey.push_back(record);
  std::printf("%zu objects with i < 0.1 deg in %s\n", survey.size(), file.c_str());

  std::vector<double> times;
  if (args.size() > 1) {
    char* end = nullptr;
    const double mjd = std::strtod(args[1].c_str(), &end);
    if (end == args[1].c_str() || *end != '\0' || !std::isfinite(mjd)) {
      std::fprintf(stderr, "usage: tle_fit_survey [catalogue [mjd]]: %s is no date\n",
                   args[1].c_str());
      return 1;
    }
    for (int h = 0; h < (hours > 0 ? hours : 12); ++h) times.push_back(mjd + h / 24.0);
  } else {
    for (int h = 0; h < (hours > 0 ? hours : kHours); ++h) times.push_back(h / 24.0);
  }
  const int nT = static_cast<int>(times.size());

  // Each object's reference, once for every start; an object without one is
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
  for (const double step : steps) {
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
      if (fit.status != 0 || !(off < kOffLimitKm) || everyFit)
        std::printf("  step %.4f rad: %05d %-24s status %d, %2d corrections, RMS %.3e, "
                    "i = %.4f deg, %.3f km off, %s\n",
                    step, truth.catalogueNumber, truth.name.c_str(), fit.status,
                    fit.corrections, fit.rms, start.inclination * RAD_TO_DEG, off,
                    checkText(fit, "%.3e").c_str());
    }
    std::printf("step %.4f rad: %d fits; status 0: %d (%d of them >= 1 km off); "
                "not converged: %d (%d at the correction cap; %d of them within 1 km all "
                "the same); other status: %d\n",
                step, counts.fits, counts.converged, counts.convergedOff, counts.notConverged,
                counts.atCap, counts.closeButRefused, counts.otherStatus);
  }
  return wrongSuccess ? 1 : 0;
}
