#!/usr/bin/python3
"""Writes observation files of known orbits for main_iod, independently of the
library: a truth orbit (central field and J2) is integrated here, turned into a
ground station's azimuth/elevation or topocentric J2000 right ascension and
declination with ERFA's IAU 1976/1980 Earth-rotation chain and the IERS EOP 14
C04 values that the library reads, and written in the observation-file layout
(five header lines, then MJD day, seconds of day, two angles in degrees).
Next to every file <name>.txt goes <name>_truth.txt: the station, the first
epoch and the true J2000 state there (km, km/s).

Usage: /usr/bin/python3 scripts/make_samples.py [samples_dir] [tests_dir]
(defaults files/input and tests/data/iod, relative to the source root).
"""

import math
import os
import sys

import erfa
import numpy as np

GM = 398600.4415            # km^3/s^2
RE = 6378.1363              # km
J2 = 0.001082629989
E2 = 0.006694398107902882   # squared eccentricity of the library's ellipsoid
DAY = 86400.0
TT_MINUS_UTC = 69.184       # s, valid from 2017 on

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
EOP_FILES = [
    os.path.join(ROOT, "KALDO", "files", "EOP20170101_20230426.txt"),
    "/usr/lib/python3/dist-packages/astropy/utils/iers/data/eopc04_IAU2000.62-now",
]


# ------------------------------------------------------------ Earth orientation

def load_eop():
    """MJD -> (xp arcsec, yp arcsec, UT1-UTC s) from the C04 table."""
    for path in EOP_FILES:
        if not os.path.exists(path):
            continue
        table = {}
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) < 7 or not parts[0].isdigit() or len(parts[0]) != 4:
                    continue
                try:
                    mjd = int(parts[3])
                    table[mjd] = (float(parts[4]), float(parts[5]), float(parts[6]))
                except ValueError:
                    continue
        if table:
            return table
    sys.exit("make_samples: no Earth-orientation file found")


def eop_at(table, mjd_utc):
    """Linear interpolation between daily rows (no leap second inside the used days)."""
    day = math.floor(mjd_utc)
    frac = mjd_utc - day
    a, b = table[day], table[day + 1]
    return tuple(a[k] + (b[k] - a[k]) * frac for k in range(3))


def itrf_from_j2000(table, mjd_utc):
    """Matrix taking J2000 (mean equator and equinox) vectors to Earth-fixed ones:
    polar motion x Greenwich apparent sidereal time (GMST 1982 + equation of the
    equinoxes 1994) x IAU 1980 nutation x IAU 1976 precession."""
    xp, yp, dut1 = eop_at(table, mjd_utc)
    tt = mjd_utc + TT_MINUS_UTC / DAY
    ut1 = mjd_utc + dut1 / DAY
    p = erfa.pmat76(2400000.5, tt)
    n = erfa.nutm80(2400000.5, tt)
    gast = erfa.gst94(2400000.5, ut1)
    w = erfa.pom00(xp * erfa.DAS2R, yp * erfa.DAS2R, 0.0)
    return w @ erfa.rz(gast, np.eye(3)) @ n @ p


def station_ecef(lon_deg, lat_deg, alt_m):
    lam, phi = math.radians(lon_deg), math.radians(lat_deg)
    h = alt_m / 1000.0
    n = RE / math.sqrt(1.0 - E2 * math.sin(phi) ** 2)
    return np.array([(n + h) * math.cos(phi) * math.cos(lam),
                     (n + h) * math.cos(phi) * math.sin(lam),
                     ((1.0 - E2) * n + h) * math.sin(phi)])


def topo_axes(lon_deg, lat_deg):
    lam, phi = math.radians(lon_deg), math.radians(lat_deg)
    north = np.array([-math.sin(phi) * math.cos(lam), -math.sin(phi) * math.sin(lam), math.cos(phi)])
    east = np.array([-math.sin(lam), math.cos(lam), 0.0])
    up = np.array([math.cos(phi) * math.cos(lam), math.cos(phi) * math.sin(lam), math.sin(phi)])
    return north, east, up


# ------------------------------------------------------------------ truth orbit

def acceleration(r):
    x, y, z = r
    rr = math.sqrt(x * x + y * y + z * z)
    k = 1.5 * J2 * GM * RE * RE / rr ** 5
    zeta = 5.0 * z * z / (rr * rr)
    central = -GM / rr ** 3
    return np.array([central * x + k * x * (zeta - 1.0),
                     central * y + k * y * (zeta - 1.0),
                     central * z + k * z * (zeta - 3.0)])


def rk4(state, dt):
    def f(s):
        return np.concatenate((s[3:], acceleration(s[:3])))
    k1 = f(state)
    k2 = f(state + 0.5 * dt * k1)
    k3 = f(state + 0.5 * dt * k2)
    k4 = f(state + dt * k3)
    return state + dt / 6.0 * (k1 + 2.0 * k2 + 2.0 * k3 + k4)


def propagate(state, seconds, step=0.25):
    n = max(1, int(round(abs(seconds) / step)))
    dt = seconds / n
    for _ in range(n):
        state = rk4(state, dt)
    return state


# ------------------------------------------------------------------- the cases

def initial_state(table, case):
    """J2000 state at the middle of the arc: the satellite a few degrees off the
    station's zenith, heading so that the orbit has the case's inclination."""
    mjd_mid = case["day"] + (case["sec"] + 0.5 * case["arc"]) / DAY
    m = itrf_from_j2000(table, mjd_mid)
    s = m.T @ station_ecef(case["lon"], case["lat"], case["alt"])
    up = s / np.linalg.norm(s)
    north_pole = np.array([0.0, 0.0, 1.0])
    east = np.cross(north_pole, up)
    east /= np.linalg.norm(east)
    north = np.cross(up, east)
    # Tilt the position off the zenith toward the east-north-east.
    tilt = math.radians(case["offset"])
    d = math.cos(tilt) * up + math.sin(tilt) * (0.8 * east + 0.6 * north)
    d /= np.linalg.norm(d)
    east = np.cross(north_pole, d)
    east /= np.linalg.norm(east)
    north = np.cross(d, east)
    cos_dec = math.sqrt(d[0] ** 2 + d[1] ** 2)
    sin_heading = math.cos(math.radians(case["inc"])) / cos_dec
    heading = math.asin(max(-1.0, min(1.0, sin_heading)))
    radius = RE + case["height"]
    speed = math.sqrt(GM / radius) * case["speed_factor"]
    v = speed * (math.cos(heading) * north + math.sin(heading) * east)
    if case.get("descending"):
        v = speed * (-math.cos(heading) * north + math.sin(heading) * east)
    return mjd_mid, np.concatenate((radius * d, v))


def observe(table, case, sat_j2000, mjd):
    m = itrf_from_j2000(table, mjd)
    st_ecef = station_ecef(case["lon"], case["lat"], case["alt"])
    if case["type"] == "AH":
        rho = m @ sat_j2000 - st_ecef
        north, east, up = topo_axes(case["lon"], case["lat"])
        az = math.degrees(math.atan2(rho @ east, rho @ north)) % 360.0
        el = math.degrees(math.asin((rho @ up) / np.linalg.norm(rho)))
        return az, el, el
    rho = sat_j2000 - m.T @ st_ecef
    ra = math.degrees(math.atan2(rho[1], rho[0])) % 360.0
    dec = math.degrees(math.asin(rho[2] / np.linalg.norm(rho)))
    # elevation, for the record only
    up = topo_axes(case["lon"], case["lat"])[2]
    rho_e = m @ sat_j2000 - st_ecef
    el = math.degrees(math.asin((rho_e @ up) / np.linalg.norm(rho_e)))
    return ra, dec, el


HEADER = {
    "AH": ["Simulated observation data of a known orbit (make_samples.py).",
           "Optical telescope observation data in J2000.",
           "Each line of data consists of time(UTC in MJD, day and sec), Azimuth and Elevation.",
           "    Day         Sec         Azi/deg         Ele/deg",
           "  -----  ----------  --------------  --------------"],
    "AD": ["Simulated observation data of a known orbit (make_samples.py).",
           "Optical telescope observation data in J2000.",
           "Each line of data consists of time(UTC in MJD, day and sec), right ascension, and declination.",
           "    Day         Sec          RA/deg         DEC/deg",
           "  -----  ----------  --------------  --------------"],
}


def make_case(table, case, folder):
    mjd_mid, mid_state = initial_state(table, case)
    state0 = propagate(mid_state, -0.5 * case["arc"])
    lines = list(HEADER[case["type"]])
    state = state0
    t_prev = 0.0
    min_el = 90.0
    count = int(round(case["arc"] / case["step"])) + 1
    for k in range(count):
        t = k * case["step"]
        state = propagate(state, t - t_prev) if t > t_prev else state
        t_prev = t
        sec = case["sec"] + t
        mjd = case["day"] + sec / DAY
        a1, a2, el = observe(table, case, state[:3], mjd)
        min_el = min(min_el, el)
        lines.append("  %5d  %10.3f  %14.8f  %14.8f" % (case["day"], sec, a1, a2))
    with open(os.path.join(folder, case["name"] + ".txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    truth = ["# station lon(deg) lat(deg) alt(m); first epoch MJD day, sec (UTC);"
             " true J2000 position (km) and velocity (km/s) there",
             "%.6f %.6f %.3f" % (case["lon"], case["lat"], case["alt"]),
             "%d %.3f" % (case["day"], case["sec"]),
             "%.9f %.9f %.9f" % tuple(state0[:3]),
             "%.12f %.12f %.12f" % tuple(state0[3:])]
    with open(os.path.join(folder, case["name"] + "_truth.txt"), "w") as f:
        f.write("\n".join(truth) + "\n")
    return min_el, count


BEIJING = dict(lon=116.0, lat=40.0, alt=50.0)
ATACAMA = dict(lon=-70.4, lat=-24.6, alt=2600.0)


def cases():
    out = []
    leo = [
        # (height km, inclination, (arc s, degrees off the zenith at mid-arc)):
        # every observation stays above 5 degrees of elevation. A 500 km orbit
        # is seen above 5 degrees for at most about 560 s (a zenith pass), so
        # its longest arc is that; a 1000 km orbit stays up for 800 s.
        (500.0, 55.0, ((200, 3.0), (400, 3.0), (560, 0.0))),
        (1000.0, 99.5, ((200, 3.0), (400, 3.0), (800, 3.0))),
    ]
    day = 59400  # 2021-07-05
    for height, inc, arcs in leo:
        for kind in ("AH", "AD"):
            for arc, offset in arcs:
                step = 10.0 if arc <= 400 else 20.0
                site = BEIJING if kind == "AH" else ATACAMA
                case = dict(site, name="leo%d_%s_%ds" % (int(height), kind.lower(), arc),
                            type=kind, height=height, inc=inc, arc=float(arc), step=step,
                            day=day, sec=30000.0 + 3000.0 * len(out), offset=offset,
                            speed_factor=1.003)
                out.append(case)
    # High orbits seen over short arcs: the series cannot recover them. The
    # passes either keep moving (20000 km) or settle on a state inside the
    # Earth (10000 km).
    out.append(dict(BEIJING, name="high20000_ah_60s", type="AH", height=20000.0, inc=55.0,
                    arc=60.0, step=10.0, day=day, sec=70000.0, offset=5.0,
                    speed_factor=1.0))
    out.append(dict(BEIJING, name="high10000_ah_240s", type="AH", height=10000.0, inc=55.0,
                    arc=240.0, step=10.0, day=day, sec=70000.0, offset=5.0,
                    speed_factor=1.0))
    return out


SAMPLES = [
    # The README's example: 40 azimuth/elevation observations of a 500 km orbit
    # over 390 s, seen from (116.0 E, 40.0 N, 50 m).
    dict(BEIJING, name="sample_ah", type="AH", height=500.0, inc=55.0, arc=390.0, step=10.0,
         day=59400, sec=50000.0, offset=3.0, speed_factor=1.003),
    dict(ATACAMA, name="sample_ad", type="AD", height=1000.0, inc=99.5, arc=390.0, step=10.0,
         day=59400, sec=60000.0, offset=3.0, speed_factor=1.003),
]


def main():
    samples_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "files", "input")
    tests_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "tests", "data", "iod")
    os.makedirs(samples_dir, exist_ok=True)
    os.makedirs(tests_dir, exist_ok=True)
    table = load_eop()
    for case in SAMPLES:
        min_el, count = make_case(table, case, samples_dir)
        print("%-20s %3d observations, lowest elevation %6.2f deg" % (case["name"], count, min_el))
    for case in cases():
        min_el, count = make_case(table, case, tests_dir)
        print("%-20s %3d observations, lowest elevation %6.2f deg" % (case["name"], count, min_el))


if __name__ == "__main__":
    main()
