// od/stm.cpp
#include "od/stm.h"

#include <cmath>

#include "core/matrix.h"
#include "core/textio.h"
#include "core/units.h"
#include "core/vectors.h"
#include "orbit/atmosphere.h"
#include "orbit/jpl_ephemeris.h"
#include "orbit/planets.h"

namespace astro {

namespace {

constexpr double kMoonGM = 0.012300037226627106;  // in units of the Earth's GM

// Mean motion, 1 - e^2, and the J2 rates of one orbit.
struct SecularRates {
  double n = 0.0;
  double oneMinusE2 = 1.0;
  double beta = 1.0;  // sqrt(1 - e^2)
  // Common factor of the J2 rates. It stays zero when J2 is off, which removes the J2 terms from
  // the matrices below.
  double K = 0.0;
  double node = 0.0;     // RAAN rate
  double perigee = 0.0;  // argument-of-perigee rate
  double mean2 = 0.0;    // J2 part of the mean-anomaly rate
};

// Expects a > 0 and e2 < 1. K varies as a^-3.5 and (1 - e^2)^-2, which is where the factors -3.5 /
// a and 4 e / (1 - e^2) in the partials come from; mean2 carries an extra beta, so its
// eccentricity factor is 3 instead of 4.
SecularRates secularRates(double a, double e2, double sinI2, double cosI, bool j2) {
  SecularRates rates;
  // The Earth's GM is 1 in these units: a = 4 gives n = 0.125.
  rates.n = std::pow(a, -1.5);
  rates.oneMinusE2 = 1.0 - e2;
  rates.beta = std::sqrt(rates.oneMinusE2);
  if (!j2) return rates;
  const double p = a * rates.oneMinusE2;
  rates.K = kOnePointFiveJ2 * rates.n / (p * p);
  rates.node = -rates.K * cosI;
  // Vanishes at sin^2 i = 0.8, where the perigee stands still; the mean-anomaly rate below
  // vanishes at sin^2 i = 2/3.
  rates.perigee = rates.K * (2.0 - 2.5 * sinI2);
  rates.mean2 = rates.K * rates.beta * (1.0 - 1.5 * sinI2);
  return rates;
}

// Drag column entries (1,7) and (6,7).
void dragColumn(double a, double e, double n, double tau, Mat7& Phi) {
  // Reads the shared atmosphere state, so the density row must be selected before a matrix with
  // drag is requested.
  const DensityRow& row = atmosphereState().row;
  const double rho = meanDensityFactor(a, e, row.r0, row.H);
  at7(Phi, 0, 6) = -tau * a * a * n * rho;
  // The decay changes a linearly in time, and dn/da = -1.5 n / a. Integrating over tau gives -1.5
  // (n / a) * (-a^2 n rho) * tau^2 / 2, hence the factor 0.75 and the positive sign.
  at7(Phi, 5, 6) = 0.75 * tau * tau * a * n * n * rho;
}

}  // namespace

// Averages the exponential density exp((r0 - r) / H) over the eccentric anomaly, with r = a (1 - e
// cos E). The average is exp((r0 - a) / H) times the modified Bessel function I0(a e / H), summed
// here as its power series. A circular orbit with a = r0 gives 1.
double meanDensityFactor(double a, double e, double r0, double H) {
  // Written as a negation so that a NaN scale height also returns 0.
  if (!(H > 0.0)) return 0.0;
  const double z = a * e / (2.0 * H);
  const double z2 = z * z;
  double sum = 0.0;
  double term = 1.0;
  for (int j = 1; j <= kBesselMaxTerms; ++j) {
    sum += term;
    // Term j is z^(2j) / (j!)^2, obtained from the one before. For z = 1 the sum runs 1, 2, 2.25,
    // 2.278 towards I0(2), about 2.28.
    term = term * z2 / (static_cast<double>(j) * static_cast<double>(j));
    if (!std::isfinite(sum) || !std::isfinite(term) || term / sum < 1e-13) break;
  }
  const double factor = std::exp((r0 - a) / H) * sum;
  return std::isfinite(factor) ? factor : 0.0;
}

// The state is ordered a, e, i, node, argument of perigee, mean anomaly, with the drag parameter
// seventh. Only entries that differ from the identity are written: a, e and i have no secular J2
// rate, so they drive the three angles and are not driven by them.
void calSTM_kpl(const double X[6], double tau, bool j2, bool drag, Mat7& Phi) {
  setIdentity(7, Phi.data());
  // A negligible step returns the plain identity, without the J2 or drag terms.
  if (std::fabs(tau) < 1e-10) return;
  const double a = X[0];
  const double e = X[1];
  const double sinI = std::sin(X[2]);
  const double cosI = std::cos(X[2]);
  const double sin2I = std::sin(2.0 * X[2]);
  const SecularRates r = secularRates(a, e * e, sinI * sinI, cosI, j2);
  at7(Phi, 3, 0) = -3.5 * tau * r.node / a;
  at7(Phi, 3, 1) = 4.0 * tau * r.node * e / r.oneMinusE2;
  // d(node)/di = K sin i, written without tan i so that an equatorial or
  // polar orbit stays finite.
  at7(Phi, 3, 2) = tau * r.K * sinI;
  at7(Phi, 4, 0) = -3.5 * tau * r.perigee / a;
  at7(Phi, 4, 1) = 4.0 * tau * r.perigee * e / r.oneMinusE2;
  // -5 tau w' sin 2i / (4 - 5 sin^2 i) with w' = K (4 - 5 sin^2 i) / 2.
  at7(Phi, 4, 2) = -2.5 * tau * r.K * sin2I;
  // The first term is the Keplerian change of mean motion with a, the second the J2 part; with J2
  // off only the first remains.
  at7(Phi, 5, 0) = -1.5 * tau * r.n / a - 3.5 * tau * r.mean2 / a;
  at7(Phi, 5, 1) = 3.0 * tau * r.mean2 * e / r.oneMinusE2;
  // -3 tau M2' sin 2i / (2 - 3 sin^2 i) with M2' = K beta (2 - 3 sin^2 i) / 2.
  at7(Phi, 5, 2) = -1.5 * tau * r.K * r.beta * sin2I;
  if (drag) dragColumn(a, e, r.n, tau, Phi);
}

// The order is a, i, node, xi, eta and an angle whose rate is the sum of the mean-anomaly and
// perigee rates. The pair rotates as xi' = -w eta, eta' = w xi, and its entries are the
// derivatives of those products. Nothing is divided by e, so a circular orbit stays finite.
void calSTM_nsg1(const double X[6], double tau, bool j2, bool drag, Mat7& Phi) {
  setIdentity(7, Phi.data());
  if (std::fabs(tau) < 1e-10) return;
  const double a = X[0];
  const double xi = X[3];
  const double eta = X[4];
  const double e2 = xi * xi + eta * eta;
  const double sinI = std::sin(X[1]);
  const double cosI = std::cos(X[1]);
  const double sin2I = std::sin(2.0 * X[1]);
  const SecularRates r = secularRates(a, e2, sinI * sinI, cosI, j2);
  const double w = r.perigee;
  const double q = r.oneMinusE2;
  at7(Phi, 2, 0) = -3.5 * tau * r.node / a;
  at7(Phi, 2, 1) = tau * r.K * sinI;
  at7(Phi, 2, 3) = 4.0 * tau * r.node * xi / q;
  at7(Phi, 2, 4) = 4.0 * tau * r.node * eta / q;
  at7(Phi, 3, 0) = 3.5 * tau * w * eta / a;
  at7(Phi, 3, 1) = 2.5 * tau * eta * r.K * sin2I;
  // The diagonal is rewritten in full, including the 1, because w itself depends on xi through the
  // eccentricity.
  at7(Phi, 3, 3) = 1.0 - 4.0 * tau * w * xi * eta / q;
  at7(Phi, 3, 4) = -tau * w * (1.0 + 4.0 * eta * eta / q);
  at7(Phi, 4, 0) = -3.5 * tau * w * xi / a;
  at7(Phi, 4, 1) = -2.5 * tau * xi * r.K * sin2I;
  at7(Phi, 4, 3) = tau * w * (1.0 + 4.0 * xi * xi / q);
  at7(Phi, 4, 4) = 1.0 + 4.0 * tau * w * xi * eta / q;
  at7(Phi, 5, 0) = -1.5 * tau * r.n / a - 3.5 * tau * (w + r.mean2) / a;
  // Adds the inclination derivatives of both rates: -2.5 K sin 2i from the perigee and -1.5 K beta
  // sin 2i from the mean anomaly.
  at7(Phi, 5, 1) = -tau * sin2I * (2.5 * r.K + 1.5 * r.K * r.beta);
  at7(Phi, 5, 3) = tau * xi * (4.0 * w + 3.0 * r.mean2) / q;
  at7(Phi, 5, 4) = tau * eta * (4.0 * w + 3.0 * r.mean2) / q;
  if (drag) dragColumn(a, std::sqrt(e2), r.n, tau, Phi);
}

void calSTM_nsg2(const double X[6], double tau, bool j2, bool /*drag*/, Mat7& Phi) {
  setIdentity(7, Phi.data());
  if (std::fabs(tau) < 1e-10) return;
  const double a = X[0];
  const double k = X[1];
  const double h = X[2];
  const double p = X[3];
  const double qq = X[4];
  const double e2 = k * k + h * h;
  // Cosine of the inclination, as p^2 + qq^2 is sin^2(i / 2). With p = 0.5 and qq = 0, c = 0.5 and
  // sin^2 i = 0.75, an inclination of 60 degrees.
  const double c = 1.0 - 2.0 * (p * p + qq * qq);
  const double sinI2 = 1.0 - c * c;
  const SecularRates r = secularRates(a, e2, sinI2, c, j2);
  const double lon = r.perigee + r.node;  // longitude-of-perigee rate
  const double q = r.oneMinusE2;
  const double K = r.K;
  // k' = -lon' h.
  at7(Phi, 1, 0) = 3.5 * tau * lon * h / a;
  at7(Phi, 1, 1) = 1.0 - 4.0 * tau * lon * k * h / q;
  at7(Phi, 1, 2) = -tau * lon * (1.0 + 4.0 * h * h / q);
  // lon equals K (2.5 c^2 - c - 0.5) and dc/dp = -4 p, so its derivative by p is K p (4 - 20 c).
  // The same factor returns in the h row and in the last row.
  at7(Phi, 1, 3) = -tau * K * h * p * (4.0 - 20.0 * c);
  at7(Phi, 1, 4) = -tau * K * h * qq * (4.0 - 20.0 * c);
  // h' = lon' k.
  at7(Phi, 2, 0) = -3.5 * tau * k * lon / a;
  at7(Phi, 2, 1) = tau * lon * (1.0 + 4.0 * k * k / q);
  at7(Phi, 2, 2) = 1.0 + 4.0 * tau * lon * k * h / q;
  at7(Phi, 2, 3) = tau * K * k * p * (4.0 - 20.0 * c);
  at7(Phi, 2, 4) = tau * K * k * qq * (4.0 - 20.0 * c);
  // p' = -node' q.
  at7(Phi, 3, 0) = 3.5 * tau * r.node * qq / a;
  at7(Phi, 3, 1) = -4.0 * tau * r.node * k * qq / q;
  at7(Phi, 3, 2) = -4.0 * tau * r.node * h * qq / q;
  at7(Phi, 3, 3) = 1.0 - 4.0 * tau * K * p * qq;
  at7(Phi, 3, 4) = -tau * (r.node + 4.0 * K * qq * qq);
  // q' = node' p.
  at7(Phi, 4, 0) = -3.5 * tau * r.node * p / a;
  at7(Phi, 4, 1) = 4.0 * tau * r.node * k * p / q;
  at7(Phi, 4, 2) = 4.0 * tau * r.node * h * p / q;
  at7(Phi, 4, 3) = tau * (r.node + 4.0 * K * p * p);
  at7(Phi, 4, 4) = 1.0 + 4.0 * tau * K * p * qq;
  // The sixth element advances with n + mean2 + lon, so its J2 partials combine the mean-anomaly
  // and longitude-of-perigee rates.
  at7(Phi, 5, 0) = -1.5 * tau * r.n / a - 3.5 * tau * (r.mean2 + lon) / a;
  at7(Phi, 5, 1) = tau * k * (4.0 * lon + 3.0 * r.mean2) / q;
  at7(Phi, 5, 2) = tau * h * (4.0 * lon + 3.0 * r.mean2) / q;
  // The extra -12 c beta comes from mean2, whose derivative by c is 3 K beta c, times dc/dp = -4
  // p.
  at7(Phi, 5, 3) = tau * K * p * (4.0 - 20.0 * c - 12.0 * c * r.beta);
  at7(Phi, 5, 4) = tau * K * qq * (4.0 - 20.0 * c - 12.0 * c * r.beta);
}

// Builds the 7 x 7 matrix of the chosen element set, J2 included, and copies it into the upper
// left of Phi. An element type other than 1, 3 or 4 leaves that block zero, not identity, so the
// caller must pass a supported type.
void calSTM(int eleType, const double X[6], double tau, bool drag, bool srp, Mat8& Phi) {
  Phi.fill(0.0);
  Mat7 branch;
  bool filled = true;
  switch (eleType) {
    case 1:
      calSTM_kpl(X, tau, true, drag, branch);
      break;
    case 3:
      calSTM_nsg1(X, tau, true, drag, branch);
      break;
    case 4:
      calSTM_nsg2(X, tau, true, drag, branch);
      break;
    default:
      filled = false;
      break;
  }
  if (filled)
    for (int col = 0; col < 7; ++col)
      for (int row = 0; row < 7; ++row) at8(Phi, row, col) = at7(branch, row, col);
  if (srp) {
    printFree({"unfinished part!"});
    at8(Phi, 7, 7) = 1.0;
  }
}

void calShadowFactor_OD(const double r[3], const double s[3], double& nu) {
  const double rNorm = norm(r, 3);
  const double sNorm = norm(s, 3);
  double rHat[3];
  double sHat[3];
  for (int i = 0; i < 3; ++i) {
    rHat[i] = r[i] / rNorm;
    sHat[i] = s[i] / sNorm;
  }
  double cosTheta = 0.0;
  dotProduct(3, rHat, sHat, cosTheta);
  // Cylindrical shadow of radius 1, so r must be in Earth radii. The satellite is dark when it is
  // on the night side and its distance from the shadow axis, rNorm sin(theta), is below 1. At
  // rNorm = 2, a cosine of -0.9 gives a sine of 0.436 < 0.5 and nu = 0; a cosine of -0.8 gives 0.6
  // and nu = 1.
  nu = (cosTheta < 0.0 && std::sqrt(1.0 - cosTheta * cosTheta) < 1.0 / rNorm) ? 0.0 : 1.0;
}

// X holds position, velocity and the radiation coefficient C. The matrix is a short Taylor
// expansion in h about this one state, with the force gradient and the shadow factor held constant
// over the step, so h has to be small against the orbital time scale.
void calDADX_perturbation(const double X[7], double mjd, double h, Mat7& Phi) {
  double moon[6];
  double sun[6];
  planetsPV(mjd, BODY_EARTH, BODY_MOON, moon);
  planetsPV(mjd, BODY_EARTH, BODY_SUN, sun);
  double rMoon[3];
  double rSun[3];
  for (int i = 0; i < 3; ++i) {
    // Only the positions are used; they are scaled to the length unit of X before being combined
    // with it.
    rMoon[i] = moon[i] * KM_TO_DU;
    rSun[i] = sun[i] * KM_TO_DU;
  }
  double nu = 1.0;
  calShadowFactor_OD(X, rSun, nu);

  const double* r = X;
  const double* v = X + 3;
  const double C = X[6];
  double d[3];
  double s[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = r[i] - rMoon[i];
    // Points from the Sun to the satellite, the direction of the radiation push, unlike the
    // geocentric rSun given to the shadow test.
    s[i] = r[i] - rSun[i];
  }
  const double rn = norm(r, 3);
  const double dn = norm(d, 3);
  const double sn = norm(s, 3);
  double sv = 0.0;
  dotProduct(3, s, v, sv);
  double G[3][3];
  double g[3];
  double gDot[3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double delta = i == j ? 1.0 : 0.0;
      // Gradient of the acceleration by position: Earth and Moon as point masses, then radiation
      // of constant magnitude C along s. For r = (2, 0, 0) the Earth part is 0.25 along the radius
      // and -0.125 across it.
      G[i][j] = (3.0 * r[i] * r[j] / std::pow(rn, 5) - delta / std::pow(rn, 3)) +
                kMoonGM * (3.0 * d[i] * d[j] / std::pow(dn, 5) - delta / std::pow(dn, 3)) +
                C * nu * (delta / sn - s[i] * s[j] / std::pow(sn, 3));
    }
    // The partial of the acceleration by C, followed by its time derivative from the satellite's
    // velocity alone, with the Sun held fixed.
    g[i] = nu * s[i] / sn;
    gDot[i] = nu * (v[i] / sn - sv * s[i] / std::pow(sn, 3));
  }
  Phi.fill(0.0);
  const double h2 = 0.5 * h * h;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double delta = i == j ? 1.0 : 0.0;
      at7(Phi, i, j) = delta + G[i][j] * h2;
      at7(Phi, i, j + 3) = delta * h;
      at7(Phi, i + 3, j) = G[i][j] * h;
      at7(Phi, i + 3, j + 3) = delta;
    }
    // Integrates g + gDot t over the step, twice for position and once for velocity, which gives
    // the h^3 / 6 and h^2 / 2 weights of gDot.
    at7(Phi, i, 6) = h2 * g[i] + (h * h * h / 6.0) * gDot[i];
    at7(Phi, i + 3, 6) = h * g[i] + h2 * gDot[i];
  }
  // C is constant over the step, so its row holds nothing but this 1.
  at7(Phi, 6, 6) = 1.0;
}

// The first argument is ignored; A must have room for n * n values.
void setIdentityOD(int /*unused*/, int n, double* A) {
  setIdentity(n, A);
}

}  // namespace astro
