/*
 * Checks the density-table lookup, the density and drag formulas and the refraction correction
 * against the table files and independently written formulas. The atmosphere state is shared
 * between calls: the first lookup stores a row there, later lookups keep it, and the density
 * function receives that row's three numbers as arguments. The fixture therefore resets the state
 * around each test, and tests that look up several rows reset it again per case. Messages go to a
 * string stream, so their exact text can be compared. The expected rows are read from files under
 * a relative path, so the working directory matters.
 */
#include "orbit/atmosphere.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/errorheap.h"
#include "core/process.h"
#include "core/textio.h"
#include "orbit/planets.h"
#include "time_frames/time.h"

namespace astro {
namespace {

// Holds the numbers as they stand in the file; the tests apply the unit factors themselves.
struct TableRow {
  double density;
  double scaleHeight;
};

// The row of altitude km read straight from the table file.
TableRow fileRow(const std::string& name, int km) {
  std::ifstream in("KALDO/files/nrlmsise00_mirel/" + name);
  std::string line;
  for (int altitude = 30; std::getline(in, line); altitude += 10) {
    if (altitude == km) {
      std::istringstream fields(line);
      std::string label;
      TableRow row{};
      fields >> label >> row.density >> row.scaleHeight;
      return row;
    }
  }
  // A file that cannot be opened also ends up here, because its first getline fails. The test is
  // marked failed but continues with a zero row.
  ADD_FAILURE() << "no row " << km << " in " << name;
  return {0.0, 0.0};
}

class Atmosphere : public ::testing::Test {
 protected:
  void SetUp() override {
    resetErrorHeap();
    resetAtmosphere();
    setConsole(&output_);
  }
  void TearDown() override {
    // The console must let go of output_ before the fixture, which owns the stream, is destroyed.
    setConsole(nullptr);
    resetAtmosphere();
  }
  std::ostringstream output_;
};

TEST_F(Atmosphere, RowIsChosenByAltitudeAndIndexClasses) {
  const std::string apMessage = " Ap value error, which should be 5, 10 or 15.\n";
  const std::string fMessage = " F10.7 value error, which should be between 60 and 240.\n";
  struct Case {
    double altitude, f107, ap;
    const char* file;
    int rowKm;
    std::string messages;
  };
  // Altitudes round down to a 10-km row and are held within 30 and 1500 km. F10.7 classes are 20
  // wide and named by their middle: 79.99 gives 070, 80 gives 090, and the upper end 240 still
  // belongs to 230. Outside 60 to 240 the nearest class serves, with a message. An Ap other than
  // 5, 10 or 15 becomes 15, and its message comes first.
  const Case cases[] = {
      {2000.0, 130.0, 15.0, "Ap=15_F10.7=130.txt", 1500, ""},
      {455.0, 130.0, 15.0, "Ap=15_F10.7=130.txt", 450, ""},
      {20.0, 130.0, 15.0, "Ap=15_F10.7=130.txt", 30, ""},  // anchored at the 30-km row
      {-50.0, 130.0, 15.0, "Ap=15_F10.7=130.txt", 30, ""},
      {39.9, 130.0, 15.0, "Ap=15_F10.7=130.txt", 30, ""},
      {400.0, 60.0, 5.0, "Ap=05_F10.7=070.txt", 400, ""},
      {400.0, 79.99, 5.0, "Ap=05_F10.7=070.txt", 400, ""},
      {400.0, 80.0, 5.0, "Ap=05_F10.7=090.txt", 400, ""},
      {400.0, 239.9, 10.0, "Ap=10_F10.7=230.txt", 400, ""},
      {400.0, 240.0, 10.0, "Ap=10_F10.7=230.txt", 400, ""},
      {400.0, 241.0, 10.0, "Ap=10_F10.7=230.txt", 400, fMessage},
      {400.0, 59.0, 10.0, "Ap=10_F10.7=070.txt", 400, fMessage},
      {400.0, 150.0, 12.0, "Ap=15_F10.7=150.txt", 400, apMessage},
      {400.0, 20.0, 3.0, "Ap=15_F10.7=070.txt", 400, apMessage + fMessage},
  };
  for (const Case& c : cases) {
    // Without this reset the row of the first case would be kept for the later ones.
    resetAtmosphere();
    output_.str("");
    load_density_row(c.altitude, c.f107, c.ap);
    const DensityRow& row = atmosphereState().row;
    const TableRow expected = fileRow(c.file, c.rowKm);
    const std::string what = std::string(c.file) + " at " + std::to_string(c.altitude) + " km";
    EXPECT_TRUE(row.loaded) << what;
    EXPECT_DOUBLE_EQ(row.r0, 1.0 + c.rowKm / 6378.1363) << what;
    // The factor turns kg/m^3 into the density unit of the stored row; the drag test divides by it
    // to get back.
    EXPECT_DOUBLE_EQ(row.rho0, expected.density * 4.3430982058260494e-05) << what;
    EXPECT_DOUBLE_EQ(row.H, expected.scaleHeight / 6378.1363) << what;
    EXPECT_EQ(output_.str(), c.messages) << what;
  }
}

TEST_F(Atmosphere, FirstRowServesTheWholeRun) {
  load_density_row(400.0, 130.0, 15.0);
  // A copy, not a reference: a reference would follow the state and the comparison below could not
  // fail.
  const DensityRow first = atmosphereState().row;
  load_density_row(800.0, 200.0, 5.0);
  EXPECT_EQ(atmosphereState().row.r0, first.r0);
  EXPECT_EQ(atmosphereState().row.rho0, first.rho0);
}

TEST_F(Atmosphere, MissingOrShortTableStopsNamingIt) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("density_short_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the three rows are on disk before
  // the load reads them.
  std::ofstream(folder / "Ap=15_F10.7=130.txt")
      << "h=0030km 1.8E-02 6.3\nh=0040km 3.9E-03 6.9\nh=0050km 1.0E-03 8.2\n";
  struct Case {
    std::string folder;
    std::string message;
  };
  const Case cases[] = {
      {"no/such/folder/",
       "Error: density table no/such/folder/Ap=15_F10.7=130.txt: cannot be opened\n"},
      {folder.string() + "/", "Error: density table " + folder.string() +
                                  "/Ap=15_F10.7=130.txt: ends before the row of 400 km\n"},
      {"damaged: NaN", "unreadable row of 400 km"},
      {"damaged: 1.0E+300", "unreadable row of 400 km"},
      {"damaged: h=0410km", "row h=0410km found where the row of 400 km was expected"},
  };
  // Copies of the real table with the 400 km row damaged.
  const std::string real = [] {
    std::ifstream in("KALDO/files/nrlmsise00_mirel/Ap=15_F10.7=130.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  // Taken by value because the damaged cases rewrite their folder and message.
  for (Case c : cases) {
    if (c.folder.rfind("damaged: ", 0) == 0) {
      if (real.empty()) continue;  // reference data not set up
      const std::string damage = c.folder.substr(9);
      std::string copy = real;
      const std::size_t row = copy.find("h=0400km");
      // Damage starting with h replaces the eight characters of the row label; other damage
      // replaces the first number after it, the density.
      if (damage[0] == 'h') {
        copy.replace(row, 8, damage);
      } else {
        const std::size_t value = copy.find_first_not_of(' ', row + 8);
        copy.replace(value, copy.find(' ', value) - value, damage);
      }
      std::ofstream(folder / "Ap=15_F10.7=130.txt") << copy;
      c.folder = folder.string() + "/";
      c.message =
          "Error: density table " + c.folder + "Ap=15_F10.7=130.txt, line 38: " + c.message + "\n";
    }
    resetAtmosphere();
    output_.str("");
    atmosphereState().tableFolder = c.folder;
    StopGuard guard;
    // Stays -1 if the load returns without stopping.
    int status = -1;
    try {
      load_density_row(400.0, 130.0, 15.0);
    } catch (const ProcessStopped& stopped) {
      status = stopped.status;
    }
    EXPECT_EQ(status, kExitFailure);
    EXPECT_EQ(output_.str(), c.message);
    EXPECT_FALSE(atmosphereState().row.loaded);
  }
  std::filesystem::remove_all(folder);
}

TEST_F(Atmosphere, DensityFollowsTheBulgeAndTheOblateSurface) {
  const double r0 = 1.0 + 400.0 / 6378.1363;
  const double rho0 = 1e-3;
  const double H = 60.0 / 6378.1363;
  const double sun[3] = {23000.0, 0.0, 0.0};
  // The bulge lies 30 degrees east of the Sun; at the reference radius of the
  // equator the density is 1.3 rho0 there and 0.7 rho0 opposite.
  const double re = r0 * 1.000842459983151;
  const double c30 = std::sqrt(3.0) / 2.0;
  // At the reference radius the exponential is 1, so only the bulge factor is left.
  const double under[3] = {re * c30, re * 0.5, 0.0};
  const double opposite[3] = {-re * c30, -re * 0.5, 0.0};
  EXPECT_NEAR(atmospheric_density(under, sun, r0, rho0, H), 1.3 * rho0, 1e-15);
  EXPECT_NEAR(atmospheric_density(opposite, sun, r0, rho0, H), 0.7 * rho0, 1e-15);
  // Over the pole the surface is lower by the flattening 1/297: denser.
  const double pole[3] = {0.0, 0.0, re};
  const double polar = atmospheric_density(pole, sun, r0, rho0, H);
  const double rePole = re * (1.0 - 1.0 / 297.0);
  // The pole is 90 degrees from the bulge, where the factor is 1. The exponent is about -0.38,
  // which gives roughly 0.68 rho0. The scale height grows by 0.05 of the height above r0.
  EXPECT_NEAR(polar, rho0 * std::exp((rePole - re) / (H + 0.05 * (re - r0))), 1e-15);
}

TEST_F(Atmosphere, DragIsHalfCdAreaMassRhoVSquaredAgainstTheAirflow) {
  const double mjd = 60000.3;
  const double r[3] = {5100.0, -3600.0, 2500.0};
  const double v[3] = {4.1, 5.2, -2.9};
  const double cd = 2.2;
  const double areaMass = 0.015;
  double acc[3];
  atmospherical_drag_perturbation(mjd, r, v, cd, areaMass, 150.0, 10.0, acc);
  // The row of the satellite's altitude was loaded on the way.
  const double altitude = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) - 6378.1363;
  // The radius is about 6724.6 km, so the altitude of 346.4 km selects the 340 km row.
  const int rowKm = static_cast<int>(altitude / 10.0) * 10;
  EXPECT_DOUBLE_EQ(atmosphereState().row.r0, 1.0 + rowKm / 6378.1363);

  double sunPV[6];
  planetsPV(UTC2TT_fixed(mjd), 3, 11, sunPV);
  const double rl[3] = {r[0] / 6378.1363, r[1] / 6378.1363, r[2] / 6378.1363};
  const double sl[3] = {sunPV[0] / 6378.1363, sunPV[1] / 6378.1363, sunPV[2] / 6378.1363};
  const DensityRow& row = atmosphereState().row;
  const double rhoSI =
      atmospheric_density(rl, sl, row.r0, row.rho0, row.H) / 4.3430982058260494e-05;  // kg/m^3
  const double omega = 2.0 * 3.141592653589793 / 86400.0;
  // The air turns with the Earth, so omega x r = (-omega y, omega x, 0) is subtracted; 1e3 turns
  // km/s into m/s.
  const double vrel[3] = {(v[0] + omega * r[1]) * 1e3, (v[1] - omega * r[0]) * 1e3, v[2] * 1e3};
  const double speed = std::sqrt(vrel[0] * vrel[0] + vrel[1] * vrel[1] + vrel[2] * vrel[2]);
  for (int i = 0; i < 3; ++i) {
    const double expected = -0.5 * cd * areaMass * rhoSI * speed * vrel[i];
    EXPECT_NEAR(acc[i], expected, 1e-9 * std::fabs(expected) + 1e-20);
  }
}

TEST_F(Atmosphere, OtherModelsGiveNoDrag) {
  const double r[3] = {6800.0, 0.0, 0.0};
  const double v[3] = {0.0, 7.6, 0.0};
  // Starts at 1 so that the zeros checked below must have been written by the call.
  double acc[3] = {1.0, 1.0, 1.0};
  atmosphereState().atmosphereModel = 2;
  atmospherical_drag_perturbation(60000.0, r, v, 2.2, 0.02, 130.0, 15.0, acc);
  for (double a : acc) EXPECT_EQ(a, 0.0);
  EXPECT_EQ(output_.str(), "");
  atmosphereState().atmosphereModel = 3;
  atmospherical_drag_perturbation(60000.0, r, v, 2.2, 0.02, 130.0, 15.0, acc);
  for (double a : acc) EXPECT_EQ(a, 0.0);
  EXPECT_EQ(output_.str(),
            " Invalid atmospherical model@subroutine atmospherical_drag_perturbation\n" +
                freeFormat({"atmosphereModel = ", 3}) + "\n");
  EXPECT_FALSE(atmosphereState().row.loaded);
}

TEST_F(Atmosphere, RefractionMatchesSmithWeintraubWithTetensVapourPressure) {
  const double E = 0.40775984489855;
  const double T = 303.0;
  const double RH = 0.7;
  const double corrected = refraction_correction(E, T, RH);
  // N = 77.6 P/T + 3.73e5 e/T^2 (P = 1024.5 hPa, e from Tetens' formula).
  const double es = 6.1078 * std::exp(17.27 * (T - 273.15) / (T - 35.85));
  // About 262 from the dry term and 120 from the vapour term. The correction is N 1e-6 / tan(E),
  // which the next check inverts.
  const double N = 77.6 * 1024.5 / T + 3.73e5 * RH * es / (T * T);
  EXPECT_NEAR((corrected - E) * std::tan(E) * 1e6, N, 1.0);
  EXPECT_NEAR(corrected, 0.4086448595871737, 1e-15);
}

}  // namespace
}  // namespace astro
