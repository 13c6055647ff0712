#!/usr/bin/python3
"""Writes the observation files of the batch orbit determination from known
orbits, independently of the library.

Everything the observations are made of is computed here, with code of its
own: the truth orbits are integrated in Cartesian coordinates (scipy's DOP853)
under the forces the library's satellites switch on, and the observations are
taken with ERFA's IAU 1976/1980 Earth-rotation chain and the IERS values the
library reads.

Truth model (matching the library's force model to well below the noise):
  * the Earth's field from the published coefficients KALDO/files/GGM03C.txt
    to the satellite's degree (GM 398600.4415 km^3/s^2, radius 6378.1363 km),
    evaluated with Cunningham's V/W recursion in the Earth-fixed frame;
  * Earth rotation: IAU 1976 precession, the full IAU 1980 nutation, GMST 1982
    with the 1994 equation of the equinoxes (erfa.pnm80, erfa.gst94), polar
    motion (erfa.pom00), x, y and UT1 - UTC interpolated linearly between the
    daily rows of KALDO/files/EOP20170101_20230426.txt, TT = UTC + 69.184 s;
  * Moon and Sun as point masses from the JPL file KALDO/files/JPLEPH_DE440,
    read by the small reader below (GM 4902.800269 and 132712438000 km^3/s^2);
  * drag (when the satellite switches it on): the density profile anchored at
    the table row the library loads for the satellite list (the first
    satellite with drag: its perigee height, F10.7 and Ap classes), with the
    oblate reference surface and the day-side bulge 30 deg east of the Sun, an
    atmosphere turning once per 86400 s, -1/2 Cd A/m rho |v_rel| v_rel;
  * radiation pressure (when switched on): a cannonball, 4.56e-6 N/m^2 at
    1 AU, (1 + reflectivity), no force inside the Earth's cylindrical shadow.
Tides and the relativistic term stay off, as in the sample satellites.

Observation model: geometric and instantaneous (the library's light-time
switch is off by default), except in the case leo_radec_light: topocentric right ascension and declination in the J2000
mean frame; azimuth (from north through east) and elevation in the local
geodetic frame; range and range rate between the satellite and the station,
whose inertial velocity is the Earth's rotation rate (ERFA's Earth rotation
angle rate) about the true pole; a navigation receiver's own J2000 position
and velocity. Epochs are those of the scenario's 60-s grid at which the
satellite stands at least 10 deg above the station's horizon (optical types
also need a sunlit satellite). In leo_radec_light the satellite is seen where
it was when the light left it: the station at the epoch t, the satellite at
t - tau, tau = |r(t - tau) - R(t)| / c solved by iteration, with r(t - tau)
= r - v tau + a tau^2 / 2 from the truth's own acceleration (c = 299792.458
km/s); a navigation receiver's own state carries no light time.

Noise (seeded): 1 arcsec on every angle (on the sky for right ascension),
5 m on ranges, 2 mm/s on range rates, 5 m and 5 mm/s on navigation states.

Beside the observations goes <prefix>truth.txt: per estimated satellite its
true initial elements and J2000 state at the scenario start, and the standard
deviations that the noise gives the batch fit's estimate (the unit-weight
least-squares fit in canonical units, with right-ascension rows multiplied by
cos(declination), as the fit builds them): C = A^-1 (J^T S J) A^-1 with
A = J^T J, J the partials of the observations by central differences of this
truth model and S the noise covariance.

Usage: /usr/bin/python3 scripts/make_od_samples.py [case ...]
Cases: "sample" (files/input: obsData_*.txt and obsData_truth.txt, from the
scenario files there) and the test cases of tests/data/od/ (each a folder with
its own scenario, settings, observations and truth; those of NOISIER are
copies of another case with noise added to some files). Default: all.
"""

import math
import os
import struct
import sys

import erfa
import numpy as np
from scipy.integrate import solve_ivp

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
KALDO = os.path.join(ROOT, "KALDO", "files")

GM = 398600.4415            # km^3/s^2
RE = 6378.1363              # km
GM_MOON = 4902.800269
GM_SUN = 132712438000.0
E2 = 0.006694398107902882   # squared eccentricity of the station ellipsoid
DAY = 86400.0
TT_MINUS_UTC = 69.184       # s, 2017 onward
EARTH_RATE = 2.0 * math.pi * 1.00273781191135448 / DAY   # rad/s of UT1
ATMOSPHERE_RATE = 2.0 * math.pi / DAY                     # the model's co-rotation
AU_KM = 149597870.7
SOLAR_PRESSURE = 4.56e-6    # N/m^2 at 1 AU
ARCSEC = math.pi / 648000.0

# Canonical units of the fit: lengths in Earth radii, velocities in units of
# sqrt(GM / RE).
VU = math.sqrt(GM / RE)     # km/s

SIGMA_ANGLE = ARCSEC        # rad
SIGMA_RANGE = 0.005         # km
SIGMA_RATE = 2e-6           # km/s
SIGMA_POSITION = 0.005      # km
SIGMA_VELOCITY = 5e-6       # km/s
LIGHT_SPEED = 299792.458    # km/s


# ------------------------------------------------------------ reference data

def load_eop():
    """MJD -> (x arcsec, y arcsec, UT1 - UTC s) from the C04 table."""
    table = {}
    with open(os.path.join(KALDO, "EOP20170101_20230426.txt")) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 7 or not parts[0].isdigit() or len(parts[0]) != 4:
                continue
            try:
                table[int(parts[3])] = (float(parts[4]), float(parts[5]), float(parts[6]))
            except ValueError:
                continue
    return table


EOP = load_eop()


def eop_at(mjd_utc):
    day = math.floor(mjd_utc)
    frac = mjd_utc - day
    a, b = EOP[day], EOP[day + 1]
    return tuple(a[k] + (b[k] - a[k]) * frac for k in range(3))


def earth_fixed_from_j2000(mjd_utc):
    """Matrix taking J2000 vectors to Earth-fixed ones, and the matrix taking
    true-of-date vectors to J2000 ones (for the station velocity)."""
    xp, yp, dut1 = eop_at(mjd_utc)
    tt = mjd_utc + TT_MINUS_UTC / DAY
    ut1 = mjd_utc + dut1 / DAY
    npb = erfa.pnm80(2400000.5, tt)
    gast = erfa.gst94(2400000.5, ut1)
    w = erfa.pom00(xp * ARCSEC, yp * ARCSEC, 0.0)
    return erfa.c2teqx(npb, gast, w), npb.T, w, gast


def load_gravity(degree):
    """Unnormalised C, S up to degree + 1 (zeros above the degree)."""
    size = degree + 2
    c = np.zeros((size, size))
    s = np.zeros((size, size))
    with open(os.path.join(KALDO, "GGM03C.txt")) as f:
        for line in f:
            parts = line.split()
            n, m = int(parts[0]), int(parts[1])
            if n > degree:
                break
            norm = math.sqrt((2.0 - (m == 0)) * (2 * n + 1)
                             * math.factorial(n - m) / math.factorial(n + m))
            c[n, m] = float(parts[2]) * norm
            s[n, m] = float(parts[3]) * norm
    return c, s


def field_acceleration(r_fixed, degree, tesseral, c, s):
    """Acceleration (km/s^2, Earth-fixed) of degrees 2..degree by the V/W
    recursion of Cunningham (Montenbruck and Gill, section 3.2)."""
    x, y, z = r_fixed
    r2 = x * x + y * y + z * z
    rho = RE * RE / r2
    x0, y0, z0 = RE * x / r2, RE * y / r2, RE * z / r2
    top = degree + 1
    v = [[0.0] * (top + 1) for _ in range(top + 1)]
    w = [[0.0] * (top + 1) for _ in range(top + 1)]
    v[0][0] = RE / math.sqrt(r2)
    for m in range(top + 1):
        if m > 0:
            v[m][m] = (2 * m - 1) * (x0 * v[m - 1][m - 1] - y0 * w[m - 1][m - 1])
            w[m][m] = (2 * m - 1) * (x0 * w[m - 1][m - 1] + y0 * v[m - 1][m - 1])
        if m + 1 <= top:
            v[m + 1][m] = (2 * m + 1) * z0 * v[m][m]
            w[m + 1][m] = (2 * m + 1) * z0 * w[m][m]
        for n in range(m + 2, top + 1):
            v[n][m] = ((2 * n - 1) * z0 * v[n - 1][m] - (n + m - 1) * rho * v[n - 2][m]) / (n - m)
            w[n][m] = ((2 * n - 1) * z0 * w[n - 1][m] - (n + m - 1) * rho * w[n - 2][m]) / (n - m)
    ax = ay = az = 0.0
    for n in range(2, degree + 1):
        for m in range(0, (n if tesseral else 0) + 1):
            cnm, snm = c[n, m], s[n, m]
            if m == 0:
                ax -= cnm * v[n + 1][1]
                ay -= cnm * w[n + 1][1]
            else:
                f = math.factorial(n - m + 2) / math.factorial(n - m)
                ax += 0.5 * ((-cnm * v[n + 1][m + 1] - snm * w[n + 1][m + 1])
                             + f * (cnm * v[n + 1][m - 1] + snm * w[n + 1][m - 1]))
                ay += 0.5 * ((-cnm * w[n + 1][m + 1] + snm * v[n + 1][m + 1])
                             + f * (-cnm * w[n + 1][m - 1] + snm * v[n + 1][m - 1]))
            az += (n - m + 1) * (-cnm * v[n + 1][m] - snm * w[n + 1][m])
    k = GM / (RE * RE)
    return np.array([k * ax, k * ay, k * az])


class JplEphemeris:
    """Sun and Moon about the Earth (km) from a little-endian binary JPL DE
    file: header record, constants record, then Chebyshev records."""

    def __init__(self, path):
        with open(path, "rb") as f:
            head = f.read(2856)
        self.start, self.end, self.span = struct.unpack_from("<3d", head, 2652)
        self.au, self.emrat = struct.unpack_from("<2d", head, 2680)
        ipt = struct.unpack_from("<36i", head, 2696)
        self.ipt = [ipt[3 * k:3 * k + 3] for k in range(12)]
        ncoeff = 2 + 3 * sum(p[1] * p[2] for p in self.ipt[:11])
        ncoeff = max(ncoeff, max(p[0] - 1 + 3 * p[1] * p[2] for p in self.ipt[:11]))
        raw = np.fromfile(path, dtype="<f8")
        self.record = ncoeff if raw.size % ncoeff == 0 else 1018
        self.data = raw.reshape(-1, self.record)[2:]

    def _body(self, jd, item):
        k = int((jd - self.start) // self.span)
        rec = self.data[k]
        t0, t1 = rec[0], rec[1]
        first, ncf, nsub = self.ipt[item]
        frac = (jd - t0) / (t1 - t0)
        sub = min(int(frac * nsub), nsub - 1)
        tc = 2.0 * (frac * nsub - sub) - 1.0
        base = first - 1 + sub * 3 * ncf
        coeffs = rec[base:base + 3 * ncf].reshape(3, ncf)
        poly = np.polynomial.chebyshev.chebval(tc, coeffs.T)
        return np.asarray(poly)

    def sun_moon(self, jd_tdb):
        emb = self._body(jd_tdb, 2)
        moon = self._body(jd_tdb, 9)
        sun = self._body(jd_tdb, 10)
        earth = emb - moon / (1.0 + self.emrat)
        return sun - earth, moon


JPL = JplEphemeris(os.path.join(KALDO, "JPLEPH_DE440"))


def sun_moon_j2000(mjd_utc):
    jd = 2400000.5 + mjd_utc + TT_MINUS_UTC / DAY
    return JPL.sun_moon(jd)


def density_row(perigee_km, f107, ap):
    """The table row the library anchors its profile at: (r0 km, rho kg/m^3,
    H km)."""
    h = min(perigee_km, 1500.0)
    k = 3 if h < 30.0 else int(math.floor(h * 0.1))
    ap_class = int(ap) if ap in (5.0, 10.0, 15.0) else 15
    if f107 < 60.0:
        f_class = 70
    elif f107 > 240.0:
        f_class = 230
    else:
        f_class = min(20 * int(math.floor(f107 / 20.0)) + 10, 230)
    name = os.path.join(KALDO, "nrlmsise00_mirel", "Ap=%02d_F10.7=%03d.txt" % (ap_class, f_class))
    with open(name) as f:
        rows = [line.split() for line in f if line.strip()]
    label, rho, scale = rows[k - 3][:3]
    assert label == "h=%04dkm" % (10 * k), label
    return RE + 10.0 * k, float(rho), float(scale)


def shadowed(r, sun):
    """Inside the Earth's cylindrical shadow."""
    u = sun / np.linalg.norm(sun)
    along = r @ u
    return along < 0.0 and np.linalg.norm(r - along * u) < RE


# ------------------------------------------------------------- truth orbits

class Satellite:
    def __init__(self, number, name, kepler, degree, tesseral, moon, sun, drag=None, srp=None):
        self.number, self.name = number, name
        self.kepler = kepler                  # a km, e, i, RAAN, w, M deg
        self.degree, self.tesseral = degree, tesseral
        self.moon, self.sun = moon, sun
        self.drag = drag                      # (cd, area/mass, (r0, rho0, H))
        self.srp = srp                        # (reflectivity, area/mass)
        self.c, self.s = load_gravity(max(degree, 2))

    def acceleration(self, t, state, mjd0):
        r, v = state[:3], state[3:]
        mjd = mjd0 + t / DAY
        rn = np.linalg.norm(r)
        acc = -GM * r / rn ** 3
        m = earth_fixed_from_j2000(mjd)[0]
        if self.degree >= 2:
            acc = acc + m.T @ field_acceleration(m @ r, self.degree, self.tesseral, self.c, self.s)
        sun, moon = sun_moon_j2000(mjd)
        for on, body, mu in ((self.moon, moon, GM_MOON), (self.sun, sun, GM_SUN)):
            if on:
                d = r - body
                acc = acc - mu * (body / np.linalg.norm(body) ** 3 + d / np.linalg.norm(d) ** 3)
        if self.drag is not None:
            cd, area_mass, (r0, rho0, scale) = self.drag
            s_hat = sun / np.linalg.norm(sun)
            c30, s30 = math.cos(math.radians(30.0)), math.sin(math.radians(30.0))
            bulge = np.array([c30 * s_hat[0] - s30 * s_hat[1], s30 * s_hat[0] + c30 * s_hat[1],
                              s_hat[2]])
            cos_psi = bulge @ r / rn
            surface = r0 / (1.0 - 1.0 / 1188.0) * (1.0 - (r[2] / rn) ** 2 / 297.0)
            rho = rho0 * math.exp((surface - rn) / (scale + 0.05 * (rn - r0))) * (1.0 + 0.3 * cos_psi)
            v_rel = v - np.cross([0.0, 0.0, ATMOSPHERE_RATE], r)          # km/s
            speed = np.linalg.norm(v_rel)
            acc = acc - 0.5 * cd * area_mass * rho * speed * v_rel * 1e3   # km/s^2
        if self.srp is not None and not shadowed(r, sun):
            reflectivity, area_mass = self.srp
            d = r - sun
            dn = np.linalg.norm(d)
            acc = acc + SOLAR_PRESSURE * (AU_KM / dn) ** 2 * (1.0 + reflectivity) * area_mass * d / dn * 1e-3
        return acc

    def integrate(self, state0, mjd0, seconds, rtol=1e-13):
        def rhs(t, y):
            return np.concatenate((y[3:], self.acceleration(t, y, mjd0)))
        sol = solve_ivp(rhs, (0.0, seconds[-1]), state0, method="DOP853", t_eval=seconds,
                        rtol=rtol, atol=rtol * 1e3)
        assert sol.success, sol.message
        return sol.y.T


def kepler_to_state(kepler):
    a, e = kepler[0], kepler[1]
    i, raan, w, mean = (math.radians(x) for x in kepler[2:])
    ecc = mean
    for _ in range(50):
        ecc -= (ecc - e * math.sin(ecc) - mean) / (1.0 - e * math.cos(ecc))
    p = np.array([a * (math.cos(ecc) - e), a * math.sqrt(1.0 - e * e) * math.sin(ecc), 0.0])
    n = math.sqrt(GM / a ** 3)
    rate = n / (1.0 - e * math.cos(ecc))
    q = np.array([-a * math.sin(ecc) * rate, a * math.sqrt(1.0 - e * e) * math.cos(ecc) * rate, 0.0])
    rot = erfa.rz(-raan, erfa.rx(-i, erfa.rz(-w, np.eye(3))))
    return np.concatenate((rot @ p, rot @ q))


def nonsingular(kepler):
    """a km, i deg, RAAN deg, e cos w, e sin w, w + M deg."""
    a, e, i, raan, w, mean = kepler
    return [a, i, raan, e * math.cos(math.radians(w)), e * math.sin(math.radians(w)),
            (w + mean) % 360.0]


def nonsingular_to_kepler(ns):
    a, i, raan, xi, eta, lam = ns
    e = math.hypot(xi, eta)
    w = math.degrees(math.atan2(eta, xi))
    return [a, e, i, raan, w, lam - w]


# -------------------------------------------------------------- observations

class Station:
    def __init__(self, number, name, lon, lat, alt_m):
        self.number, self.name = number, name
        self.lon, self.lat, self.alt = lon, lat, alt_m
        lam, phi = math.radians(lon), math.radians(lat)
        h = alt_m / 1000.0
        n = RE / math.sqrt(1.0 - E2 * math.sin(phi) ** 2)
        self.fixed = np.array([(n + h) * math.cos(phi) * math.cos(lam),
                               (n + h) * math.cos(phi) * math.sin(lam),
                               ((1.0 - E2) * n + h) * math.sin(phi)])
        self.north = np.array([-math.sin(phi) * math.cos(lam), -math.sin(phi) * math.sin(lam),
                               math.cos(phi)])
        self.east = np.array([-math.sin(lam), math.cos(lam), 0.0])
        self.up = np.array([math.cos(phi) * math.cos(lam), math.cos(phi) * math.sin(lam),
                            math.sin(phi)])

    def inertial(self, mjd):
        m, tod_to_j2000, w, gast = earth_fixed_from_j2000(mjd)
        r = m.T @ self.fixed
        tod = erfa.rz(-gast, np.eye(3)) @ (w.T @ self.fixed)
        v = tod_to_j2000 @ np.cross([0.0, 0.0, EARTH_RATE], tod)
        return r, v, m


def elevation(station, m, r_sat):
    rho = m @ r_sat - station.fixed
    return math.asin((rho @ station.up) / np.linalg.norm(rho))


def emission_state(sat, mjd, state, R):
    """The satellite's state when the light that reaches R at mjd left it."""
    r, v = state[:3], state[3:]
    a = sat.acceleration(0.0, state, mjd)
    tau = np.linalg.norm(r - R) / LIGHT_SPEED
    for _ in range(5):
        tau = np.linalg.norm(r - v * tau + 0.5 * a * tau * tau - R) / LIGHT_SPEED
    return np.concatenate((r - v * tau + 0.5 * a * tau * tau, v - a * tau))


def observe(kind, station, mjd, state, light=None):
    """Values (canonical units) of one observation of the type; light: the
    observed satellite when the light time is taken into account."""
    r, v = state[:3], state[3:]
    if kind in (14, 15):
        values = [x / RE for x in r] + ([x / VU for x in v] if kind == 14 else [])
        return values
    R, V, m = station.inertial(mjd)
    if light is not None:
        state = emission_state(light, mjd, np.asarray(state), R)
        r, v = state[:3], state[3:]
    rho = r - R
    rng = np.linalg.norm(rho)
    rate = rho @ (v - V) / rng
    if kind == 11:
        return [math.atan2(rho[1], rho[0]) % (2.0 * math.pi), math.asin(rho[2] / rng)]
    if kind in (12, 16):
        topo = m @ r - station.fixed
        az = math.atan2(topo @ station.east, topo @ station.north) % (2.0 * math.pi)
        el = math.asin((topo @ station.up) / np.linalg.norm(topo))
        return [az, el] + ([rng / RE, rate / VU] if kind == 12 else [])
    if kind == 13:
        return [rng / RE]
    if kind == 17:
        return [rng / RE, rate / VU]
    raise ValueError(kind)


def sigmas(kind):
    """Noise (canonical units) of the values of a type; right ascension's is
    the on-sky value (divided by cos(declination) where it is drawn)."""
    a, rr, dd = SIGMA_ANGLE, SIGMA_RANGE / RE, SIGMA_RATE / VU
    return {11: [a, a], 12: [a, a, rr, dd], 13: [rr], 14: [SIGMA_POSITION / RE] * 3 +
            [SIGMA_VELOCITY / VU] * 3, 15: [SIGMA_POSITION / RE] * 3, 16: [a, a],
            17: [rr, dd]}[kind]


HEADER = {
    11: ("Optical telescope observation data in J2000.",
         "Each line of data consists of time(UTC in MJD, day and sec), right ascension, and declination.",
         ["RA/deg", "DEC/deg"]),
    12: ("Radar observation data.",
         "Each line of data consists of time(UTC in MJD, day and sec), azimuth, elevation, distance, and distance change rate.",
         ["Azi/deg", "Ele/deg", "R/km", "Rd/(km/s)"]),
    13: ("Radar observation data.",
         "Each line of data consists of time(UTC in MJD, day and sec), range.", ["R/km"]),
    14: ("GNSS observation data.", "Position and Velocity.",
         ["X/km", "Y/km", "Z/km", "XDot/(km/s)", "YDot/(km/s)", "ZDot/(km/s)"]),
    15: ("GNSS observation data.", "Position.", ["X/km", "Y/km", "Z/km"]),
    16: ("Optical telescope observation data in J2000.",
         "Each line of data consists of time(UTC in MJD, day and sec), Azimuth and Elevation.",
         ["Azi/deg", "Ele/deg"]),
    17: ("Range/Range rate observation data.",
         "Each line of data consists of time(UTC in MJD, day and sec), distance, and distance change rate.",
         ["R/km", "Rd/(km/s)"]),
}


def file_value(kind, column, value):
    """Canonical value to file units, and its printed form."""
    if kind in (11, 16) or (kind == 12 and column < 2):
        return "%16.9f" % math.degrees(value)
    if kind in (12, 17) and column == len(sigmas(kind)) - 1 or (kind == 14 and column >= 3):
        return "%20.9f" % (value * VU)
    return "%20.6f" % (value * RE)


def write_observations(path, kind, rows):
    title, description, names = HEADER[kind]
    lines = ["Simulated observation data of known orbits (scripts/make_od_samples.py).", title,
             description,
             "    Day         Sec" + "".join("  %18s" % n for n in names),
             "  -----  ----------" + "".join("  " + "-" * 18 for _ in names)]
    for day, sec, values in rows:
        lines.append("  %5d  %10.3f" % (day, sec)
                     + "".join("  " + file_value(kind, k, x).strip().rjust(18)
                               for k, x in enumerate(values)))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# --------------------------------------------------------------------- cases

class Access:
    """window: (first, count) keeps count of the visible epochs from the
    first (the noise is drawn for all of them); noise_scale multiplies the
    type's noise (a coarser sensor)."""

    def __init__(self, number, name, kind, satellite, station, file_name, window=None,
                 noise_scale=1.0):
        self.number, self.name, self.kind = number, name, kind
        self.satellite, self.station, self.file_name = satellite, station, file_name
        self.window, self.noise_scale = window, noise_scale


def visible_epochs(access, truth, grid_mjd, sun_positions):
    if access.station is None:
        return list(range(len(grid_mjd)))
    keep = []
    for k, mjd in enumerate(grid_mjd):
        r = truth[k][:3]
        m = earth_fixed_from_j2000(mjd)[0]
        if elevation(access.station, m, r) < math.radians(10.0):
            continue
        if access.kind in (11, 16) and shadowed(r, sun_positions[k]):
            continue
        keep.append(k)
    return keep


def observation_difference(access, plus, minus, grid_mjd, epochs, light=None):
    """The differences of the observed values (canonical) of two orbits at the
    epochs: angles round the circle taken the short way, right ascension on
    the sky (times cos(declination)), as the fit's rows are."""
    out = []
    for k in epochs:
        a = observe(access.kind, access.station, grid_mjd[k], plus[k], light)
        b = observe(access.kind, access.station, grid_mjd[k], minus[k], light)
        d = [x - y for x, y in zip(a, b)]
        if access.kind in (11, 12, 16):
            d[0] = math.remainder(d[0], 2.0 * math.pi)
        if access.kind == 11:
            d[0] *= math.cos(b[1])
        out += d
    return out


def run_case(case):
    folder, prefix = case["folder"], case["prefix"]
    mjd0, step, count = case["start"], case["step"], case["count"]
    seconds = np.arange(count) * step
    grid_mjd = [mjd0 + s / DAY for s in seconds]
    sun_positions = [sun_moon_j2000(m)[0] for m in grid_mjd]
    rng = np.random.default_rng(case["seed"])
    report = ["# True initial states of the observation files %s*: per estimated satellite" % prefix,
              "# its number and name, then lines of six values:",
              "#   elements        a (km), i, RAAN (deg), e cos w, e sin w, w + M (deg), osculating,",
              "#                   J2000, at the scenario start (MJD %.1f UTC)" % mjd0,
              "#   elements_sigma  standard deviations of the batch estimate of them that the",
              "#                   noise gives (scripts/make_od_samples.py)",
              "#   state           position (km) and velocity (km/s), J2000, same epoch",
              "#   state_sigma     standard deviations of the estimate of the state"]
    for sat in case["satellites"]:
        truth_kepler = [x + d for x, d in zip(sat.kepler, case["offsets"][sat.number])]
        state0 = kepler_to_state(truth_kepler)
        truth = sat.integrate(state0, mjd0, seconds)
        accesses = [a for a in case["accesses"] if a.satellite is sat]
        # Observations with noise.
        epochs_of = {}
        for access in accesses:
            epochs = visible_epochs(access, truth, grid_mjd, sun_positions)
            noise = [x * access.noise_scale for x in sigmas(access.kind)]
            rows = []
            for k in epochs:
                values = observe(access.kind, access.station, grid_mjd[k], truth[k],
                                 sat if case.get("light") else None)
                drawn = []
                for j, (x, sd) in enumerate(zip(values, noise)):
                    if access.kind == 11 and j == 0:
                        sd = sd / math.cos(values[1])
                    drawn.append(x + sd * rng.standard_normal())
                if access.kind in (11, 12, 16):
                    drawn[0] %= 2.0 * math.pi
                day = int(math.floor(grid_mjd[k] + 1e-9))
                rows.append((day, seconds[k] + (mjd0 - day) * DAY, drawn))
            if access.window is not None:
                first, count = access.window
                if first == "around":
                    # The count visible epochs nearest to a grid index.
                    centre = min(range(len(epochs)), key=lambda n: abs(epochs[n] - count[0]))
                    first, count = max(centre - count[1] // 2, 0), count[1]
                epochs, rows = epochs[first:first + count], rows[first:first + count]
            epochs_of[access.number] = epochs
            write_observations(os.path.join(folder, access.file_name), access.kind, rows)
            print("%-45s %5d epochs" % (access.file_name, len(rows)))
        # Sensitivity of the observations to the initial nonsingular elements
        # (canonical units: a in Earth radii, angles in radians).
        ns = nonsingular(truth_kepler)
        steps = [1e-3, 1e-5, 1e-5, 1e-6, 1e-6, 1e-5]        # km, deg, deg, -, -, deg
        scale = [1.0 / RE, math.pi / 180, math.pi / 180, 1.0, 1.0, math.pi / 180]
        columns, state_columns = [], []
        for j in range(6):
            runs = []
            for sign in (1.0, -1.0):
                moved = list(ns)
                moved[j] += sign * steps[j]
                start = kepler_to_state(nonsingular_to_kepler(moved))
                runs.append((start, sat.integrate(start, mjd0, seconds, rtol=1e-11)))
            difference = []
            for access in accesses:
                difference += observation_difference(access, runs[0][1], runs[1][1], grid_mjd,
                                                     epochs_of[access.number],
                                                     sat if case.get("light") else None)
            columns.append(np.array(difference) / (2.0 * steps[j] * scale[j]))
            state_columns.append((runs[0][0] - runs[1][0]) / (2.0 * steps[j] * scale[j]))
        J = np.array(columns).T
        noise = []
        for access in accesses:
            noise += [x * access.noise_scale for x in sigmas(access.kind)] * len(
                epochs_of[access.number])
        S = np.array(noise) ** 2
        A_inv = np.linalg.inv(J.T @ J)
        cov = A_inv @ (J.T * S) @ J @ A_inv
        D = np.array(state_columns).T
        state_cov = D @ cov @ D.T
        el_sigma = np.sqrt(np.diag(cov)) / np.array(scale)
        st_sigma = np.sqrt(np.diag(state_cov))
        name = "%3d  %-10s" % (sat.number, sat.name)
        report.append(name + " elements       %16.6f %14.8f %14.8f %14.10f %14.10f %14.8f"
                      % tuple(ns))
        report.append(name + " elements_sigma " + " ".join("%14.6e" % x for x in el_sigma))
        report.append(name + " state          " + " ".join("%18.9f" % x for x in state0))
        report.append(name + " state_sigma    " + " ".join("%14.6e" % x for x in st_sigma))
    with open(os.path.join(folder, prefix + "truth.txt"), "w") as f:
        f.write("\n".join(report) + "\n")
    print("\n".join(report))


def sample_case():
    """The sample scenario of files/input (object_*.txt): the LEO and the MEO
    a few kilometres from their listed orbits, observed by the accesses that
    setting_orbitDetermination.txt lists."""
    graz = Station(1, "Graz", 15.4933, 47.0671, 493.0)
    yarragadee = Station(2, "Yarragadee", 115.3467, -29.0464, 244.0)
    greenbelt = Station(3, "Greenbelt", -76.8276, 39.0206, 53.0)
    leo_kepler = [6878.0, 0.0012, 97.4, 40.0, 90.0, 0.0]
    # The library loads the density row once, from the first satellite with
    # drag in the list: this one, at its listed perigee height.
    perigee = leo_kepler[0] * (1.0 - leo_kepler[1]) - RE
    leo = Satellite(1, "LEO-DRAG", leo_kepler, 8, True, True, True,
                    drag=(2.2, 0.015, density_row(perigee, 150.0, 15.0)))
    meo = Satellite(2, "MEO-NAV", [26560.0, 0.005, 55.0, 120.0, 30.0, 60.0], 4, True, True, True,
                    srp=(1.0, 0.02))
    accesses = [
        Access(1, "access_LEO-DRAG_Graz", 16, leo, graz, "obsData_access_LEO-DRAG_Graz.txt"),
        Access(2, "access_LEO-DRAG_Greenbelt", 12, leo, greenbelt,
               "obsData_access_LEO-DRAG_Greenbelt.txt"),
        Access(3, "access_MEO-NAV_Graz", 11, meo, graz, "obsData_access_MEO-NAV_Graz.txt"),
        Access(4, "access_MEO-NAV_Yarragadee", 17, meo, yarragadee,
               "obsData_access_MEO-NAV_Yarragadee.txt"),
        Access(7, "access_LEO-DRAG_none", 14, leo, None, "obsData_access_LEO-DRAG_none.txt"),
    ]
    return dict(folder=os.path.join(ROOT, "files", "input"), prefix="obsData_",
                start=59366.0, step=60.0, count=1441, seed=20210601,
                satellites=[leo, meo], accesses=accesses,
                offsets={1: [1.5, 0.0002, 0.01, -0.02, 0.0, 0.04],
                         2: [-3.0, 0.0003, -0.01, 0.015, 0.0, -0.02]})


def write_scenario(case):
    """The object lists and settings of a test case, in the layouts the
    library reads (the sample's are the files of files/input)."""
    folder = case["folder"]
    os.makedirs(folder, exist_ok=True)
    start_day = int(case["start"])
    with open(os.path.join(folder, "object_satelliteScenario.txt"), "w") as f:
        f.write("%d  %.1f\n%.1f\n%d\n3\n%s\n" % (start_day, (case["start"] - start_day) * DAY,
                                                  case["step"], case["count"] - 1,
                                                  case["description"]))
    with open(os.path.join(folder, "object_satellites.txt"), "w") as f:
        f.write("%d\n" % len(case["satellites"]))
        for sat in case["satellites"]:
            # The model the fit is told to use (another than the truth's: the
            # residuals then carry the model's smooth error).
            sat = getattr(sat, "fit_as", None) or sat
            drag = sat.drag or (2.2, 0.0, None)
            srp = sat.srp or (0.0, 0.0)
            switches = [int(sat.tesseral), int(sat.moon), 0, int(sat.sun), 0,
                        int(sat.srp is not None), int(sat.drag is not None), 0]
            f.write("%d\n%s\nMJD\n%d %.1f\nKepler\n%s\n%s 15 150\n%d  %s\n" % (
                sat.number, sat.name, start_day, (case["start"] - start_day) * DAY,
                "  ".join(repr(x) for x in sat.kepler),
                "  ".join(repr(x) for x in (srp[0], srp[1], drag[0], drag[1])),
                sat.degree, " ".join(str(x) for x in switches)))
    stations = sorted({a.station for a in case["accesses"] if a.station is not None},
                      key=lambda t: t.number)
    with open(os.path.join(folder, "object_stations.txt"), "w") as f:
        f.write("%d\n" % len(stations))
        for t in stations:
            f.write("%d\n%s\n%r  %r  %r\n" % (t.number, t.name, t.lon, t.lat, t.alt))
    with open(os.path.join(folder, "object_accesses.txt"), "w") as f:
        f.write("%d\n" % len(case["accesses"]))
        for a in case["accesses"]:
            if a.station is None:
                f.write("%d  %d  102  0  %d  0\n" % (a.number, a.kind, a.satellite.number))
            else:
                f.write("%d  %d  102  101  %d  %d\n" % (a.number, a.kind, a.satellite.number,
                                                         a.station.number))
    relative = os.path.relpath(folder, ROOT)
    lines = ["! Batch orbit determination of a test case written by scripts/make_od_samples.py.",
             "sat_num = %d" % len(case["satellites"]),
             "sat_NO = " + " ".join(str(x.number) for x in case["satellites"]),
             "station_num = %d" % len(stations),
             "station_NO = " + " ".join(str(t.number) for t in stations),
             "access_num = %d" % len(case["accesses"]),
             "access_NO = " + " ".join(str(a.number) for a in case["accesses"]),
             "keyDrag = 0", "keySRP = 0", "method = batch",
             "eph_ts = %d 0.0" % start_day, "eph_step = 300", "eph_nStep = 2"]
    for a in case["accesses"]:
        lines.append("obsDataFN_%d_1 = %s" % (a.number, os.path.join(relative, a.file_name)))
    lines.append("errStd_nsg1 = 5.0 0.05 0.05 0.001 0.001 0.1")
    with open(os.path.join(folder, "setting_orbitDetermination.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def test_case(name, kind, description, seed, light=False):
    """A LEO under the zonal J2 term alone, twelve hours at 30 s, observed by
    one observation type from two stations: each row type of the fit on its
    own (light: observed with the light time)."""
    graz = Station(1, "Graz", 15.4933, 47.0671, 493.0)
    yarragadee = Station(2, "Yarragadee", 115.3467, -29.0464, 244.0)
    leo = Satellite(1, "LEO", [7000.0, 0.001, 60.0, 30.0, 40.0, 10.0], 2, False, False, False)
    code = {11: "radec", 16: "azel", 17: "rrr", 12: "radar"}[kind]
    accesses = [Access(1, "access_LEO_Graz", kind, leo, graz, "obsData_%s_Graz.txt" % code),
                Access(2, "access_LEO_Yarragadee", kind, leo, yarragadee,
                       "obsData_%s_Yarragadee.txt" % code)]
    case = dict(folder=os.path.join(ROOT, "tests", "data", "od", name), prefix="obsData_",
                start=59366.0, step=30.0, count=1441, seed=seed, description=description,
                satellites=[leo], accesses=accesses,
                offsets={1: [2.0, 0.0003, 0.02, -0.03, 0.0, 0.05]}, light=light)
    write_scenario(case)
    return case


def radar_case(folder=None, seed=101):
    """A sun-synchronous LEO (zonal J2 term) seen by radar (azimuth,
    elevation, range and range rate) from Graz and Yarragadee, twelve hours
    at 30 s; written under tests/data/od/leo_radar unless a folder is given
    (scripts/measure_od_editing.py draws it with seeds 101 to 103)."""
    graz = Station(1, "Graz", 15.4933, 47.0671, 493.0)
    yarragadee = Station(2, "Yarragadee", 115.3467, -29.0464, 244.0)
    leo = Satellite(1, "LEO2", [6900.0, 0.0015, 97.8, 120.0, 80.0, 200.0], 2, False, False, False)
    accesses = [Access(1, "access_LEO2_Graz", 12, leo, graz, "obsData_radar_Graz.txt"),
                Access(2, "access_LEO2_Yarragadee", 12, leo, yarragadee,
                       "obsData_radar_Yarragadee.txt")]
    case = dict(folder=folder or os.path.join(ROOT, "tests", "data", "od", "leo_radar"),
                prefix="obsData_", start=59366.0, step=30.0, count=1441, seed=seed,
                description="A sun-synchronous LEO seen by radar.", satellites=[leo],
                accesses=accesses, offsets={1: [-1.5, 0.0002, -0.01, 0.02, 0.0, -0.04]})
    write_scenario(case)
    return case


def station_below(sat, state0, mjd0, second, east_deg):
    """A station on the ellipsoid below the satellite at the given second of
    the case, moved east by east_deg: a pass that culminates near the zenith."""
    r = sat.integrate(state0, mjd0, np.array([0.0, second]))[-1][:3]
    x, y, z = earth_fixed_from_j2000(mjd0 + second / DAY)[0] @ r
    p = math.hypot(x, y)
    phi = math.atan2(z, p)
    for _ in range(10):
        n = RE / math.sqrt(1.0 - E2 * math.sin(phi) ** 2)
        h = p / math.cos(phi) - n
        phi = math.atan2(z, p * (1.0 - E2 * n / (n + h)))
    return math.degrees(math.atan2(y, x)) + east_deg, math.degrees(phi)


def zenith_case(name="leo_zenith", seed=1601):
    """The J2-only LEO of the test cases in azimuth and elevation: twelve
    epochs of a pass that culminates 0.8 deg from the zenith of its station
    (1 arcsec noise), a coarser telescope at Graz (5 arcsec, every visible
    epoch) and four epochs from Yarragadee (5 arcsec): a short access whose
    noise draws are uneven, the largest of its azimuths on the sky 8.6 times
    the median of the other three. Written under tests/data/od/<name>; another
    seed gives another draw of the noise."""
    kepler = [7000.0, 0.001, 60.0, 30.0, 40.0, 10.0]
    offsets = [2.0, 0.0003, 0.02, -0.03, 0.0, 0.05]
    leo = Satellite(1, "LEO", kepler, 2, False, False, False)
    start, step = 59366.0, 30.0
    culmination = 800                      # grid index: 6 h 40 min
    truth0 = kepler_to_state([x + d for x, d in zip(kepler, offsets)])
    lon, lat = station_below(leo, truth0, start, culmination * step, 0.15)
    zenith = Station(3, "Zenith", round(lon, 4), round(lat, 4), 300.0)
    graz = Station(1, "Graz", 15.4933, 47.0671, 493.0)
    yarragadee = Station(2, "Yarragadee", 115.3467, -29.0464, 244.0)
    accesses = [Access(1, "access_LEO_Zenith", 16, leo, zenith, "obsData_azel_Zenith.txt",
                       window=("around", (culmination, 12))),
                Access(2, "access_LEO_Graz", 16, leo, graz, "obsData_azel_Graz.txt",
                       noise_scale=5.0),
                Access(3, "access_LEO_Yarragadee", 16, leo, yarragadee,
                       "obsData_azel_Yarragadee.txt", window=(YARRAGADEE_FIRST, 4),
                       noise_scale=5.0)]
    case = dict(folder=os.path.join(ROOT, "tests", "data", "od", name), prefix="obsData_",
                start=start, step=step, count=1441, seed=seed, satellites=[leo],
                description="A LEO seen in azimuth and elevation near the zenith of one station "
                "and by two coarser telescopes.",
                accesses=accesses, offsets={1: offsets})
    write_scenario(case)
    return case


def navigation_case():
    """Two GPS-like satellites, each seen by its own navigation receiver in
    position alone (1 mm noise, as precise orbits are published), every 5 minutes over twelve hours; the
    truth integrates a 4 x 4 field, the Moon and the Sun, while the fit is
    told to use the zonal J2 term with the Moon and the Sun: the residuals
    carry the model's smooth error, far above the noise."""
    orbits = [[26560.0, 0.005, 55.0, 120.0, 30.0, 60.0], [26560.0, 0.01, 55.0, 240.0, 80.0, 200.0]]
    satellites, accesses = [], []
    for number, kepler in enumerate(orbits, 1):
        sat = Satellite(number, "NAV%d" % number, kepler, 4, True, True, True)
        sat.fit_as = Satellite(number, "NAV%d" % number, kepler, 2, False, True, True)
        satellites.append(sat)
        accesses.append(Access(number, "access_NAV%d_none" % number, 15, sat, None,
                               "obsData_nav%d.txt" % number, noise_scale=0.2))
    case = dict(folder=os.path.join(ROOT, "tests", "data", "od", "nav_model_error"),
                prefix="obsData_", start=59366.0, step=300.0, count=145, seed=2101,
                description="Two navigation satellites in position alone, fitted with a "
                "simpler force model than their truth.", satellites=satellites,
                accesses=accesses,
                offsets={1: [0.5, 0.0001, 0.002, 0.003, 0.0, 0.005],
                         2: [-0.5, 0.0001, -0.002, 0.003, 0.0, -0.005]})
    write_scenario(case)
    return case


def noise_free_case():
    """A LEO (zonal J2 term) seen by radar from Graz and Yarragadee and a
    GPS-like satellite seen in range and range rate from both, every 2
    minutes over twelve hours, without noise."""
    graz = Station(1, "Graz", 15.4933, 47.0671, 493.0)
    yarragadee = Station(2, "Yarragadee", 115.3467, -29.0464, 244.0)
    leo = Satellite(1, "LEO", [7000.0, 0.001, 60.0, 30.0, 40.0, 10.0], 2, False, False, False)
    nav = Satellite(2, "NAV", [26560.0, 0.005, 55.0, 120.0, 30.0, 60.0], 2, False, True, True)
    accesses = [Access(1, "access_LEO_Graz", 12, leo, graz, "obsData_radar_Graz.txt",
                       noise_scale=0.0),
                Access(2, "access_LEO_Yarragadee", 12, leo, yarragadee,
                       "obsData_radar_Yarragadee.txt", noise_scale=0.0),
                Access(3, "access_NAV_Graz", 17, nav, graz, "obsData_rrr_Graz.txt",
                       noise_scale=0.0),
                Access(4, "access_NAV_Yarragadee", 17, nav, yarragadee,
                       "obsData_rrr_Yarragadee.txt", noise_scale=0.0)]
    case = dict(folder=os.path.join(ROOT, "tests", "data", "od", "noise_free"), prefix="obsData_",
                start=59366.0, step=120.0, count=361, seed=2201,
                description="A LEO and a navigation satellite seen by two stations without "
                "noise.", satellites=[leo, nav], accesses=accesses,
                offsets={1: [2.0, 0.0003, 0.02, -0.03, 0.0, 0.05],
                         2: [-3.0, 0.0003, -0.01, 0.015, 0.0, -0.02]})
    write_scenario(case)
    return case


def igs_navigation():
    """The IGS final orbit of tests/data/sp3/igs19362.sp3 (2017-02-14, every
    15 minutes, ITRF, GPS time) of G05 and G08 as navigation positions in
    J2000 at UTC epochs, as published (ERFA's IAU 1976/80 precession and
    nutation, the C04 pole and UT1): the fit of each satellite's day under
    the library's force model must come within a metre of them. The a-priori
    orbits come from the first positions (velocity from a polynomial
    through the first nine); the radiation pressure's area over mass of each
    (reflectivity 1) is the one that fits its day best, 0.0108 and 0.0118
    m^2/kg. obsData_truth.txt is not written: the files are the truth."""
    folder = os.path.join(ROOT, "tests", "data", "od", "igs_navigation")
    os.makedirs(folder, exist_ok=True)
    gps_minus_utc = 18.0
    epochs, positions = [], {"G05": [], "G08": []}
    with open(os.path.join(ROOT, "tests", "data", "sp3", "igs19362.sp3")) as f:
        for line in f:
            if line.startswith("*  "):
                y, mo, d, h, mi, sec = line[3:].split()
                mjd_gps = erfa.cal2jd(int(y), int(mo), int(d))[1] + (
                    int(h) * 3600 + int(mi) * 60 + float(sec)) / DAY
                epochs.append(mjd_gps - gps_minus_utc / DAY)
            elif line[:4] in ("PG05", "PG08"):
                positions[line[1:4]].append([float(x) for x in line[4:46].split()])
    start_day, start_sec = 57797, 86340.0
    start = start_day + start_sec / DAY
    count = int(math.ceil((epochs[-1] - start) * DAY / 60.0)) + 2
    satellites = []
    for number, name, area_mass in ((1, "G05", 0.0108), (2, "G08", 0.0118)):
        inertial = []
        rows = []
        for mjd, r in zip(epochs, positions[name]):
            m = earth_fixed_from_j2000(mjd)[0]
            x = m.T @ np.array(r)
            inertial.append(x)
            day = int(math.floor(mjd + 1e-9))
            rows.append((day, (mjd - day) * DAY, [v / RE for v in x]))
        path = os.path.join(folder, "obsData_nav_%s.txt" % name)
        write_observations(path, 15, rows)
        text = open(path).read().split("\n", 1)[1]
        open(path, "w").write("IGS final orbit of %s (igs19362.sp3) in J2000, UTC "
                              "(scripts/make_od_samples.py).\n" % name + text)
        # Velocity at the first epoch: the derivative of the polynomial
        # through the first nine positions.
        t = np.array([(m - epochs[0]) * DAY for m in epochs[:9]])
        v = [np.polyval(np.polyder(np.polyfit(t / 3600.0, [p[k] for p in inertial[:9]], 8)), 0.0)
             / 3600.0 for k in range(3)]
        kepler = state_to_kepler(np.array(inertial[0]), np.array(v))
        # Back to the scenario's start along the mean motion.
        n = math.sqrt(GM / kepler[0] ** 3)
        kepler[5] = (kepler[5] - math.degrees(n * (epochs[0] - start) * DAY)) % 360.0
        sat = Satellite(number, name, kepler, 8, True, True, True, srp=(1.0, area_mass))
        satellites.append(sat)
    accesses = [Access(1, "access_G05_none", 15, satellites[0], None, "obsData_nav_G05.txt"),
                Access(2, "access_G08_none", 15, satellites[1], None, "obsData_nav_G08.txt")]
    write_scenario(dict(folder=folder, start=start, step=60.0, count=count,
                        description="G05 and G08 of the IGS final orbit of 2017-02-14.",
                        satellites=satellites, accesses=accesses))


def state_to_kepler(r, v):
    """a km, e, i, RAAN, w, M deg of a J2000 state (km, km/s)."""
    h = np.cross(r, v)
    rn, vn = np.linalg.norm(r), np.linalg.norm(v)
    e_vec = np.cross(v, h) / GM - r / rn
    e = np.linalg.norm(e_vec)
    a = 1.0 / (2.0 / rn - vn * vn / GM)
    i = math.acos(h[2] / np.linalg.norm(h))
    node = np.cross([0.0, 0.0, 1.0], h)
    raan = math.atan2(node[1], node[0]) % (2.0 * math.pi)
    w = math.atan2(np.dot(np.cross(node, e_vec), h) / np.linalg.norm(h) / np.linalg.norm(node),
                   np.dot(node, e_vec) / np.linalg.norm(node)) % (2.0 * math.pi)
    nu = math.atan2(np.dot(np.cross(e_vec, r), h) / np.linalg.norm(h) / e, np.dot(e_vec, r) / e)
    ecc = 2.0 * math.atan(math.sqrt((1.0 - e) / (1.0 + e)) * math.tan(nu / 2.0))
    mean = (ecc - e * math.sin(ecc)) % (2.0 * math.pi)
    return [a, e] + [math.degrees(x) for x in (i, raan, w, mean)]


def noisier_case(name, source, added, seed, description):
    """A copy of the test case `source` of tests/data/od/ whose observation
    files named in `added` carry more noise: seeded noise added to each
    value of every row (file name -> its deviation in units of the
    generator's noise of the kind, on the sky for azimuth and right
    ascension; each file its own stream, numpy's generator seeded with
    [seed, the file's place among the sorted names]). The object lists are
    copied, the settings name the new folder, the truth keeps the true orbit
    (its deviations are those of the source's noise: the header says so)."""
    source_folder = os.path.join(ROOT, "tests", "data", "od", source)
    folder = os.path.join(ROOT, "tests", "data", "od", name)
    os.makedirs(folder, exist_ok=True)
    for file_name in ("object_satelliteScenario.txt", "object_satellites.txt",
                      "object_stations.txt", "object_accesses.txt"):
        text = open(os.path.join(source_folder, file_name)).read()
        if file_name == "object_satelliteScenario.txt":
            lines = text.split("\n")
            lines[4] = description
            text = "\n".join(lines)
        open(os.path.join(folder, file_name), "w").write(text)
    settings = open(os.path.join(source_folder, "setting_orbitDetermination.txt")).read()
    open(os.path.join(folder, "setting_orbitDetermination.txt"), "w").write(
        settings.replace("tests/data/od/%s/" % source, "tests/data/od/%s/" % name))
    truth = open(os.path.join(source_folder, "obsData_truth.txt")).read()
    note = ("# Copied from tests/data/od/%s; noise added to %s (scripts/make_od_samples.py):\n"
            "# the standard deviations below are those of the noise before.\n"
            % (source, ", ".join("%s (%g times the kind's noise)" % kv
                                 for kv in sorted(added.items()))))
    open(os.path.join(folder, "obsData_truth.txt"), "w").write(note + truth)
    kinds = {"radec": 11, "radar": 12, "azel": 16, "rrr": 17}
    for file_name in os.listdir(source_folder):
        if not file_name.startswith("obsData_") or file_name == "obsData_truth.txt":
            continue
        lines = open(os.path.join(source_folder, file_name)).read().splitlines()
        if file_name not in added:
            open(os.path.join(folder, file_name), "w").write("\n".join(lines) + "\n")
            continue
        kind = next(k for code, k in kinds.items() if "_%s_" % code in file_name)
        rng = np.random.default_rng([seed, sorted(added).index(file_name)])
        sd = [added[file_name] * x for x in sigmas(kind)]
        rows = []
        for line in lines[5:]:
            fields = line.split()
            values = []
            for k, text in enumerate(fields[2:]):
                x = float(text)
                if kind in (11, 16) or (kind == 12 and k < 2):
                    values.append(math.radians(x))
                elif kind in (12, 17) and k == len(sd) - 1:
                    values.append(x / VU)
                else:
                    values.append(x / RE)
            drawn = [x + s * rng.standard_normal() for x, s in zip(values, sd)]
            if kind in (11, 12, 16):
                # On the sky: the azimuth's or right ascension's share.
                drawn[0] = values[0] + (drawn[0] - values[0]) / math.cos(values[1])
                drawn[0] %= 2.0 * math.pi
            rows.append((int(fields[0]), float(fields[1]), drawn))
        write_observations(os.path.join(folder, file_name), kind, rows)


# The first of Yarragadee's visible epochs kept in leo_zenith.
YARRAGADEE_FIRST = 2


CASES = {
    "sample": sample_case,
    "leo_radec": lambda: test_case(
        "leo_radec", 11, "A LEO seen in right ascension and declination from two stations.", 11),
    "leo_azel": lambda: test_case(
        "leo_azel", 16, "A LEO seen in azimuth and elevation from two stations.", 16),
    "leo_range_rate": lambda: test_case(
        "leo_range_rate", 17, "A LEO seen in range and range rate from two stations.", 17),
    "leo_radec_light": lambda: test_case(
        "leo_radec_light", 11, "A LEO seen in right ascension and declination from two "
        "stations, with the light time.", 111, light=True),
    "leo_zenith": zenith_case,
    # The same pass with the noise draws that scripts/measure_od_editing.py
    # and scripts/measure_od_rule.py call zenith_103, zenith_101 and zenith_212.
    "leo_zenith_2": lambda: zenith_case("leo_zenith_2", 103),
    "leo_zenith_3": lambda: zenith_case("leo_zenith_3", 101),
    "leo_zenith_212": lambda: zenith_case("leo_zenith_212", 212),
    # The radar LEO of scripts/measure_od_editing.py's radar_101.
    "leo_radar": radar_case,
    "nav_model_error": navigation_case,
    "noise_free": noise_free_case,
}

# Cases that read published data and write their files themselves.
PUBLISHED = {"igs_navigation": igs_navigation}

# The noise added to the noise-free day's files, in its nominal deviations:
# the radars and the Yarragadee ranging station nominal, the navigation
# satellite's ranging station at Graz ten times more precise.
PRECISE_GRAZ = {"obsData_radar_Graz.txt": 1.0, "obsData_radar_Yarragadee.txt": 1.0,
                "obsData_rrr_Graz.txt": 0.1, "obsData_rrr_Yarragadee.txt": 1.0}

# Cases made from another case's files with more noise on some of them.
NOISIER = {
    # The Graz telescope 10 arcsec (5 before) beside the 1 arcsec near-zenith
    # pass: with this draw the fit before the whole-access rule was rebuilt
    # refused Graz.
    "leo_zenith_coarse_graz": lambda: noisier_case(
        "leo_zenith_coarse_graz", "leo_zenith", {"obsData_azel_Graz.txt": math.sqrt(75.0)}, 15,
        "The near-zenith pass of leo_zenith beside a Graz telescope ten times coarser."),
    # The same on the other draw of the pass: that fit named the clean
    # near-zenith telescope.
    "leo_zenith_2_coarse_graz": lambda: noisier_case(
        "leo_zenith_2_coarse_graz", "leo_zenith_2", {"obsData_azel_Graz.txt": math.sqrt(75.0)}, 4,
        "The near-zenith pass of leo_zenith_2 beside a Graz telescope ten times coarser."),
    # The noise-free day with noise: the navigation satellite's ranging
    # station at Graz ten times more precise than the others (0.5 m, 0.2
    # mm/s): that fit named Graz's clean LEO radar.
    "noise_free_precise_ranging": lambda: noisier_case(
        "noise_free_precise_ranging", "noise_free", PRECISE_GRAZ, 3,
        "The noise-free day of noise_free with noise, its navigation satellite ranged ten times "
        "more precisely from Graz."),
    # The same on other draws: that fit named Graz's clean LEO radar by a
    # range rate beyond the scale of the other accesses (the precise
    # station's), and on the third edited a good Yarragadee radar epoch,
    # took it back and edited it again until it gave up.
    "noise_free_precise_ranging_2": lambda: noisier_case(
        "noise_free_precise_ranging_2", "noise_free", PRECISE_GRAZ, 4,
        "The noise-free day of noise_free with noise (another draw), its navigation satellite "
        "ranged ten times more precisely from Graz."),
    "noise_free_precise_ranging_3": lambda: noisier_case(
        "noise_free_precise_ranging_3", "noise_free", PRECISE_GRAZ, 1,
        "The noise-free day of noise_free with noise (a third draw), its navigation satellite "
        "ranged ten times more precisely from Graz."),
}


def main():
    names = sys.argv[1:] or list(CASES) + list(PUBLISHED) + list(NOISIER)
    for name in names:
        if name in PUBLISHED:
            PUBLISHED[name]()
        elif name in NOISIER:
            NOISIER[name]()
        else:
            run_case(CASES[name]())


if __name__ == "__main__":
    main()
