#!/usr/bin/python3
"""Writes the reference ephemerides of the tests of the element-set fit
(tests/data/tle/), independently of the library:

  hst_integrated_day.txt      one day of J2000 states of the Hubble Space
                              Telescope, every 10 minutes from the epoch of
                              its element set of 30 November 2020,
                              integrated: an orbit that SGP4 cannot reproduce
                              exactly, as a precise orbit is;
  molniya_integrated_day.txt  the same for MOLNIYA 2-10 (7376), a 12-hour
                              orbit of eccentricity 0.67;
  geo_sgp4_day.txt            25 hourly J2000 states of ASIASAT 8 (40107), an
                              orbit of inclination 0.045 deg, from its own
                              element set by SGP4, from its epoch;
  molniya_noisy_day.txt       MOLNIYA 2-10's own SGP4 states at the times of
                              molniya_integrated_day.txt with Gaussian noise
                              of 100 m on each position and 0.1 m/s on each
                              velocity coordinate (seeded).

How the states are made, with code of its own:
  * SGP4 states from python3-sgp4 (WGS-72, improved mode), in TEME of date;
  * TEME of date to the J2000 mean frame: the equation of the equinoxes
    (erfa.eqeq94) about the true pole, then the IAU 1976/1980 precession and
    nutation (erfa.pnm80), both at the state's own time, TT = UTC + 69.184 s;
  * an integrated day starts from the element set's SGP4 state at its epoch
    and is integrated in J2000 Cartesian coordinates by the truth model of
    scripts/make_od_samples.py (scipy's DOP853): the Earth's field of
    KALDO/files/GGM03C.txt to degree and order 8, the Moon and the Sun from
    KALDO/files/JPLEPH_DE440; no drag.
Units are those of the library's ephemeris tables: modified Julian date
(UTC), position in Earth radii of 6378.1363 km, velocity in units of
7.905366149846076 km/s. Needs the reference data of scripts/setup.

Usage: /usr/bin/python3 scripts/make_tle_fit_reference.py
"""

import os
import sys

import erfa
import numpy as np
from sgp4.api import WGS72, Satrec

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_od_samples import Satellite  # noqa: E402  (the truth model)

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FOLDER = os.path.join(ROOT, "tests", "data", "tle")

HST = ("1 20580U 90037B   20335.32952494  .00000975  00000-0  48323-4 0  9990",
       "2 20580  28.4705 302.4811 0002923  80.2013  66.9771 15.09493575481144")
MOLNIYA = ("1  7376U 74056A   20334.61342991  .00000948  00000-0  00000+0 0  9992",
           "2  7376  63.6155 151.8113 6681845 291.2351  12.5883  2.01181350339027")
ASIASAT = ("1 40107U 14046A   20335.79085531 -.00000012  00000-0  00000+0 0  9991",
           "2 40107   0.0448 122.8702 0002046 114.1756 113.9151  1.00272540 23208")

RE = 6378.1363             # km
VU = 7.905366149846076     # km/s
TT_MINUS_UTC = 69.184      # s, 2017 onward
TEN_MINUTES = 1.0 / 144.0
DAY_ROWS = 145


def teme_to_j2000(mjd_utc):
    """v_J2000 = M v_TEME at the UTC modified Julian date."""
    tt = mjd_utc + TT_MINUS_UTC / 86400.0
    pn = np.array(erfa.pnm80(2400000.5, tt))
    teme_to_tod = np.array(erfa.rz(-erfa.eqeq94(2400000.5, tt), np.identity(3)))
    return pn.T @ teme_to_tod


def sgp4_states(lines, days):
    """J2000 states (km, km/s) of the element set at the days from its epoch,
    and the epoch's modified Julian date."""
    sat = Satrec.twoline2rv(lines[0], lines[1], WGS72)
    mjd0 = (sat.jdsatepoch - 2400000.5) + sat.jdsatepochF
    states = []
    for day in days:
        error, r, v = sat.sgp4(sat.jdsatepoch, sat.jdsatepochF + day)
        if error != 0:
            raise SystemExit("SGP4 error %d at day %g" % (error, day))
        m = teme_to_j2000(mjd0 + day)
        states.append(np.concatenate([m @ np.array(r), m @ np.array(v)]))
    return mjd0, np.array(states)


def write(name, header, mjd0, days, states):
    path = os.path.join(FOLDER, name)
    with open(path, "w") as out:
        for line in header:
            out.write("# " + line + "\n")
        out.write("# columns: MJD (UTC), x y z in Earth radii of 6378.1363 km,\n")
        out.write("# vx vy vz in units of 7.905366149846076 km/s\n")
        for day, y in zip(days, states):
            values = [mjd0 + day] + list(y[:3] / RE) + list(y[3:] / VU)
            out.write("%.10f" % values[0] + "".join(" %.16e" % x for x in values[1:]) + "\n")
    print("wrote", os.path.relpath(path, ROOT), len(days), "states")


def integrated_day(name, title, number, lines):
    days = [k * TEN_MINUTES for k in range(DAY_ROWS)]
    mjd0, start = sgp4_states(lines, [0.0])
    truth = Satellite(number, title, None, 8, True, True, True)
    states = truth.integrate(start[0], mjd0, np.array(days) * 86400.0)
    write(name, ["%s (%d), one day of J2000 states every 10 minutes from the epoch of"
                 % (title, number), lines[0], lines[1],
                 "integrated (field to degree 8, Moon, Sun) from its SGP4 state at epoch",
                 "(scripts/make_tle_fit_reference.py)"], mjd0, days, states)


def main():
    integrated_day("hst_integrated_day.txt", "HST", 20580, HST)
    integrated_day("molniya_integrated_day.txt", "MOLNIYA 2-10", 7376, MOLNIYA)

    days = [h / 24.0 for h in range(25)]
    mjd0, states = sgp4_states(ASIASAT, days)
    write("geo_sgp4_day.txt", ["ASIASAT 8 (40107), 25 hourly J2000 states from the epoch of",
                               ASIASAT[0], ASIASAT[1],
                               "by SGP4 (python3-sgp4, WGS-72, mode 'i'; "
                               "scripts/make_tle_fit_reference.py)"], mjd0, days, states)

    days = [k * TEN_MINUTES for k in range(DAY_ROWS)]
    mjd0, states = sgp4_states(MOLNIYA, days)
    noise = np.random.default_rng(20201130)
    states[:, :3] += noise.normal(0.0, 0.1, (DAY_ROWS, 3))
    states[:, 3:] += noise.normal(0.0, 1.0e-4, (DAY_ROWS, 3))
    write("molniya_noisy_day.txt", ["MOLNIYA 2-10 (7376), one day of J2000 states every 10 minutes "
                                    "from the epoch of", MOLNIYA[0], MOLNIYA[1],
                                    "by SGP4 (python3-sgp4, WGS-72, mode 'i') with Gaussian noise "
                                    "of", "100 m and 0.1 m/s on each coordinate, seed 20201130 "
                                    "(scripts/make_tle_fit_reference.py)"], mjd0, days, states)


if __name__ == "__main__":
    main()
