/*
 * Turns one row of a density table into a drag acceleration. The first drag call under model 1
 * finds no row, picks a table file and a line from that position's altitude and the two indices,
 * and stores the row in the shared state; later calls reuse it at whatever height they are made,
 * until the state is reset. Each call then scales position and velocity to canonical units,
 * evaluates the density there and applies it to the velocity relative to the rotating air. A table
 * that cannot be used ends the process. The refraction routine uses none of this state.
 */
#include "orbit/atmosphere.h"

#include <charconv>
#include <cmath>
#include <fstream>

#include "core/input_file.h"
#include "core/process.h"
#include "core/textio.h"
#include "core/units.h"
#include "orbit/planets.h"
#include "time_frames/time.h"

namespace astro {
namespace {

// Does not return, so load_density_row needs no further check after a failed test and never marks
// a half-read row as loaded.
[[noreturn]] void refuseTable(const std::string& file, const std::string& why) {
  printLine("Error: density table " + file + ": " + why);
  stopProcess(kExitFailure);
}

}  // namespace

AtmosphereState& atmosphereState() {
  static AtmosphereState state;
  return state;
}

void resetAtmosphere() {
  atmosphereState() = AtmosphereState();
}

// The folder is put in front as it stands, so it must end with a separator.
std::string densityTableName(int apClass, int f107Class) {
  return atmosphereState().tableFolder + "Ap=" + formatI(apClass, 2, 2) +
         "_F10.7=" + formatI(f107Class, 3, 3) + ".txt";
}

void load_density_row(double altitudeKm, double f107, double ap) {
  AtmosphereState& s = atmosphereState();
  if (s.row.loaded) return;
  const double h = altitudeKm > 1500.0 ? 1500.0 : altitudeKm;

  int apClass = 15;
  if (ap == 5.0 || ap == 10.0 || ap == 15.0) {
    apClass = static_cast<int>(ap);
  } else {
    printFree({"Ap value error, which should be 5, 10 or 15."});
  }
  int f107Class = 230;
  // Written as a negation so that an index that is not a number also lands here and never reaches
  // the cast to int.
  if (!(f107 >= 60.0)) {
    printFree({"F10.7 value error, which should be between 60 and 240."});
    f107Class = 70;
  } else if (f107 > 240.0) {
    printFree({"F10.7 value error, which should be between 60 and 240."});
    f107Class = 230;
  } else {
    // The classes are the middles of bands 20 wide: 75 gives 20 * 3 + 10 = 70 and 100 gives 110.
    // Exactly 240 would give 250 and is brought down to the last class, 230.
    f107Class = 20 * static_cast<int>(std::floor(f107 / 20.0)) + 10;
    if (f107Class > 230) f107Class = 230;
  }

  // Row k holds 10k km; the first row is 30 km, which also anchors every
  // altitude below it (and an altitude that is not a number).
  int k = 3;
  if (h >= 30.0) k = static_cast<int>(std::floor(h * 0.1));

  const std::string file = densityTableName(apClass, f107Class);
  InputFile in(file);
  if (!in) refuseTable(file, "cannot be opened");
  ListReader reader(in);
  for (int skip = 0; skip < k - 3; ++skip) {
    if (!reader.skipLine())
      refuseTable(file, "ends before the row of " + formatI(10 * k, 0) + " km");
  }
  std::string label;
  double density = 0.0;
  double scaleHeight = 0.0;
  const ReadStatus status = reader.read({label, density, scaleHeight});
  if (status == ReadStatus::EndOfFile) {
    refuseTable(file, "ends before the row of " + formatI(10 * k, 0) + " km");
  }
  // Densities in kg/m^3 (below 2 even at sea level) and scale heights in km
  // (below 10,000 at any height the tables reach); the row names its height.
  const std::string where = file + ", line " + formatI(k - 2, 0);
  if (status != ReadStatus::Ok || !(density > 0.0 && density < 2.0) ||
      !(scaleHeight > 0.0 && scaleHeight < 1.0e4)) {
    refuseTable(where, "unreadable row of " + formatI(10 * k, 0) + " km");
  }
  // A label such as h=400km must name the expected height, which catches a table with a lost or
  // added line. A label of another form is accepted without this test.
  if (label.size() > 4 && label.compare(0, 2, "h=") == 0 &&
      label.compare(label.size() - 2, 2, "km") == 0) {
    const std::string height = label.substr(2, label.size() - 4);
    long long labelled = -1;
    const auto parsed = std::from_chars(height.data(), height.data() + height.size(), labelled);
    if (parsed.ec != std::errc() || parsed.ptr != height.data() + height.size() ||
        labelled != 10LL * k) {
      refuseTable(where, "row " + label + " found where the row of " + formatI(10 * k, 0) +
                             " km was expected");
    }
  }
  s.row.r0 = 1.0 + k * 0.001567856114959475;
  s.row.rho0 = density * 4.3430982058260494e-05;
  s.row.H = scaleHeight * KM_TO_DU;
  s.row.loaded = true;
}

double atmospheric_density(const double r[3], const double s[3], double r0, double rho0, double H) {
  const double sNorm = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  // The axis of the bulge is the Sun's direction turned 30 degrees eastward about the z axis
  // (cosine 0.866, sine 0.5). The Sun vector must not be zero.
  const double b[3] = {(0.8660254037844387 * s[0] - 0.49999999999999994 * s[1]) / sNorm,
                       (0.49999999999999994 * s[0] + 0.8660254037844387 * s[1]) / sNorm,
                       s[2] / sNorm};
  const double rNorm = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double cosPsi = (b[0] * r[0] + b[1] * r[1] + b[2] * r[2]) / rNorm;
  const double zr = r[2] / rNorm;
  // The reference surface is 1.00084 r0 at the equator and 0.99747 r0 at the poles, so at equal
  // radius the air is thinner over the poles.
  const double re = r0 * 1.000842459983151 * (1.0 - zr * zr * 0.003367003367003367);
  return rho0 * std::exp((re - rNorm) / (H + 0.05 * (rNorm - r0))) * (1.0 + 0.3 * cosPsi);
}

void atmospherical_drag_perturbation(double mjd, const double r[3], const double v[3], double cd,
                                     double areaMass, double f107, double ap, double acc[3]) {
  double pv[6] = {};
  if (atmosphereState().atmosphereModel == 1) planetsPV(UTC2TT_fixed(mjd), 3, 11, pv);
  atmospherical_drag_perturbation(pv, r, v, cd, areaMass, f107, ap, acc);
}

void atmospherical_drag_perturbation(const double sunKm[3], const double r[3], const double v[3],
                                     double cd, double areaMass, double f107, double ap,
                                     double acc[3]) {
  // Cleared first, because the early returns below rely on it to mean no drag.
  acc[0] = 0.0;
  acc[1] = 0.0;
  acc[2] = 0.0;
  AtmosphereState& s = atmosphereState();
  const double rl[3] = {r[0] * KM_TO_DU, r[1] * KM_TO_DU, r[2] * KM_TO_DU};
  const double vl[3] = {v[0] * KMS_TO_VU, v[1] * KMS_TO_VU, v[2] * KMS_TO_VU};
  double rho = 0.0;
  if (s.atmosphereModel == 1) {
    if (!s.row.loaded) {
      const double altitude = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) - DU;
      load_density_row(altitude, f107, ap);
    }
    const double sunPosition[3] = {sunKm[0] * KM_TO_DU, sunKm[1] * KM_TO_DU, sunKm[2] * KM_TO_DU};
    rho = atmospheric_density(rl, sunPosition, s.row.r0, s.row.rho0, s.row.H);
  } else if (s.atmosphereModel == 2) {
    // Accepted setting without a density model of its own: no drag.
    return;
  } else {
    printFree({"Invalid atmospherical model@subroutine atmospherical_drag_perturbation"});
    printFree({"atmosphereModel = ", s.atmosphereModel});
    return;
  }
  const double w = 0.05867295099825763;
  // Inertial velocity minus that of air turning about the z axis at w, which is (-w y, w x, 0);
  // hence the plus sign in x and the minus sign in y.
  const double vrel[3] = {vl[0] + w * rl[1], vl[1] - w * rl[0], vl[2]};
  const double speed = std::sqrt(vrel[0] * vrel[0] + vrel[1] * vrel[1] + vrel[2] * vrel[2]);
  for (int i = 0; i < 3; ++i) {
    acc[i] = areaMass * (-73428414437.46367) * cd * rho * speed * vrel[i] * 9.79828762253515;
  }
}

double refraction_correction(double elevation, double temperature, double relativeHumidity) {
  const double T = temperature;
  // Dry air at 288.15 K gives N = 275.9, which raises an elevation of 45 degrees by 2.76e-4 rad,
  // about 57 arcseconds. The correction grows without bound as the elevation nears 0.
  const double N = 79503.36 / T + relativeHumidity * 2277740.0 *
                                      std::exp((17.15 * T - 4685.379999999999) / (T - 38.5)) /
                                      (T * T);
  return elevation + N * 1e-6 / std::tan(elevation);
}

}  // namespace astro
