#!/usr/bin/python3
"""Writes observations of known orbits across the leap second at the end of
2016-12-31, and the same geometry one day later, independently of the library.

Time runs on a TAI axis: every instant is a TAI date, its UTC label comes from
ERFA's own conversion (erfa.taiutc, erfa.d2dtf), so an instant inside the
inserted second is labelled 23:59:60.x, and TT = TAI + 32.184 s. The truth
orbits are integrated here in TAI seconds; the observations are taken with
ERFA's IAU 1976/1980 Earth-rotation chain (erfa.pmat76, erfa.nutm80,
erfa.gst94, erfa.pom00) and the IERS EOP 14 C04 values, with UT1 - TAI and the
pole interpolated linearly between daily rows (UT1 - UTC jumps by the leap
second, UT1 - TAI does not).

The packaged Earth-orientation file begins on 2017-01-01, so the rows of the
C04 series from 2016-12-20 to 2017-01-12 are written as a fixture for the
library to read in its place (eop_2016_leap.txt, in the C04 layout).

Cases, each a file <name>.txt and <name>_truth.txt:
  iod_leap_ah, iod_dayafter_ah   azimuth/elevation of a 500 km orbit from
      (116 E, 40 N, 50 m) every 10 s of TAI over 380 s (main_iod's five header
      lines, J2 truth orbit); the leap arc has a label 23:59:60.5.
  od_leap_<station>, od_dayafter_<station>   azimuth/elevation of an 800 km
      orbit (central field only) from four stations, at the labels of a 30-s
      UTC grid from 18:00 to 06:00 where the satellite stands above 5 deg,
      plus the instant half a second before the pass's midnight (23:59:60.5 on
      the leap arc); no header lines. od_<case>_truth.txt: the stations, the
      start label, the J2000 state there and its osculating Keplerian elements.

Usage: /usr/bin/python3 scripts/make_leap_samples.py [folder]
(default tests/data/leap, relative to the source root).
"""

import math
import os
import sys

import erfa
import numpy as np
from scipy.integrate import solve_ivp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_samples  # noqa: E402  (the J2 integrator and the station geometry)

GM = make_samples.GM
RE = make_samples.RE
DAY = 86400.0
TT_MINUS_TAI = 32.184

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
C04 = "/usr/lib/python3/dist-packages/astropy/utils/iers/data/eopc04_IAU2000.62-now"
FIRST_ROW, LAST_ROW = 57742, 57765  # 2016-12-20 .. 2017-01-12
FORMAT_LINE = ('             FORMAT(3(I4),I7,2(F11.6),2(F12.7),2(F11.6),2(F11.6),'
               '2(F11.7),2(F12.6))')


# ------------------------------------------------------------------ time

class Instant:
    """A TAI date as ERFA's two-part Julian date (t1 whole day at 0.5, t2 the rest)."""

    def __init__(self, t1, t2):
        self.t1, self.t2 = t1, t2

    def plus(self, seconds):
        return Instant(self.t1, self.t2 + seconds / DAY)

    def minus(self, other):
        return ((self.t1 - other.t1) + (self.t2 - other.t2)) * DAY

    def utc_label(self):
        """(MJD day, seconds of day) of the UTC label; 86400.x inside a leap second."""
        u1, u2 = erfa.taiutc(self.t1, self.t2)
        y, m, d, hmsf = erfa.d2dtf("UTC", 6, u1, u2)
        h, mi, s, f = (int(v) for v in hmsf)
        day = int(round(erfa.cal2jd(y, m, d)[1]))
        return day, h * 3600 + mi * 60 + s + f * 1e-6

    def tai_minus_utc(self):
        u1, u2 = erfa.taiutc(self.t1, self.t2)
        y, m, d, _ = erfa.d2dtf("UTC", 6, u1, u2)
        return erfa.dat(y, m, d, 0.0)


def tai_of_label(day, seconds):
    """The TAI instant of a UTC label (day, seconds of day, up to 86401 on a leap day)."""
    y, m, d, _ = erfa.jd2cal(2400000.5, float(day))
    h = int(seconds // 3600)
    mi = int((seconds - 3600 * h) // 60)
    s = seconds - 3600 * h - 60 * mi
    if h == 24:  # 86400.x: the inserted second, 23:59:60.x
        h, mi, s = 23, 59, s + 60.0
    u1, u2 = erfa.dtf2d("UTC", y, m, d, h, mi, s)
    t1, t2 = erfa.utctai(u1, u2)
    whole = math.floor(t1 + t2 - 0.5) + 0.5
    return Instant(whole, (t1 - whole) + t2)


# ------------------------------------------------------- Earth orientation

def load_c04():
    rows = {}
    with open(C04) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 7 or not parts[0].isdigit() or len(parts[0]) != 4:
                continue
            mjd = int(parts[3])
            if FIRST_ROW <= mjd <= LAST_ROW:
                rows[mjd] = (line.rstrip("\n"), float(parts[4]), float(parts[5]), float(parts[6]))
    if len(rows) != LAST_ROW - FIRST_ROW + 1:
        sys.exit("make_leap_samples: the C04 series lacks rows of late 2016")
    return rows


def write_fixture(rows, folder):
    lines = [" EOP 14 C04 rows 2016-12-20 to 2017-01-12 (IERS, eopc04_IAU2000.62-now),"
             " for the leap second at the end of 2016-12-31",
             FORMAT_LINE]
    lines += [rows[mjd][0] for mjd in sorted(rows)]
    with open(os.path.join(folder, "eop_2016_leap.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def orientation(rows, instant):
    """xp, yp (arcsec) and UT1 - TAI (s) at a TAI instant, linear between the
    daily rows of the UTC days (a leap second ends its own day)."""
    day, seconds = instant.utc_label()
    frac = min(seconds / DAY, 1.0)
    ut1_tai = []
    for mjd in (day, day + 1):
        y, m, d, _ = erfa.jd2cal(2400000.5, float(mjd))
        ut1_tai.append(rows[mjd][3] - erfa.dat(y, m, d, 0.0))
    a, b = rows[day], rows[day + 1]
    xp = a[1] + (b[1] - a[1]) * frac
    yp = a[2] + (b[2] - a[2]) * frac
    return xp, yp, ut1_tai[0] + (ut1_tai[1] - ut1_tai[0]) * frac


def earth_fixed_from_j2000(rows, instant):
    xp, yp, ut1_tai = orientation(rows, instant)
    tt = instant.plus(TT_MINUS_TAI)
    ut1 = instant.plus(ut1_tai)
    p = erfa.pmat76(tt.t1, tt.t2)
    n = erfa.nutm80(tt.t1, tt.t2)
    gast = erfa.gst94(ut1.t1, ut1.t2)
    w = erfa.pom00(xp * erfa.DAS2R, yp * erfa.DAS2R, 0.0)
    return w @ erfa.rz(gast, np.eye(3)) @ n @ p


def azimuth_elevation(rows, station, instant, r_j2000):
    m = earth_fixed_from_j2000(rows, instant)
    rho = m @ r_j2000 - make_samples.station_ecef(*station)
    north, east, up = make_samples.topo_axes(station[0], station[1])
    az = math.degrees(math.atan2(rho @ east, rho @ north)) % 360.0
    el = math.degrees(math.asin((rho @ up) / np.linalg.norm(rho)))
    return az, el


def overhead_state(rows, station, instant, height, inc, offset_deg, speed_factor):
    """J2000 state of a satellite a few degrees off the station's zenith at the
    instant, heading so that its orbit has the inclination."""
    m = earth_fixed_from_j2000(rows, instant)
    s = m.T @ make_samples.station_ecef(*station)
    up = s / np.linalg.norm(s)
    pole = np.array([0.0, 0.0, 1.0])
    east = np.cross(pole, up)
    east /= np.linalg.norm(east)
    north = np.cross(up, east)
    tilt = math.radians(offset_deg)
    d = math.cos(tilt) * up + math.sin(tilt) * (0.8 * east + 0.6 * north)
    d /= np.linalg.norm(d)
    east = np.cross(pole, d)
    east /= np.linalg.norm(east)
    north = np.cross(d, east)
    cos_dec = math.hypot(d[0], d[1])
    heading = math.asin(max(-1.0, min(1.0, math.cos(math.radians(inc)) / cos_dec)))
    speed = math.sqrt(GM / (RE + height)) * speed_factor
    v = speed * (math.cos(heading) * north + math.sin(heading) * east)
    return np.concatenate(((RE + height) * d, v))


# ------------------------------------------------------------------ cases

BEIJING = (116.0, 40.0, 50.0)
STATIONS = [("Beijing", BEIJING), ("Graz", (15.4933, 47.0671, 493.0)),
            ("Yarragadee", (115.3467, -29.0464, 244.0)),
            ("Greenbelt", (-76.8276, 39.0206, 19.0))]

IOD_HEADER = ["Simulated observation data of a known orbit across a leap second (make_leap_samples.py).",
              "Optical telescope observation data in J2000.",
              "Each line of data consists of time(UTC in MJD, day and sec), Azimuth and Elevation.",
              "    Day         Sec         Azi/deg         Ele/deg",
              "  -----  ----------  --------------  --------------"]


def label_text(day, seconds):
    return "  %5d  %10.3f" % (day, seconds)


def iod_case(rows, folder, name, midnight):
    """39 observations 10 s of TAI apart, the 20th half a second before the
    UTC midnight that begins the day `midnight` (23:59:60.5 after a leap)."""
    pass_instant = tai_of_label(midnight, 0.0).plus(-0.5)
    first = pass_instant.plus(-190.0)
    state_mid = overhead_state(rows, BEIJING, pass_instant, 500.0, 55.0, 3.0, 1.003)
    state0 = make_samples.propagate(state_mid, -190.0)
    lines = list(IOD_HEADER)
    state, t_prev = state0, 0.0
    for k in range(39):
        t = 10.0 * k
        if t > t_prev:
            state = make_samples.propagate(state, t - t_prev)
        t_prev = t
        instant = first.plus(t)
        az, el = azimuth_elevation(rows, BEIJING, instant, state[:3])
        lines.append(label_text(*instant.utc_label()) + "  %14.8f  %14.8f" % (az, el))
    with open(os.path.join(folder, name + ".txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    day, seconds = first.utc_label()
    truth = ["# station lon(deg) lat(deg) alt(m); first epoch MJD day, sec (UTC);"
             " true J2000 position (km) and velocity (km/s) there",
             "%.6f %.6f %.3f" % BEIJING, "%d %.3f" % (day, seconds),
             "%.9f %.9f %.9f" % tuple(state0[:3]), "%.12f %.12f %.12f" % tuple(state0[3:])]
    with open(os.path.join(folder, name + "_truth.txt"), "w") as f:
        f.write("\n".join(truth) + "\n")
    print("%-18s 39 observations from %d %.3f" % (name, day, seconds))


def central(_, s):
    r = s[:3]
    return np.concatenate((s[3:], -GM * r / np.linalg.norm(r) ** 3))


def kepler_of(state):
    """Osculating a (km), e, i, node, argument of perigee, mean anomaly (deg)."""
    r, v = state[:3], state[3:]
    h = np.cross(r, v)
    node = np.cross([0.0, 0.0, 1.0], h)
    e_vec = np.cross(v, h) / GM - r / np.linalg.norm(r)
    e = np.linalg.norm(e_vec)
    a = 1.0 / (2.0 / np.linalg.norm(r) - v @ v / GM)
    inc = math.acos(h[2] / np.linalg.norm(h))
    raan = math.atan2(node[1], node[0]) % (2 * math.pi)
    argp = math.acos(np.clip(node @ e_vec / (np.linalg.norm(node) * e), -1, 1))
    if e_vec[2] < 0:
        argp = 2 * math.pi - argp
    nu = math.acos(np.clip(e_vec @ r / (e * np.linalg.norm(r)), -1, 1))
    if r @ v < 0:
        nu = 2 * math.pi - nu
    big_e = 2 * math.atan(math.sqrt((1 - e) / (1 + e)) * math.tan(nu / 2))
    mean = (big_e - e * math.sin(big_e)) % (2 * math.pi)
    return [a, e] + [math.degrees(x) for x in (inc, raan, argp, mean)]


def od_case(rows, folder, name, midnight):
    """A central-field orbit over 12 h of UTC around the midnight that begins
    the day `midnight`, passing near Beijing's zenith at that midnight."""
    start_day, start_sec = midnight - 1, 64800.0
    start = tai_of_label(start_day, start_sec)
    end = tai_of_label(midnight, 21600.0)
    pass_instant = tai_of_label(midnight, 0.0).plus(-0.5)
    state_pass = overhead_state(rows, BEIJING, pass_instant, 800.0, 65.0, 2.0, 1.001)
    opts = dict(method="DOP853", rtol=1e-13, atol=1e-10, dense_output=True)
    back = solve_ivp(central, (pass_instant.minus(start), 0.0), state_pass, **opts)
    state0 = back.y[:, -1]
    orbit = solve_ivp(central, (0.0, end.minus(start)), state0, **opts)
    labels = [(start_day + (start_sec + 30.0 * k) // DAY, (start_sec + 30.0 * k) % DAY)
              for k in range(int(43200 / 30) + 1)]
    instants = [tai_of_label(d, s) for d, s in labels] + [pass_instant]
    instants.sort(key=lambda i: i.minus(start))
    counts = []
    for station_name, station in STATIONS:
        lines = []
        for instant in instants:
            r = orbit.sol(instant.minus(start))[:3]
            az, el = azimuth_elevation(rows, station, instant, r)
            if el >= 5.0:
                lines.append(label_text(*instant.utc_label()) + "  %16.10f  %16.10f" % (az, el))
        counts.append(len(lines))
        with open(os.path.join(folder, "%s_%s.txt" % (name, station_name)), "w") as f:
            f.write("\n".join(lines) + "\n")
    truth = ["# stations (name, lon deg, lat deg, alt m); start MJD day, sec (UTC);"
             " true J2000 position (km) and velocity (km/s) there (central field);"
             " a (km), e, i, node, argument of perigee, mean anomaly (deg)"]
    truth += ["%s %.4f %.4f %.1f" % ((n,) + s) for n, s in STATIONS]
    truth += ["%d %.3f" % (start_day, start_sec),
              "%.9f %.9f %.9f" % tuple(state0[:3]), "%.12f %.12f %.12f" % tuple(state0[3:]),
              "%.9f %.12f %.10f %.10f %.10f %.10f" % tuple(kepler_of(state0))]
    with open(os.path.join(folder, name + "_truth.txt"), "w") as f:
        f.write("\n".join(truth) + "\n")
    print("%-18s observations per station %s" % (name, counts))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "data", "leap")
    os.makedirs(folder, exist_ok=True)
    rows = load_c04()
    write_fixture(rows, folder)
    iod_case(rows, folder, "iod_leap_ah", 57754)
    iod_case(rows, folder, "iod_dayafter_ah", 57755)
    od_case(rows, folder, "od_leap", 57754)
    od_case(rows, folder, "od_dayafter", 57755)


if __name__ == "__main__":
    main()
