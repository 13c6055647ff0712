#include "orbit/gravity.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <string_view>

#include "core/input_file.h"
#include "core/matrix.h"
#include "core/process.h"
#include "core/textio.h"
#include "core/units.h"
#include "core/vectors.h"
#include "time_frames/eciecef.h"

namespace astro {
namespace {

constexpr int kTableSize = kGravityTableDegree + 1;  // 361

// Below this value of 1 - t^2 (within about 1e-7 rad of the polar axis) the
// derivative formulas lose their digits, and on the axis they divide by zero:
// the acceleration is then taken in its limit at the pole.
constexpr double kPoleLimit = 1.0e-14;

// Position of (n, m) in a table packed degree by degree (m fastest).
inline int tri(int n, int m) {
  return n * (n + 1) / 2 + m;
}

// Recursion factors, built once: they depend on n and m only.
struct RecursionFactors {
  std::vector<double> zonalUp;      // sqrt((2n+1)/(2n-1))
  std::vector<double> zonalDown;    // sqrt((2n-1)/(2n-3))
  std::vector<double> zonalFirst;   // 2 - 1/n
  std::vector<double> zonalSecond;  // 1 - 1/n
  std::vector<double> sectorial;    // sqrt((2n+1)/(2n))
  std::vector<double> A;            // sqrt((4n^2-1)/(n^2-m^2)), index tri(n, m)
  std::vector<double> B;            // sqrt((2n+1)(n+m-1)(n-m-1)/((2n-3)(n^2-m^2)))
  std::vector<double> D;            // sqrt((n-m)(n+m+1))
};

// Factors for degrees up to degree + 1, built on first need and rebuilt
// when a higher degree asks (each value depends on n and m only).
const RecursionFactors& factors(int degree) {
  static RecursionFactors f;
  static int built = -1;
  if (degree <= built) return f;
  const int size = degree + 2;  // orders up to n + 1
  f.zonalUp.assign(size, 0.0);
  f.zonalDown.assign(size, 0.0);
  f.zonalFirst.assign(size, 0.0);
  f.zonalSecond.assign(size, 0.0);
  f.sectorial.assign(size, 0.0);
  f.A.assign(tri(size, 0), 0.0);
  f.B.assign(tri(size, 0), 0.0);
  f.D.assign(tri(size, 0), 0.0);
  for (int n = 1; n < size; ++n) {
    const double dn = n;
    f.zonalUp[n] = std::sqrt((2.0 * dn + 1.0) / (2.0 * dn - 1.0));
    if (n >= 2) f.zonalDown[n] = std::sqrt((2.0 * dn - 1.0) / (2.0 * dn - 3.0));
    f.zonalFirst[n] = 2.0 - 1.0 / dn;
    f.zonalSecond[n] = 1.0 - 1.0 / dn;
    f.sectorial[n] = std::sqrt((2.0 * dn + 1.0) / (2.0 * dn));
    for (int m = 0; m <= n; ++m) {
      const double dm = m;
      const int k = tri(n, m);
      if (m < n) {
        f.A[k] = std::sqrt((4.0 * dn * dn - 1.0) / (dn * dn - dm * dm));
        if (n >= 2) {
          f.B[k] = std::sqrt((2.0 * dn + 1.0) * (dn + dm - 1.0) * (dn - dm - 1.0) /
                             ((2.0 * dn - 3.0) * (dn * dn - dm * dm)));
        }
      }
      f.D[k] = std::sqrt((dn - dm) * (dn + dm + 1.0));
    }
  }
  built = degree;
  return f;
}

// Work storage of one evaluation (no meaning between calls), for degrees up
// to the largest asked so far.
struct GravityWork {
  int degree = -1;
  std::vector<double> P;
  std::vector<double> dP;
  std::vector<double> cosML;
  std::vector<double> sinML;
  std::vector<double> poleQ;
};

GravityWork& work(int degree) {
  static GravityWork w;
  if (degree > w.degree) {
    const int size = degree + 2;
    w.P.assign(tri(size, 0), 0.0);
    w.dP.assign(tri(size, 0), 0.0);
    w.cosML.assign(size, 0.0);
    w.sinML.assign(size, 0.0);
    w.poleQ.assign(size, 0.0);
    w.degree = degree;
  }
  return w;
}

// Legendre functions into P/dP, packed degree by degree; the tesseral
// functions only when withTesseral; the zonal derivatives only when
// withDerivatives, the tesseral ones only when also withTesseralDerivatives.
void legendre(int N, double t, double cosLat, bool withTesseral, bool withDerivatives,
              bool withTesseralDerivatives, double* P, double* dP) {
  const RecursionFactors& f = factors(N);
  P[tri(0, 0)] = 1.0;
  if (N >= 1) {
    P[tri(1, 0)] = 1.7320508075688772 * t;
    if (withDerivatives) dP[tri(1, 0)] = 1.7320508075688772;
  }
  const double oneMinusT2 = cosLat * cosLat;
  const double invOneMinusT2 = 1.0 / oneMinusT2;
  const double invCosLat = 1.0 / cosLat;
  for (int n = 2; n <= N; ++n) {
    P[tri(n, 0)] = f.zonalUp[n] * (f.zonalFirst[n] * t * P[tri(n - 1, 0)] -
                                   f.zonalSecond[n] * f.zonalDown[n] * P[tri(n - 2, 0)]);
    if (withDerivatives) {
      dP[tri(n, 0)] = n * (f.zonalUp[n] * P[tri(n - 1, 0)] - t * P[tri(n, 0)]) * invOneMinusT2;
    }
  }
  if (!withTesseral || N < 1) return;
  P[tri(1, 1)] = std::sqrt(3.0 * oneMinusT2);
  for (int n = 2; n <= N; ++n) {
    double* row = P + tri(n, 0);
    const double* previous = P + tri(n - 1, 0);
    const double* beforePrevious = P + tri(n - 2, 0);
    const double* A = f.A.data() + tri(n, 0);
    const double* B = f.B.data() + tri(n, 0);
    for (int m = 1; m <= n - 2; ++m) row[m] = A[m] * t * previous[m] - B[m] * beforePrevious[m];
    row[n - 1] = A[n - 1] * t * previous[n - 1];  // P(n-2, n-1) = 0
    row[n] = f.sectorial[n] * cosLat * previous[n - 1];
  }
  if (!withDerivatives || !withTesseralDerivatives) return;
  for (int n = 1; n <= N; ++n) {
    const double* row = P + tri(n, 0);
    double* dRow = dP + tri(n, 0);
    const double* D = f.D.data() + tri(n, 0);
    for (int m = 1; m < n; ++m) {
      dRow[m] = (D[m] * row[m + 1] - m * t * row[m] * invCosLat) * invCosLat;
    }
    dRow[n] = (0.0 - n * t * row[n] * invCosLat) * invCosLat;  // P(n, n+1) = 0
  }
}

[[noreturn]] void refuseFile(const std::string& file, const std::string& why) {
  printLine("Error: gravity coefficient file " + file + ": " + why);
  stopProcess(kExitFailure);
}

[[noreturn]] void refuseLine(const std::string& file, int line, const std::string& why) {
  printLine("Error: gravity coefficient file " + file + ", line " + formatI(line, 0) + ": " + why);
  stopProcess(kExitFailure);
}

// Normalised coefficients lie well inside [-1, 1]; anything else is damage.
bool plausibleCoefficient(double value) {
  return std::fabs(value) <= 1.0;
}

// Free-format records of a coefficient file, read line by line with the
// line numbers kept: a record takes its values from as many lines as it
// needs and drops the rest of its last line. Values are converted straight
// from their text; forms the plain parser does not take (D exponents, a
// leading plus) go through the free-format reader.
class RecordScanner {
 public:
  explicit RecordScanner(std::istream& in) : in_(in) {}

  // Reads integers integer values then reals real values; the line of the
  // value that failed, or of the record's last value, is line().
  ReadStatus read(int* integers, int integerCount, double* reals, int realCount) {
    for (int k = 0; k < integerCount + realCount; ++k) {
      std::string_view token;
      if (!nextToken(token)) return ReadStatus::EndOfFile;
      const bool ok =
          k < integerCount ? toInteger(token, integers[k]) : toReal(token, reals[k - integerCount]);
      if (!ok) return ReadStatus::BadValue;
    }
    pos_ = text_.size();  // the rest of the line is dropped
    return ReadStatus::Ok;
  }

  int line() const { return line_; }

 private:
  static bool separator(char c) { return c == ' ' || c == '\t' || c == ','; }

  bool nextToken(std::string_view& token) {
    for (;;) {
      while (pos_ < text_.size() && separator(text_[pos_])) ++pos_;
      if (pos_ < text_.size()) break;
      if (!readTextLine(in_, text_)) return false;
      ++line_;
      pos_ = 0;
    }
    const std::size_t begin = pos_;
    while (pos_ < text_.size() && !separator(text_[pos_])) ++pos_;
    token = std::string_view(text_).substr(begin, pos_ - begin);
    return true;
  }

  static bool toInteger(std::string_view token, int& value) {
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec == std::errc() && result.ptr == token.data() + token.size()) return true;
    return ListReader(std::string(token)).read({value}) == ReadStatus::Ok;
  }

  static bool toReal(std::string_view token, double& value) {
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec == std::errc() && result.ptr == token.data() + token.size()) return true;
    return ListReader(std::string(token)).read({value}) == ReadStatus::Ok;
  }

  std::istream& in_;
  std::string text_;
  std::size_t pos_ = 0;
  int line_ = 0;
};

std::string recordText(int n, int m) {
  return "n = " + formatI(n, 0) + ", m = " + formatI(m, 0);
}

// Zero tables for the degrees up to lastDegree: C and S with the orders 0 to
// lastDegree (columns of 361), the packed tables to lastDegree.
void clearTables(GravityState& s, int lastDegree) {
  s.C.assign(static_cast<std::size_t>(kTableSize) * (lastDegree + 1), 0.0);
  s.S.assign(static_cast<std::size_t>(kTableSize) * (lastDegree + 1), 0.0);
  s.packedC.assign(tri(lastDegree + 1, 0), 0.0);
  s.packedS.assign(tri(lastDegree + 1, 0), 0.0);
}

void packTables(GravityState& s, int lastDegree) {
  for (int n = 0; n <= lastDegree; ++n) {
    for (int m = 0; m <= n; ++m) {
      s.packedC[tri(n, m)] = s.C[gravityIndex(n, m)];
      s.packedS[tri(n, m)] = s.S[gravityIndex(n, m)];
    }
  }
}

}  // namespace

GravityState& gravityState() {
  static GravityState state;
  return state;
}

void resetGravity() {
  gravityState() = GravityState();
}

void normalizedLegendre(int degree, double t, LegendreTable& table) {
  if (degree < 0) degree = 0;
  if (degree > kGravityTableDegree) degree = kGravityTableDegree;
  table.degree = degree;
  const int ld = degree + 2;
  table.P.assign(ld * ld, 0.0);
  table.dP.assign(ld * ld, 0.0);
  std::vector<double> P(tri(degree + 1, 0), 0.0);
  std::vector<double> dP(tri(degree + 1, 0), 0.0);
  legendre(degree, t, std::sqrt(1.0 - t * t), true, true, true, P.data(), dP.data());
  for (int n = 0; n <= degree; ++n) {
    for (int m = 0; m <= n; ++m) {
      table.P[n + ld * m] = P[tri(n, m)];
      table.dP[n + ld * m] = dP[tri(n, m)];
    }
  }
}

void readGGM03C(int maxDegree) {
  GravityState& s = gravityState();
  const int lastDegree = std::min(std::max(maxDegree, 2), kGravityTableDegree);
  clearTables(s, lastDegree);
  s.loadedDegree = 0;
  const std::string& file = s.model1File;
  InputFile in(file);
  if (!in) refuseFile(file, "cannot be opened");
  RecordScanner reader(in);
  for (int n = 2; n <= lastDegree; ++n) {
    for (int m = 0; m <= n; ++m) {
      int nm[2] = {0, 0};
      double cs[2] = {0.0, 0.0};
      const ReadStatus status = reader.read(nm, 2, cs, 2);
      if (status == ReadStatus::EndOfFile) {
        refuseFile(file, "ends before the record of " + recordText(n, m));
      }
      if (status != ReadStatus::Ok) {
        refuseLine(file, reader.line(),
                   "unreadable record where " + recordText(n, m) + " was expected");
      }
      if (nm[0] != n || nm[1] != m) {
        refuseLine(file, reader.line(),
                   "record of " + recordText(nm[0], nm[1]) + " found where " + recordText(n, m) +
                       " was expected");
      }
      if (!plausibleCoefficient(cs[0]) || !plausibleCoefficient(cs[1])) {
        refuseLine(file, reader.line(),
                   "coefficient of " + recordText(n, m) + " is not a finite number within 1");
      }
      s.C[gravityIndex(n, m)] = cs[0];
      s.S[gravityIndex(n, m)] = cs[1];
    }
  }
  packTables(s, lastDegree);
  s.loadedDegree = lastDegree;
}

void readGravityModel2() {
  GravityState& s = gravityState();
  clearTables(s, kGravityModel2Degree);
  s.loadedDegree = 0;
  {
    const std::string& file = s.model2ZonalFile;
    InputFile in(file);
    if (!in) refuseFile(file, "cannot be opened");
    RecordScanner reader(in);
    for (int n = 1; n <= kGravityModel2Degree; ++n) {
      double c = 0.0;
      const ReadStatus status = reader.read(nullptr, 0, &c, 1);
      if (status == ReadStatus::EndOfFile) {
        refuseFile(file, "ends before the coefficient of degree " + formatI(n, 0));
      }
      if (status != ReadStatus::Ok || !plausibleCoefficient(c)) {
        refuseLine(file, reader.line(), "unreadable coefficient of degree " + formatI(n, 0));
      }
      s.C[gravityIndex(n, 0)] = c;
    }
  }
  const std::string& file = s.model2TesseralFile;
  InputFile in(file);
  if (!in) refuseFile(file, "cannot be opened");
  RecordScanner reader(in);
  for (int n = 1; n <= kGravityModel2Degree; ++n) {
    for (int m = 1; m <= n; ++m) {
      double cs[2] = {0.0, 0.0};
      const ReadStatus status = reader.read(nullptr, 0, cs, 2);
      if (status == ReadStatus::EndOfFile) {
        refuseFile(file, "ends before the record of " + recordText(n, m));
      }
      if (status != ReadStatus::Ok || !plausibleCoefficient(cs[0]) ||
          !plausibleCoefficient(cs[1])) {
        refuseLine(file, reader.line(), "unreadable record of " + recordText(n, m));
      }
      s.C[gravityIndex(n, m)] = cs[0];
      s.S[gravityIndex(n, m)] = cs[1];
    }
  }
  packTables(s, kGravityModel2Degree);
  s.loadedDegree = kGravityModel2Degree;
}

void gravityAccelerationEarthFixed(const double rf[3], int degree, bool tesseral, double acc[3]) {
  acc[0] = 0.0;
  acc[1] = 0.0;
  acc[2] = 0.0;
  const GravityState& s = gravityState();
  // Beyond the degree the tables hold the coefficients are zero: their terms
  // add nothing.
  const int N = std::min(degree, s.loadedDegree);
  if (N < 2 || s.packedC.size() < static_cast<std::size_t>(tri(N + 1, 0))) return;
  GravityWork& w = work(N);
  const double* C = s.packedC.data();
  const double* S = s.packedS.data();
  double* P = w.P.data();
  double* dP = w.dP.data();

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
    legendre(N, sign, 0.0, false, false, false, P, dP);
    double power = invRho * invRho * invRho * invRho * invRho;  // rho^-(n+3), n = 2
    double ax = 0.0;
    double ay = 0.0;
    double az = 0.0;
    double signPower = sign;  // (+-1)^(n+1) for n = 2 is sign^3 = sign
    for (int n = 2; n <= N; ++n) {
      const double dn = n;
      const double dPole = signPower * std::sqrt(2.0 * dn + 1.0) * dn * (dn + 1.0) * 0.5;
      const double k = C[tri(n, 0)] * power;
      const double f = (dn + 1.0) * P[tri(n, 0)] + sign * dPole;
      ax -= k * (f * x);
      ay -= k * (f * y);
      az -= k * ((dn + 1.0) * P[tri(n, 0)] * z);
      power *= invRho;
      signPower *= sign;
    }
    if (tesseral) {
      const RecursionFactors& fa = factors(N);
      double* Q = w.poleQ.data();
      Q[0] = 0.0;
      Q[1] = 1.7320508075688772;
      double powerH = invRho * invRho * invRho * invRho;  // rho^-(n+2), n = 2
      for (int n = 2; n <= N; ++n) {
        const int k = tri(n, 1);
        Q[n] = fa.A[k] * sign * Q[n - 1] - fa.B[k] * Q[n - 2];
        ax += powerH * Q[n] * C[tri(n, 1)];
        ay += powerH * Q[n] * S[tri(n, 1)];
        powerH *= invRho;
      }
    }
    acc[0] = ax;
    acc[1] = ay;
    acc[2] = az;
    return;
  }

  legendre(N, t, cosLat, tesseral, true, false, P, dP);

  // Zonal terms: along r_f the sum of C (n+1) P + t dP, along z that of C dP.
  double sumAlongR = 0.0;
  double sumAlongZ = 0.0;
  double power = invRho * invRho * invRho * invRho * invRho;  // rho^-(n+3)
  for (int n = 2; n <= N; ++n) {
    const double k = C[tri(n, 0)] * power;
    sumAlongR += k * ((n + 1) * P[tri(n, 0)] + t * dP[tri(n, 0)]);
    sumAlongZ += k * dP[tri(n, 0)];
    power *= invRho;
  }
  double ax = -sumAlongR * x;
  double ay = -sumAlongR * y;
  double az = -sumAlongR * z + rho * sumAlongZ;

  if (tesseral) {
    double lambda = 0.0;
    getPlaneAngle(y / rhoXY, x / rhoXY, lambda);
    const double invRhoXY = 1.0 / rhoXY;
    const double eastX = -std::sin(lambda);
    const double eastY = std::cos(lambda);
    double* cosML = w.cosML.data();
    double* sinML = w.sinML.data();
    // cos and sin of m lambda by the addition theorem from those of lambda.
    cosML[0] = 1.0;
    sinML[0] = 0.0;
    const double cosL = std::cos(lambda);
    const double sinL = std::sin(lambda);
    for (int m = 1; m <= N; ++m) {
      cosML[m] = cosML[m - 1] * cosL - sinML[m - 1] * sinL;
      sinML[m] = sinML[m - 1] * cosL + cosML[m - 1] * sinL;
    }
    // Per degree the radial, polar and east parts are summed over the orders
    // first and scaled by the powers of rho once. With G = C cos + S sin and
    // dP(n,m) = (D P(n,m+1) - m t P(n,m) / cos) / cos, the sums of G dP and
    // G H = G ((n+1) P + t dP) come from those of G P, G D P(n,m+1) and m G P.
    const RecursionFactors& fa = factors(N);
    const double invCosLat = 1.0 / cosLat;
    P[tri(N + 1, 0)] = 0.0;  // read as P(N, N+1), whose factor D(N, N) is 0
    double sumRadial = 0.0;
    double sumPolar = 0.0;
    double sumEast = 0.0;
    double power3 = invRho * invRho * invRho * invRho * invRho;  // rho^-(n+3)
    for (int n = 2; n <= N; ++n) {
      const double power2 = power3 * rho;  // rho^-(n+2)
      const double power1 = power2 * rho;  // rho^-(n+1)
      const double* Cn = C + tri(n, 0);
      const double* Sn = S + tri(n, 0);
      const double* Pn = P + tri(n, 0);
      const double* Dn = fa.D.data() + tri(n, 0);
      double sumGP = 0.0;
      double sumGDP = 0.0;
      double sumMGP = 0.0;
      double east = 0.0;
      double order = 0.0;
      for (int m = 1; m <= n; ++m) {
        order += 1.0;
        const double c = Cn[m];
        const double sv = Sn[m];
        const double p = Pn[m];
        const double mp = order * p;
        const double G = c * cosML[m] + sv * sinML[m];
        sumGP += G * p;
        sumGDP += G * Dn[m] * Pn[m + 1];
        sumMGP += G * mp;
        east += mp * (c * sinML[m] - sv * cosML[m]);
      }
      const double polar = (sumGDP - t * sumMGP * invCosLat) * invCosLat;
      const double radial = (n + 1) * sumGP + t * polar;
      sumRadial -= radial * power3;
      sumPolar += polar * power2;
      sumEast += east * power1;
      power3 *= invRho;
    }
    const double eastScale = sumEast * invRhoXY;
    const double tx = sumRadial * x - eastScale * eastX;
    const double ty = sumRadial * y - eastScale * eastY;
    const double tz = sumRadial * z + sumPolar;
    ax += tx;
    ay += ty;
    az += tz;
  }
  acc[0] = ax;
  acc[1] = ay;
  acc[2] = az;
}

namespace {

// The degree the field is evaluated to (cut to the model's limit, with the
// one warning), the coefficients loaded as far as it needs.
int preparedDegree(int degree) {
  GravityState& s = gravityState();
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
  // The coefficients are read as far as the degree asks (model 1), and
  // further only when a later call asks for more.
  if (!s.loaded || (s.gravityModel == 1 && N > s.loadedDegree)) {
    if (s.gravityModel == 1) {
      readGGM03C(N);
    } else if (s.gravityModel == 2) {
      readGravityModel2();
    } else if (!s.loaded) {
      clearTables(s, 0);
      printFree({"Invalid gravity model @ subroutine aspherical_perturbation"});
      printFree({"gravityModel = ", s.gravityModel});
    }
    s.loaded = true;
  }
  return N;
}

// The field at r (km, inertial) turned into and out of the Earth-fixed frame
// by M, degrees 2..N.
void inertialField(const Mat3& M, int N, int tesseral, const double r[3], double acc[3]) {
  const double rl[3] = {r[0] * KM_TO_DU, r[1] * KM_TO_DU, r[2] * KM_TO_DU};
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

}  // namespace

void aspherical_perturbation(double mjd, int degree, int tesseral, const double r[3],
                             double acc[3]) {
  Mat3 M;
  getEciToEcefMatrix(mjd, M);
  aspherical_perturbation(M, degree, tesseral, r, acc);
}

void aspherical_perturbation(const Mat3& eciToEcef, int degree, int tesseral, const double r[3],
                             double acc[3]) {
  const int N = preparedDegree(degree);
  acc[0] = 0.0;
  acc[1] = 0.0;
  acc[2] = 0.0;
  if (N < 2) return;
  inertialField(eciToEcef, N, tesseral, r, acc);
}

}  // namespace astro
