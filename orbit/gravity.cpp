#include "orbit/gravity.h"

#include <cmath>
#include <fstream>

#include "core/process.h"
#include "core/textio.h"
#include "core/matrix.h"
#include "core/vectors.h"
#include "time_frames/eciecef.h"

namespace astro {
namespace {

constexpr int kTableSize = kGravityTableDegree + 1;  // 361
constexpr int kWorkSize = kGravityTableDegree + 2;   // orders up to n + 1

// Below this value of 1 - t^2 (within about 1e-7 rad of the polar axis) the
// derivative formulas lose their digits, and on the axis they divide by zero:
// the acceleration is then taken in its limit at the pole.
constexpr double kPoleLimit = 1.0e-14;

// Recursion factors, built once: they depend on n and m only.
struct RecursionFactors {
  std::vector<double> zonalUp;      // sqrt((2n+1)/(2n-1))
  std::vector<double> zonalDown;    // sqrt((2n-1)/(2n-3))
  std::vector<double> zonalFirst;   // 2 - 1/n
  std::vector<double> zonalSecond;  // 1 - 1/n
  std::vector<double> sectorial;    // sqrt((2n+1)/(2n))
  std::vector<double> A;            // sqrt((4n^2-1)/(n^2-m^2)), index n + kWorkSize m
  std::vector<double> B;            // sqrt((2n+1)(n+m-1)(n-m-1)/((2n-3)(n^2-m^2)))
  std::vector<double> D;            // sqrt((n-m)(n+m+1))
};

const RecursionFactors& factors() {
  static const RecursionFactors table = [] {
    RecursionFactors f;
    f.zonalUp.assign(kWorkSize, 0.0);
    f.zonalDown.assign(kWorkSize, 0.0);
    f.zonalFirst.assign(kWorkSize, 0.0);
    f.zonalSecond.assign(kWorkSize, 0.0);
    f.sectorial.assign(kWorkSize, 0.0);
    f.A.assign(kWorkSize * kWorkSize, 0.0);
    f.B.assign(kWorkSize * kWorkSize, 0.0);
    f.D.assign(kWorkSize * kWorkSize, 0.0);
    for (int n = 1; n < kWorkSize; ++n) {
      const double dn = n;
      f.zonalUp[n] = std::sqrt((2.0 * dn + 1.0) / (2.0 * dn - 1.0));
      if (n >= 2) f.zonalDown[n] = std::sqrt((2.0 * dn - 1.0) / (2.0 * dn - 3.0));
      f.zonalFirst[n] = 2.0 - 1.0 / dn;
      f.zonalSecond[n] = 1.0 - 1.0 / dn;
      f.sectorial[n] = std::sqrt((2.0 * dn + 1.0) / (2.0 * dn));
      for (int m = 0; m <= n + 1 && m < kWorkSize; ++m) {
        const double dm = m;
        const int k = n + kWorkSize * m;
        if (m < n) {
          f.A[k] = std::sqrt((4.0 * dn * dn - 1.0) / (dn * dn - dm * dm));
          if (n >= 2) {
            f.B[k] = std::sqrt((2.0 * dn + 1.0) * (dn + dm - 1.0) * (dn - dm - 1.0) /
                               ((2.0 * dn - 3.0) * (dn * dn - dm * dm)));
          }
        }
        if (m <= n) f.D[k] = std::sqrt((dn - dm) * (dn + dm + 1.0));
      }
    }
    return f;
  }();
  return table;
}

// Work storage of one evaluation (no meaning between calls).
struct GravityWork {
  std::vector<double> P = std::vector<double>(kWorkSize * kWorkSize, 0.0);
  std::vector<double> dP = std::vector<double>(kWorkSize * kWorkSize, 0.0);
  std::vector<double> cosML = std::vector<double>(kWorkSize, 0.0);
  std::vector<double> sinML = std::vector<double>(kWorkSize, 0.0);
  std::vector<double> poleQ = std::vector<double>(kWorkSize, 0.0);
};

GravityWork& work() {
  static GravityWork w;
  return w;
}

// Legendre functions into P/dP with leading dimension ld; the tesseral
// functions only when withTesseral; the derivatives only when withDerivatives.
void legendre(int N, double t, double cosLat, bool withTesseral, bool withDerivatives,
              double* P, double* dP, int ld) {
  const RecursionFactors& f = factors();
  auto at = [ld](int n, int m) { return n + ld * m; };
  P[at(0, 0)] = 1.0;
  if (N >= 1) P[at(1, 0)] = 1.7320508075688772 * t;
  const double oneMinusT2 = cosLat * cosLat;
  for (int n = 2; n <= N; ++n) {
    P[at(n, 0)] = f.zonalUp[n] * (f.zonalFirst[n] * t * P[at(n - 1, 0)] -
                                  f.zonalSecond[n] * f.zonalDown[n] * P[at(n - 2, 0)]);
    if (withDerivatives) {
      dP[at(n, 0)] = n * (f.zonalUp[n] * P[at(n - 1, 0)] - t * P[at(n, 0)]) / oneMinusT2;
    }
  }
  if (!withTesseral || N < 2) return;
  P[at(0, 1)] = 0.0;
  P[at(1, 1)] = std::sqrt(3.0 * oneMinusT2);
  P[at(1, 2)] = 0.0;
  for (int n = 2; n <= N; ++n) {
    P[at(n, n)] = f.sectorial[n] * cosLat * P[at(n - 1, n - 1)];
    P[at(n, n + 1)] = 0.0;
    for (int m = 1; m < n; ++m) {
      const int k = n + kWorkSize * m;
      const double below = (m <= n - 2) ? P[at(n - 2, m)] : 0.0;
      P[at(n, m)] = f.A[k] * t * P[at(n - 1, m)] - f.B[k] * below;
    }
  }
  if (!withDerivatives) return;
  for (int n = 1; n <= N; ++n) {
    for (int m = 1; m <= n; ++m) {
      const int k = n + kWorkSize * m;
      dP[at(n, m)] =
          (f.D[k] * P[at(n, m + 1)] - m * t * P[at(n, m)] / cosLat) / cosLat;
    }
  }
}

[[noreturn]] void refuseFile(const std::string& file, const std::string& why) {
  printLine("Error: gravity coefficient file " + file + ": " + why);
  stopProcess(kExitFailure);
}

std::string recordText(int n, int m) {
  return "n = " + formatI(n, 0) + ", m = " + formatI(m, 0);
}

void clearTables(GravityState& s) {
  s.C.assign(kTableSize * kTableSize, 0.0);
  s.S.assign(kTableSize * kTableSize, 0.0);
}

}  // namespace

GravityState& gravityState() {
  static GravityState state;
  return state;
}

void resetGravity() { gravityState() = GravityState(); }

void normalizedLegendre(int degree, double t, LegendreTable& table) {
  table.degree = degree;
  const int ld = degree + 2;
  table.P.assign(ld * ld, 0.0);
  table.dP.assign(ld * ld, 0.0);
  legendre(degree, t, std::sqrt(1.0 - t * t), true, true, table.P.data(), table.dP.data(), ld);
}

void readGGM03C() {
  GravityState& s = gravityState();
  clearTables(s);
  const std::string& file = s.model1File;
  std::ifstream in(file);
  if (!in) refuseFile(file, "cannot be opened");
  ListReader reader(in);
  for (int n = 2; n <= kGravityTableDegree; ++n) {
    for (int m = 0; m <= n; ++m) {
      int fileN = 0;
      int fileM = 0;
      double c = 0.0;
      double sv = 0.0;
      const ReadStatus status = reader.read({fileN, fileM, c, sv});
      if (status == ReadStatus::EndOfFile) {
        refuseFile(file, "ends before the record of " + recordText(n, m));
      }
      if (status != ReadStatus::Ok) {
        refuseFile(file, "unreadable record where " + recordText(n, m) + " was expected");
      }
      if (fileN != n || fileM != m) {
        refuseFile(file, "record of " + recordText(fileN, fileM) + " found where " +
                             recordText(n, m) + " was expected");
      }
      if (!std::isfinite(c) || !std::isfinite(sv)) {
        refuseFile(file, "coefficient of " + recordText(n, m) + " is not a finite number");
      }
      s.C[gravityIndex(n, m)] = c;
      s.S[gravityIndex(n, m)] = sv;
    }
  }
}

void readGravityModel2() {
  GravityState& s = gravityState();
  clearTables(s);
  {
    const std::string& file = s.model2ZonalFile;
    std::ifstream in(file);
    if (!in) refuseFile(file, "cannot be opened");
    ListReader reader(in);
    for (int n = 1; n <= kGravityModel2Degree; ++n) {
      double c = 0.0;
      const ReadStatus status = reader.read({c});
      if (status == ReadStatus::EndOfFile) {
        refuseFile(file, "ends before the coefficient of degree " + formatI(n, 0));
      }
      if (status != ReadStatus::Ok || !std::isfinite(c)) {
        refuseFile(file, "unreadable coefficient of degree " + formatI(n, 0));
      }
      s.C[gravityIndex(n, 0)] = c;
    }
  }
  const std::string& file = s.model2TesseralFile;
  std::ifstream in(file);
  if (!in) refuseFile(file, "cannot be opened");
  ListReader reader(in);
  for (int n = 1; n <= kGravityModel2Degree; ++n) {
    for (int m = 1; m <= n; ++m) {
      double c = 0.0;
      double sv = 0.0;
      const ReadStatus status = reader.read({c, sv});
      if (status == ReadStatus::EndOfFile) {
        refuseFile(file, "ends before the record of " + recordText(n, m));
      }
      if (status != ReadStatus::Ok || !std::isfinite(c) || !std::isfinite(sv)) {
        refuseFile(file, "unreadable record of " + recordText(n, m));
      }
      s.C[gravityIndex(n, m)] = c;
      s.S[gravityIndex(n, m)] = sv;
    }
  }
}

void gravityAccelerationEarthFixed(const double rf[3], int degree, bool tesseral,
                                   double acc[3]) {
  acc[0] = 0.0;
  acc[1] = 0.0;
  acc[2] = 0.0;
  const int N = degree;
  if (N < 2) return;
  const GravityState& s = gravityState();
  GravityWork& w = work();
  const double* C = s.C.data();
  const double* S = s.S.data();
  double* P = w.P.data();
  double* dP = w.dP.data();
  auto at = [](int n, int m) { return n + kWorkSize * m; };

  const double x = rf[0];
  const double y = rf[1];
  const double z = rf[2];
  const double rho = std::sqrt(x * x + y * y + z * z);
  const double rhoXY = std::sqrt(x * x + y * y);
  const double t = z / rho;
  // cos(latitude) from the distance to the axis keeps its digits near the
  // pole, where sqrt(1 - t^2) would lose them.
  const double cosLat = rhoXY / rho;
  const double oneMinusT2 = cosLat * cosLat;
  const double invRho = 1.0 / rho;

  if (!(oneMinusT2 >= kPoleLimit)) {
    // On or next to the polar axis: the limits of the formulas at t = +-1.
    // Zonal: dP(n) tends to (+-1)^(n+1) sqrt(2n+1) n (n+1) / 2 and the term
    // of rho dP along z cancels against t dP r; tesseral: only order 1
    // survives, as the gradient of rho^-(n+2) Q(n) (C x + S y) with
    // Q(n) = P(n,1) / cos(latitude) at the pole.
    const double sign = t >= 0.0 ? 1.0 : -1.0;
    legendre(N, sign, 0.0, false, false, P, dP, kWorkSize);
    double power = invRho * invRho * invRho * invRho * invRho;  // rho^-(n+3), n = 2
    double ax = 0.0;
    double ay = 0.0;
    double az = 0.0;
    double signPower = sign;  // (+-1)^(n+1) for n = 2 is sign^3 = sign
    for (int n = 2; n <= N; ++n) {
      const double dn = n;
      const double dPole = signPower * std::sqrt(2.0 * dn + 1.0) * dn * (dn + 1.0) * 0.5;
      const double k = C[gravityIndex(n, 0)] * power;
      const double f = (dn + 1.0) * P[at(n, 0)] + sign * dPole;
      ax -= k * (f * x);
      ay -= k * (f * y);
      az -= k * ((dn + 1.0) * P[at(n, 0)] * z);
      power *= invRho;
      signPower *= sign;
    }
    if (tesseral) {
      const RecursionFactors& fa = factors();
      double* Q = w.poleQ.data();
      Q[0] = 0.0;
      Q[1] = 1.7320508075688772;
      double powerH = invRho * invRho * invRho * invRho;  // rho^-(n+2), n = 2
      for (int n = 2; n <= N; ++n) {
        const int k = n + kWorkSize * 1;
        Q[n] = fa.A[k] * sign * Q[n - 1] - fa.B[k] * Q[n - 2];
        ax += powerH * Q[n] * C[gravityIndex(n, 1)];
        ay += powerH * Q[n] * S[gravityIndex(n, 1)];
        powerH *= invRho;
      }
    }
    acc[0] = ax;
    acc[1] = ay;
    acc[2] = az;
    return;
  }

  legendre(N, t, cosLat, tesseral, true, P, dP, kWorkSize);

  // Zonal terms.
  double ax = 0.0;
  double ay = 0.0;
  double az = 0.0;
  double power = invRho * invRho * invRho * invRho * invRho;  // rho^-(n+3), n = 2
  for (int n = 2; n <= N; ++n) {
    const double k = C[gravityIndex(n, 0)] * power;
    const double f = (n + 1) * P[at(n, 0)] + t * dP[at(n, 0)];
    ax -= k * (f * x);
    ay -= k * (f * y);
    az -= k * (f * z - rho * dP[at(n, 0)]);
    power *= invRho;
  }

  if (tesseral) {
    double lambda = 0.0;
    getPlaneAngle(y / rhoXY, x / rhoXY, lambda);
    const double eastX = -std::sin(lambda);
    const double eastY = std::cos(lambda);
    double* cosML = w.cosML.data();
    double* sinML = w.sinML.data();
    for (int m = 1; m <= N; ++m) {
      cosML[m] = std::cos(m * lambda);
      sinML[m] = std::sin(m * lambda);
    }
    double tx = 0.0;
    double ty = 0.0;
    double tz = 0.0;
    double power3 = invRho * invRho * invRho * invRho * invRho;  // rho^-(n+3)
    for (int n = 2; n <= N; ++n) {
      const double power2 = power3 * rho;  // rho^-(n+2)
      const double power1 = power2 * rho;  // rho^-(n+1)
      for (int m = 1; m <= n; ++m) {
        const double c = C[gravityIndex(n, m)];
        const double sv = S[gravityIndex(n, m)];
        const double p = P[at(n, m)];
        const double dp = dP[at(n, m)];
        const double G = c * cosML[m] + sv * sinML[m];
        const double H = (n + 1) * p + t * dp;
        const double L = m * p * (c * sinML[m] - sv * cosML[m]);
        const double radial = -G * H * power3;
        const double polar = G * dp * power2;
        const double east = L * power1 / rhoXY;
        tx += radial * x - east * eastX;
        ty += radial * y - east * eastY;
        tz += radial * z + polar;
      }
      power3 *= invRho;
    }
    ax += tx;
    ay += ty;
    az += tz;
  }
  acc[0] = ax;
  acc[1] = ay;
  acc[2] = az;
}

void aspherical_perturbation(double mjd, int degree, int tesseral, const double r[3],
                             double acc[3]) {
  GravityState& s = gravityState();
  if (!s.loaded) {
    if (s.gravityModel == 1) {
      readGGM03C();
    } else if (s.gravityModel == 2) {
      readGravityModel2();
    } else {
      clearTables(s);
      printFree({"Invalid gravity model @ subroutine aspherical_perturbation"});
      printFree({"gravityModel = ", s.gravityModel});
    }
    s.loaded = true;
  }
  const int limit = s.gravityModel == 2 ? kGravityModel2Degree : kGravityTableDegree;
  int N = degree;
  if (N > limit) {
    if (!s.degreeWarned) {
      printFree({"Warning: gravity degree " + formatI(degree, 0) + " exceeds the field's " +
                 formatI(limit, 0) + "; degree " + formatI(limit, 0) + " is used."});
      s.degreeWarned = true;
    }
    N = limit;
  }
  acc[0] = 0.0;
  acc[1] = 0.0;
  acc[2] = 0.0;
  if (N < 2) return;

  const double rl[3] = {r[0] * 1.567856114959475e-4, r[1] * 1.567856114959475e-4,
                        r[2] * 1.567856114959475e-4};
  Mat3 M;
  getEciToEcefMatrix(mjd, M);
  // M is stored column by column: M(i, j) = M[i + 3 j].
  double rf[3];
  for (int i = 0; i < 3; ++i) rf[i] = M[i] * rl[0] + M[i + 3] * rl[1] + M[i + 6] * rl[2];
  double af[3];
  gravityAccelerationEarthFixed(rf, N, tesseral == 1, af);
  for (int i = 0; i < 3; ++i) {
    const double ai = M[3 * i] * af[0] + M[3 * i + 1] * af[1] + M[3 * i + 2] * af[2];
    acc[i] = ai * 9.79828762253515;
  }
}

}  // namespace astro
