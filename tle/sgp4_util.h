// tle/sgp4_util.h
// The small routines that travel with the SGP4/SDP4 model: 3-vector
// operations with a magnitude floor, anomalies from a true anomaly, classical
// elements with orbit-type codes, and calendar dates, days of the year and
// Julian dates split into a whole part and a day fraction.
//
// Undefined values are the markers kUndefinedAngle (999999.1: angles) and
// kUndefinedValue (999999.9: anomalies, semi-major axis).
#pragma once

namespace astro {

constexpr double kUndefinedAngle = 999999.1;
constexpr double kUndefinedValue = 999999.9;

// Length of a 3-vector; 0 when the sum of squares is below 1e-16.
double vecMagnitude(const double a[3]);

// c = a x b (c may not alias a or b).
void vecCross(const double a[3], const double b[3], double c[3]);

double vecDot(const double a[3], const double b[3]);

// Angle between a and b in [0, pi]; kUndefinedAngle when the product of the
// two lengths is at most 1e-16.
void vecAngle(const double a[3], const double b[3], double& angle);

// ln(x + sqrt(x^2 + 1)).
double arcSinh(double x);

// Eccentric (hyperbolic, parabolic) and mean anomaly from e and the true
// anomaly nu; kUndefinedValue where the branch has none. For e < 1 both are
// reduced by 2 pi (the mean anomaly into [0, 2 pi)).
void anomaliesFromTrueAnomaly(double ecc, double nu, double& e0, double& m);

// Classical elements of a state (any consistent units, mu in them): p, a, e,
// i, node, argument of perigee, true anomaly, mean anomaly, argument of
// latitude, true longitude, longitude of perigee; angles not defined for the
// orbit type are kUndefinedAngle. For circular orbits the mean anomaly is the
// argument of latitude (inclined) or the true longitude (equatorial).
void stateToClassicalElements(const double r[3], const double v[3], double mu, double& p,
                              double& a, double& ecc, double& incl, double& omega,
                              double& argp, double& nu, double& m, double& arglat,
                              double& truelon, double& lonper);

// Julian date of 0 h of a calendar day and the day fraction of the time.
void calendarToJd(int year, int month, int day, int hour, int minute, double second,
                  double& jd, double& fraction);

// Month, day and time of a day of the year (with fraction); February has 29
// days when year mod 4 = 0.
void dayOfYearToCalendar(int year, double dayOfYear, int& month, int& day, int& hour,
                         int& minute, double& second);

// Calendar date and time of a Julian date split into a whole part and a
// fraction; both are normalised in place (jd to a .5 value), their sum kept.
void jdToCalendar(double& jd, double& fraction, int& year, int& month, int& day, int& hour,
                  int& minute, double& second);

}  // namespace astro
