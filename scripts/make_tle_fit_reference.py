#!/usr/bin/python3
"""Writes tests/data/tle/hst_integrated_day.txt: one day of J2000 states of
the Hubble Space Telescope, every 10 minutes from the epoch of its element
set of 30 November 2020, integrated independently of the library. It is an
orbit that SGP4 cannot reproduce exactly, as a precise orbit is, for the
tests of the element-set fit.

How the states are made, with code of its own:
  * the start is the element set's SGP4 state at its epoch from python3-sgp4
    (WGS-72, improved mode), in TEME of date;
  * TEME of date to the J2000 mean frame: the equation of the equinoxes
    (erfa.eqeq94) about the true pole, then the IAU 1976/1980 precession and
    nutation (erfa.pnm80), both at the epoch, TT = UTC + 69.184 s;
  * the orbit is integrated in J2000 Cartesian coordinates by the truth
    model of scripts/make_od_samples.py (scipy's DOP853): the Earth's field
    of KALDO/files/GGM03C.txt to degree and order 8, the Moon and the Sun
    from KALDO/files/JPLEPH_DE440; no drag.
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
OUTPUT = os.path.join(ROOT, "tests", "data", "tle", "hst_integrated_day.txt")

LINE1 = "1 20580U 90037B   20335.32952494  .00000975  00000-0  48323-4 0  9990"
LINE2 = "2 20580  28.4705 302.4811 0002923  80.2013  66.9771 15.09493575481144"

RE = 6378.1363             # km
VU = 7.905366149846076     # km/s
TT_MINUS_UTC = 69.184      # s, 2017 onward
STEP_DAYS = 1.0 / 144.0
ROWS = 145


def main():
    sat = Satrec.twoline2rv(LINE1, LINE2, WGS72)
    error, r_teme, v_teme = sat.sgp4(sat.jdsatepoch, sat.jdsatepochF)
    if error != 0:
        raise SystemExit("SGP4 error %d at the epoch" % error)
    mjd0 = (sat.jdsatepoch - 2400000.5) + sat.jdsatepochF
    tt = mjd0 + TT_MINUS_UTC / 86400.0
    # v_true_of_date = pn v_J2000; TEME turns by the equation of the
    # equinoxes about the true pole into true of date.
    pn = np.array(erfa.pnm80(2400000.5, tt))
    teme_to_tod = np.array(erfa.rz(-erfa.eqeq94(2400000.5, tt), np.identity(3)))
    teme_to_j2000 = pn.T @ teme_to_tod
    state0 = np.concatenate([teme_to_j2000 @ np.array(r_teme),
                             teme_to_j2000 @ np.array(v_teme)])

    seconds = np.array([k * STEP_DAYS * 86400.0 for k in range(ROWS)])
    truth = Satellite(20580, "HST", None, 8, True, True, True)
    states = truth.integrate(state0, mjd0, seconds)

    with open(OUTPUT, "w") as out:
        out.write("# HST (20580), one day of J2000 states every 10 minutes from the epoch of\n")
        out.write("# " + LINE1 + "\n# " + LINE2 + "\n")
        out.write("# integrated (field to degree 8, Moon, Sun) from its SGP4 state at epoch\n")
        out.write("# (scripts/make_tle_fit_reference.py); columns: MJD (UTC), x y z in\n")
        out.write("# Earth radii of 6378.1363 km, vx vy vz in units of 7.905366149846076 km/s\n")
        for k in range(ROWS):
            y = states[k]
            values = [mjd0 + k * STEP_DAYS] + list(y[:3] / RE) + list(y[3:] / VU)
            out.write("%.10f" % values[0] + "".join(" %.16e" % x for x in values[1:]) + "\n")
    print("wrote", os.path.relpath(OUTPUT, ROOT), ROWS, "states")


if __name__ == "__main__":
    main()
