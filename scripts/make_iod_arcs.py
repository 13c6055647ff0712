#!/usr/bin/python3
"""Makes short arcs of angle observations of known orbits for main_iod,
independently of the library, with the truth beside them.

Truth: Cartesian integration (scipy's DOP853, relative tolerance 1e-12) under
the Earth's central field and J2 (GM 398600.4415 km^3/s^2, radius 6378.1363
km, J2 0.001082629989) and the Moon and the Sun as point masses (GM 4902.800269
and 132712438000 km^3/s^2, with the indirect term), their positions read from
the JPL file KALDO/files/JPLEPH_DE440 by the small reader of
make_od_samples.py and interpolated linearly over the arc.
Geometry: ERFA's IAU 1976/1980 Earth-rotation chain with the IERS values of
KALDO/files/EOP20170101_20230426.txt (make_od_samples.py), TT = UTC + 69.184 s;
the directions are geometric and instantaneous, as main_iod takes them.
Topocentric J2000 right ascension and declination (AD) or azimuth from north
through east and geodetic elevation (AH), with Gaussian noise of the case's
standard deviation on the sky on each axis.

An arc is drawn from a class: an orbit (a circular LEO of the given radius, or
a Molniya-type orbit with its perigee 600 km up, seen within a few minutes of
perigee), the observation type, the number of observations, the arc's length,
even or uneven spacing and the noise. The satellite passes within 35 degrees
of a random station's zenith (any latitude within 60 degrees, any heading) and
stays at least 5 degrees above its horizon throughout. Times are whole
milliseconds, as the file holds them, and the angles are taken at those times.

As a program it writes arcs: <name>.txt (the observation file) and
<name>_truth.txt (the station, the first epoch and the true J2000 state there,
km and km/s), as make_samples.py does; one of a class, or the fixtures of the
outlier rule's tests (tests/data/iod, FIXTURES below) when given no class:

  /usr/bin/python3 scripts/make_iod_arcs.py <folder> <name> <orbit> <AD|AH>
      <count> <seconds> <even|uneven> <noise arcsec> <seed>
  /usr/bin/python3 scripts/make_iod_arcs.py [folder]

orbit is leo6878, leo7000, leo7378 or molniya.
"""

import math
import os
import sys

import erfa
import numpy as np
from scipy.integrate import solve_ivp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_od_samples as od  # noqa: E402  (the JPL reader and the Earth rotation)

GM = 398600.4415
RE = 6378.1363
J2 = 0.001082629989
E2 = 0.006694398107902882
GM_MOON = 4902.800269
GM_SUN = 132712438000.0
DAY = 86400.0
TT_MINUS_UTC = 69.184
ARCSEC = math.pi / 648000.0

# Orbits: kind, radius (km) at the reference point, eccentricity.
ORBITS = {
    "leo6878": (6878.0, 0.0),
    "leo7000": (7000.0, 0.0),
    "leo7378": (7378.0, 0.0),
    "molniya": (RE + 600.0, 0.74),   # a = 26,530 km, seen near perigee
}
PERIGEE_OFFSET = 300.0               # s: the Molniya arc's middle within this of perigee
MIN_ELEVATION = 5.0                  # deg
MAX_ZENITH_OFFSET = 35.0             # deg, geocentric, at the reference point

HEADER = {
    "AH": ["Simulated observation data of a known orbit (make_iod_arcs.py).",
           "Optical telescope observation data in J2000.",
           "Each line of data consists of time(UTC in MJD, day and sec), Azimuth and Elevation.",
           "    Day         Sec         Azi/deg         Ele/deg",
           "  -----  ----------  --------------  --------------"],
    "AD": ["Simulated observation data of a known orbit (make_iod_arcs.py).",
           "Optical telescope observation data in J2000.",
           "Each line of data consists of time(UTC in MJD, day and sec), right ascension, and "
           "declination.",
           "    Day         Sec          RA/deg         DEC/deg",
           "  -----  ----------  --------------  --------------"],
}


def station_fixed(lon, lat, alt_m):
    lam, phi = math.radians(lon), math.radians(lat)
    h = alt_m / 1000.0
    n = RE / math.sqrt(1.0 - E2 * math.sin(phi) ** 2)
    fixed = np.array([(n + h) * math.cos(phi) * math.cos(lam),
                      (n + h) * math.cos(phi) * math.sin(lam),
                      ((1.0 - E2) * n + h) * math.sin(phi)])
    north = np.array([-math.sin(phi) * math.cos(lam), -math.sin(phi) * math.sin(lam),
                      math.cos(phi)])
    east = np.array([-math.sin(lam), math.cos(lam), 0.0])
    up = np.array([math.cos(phi) * math.cos(lam), math.cos(phi) * math.sin(lam), math.sin(phi)])
    return fixed, north, east, up


def fixed_from_j2000(mjd_utc):
    return od.earth_fixed_from_j2000(mjd_utc)[0]


def bodies(mjd_utc):
    """Sun and Moon about the Earth, J2000, km."""
    return od.JPL.sun_moon(2400000.5 + mjd_utc + TT_MINUS_UTC / DAY)


def integrate(state, mjd_start, seconds):
    """The state at each of the seconds (rising, from 0 or later; negative
    ones too when the start lies after some of them) after mjd_start."""
    first, last = min(0.0, seconds[0]) - 1.0, max(0.0, seconds[-1]) + 1.0
    sun0, moon0 = bodies(mjd_start + first / DAY)
    sun1, moon1 = bodies(mjd_start + last / DAY)

    def rhs(t, y):
        r = y[:3]
        rn = math.sqrt(r @ r)
        k = 1.5 * J2 * GM * RE * RE / rn ** 5
        zeta = 5.0 * r[2] * r[2] / (rn * rn)
        acc = -GM * r / rn ** 3 + k * np.array([r[0] * (zeta - 1.0), r[1] * (zeta - 1.0),
                                               r[2] * (zeta - 3.0)])
        w = (t - first) / (last - first)
        for body, mu in (((1.0 - w) * moon0 + w * moon1, GM_MOON),
                         ((1.0 - w) * sun0 + w * sun1, GM_SUN)):
            d = r - body
            acc = acc - mu * (body / np.linalg.norm(body) ** 3 + d / np.linalg.norm(d) ** 3)
        return np.concatenate((y[3:], acc))

    out = {}
    for part in ([s for s in seconds if s < 0.0][::-1], [s for s in seconds if s >= 0.0]):
        if not part:
            continue
        sol = solve_ivp(rhs, (0.0, part[-1]), state, method="DOP853", t_eval=part,
                        rtol=1e-12, atol=1e-12)
        assert sol.success, sol.message
        for s, y in zip(part, sol.y.T):
            out[s] = y
    return np.array([out[s] for s in seconds])


def observe(kind, station, mjd, r):
    """Two angles (radians) and the elevation (degrees) of a J2000 position."""
    fixed, north, east, up = station
    m = fixed_from_j2000(mjd)
    topo = m @ r - fixed
    el = math.asin((topo @ up) / np.linalg.norm(topo))
    if kind == "AH":
        return math.atan2(topo @ east, topo @ north) % (2.0 * math.pi), el, math.degrees(el)
    rho = r - m.T @ fixed
    return (math.atan2(rho[1], rho[0]) % (2.0 * math.pi),
            math.asin(rho[2] / np.linalg.norm(rho)), math.degrees(el))


def observation_times(rng, count, seconds, spacing):
    """Seconds from the first observation, whole milliseconds, rising."""
    if spacing == "even":
        times = [k * seconds / (count - 1) for k in range(count)]
    else:
        while True:
            inner = sorted(rng.uniform(0.0, seconds, count - 2))
            times = [0.0] + list(inner) + [seconds]
            if min(b - a for a, b in zip(times, times[1:])) >= 2.0:
                break
    return [round(t, 3) for t in times]


def make_arc(rng, orbit, kind, count, seconds, spacing, noise_arcsec, attempts=400,
             horizon=False):
    """One arc of the class: a dict with the file's text, the truth file's text,
    the station (lon, lat, alt), and the elevation range. None when no pass of
    the class keeps above the horizon limit in the attempts. With horizon, the
    noise of each observation is noise_arcsec over the sine of its elevation,
    at most six times noise_arcsec."""
    radius, e = ORBITS[orbit]
    for _ in range(attempts):
        lon, lat, alt = rng.uniform(-180.0, 180.0), rng.uniform(-60.0, 60.0), rng.uniform(0, 3000)
        station = station_fixed(lon, lat, alt)
        day = int(rng.integers(57800, 59900))
        start_sec = round(float(rng.uniform(2000.0, 80000.0)), 3)
        times = observation_times(rng, count, seconds, spacing)
        # The reference point (perigee for the Molniya orbit) is passed at
        # offset seconds after the arc's middle.
        offset = rng.uniform(-PERIGEE_OFFSET, PERIGEE_OFFSET) if e > 0 else 0.0
        ref_sec = start_sec + 0.5 * seconds + offset
        mjd_ref = day + ref_sec / DAY
        m = fixed_from_j2000(mjd_ref)
        zenith = m.T @ station[3]
        pole = np.array([0.0, 0.0, 1.0])
        east = np.cross(pole, zenith)
        east /= np.linalg.norm(east)
        north = np.cross(zenith, east)
        tilt = math.radians(rng.uniform(0.0, MAX_ZENITH_OFFSET))
        towards = rng.uniform(0.0, 2.0 * math.pi)
        d = math.cos(tilt) * zenith + math.sin(tilt) * (math.cos(towards) * north +
                                                        math.sin(towards) * east)
        d /= np.linalg.norm(d)
        east = np.cross(pole, d)
        east /= np.linalg.norm(east)
        north = np.cross(d, east)
        heading = rng.uniform(0.0, 2.0 * math.pi)
        speed = math.sqrt(GM * (1.0 + e) / radius)
        state = np.concatenate((radius * d, speed * (math.cos(heading) * north +
                                                     math.sin(heading) * east)))
        relative = [start_sec + t - ref_sec for t in times]
        states = integrate(state, mjd_ref, relative)
        values, elevations = [], []
        for t, s in zip(times, states):
            a1, a2, el = observe(kind, station, day + (start_sec + t) / DAY, s[:3])
            values.append((a1, a2))
            elevations.append(el)
        if min(elevations) < MIN_ELEVATION:
            continue
        lines = list(HEADER[kind])
        for t, (a1, a2), el in zip(times, values, elevations):
            sigma = noise_arcsec * ARCSEC
            if horizon:
                sigma = min(sigma / math.sin(math.radians(el)), 6.0 * sigma)
            a2n = a2 + rng.normal(0.0, sigma)
            a1n = (a1 + rng.normal(0.0, sigma) / math.cos(a2)) % (2.0 * math.pi)
            lines.append("  %5d  %10.3f  %14.8f  %14.8f" % (day, start_sec + t, math.degrees(a1n),
                                                            math.degrees(a2n)))
        first = states[0]
        truth = ["# station lon(deg) lat(deg) alt(m); first epoch MJD day, sec (UTC);"
                 " true J2000 position (km) and velocity (km/s) there",
                 "%.6f %.6f %.3f" % (lon, lat, alt), "%d %.3f" % (day, start_sec),
                 "%.9f %.9f %.9f" % tuple(first[:3]), "%.12f %.12f %.12f" % tuple(first[3:])]
        return dict(text="\n".join(lines) + "\n", truth="\n".join(truth) + "\n",
                    station=(lon, lat, alt), state=first, elevation=(min(elevations),
                                                                     max(elevations)))
    return None


# The outlier rule's test arcs: clean arcs that the rule must keep whole, the
# first three and the last two of kinds that an earlier rule failed or thinned (name: orbit,
# type, observations, seconds, spacing, noise in arcsec, seed and, for noise growing towards
# the horizon, "horizon").
FIXTURES = [
    ("leo500_ad_8obs_200s_1as", "leo6878", "AD", 8, 200, "uneven", 1.0, 92),
    ("molniya_ah_12obs_290s_clean", "molniya", "AH", 12, 290, "uneven", 0.0, 7),
    ("leo500_ah_24obs_443s_01as", "leo6878", "AH", 24, 443, "uneven", 0.1, 713930878),
    ("molniya_ad_32obs_416s_clean", "molniya", "AD", 32, 416, "even", 0.0, 2125737324),
    ("leo500_ah_9obs_208s_03as", "leo6878", "AH", 9, 208, "uneven", 0.3, 418076616),
    # Clean arcs of few observations that a rule judging them on the noise of
    # a subset of five or six, low by chance, failed.
    ("leo500_ah_7obs_169s_4as", "leo6878", "AH", 7, 169, "uneven", 3.98, 1666621609),
    ("leo500_ad_6obs_228s_3as", "leo6878", "AD", 6, 228, "uneven", 3.07, 1641145690),
    # Clean arcs of few observations that a rule failed by chance: on the fit
    # of all's own noise (the first); on the F test of the prediction from the
    # fit without one observation, whose own noise came out a quarter of that
    # drawn (the second); one whose most extreme prediction lies at a chance
    # of 0.2 % (the third). And one whose 7th declination +30" a rule missed.
    ("leo500_ah_7obs_237s_074as", "leo6878", "AH", 7, 237, "uneven", 0.74, 580480197),
    ("leo500_ah_8obs_102s_1as", "leo6878", "AH", 8, 102, "uneven", 1.06, 1198124562),
    ("leo620_ah_8obs_272s_13as", "leo7000", "AH", 8, 272, "uneven", 1.32, 2078845345),
    ("leo500_ad_9obs_248s_14as", "leo6878", "AD", 9, 248, "even", 1.42, 1061857185),
    # The clean arc of 20 to 40 observations (--judge --seed 5 --scale 3)
    # whose fit's residuals lie furthest beyond their scatter about the line
    # through their neighbours (3.1 times, 1.85" RMS at 0.63" noise).
    ("leo500_ad_32obs_537s_063as", "leo6878", "AD", 32, 537, "uneven", 0.63, 1045772767),
    # Clean arcs of fewer than 20 observations whose noise is 1" over the sine
    # of the elevation (at most 6"), the last field "horizon": their fit's
    # residuals lie 16.5 and 12.8 times beyond their scatter about the line
    # through their neighbours, the largest of 6,464 clean arcs of 10 to 19
    # observations measured.
    ("leo500_ad_15obs_301s_horizon", "leo6878", "AD", 15, 301, "uneven", 1.0, 1971817905,
     "horizon"),
    ("molniya_ah_17obs_126s_horizon", "molniya", "AH", 17, 126, "even", 1.0, 1918690510,
     "horizon"),
]


def write_arc(folder, name, orbit, kind, count, seconds, spacing, noise, seed, horizon=""):
    rng = np.random.default_rng(int(seed))
    arc = make_arc(rng, orbit, kind, int(count), float(seconds), spacing, float(noise),
                   horizon=horizon == "horizon")
    if arc is None:
        sys.exit("make_iod_arcs: no pass of that class found")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".txt"), "w") as f:
        f.write(arc["text"])
    with open(os.path.join(folder, name + "_truth.txt"), "w") as f:
        f.write(arc["truth"])
    print("%s: elevation %.1f to %.1f deg" % (name, *arc["elevation"]))


def main():
    if len(sys.argv) == 10:
        write_arc(*sys.argv[1:10])
    elif len(sys.argv) <= 2:
        root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
        folder = sys.argv[1] if len(sys.argv) == 2 else os.path.join(root, "tests", "data", "iod")
        for fixture in FIXTURES:
            write_arc(folder, *fixture)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
