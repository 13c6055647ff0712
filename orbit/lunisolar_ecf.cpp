// orbit/lunisolar_ecf.cpp
#include "orbit/lunisolar_ecf.h"

#include <cmath>

#include "core/errorheap.h"
#include "core/matrix.h"
#include "core/strings.h"
#include "orbit/ephemeris_selector.h"
#include "orbit/jpl_ephemeris.h"
#include "time_frames/frames.h"

namespace astro {

void lspo(const std::string& model, const TYPE_TIMESET& ts, const std::string& option,
          double moon[3], double sun[3]) {
  RoutineScope scope("lspo");
  // The option is settled before the ephemeris is read; whatever is not "pos_ecf" or "orient_ecf"
  // stops here.
  const bool positions = scpi(option, "pos_ecf");
  if (!positions && !scpi(option, "orient_ecf")) {
    raiseError(3023);
    return scope.fail();
  }
  const std::string key = trimRight(model);
  double moonState[6], sunState[6];
  ceph(key, ts.tdb, BODY_MOON, BODY_EARTH, moonState);
  if (scope.failedAfterCall()) return;
  ceph(key, ts.tdb, BODY_SUN, BODY_EARTH, sunState);
  if (scope.failedAfterCall()) return;
  TYPE_FRAME inertial, bodyFixed;
  makeFrame(inertial, BODY_EARTH, FRAME_J2000, 0, std::string("inertial"));
  makeFrame(bodyFixed, BODY_EARTH, FRAME_WGS84, -1, std::string("bodyfixed"));
  // The time set is resolved once and both bodies turn with one rotation.
  Mat3 toFixed{};
  Vec3 offset{};
  if (!frco(ts, inertial, bodyFixed, toFixed, &offset)) return scope.fail();
  // The registry's offsets are metres; the positions are km.
  const Vec3 offsetKm = scale(1.0e-3, offset);
  // The first three numbers of each state are the position; the velocities are not used.
  const Vec3 moonInertial{moonState[0], moonState[1], moonState[2]};
  const Vec3 sunInertial{sunState[0], sunState[1], sunState[2]};
  const Vec3 moonTurned = add(multiply(toFixed, moonInertial), offsetKm);
  const Vec3 sunTurned = add(multiply(toFixed, sunInertial), offsetKm);
  if (positions) {
    for (int k = 0; k < 3; ++k) {
      moon[k] = moonTurned[k];
      sun[k] = sunTurned[k];
    }
    return;
  }
  // Both triples are worked out in local arrays first, so a failure on the Sun leaves the Moon's
  // output unwritten too.
  double moonSpherical[3], sunSpherical[3];
  c2sp(moonTurned.data(), moonSpherical);
  if (scope.failedAfterCall()) return;
  c2sp(sunTurned.data(), sunSpherical);
  if (scope.failedAfterCall()) return;
  for (int k = 0; k < 3; ++k) {
    moon[k] = moonSpherical[k];
    sun[k] = sunSpherical[k];
  }
}

void c2sp(const double cartesian[3], double spherical[3]) {
  RoutineScope scope("c2sp");
  const double x = cartesian[0], y = cartesian[1], z = cartesian[2];
  const double r = std::sqrt(x * x + y * y + z * z);
  spherical[0] = r;
  // The negated test also sends a NaN radius to 1001.
  if (!(r > 1e-10)) {
    raiseError(1001);
    return scope.fail();
  }
  const double rho = std::sqrt(x * x + y * y);
  double longitude = 0.0;
  // This close to the axis the division by rho is avoided: (0, 0, 5) gives longitude 0 and
  // latitude asin(1) = pi/2.
  if (rho <= 1e-10) {
    raiseWarning("Longitude is undeterminable at poles. Longitude is set to zero.", "c2sp");
  } else {
    longitude = std::atan2(y / rho, x / rho);
  }
  spherical[1] = longitude;
  spherical[2] = std::asin(z / r);
}

double slui(double t) {
  RoutineScope scope("slui");
  // Degrees are reduced to one turn, then turned into radians. fmod keeps the sign, so the node
  // goes negative after about t = 53906, which the cosine does not notice.
  const double node =
      std::fmod(2854.5252086242303 - 0.052953867214236824 * t, 360.0) * 0.017453292519943295;
  // The angle comes from its cosine: node 0 gives 0.913807 - 0.035566 = 0.878241.
  return std::acos(0.9138072060747916 - 0.03556619659594097 * std::cos(node));
}

}  // namespace astro
