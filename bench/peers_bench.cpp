// The library's hot paths, each beside an independent peer doing the same
// work in the same run: the Earth-fixed to J2000 conversion of a position
// and velocity against ERFA's IAU 1976/1980 chain (the same Earth
// orientation given), the geocentric Moon from the JPL reader against a plain
// Chebyshev evaluation of the same record, and the 20 x 20 gravity field
// against the textbook V/W recursion (unnormalised coefficients). Each peer
// is checked against the library once before it is timed. Run from the
// source root (KALDO/files/).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#ifdef ASTRO_HAVE_ERFA
#include <erfa.h>
#endif

#include "orbit/gravity.h"
#include "orbit/jpl_ephemeris.h"
#include "time_frames/eciecef.h"
#include "time_frames/eop.h"

namespace {

// ------------------------------------------------- Earth-fixed to J2000

void BM_EcefToEciPV_Library(benchmark::State& state) {
  const astro::Vec3 r{0.6, 0.5, 0.6}, v{0.001, -0.002, 0.0005};
  astro::Vec3 rOut{}, vOut{};
  double mjd = 59000.25;
  for (auto _ : state) {
    astro::ecefToEciPV(mjd, r, v, rOut, vOut);
    benchmark::DoNotOptimize(vOut);
    mjd += 1e-4;
  }
}
BENCHMARK(BM_EcefToEciPV_Library);

#ifdef ASTRO_HAVE_ERFA
// ERFA's chain with the pole and UT1 - UTC of the library's table at the
// date: polar motion, precession-nutation, Greenwich apparent sidereal time,
// then the transposed rotation and the Earth's spin for the velocity.
void erfaEcefToEci(double mjdUtc, double xp, double yp, double dUT1, const double r[3],
                   const double v[3], double rOut[3], double vOut[3]) {
  const double tt = mjdUtc + 69.184 / 86400.0;
  const double ut1 = mjdUtc + dUT1 / 86400.0;
  double pom[3][3], npb[3][3], rc2t[3][3];
  eraPom00(xp, yp, 0.0, pom);
  eraPnm80(2400000.5, tt, npb);
  eraCr(npb, rc2t);
  eraRz(eraGst94(2400000.5, ut1), rc2t);
  eraRxr(pom, rc2t, rc2t);
  // Canonical time unit 806.81 s: the spin per unit.
  const double omega = 7.292115146706979e-5 * 806.8111238242922;
  const double spin[3] = {v[0] - omega * r[1], v[1] + omega * r[0], v[2]};
  eraTrxp(rc2t, const_cast<double*>(r), rOut);
  eraTrxp(rc2t, const_cast<double*>(spin), vOut);
}

void BM_EcefToEciPV_Erfa(benchmark::State& state) {
  const double r[3] = {0.6, 0.5, 0.6}, v[3] = {0.001, -0.002, 0.0005};
  double rOut[3], vOut[3];
  astro::syne(59000.25);
  const astro::EopState& eop = astro::eopState();
  const double xp = eop.eopXp, yp = eop.eopYp, dUT1 = eop.eopDUT1;
  astro::Vec3 ours{}, oursV{};
  astro::ecefToEciPV(59000.25, {r[0], r[1], r[2]}, {v[0], v[1], v[2]}, ours, oursV);
  erfaEcefToEci(59000.25, xp, yp, dUT1, r, v, rOut, vOut);
  for (int k = 0; k < 3; ++k) {
    // The library sums the 20 largest nutation terms, ERFA all 106.
    if (std::fabs(ours[k] - rOut[k]) > 1e-6) state.SkipWithError("ERFA disagrees");
  }
  double mjd = 59000.25;
  for (auto _ : state) {
    erfaEcefToEci(mjd, xp, yp, dUT1, r, v, rOut, vOut);
    benchmark::DoNotOptimize(vOut);
    mjd += 1e-4;
  }
}
BENCHMARK(BM_EcefToEciPV_Erfa);
#endif

// ------------------------------------------------------------- JPL DE

constexpr double kMoonDate = 2451545.0;  // inside one record: no file reads

void BM_MoonFromReader(benchmark::State& state) {
  double pv[6];
  double offset = 0.0;
  for (auto _ : state) {
    astro::getJplPV(kMoonDate + offset, astro::BODY_MOON, astro::BODY_EARTH, pv,
                    astro::EphemerisUnits::KmSecond);
    benchmark::DoNotOptimize(pv);
    offset = offset < 10.0 ? offset + 1e-3 : 0.0;
  }
}
BENCHMARK(BM_MoonFromReader);

// The Moon's coefficients of the record that holds the date, read straight
// from the file, and a plain Chebyshev sum with its derivative.
struct MoonRecord {
  std::vector<double> words;
  int first = 0, ncf = 0, na = 0;
  double start = 0.0, length = 0.0;
};

double littleEndianDouble(const unsigned char* bytes) {
  std::uint64_t bits = 0;
  for (int k = 7; k >= 0; --k) bits = (bits << 8) | bytes[k];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int littleEndianInt(const unsigned char* bytes) {
  std::uint32_t bits = 0;
  for (int k = 3; k >= 0; --k) bits = (bits << 8) | bytes[k];
  std::int32_t value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

MoonRecord readMoonRecord(double jd) {
  MoonRecord record;
  std::ifstream in("KALDO/files/JPLEPH_DE440", std::ios::binary);
  std::vector<unsigned char> bytes(8144);
  in.read(reinterpret_cast<char*>(bytes.data()), 8144);
  const double ss0 = littleEndianDouble(bytes.data() + 2652);
  record.length = littleEndianDouble(bytes.data() + 2668);
  record.first = littleEndianInt(bytes.data() + 2696 + 12 * 9);
  record.ncf = littleEndianInt(bytes.data() + 2696 + 12 * 9 + 4);
  record.na = littleEndianInt(bytes.data() + 2696 + 12 * 9 + 8);
  const long number = static_cast<long>((jd - ss0) / record.length) + 3;
  in.seekg((number - 1) * 8144);
  in.read(reinterpret_cast<char*>(bytes.data()), 8144);
  record.words.resize(1018);
  for (int k = 0; k < 1018; ++k) record.words[k] = littleEndianDouble(bytes.data() + 8 * k);
  record.start = record.words[0];
  return record;
}

void plainChebyshev(const MoonRecord& record, double jd, double pv[6]) {
  const double interval = record.length / record.na;
  int sub = static_cast<int>((jd - record.start) / interval);
  if (sub >= record.na) sub = record.na - 1;
  const double x = 2.0 * ((jd - record.start) - sub * interval) / interval - 1.0;
  double T[32], dT[32];
  T[0] = 1.0;
  T[1] = x;
  dT[0] = 0.0;
  dT[1] = 1.0;
  for (int k = 2; k < record.ncf; ++k) {
    T[k] = 2.0 * x * T[k - 1] - T[k - 2];
    dT[k] = 2.0 * T[k - 1] + 2.0 * x * dT[k - 1] - dT[k - 2];
  }
  const double* c = record.words.data() + (record.first - 1) + sub * 3 * record.ncf;
  const double rate = 2.0 / (interval * 86400.0);
  for (int i = 0; i < 3; ++i) {
    double p = 0.0, v = 0.0;
    for (int k = 0; k < record.ncf; ++k) {
      p += c[i * record.ncf + k] * T[k];
      v += c[i * record.ncf + k] * dT[k];
    }
    pv[i] = p;
    pv[3 + i] = v * rate;
  }
}

void BM_MoonPlainChebyshev(benchmark::State& state) {
  const MoonRecord record = readMoonRecord(kMoonDate);
  double pv[6], ours[6];
  plainChebyshev(record, kMoonDate + 3.3, pv);
  astro::getJplPV(kMoonDate + 3.3, astro::BODY_MOON, astro::BODY_EARTH, ours,
                  astro::EphemerisUnits::KmSecond);
  for (int k = 0; k < 6; ++k) {
    if (std::fabs(pv[k] - ours[k]) > 1e-6 * (k < 3 ? 1.0 : 1e-3)) {
      state.SkipWithError("the plain evaluation disagrees with the reader");
    }
  }
  double offset = 0.0;
  for (auto _ : state) {
    plainChebyshev(record, kMoonDate + offset, pv);
    benchmark::DoNotOptimize(pv);
    offset = offset < 10.0 ? offset + 1e-3 : 0.0;
  }
}
BENCHMARK(BM_MoonPlainChebyshev);

// ------------------------------------------------------------- gravity

constexpr int kDegree = 20;

void loadField() {
  astro::GravityState& s = astro::gravityState();
  if (!s.loaded || s.loadedDegree < kDegree) {
    astro::readGGM03C(kDegree);
    s.loaded = true;
  }
}

void BM_Gravity20_Library(benchmark::State& state) {
  loadField();
  double r[3] = {0.61, -0.52, 0.71};
  double acc[3];
  for (auto _ : state) {
    astro::gravityAccelerationEarthFixed(r, kDegree, true, acc);
    benchmark::DoNotOptimize(acc);
    r[0] += 1e-12;
  }
}
BENCHMARK(BM_Gravity20_Library);

// The V/W recursion of the textbook (Montenbruck and Gill, Satellite Orbits,
// 3.2), GM = R = 1, degrees 2 to 20, on unnormalised coefficients.
struct Unnormalised {
  double C[kDegree + 1][kDegree + 1] = {};
  double S[kDegree + 1][kDegree + 1] = {};
};

Unnormalised unnormalisedField() {
  Unnormalised field;
  const astro::GravityState& s = astro::gravityState();
  for (int n = 2; n <= kDegree; ++n) {
    for (int m = 0; m <= n; ++m) {
      double ratio = 1.0;  // (n - m)! / (n + m)!
      for (int k = n - m + 1; k <= n + m; ++k) ratio /= k;
      const double factor = std::sqrt((m == 0 ? 1.0 : 2.0) * (2 * n + 1) * ratio);
      field.C[n][m] = factor * s.C[astro::gravityIndex(n, m)];
      field.S[n][m] = factor * s.S[astro::gravityIndex(n, m)];
    }
  }
  return field;
}

void textbookGravity(const Unnormalised& field, const double r[3], double acc[3]) {
  constexpr int N = kDegree + 1;
  double V[N + 1][N + 1], W[N + 1][N + 1];
  const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
  const double x0 = r[0] / r2, y0 = r[1] / r2, z0 = r[2] / r2, rho = 1.0 / r2;
  V[0][0] = 1.0 / std::sqrt(r2);
  W[0][0] = 0.0;
  V[1][0] = z0 * V[0][0];
  W[1][0] = 0.0;
  for (int n = 2; n <= N; ++n) {
    V[n][0] = ((2 * n - 1) * z0 * V[n - 1][0] - (n - 1) * rho * V[n - 2][0]) / n;
    W[n][0] = 0.0;
  }
  for (int m = 1; m <= N; ++m) {
    V[m][m] = (2 * m - 1) * (x0 * V[m - 1][m - 1] - y0 * W[m - 1][m - 1]);
    W[m][m] = (2 * m - 1) * (x0 * W[m - 1][m - 1] + y0 * V[m - 1][m - 1]);
    if (m < N) {
      V[m + 1][m] = (2 * m + 1) * z0 * V[m][m];
      W[m + 1][m] = (2 * m + 1) * z0 * W[m][m];
    }
    for (int n = m + 2; n <= N; ++n) {
      V[n][m] = ((2 * n - 1) * z0 * V[n - 1][m] - (n + m - 1) * rho * V[n - 2][m]) / (n - m);
      W[n][m] = ((2 * n - 1) * z0 * W[n - 1][m] - (n + m - 1) * rho * W[n - 2][m]) / (n - m);
    }
  }
  double ax = 0.0, ay = 0.0, az = 0.0;
  for (int m = 0; m <= kDegree; ++m) {
    for (int n = m < 2 ? 2 : m; n <= kDegree; ++n) {
      const double C = field.C[n][m], S = field.S[n][m];
      if (m == 0) {
        ax -= C * V[n + 1][1];
        ay -= C * W[n + 1][1];
        az += (n + 1) * (-C * V[n + 1][0]);
      } else {
        const double fac = 0.5 * (n - m + 1) * (n - m + 2);
        ax += 0.5 * (-C * V[n + 1][m + 1] - S * W[n + 1][m + 1]) +
              fac * (C * V[n + 1][m - 1] + S * W[n + 1][m - 1]);
        ay += 0.5 * (-C * W[n + 1][m + 1] + S * V[n + 1][m + 1]) +
              fac * (-C * W[n + 1][m - 1] + S * V[n + 1][m - 1]);
        az += (n - m + 1) * (-C * V[n + 1][m] - S * W[n + 1][m]);
      }
    }
  }
  acc[0] = ax;
  acc[1] = ay;
  acc[2] = az;
}

void BM_Gravity20_Textbook(benchmark::State& state) {
  loadField();
  const Unnormalised field = unnormalisedField();
  double r[3] = {0.61, -0.52, 0.71};
  double acc[3], ours[3];
  textbookGravity(field, r, acc);
  astro::gravityAccelerationEarthFixed(r, kDegree, true, ours);
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(acc[k] - ours[k]) > 1e-12 * std::fabs(ours[0]) + 1e-18) {
      state.SkipWithError("the textbook recursion disagrees with the library");
    }
  }
  for (auto _ : state) {
    textbookGravity(field, r, acc);
    benchmark::DoNotOptimize(acc);
    r[0] += 1e-12;
  }
}
BENCHMARK(BM_Gravity20_Textbook);

}  // namespace
