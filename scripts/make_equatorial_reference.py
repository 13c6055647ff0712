#!/usr/bin/python3
"""Writes tests/data/orbit/equatorial_reference.txt: the J2000 states one day
after the start of equatorial and near-equatorial orbits, integrated
independently of the library, for the tests of the numerical propagator.

Each orbit starts from Keplerian elements at 2021-06-01 00:00 UTC (MJD
59366). Its state is made here (scripts/make_od_samples.py's own conversion)
and integrated in J2000 Cartesian coordinates by the truth model of that
script (scipy's DOP853): the Earth's field of KALDO/files/GGM03C.txt to
degree and order 8 with ERFA's IAU 1976/1980 Earth-rotation chain and the
IERS table, the Moon and the Sun from KALDO/files/JPLEPH_DE440. No drag, no
radiation pressure. The library predicts the same orbits with degree 8 and
its switches for the tesseral terms, the Moon and the Sun on, the others off.

Columns: a name, the start MJD (UTC), the span in days, the start elements
(a km, e, i, RAAN, argument of perigee, mean anomaly in degrees; i = 0 and 180
are exactly equatorial, z = vz = 0 up to the rounding of sin 180), then the
end state: x y z in km and vx vy vz in km/s. Needs the reference data of
scripts/setup.

Usage: /usr/bin/python3 scripts/make_equatorial_reference.py
"""

import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_od_samples import Satellite, kepler_to_state  # noqa: E402  (the truth model)

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUTPUT = os.path.join(ROOT, "tests", "data", "orbit", "equatorial_reference.txt")

MJD0 = 59366.0
SPAN_DAYS = 1.0
NANORADIAN_DEG = math.degrees(1e-9)

# name, a km, e, i deg, RAAN deg, argument of perigee deg, mean anomaly deg
ORBITS = [
    ("geo_prograde", 42164.2, 0.0002, 0.0, 0.0, 30.0, 60.0),
    ("geo_retrograde", 42164.2, 0.0002, 180.0, 0.0, 30.0, 60.0),
    ("geo_near_prograde", 42164.2, 0.0002, NANORADIAN_DEG, 0.0, 30.0, 60.0),
    ("geo_near_retrograde", 42164.2, 0.0002, 180.0 - NANORADIAN_DEG, 0.0, 30.0, 60.0),
    ("leo_prograde", 7000.0, 0.001, 0.0, 0.0, 30.0, 60.0),
    ("leo_retrograde", 7000.0, 0.001, 180.0, 0.0, 30.0, 60.0),
]


def main():
    os.makedirs(os.path.dirname(OUTPUT), exist_ok=True)
    seconds = np.array([0.0, SPAN_DAYS * 86400.0])
    with open(OUTPUT, "w") as out:
        out.write("# Equatorial orbits one day on (scripts/make_equatorial_reference.py):\n")
        out.write("# name, start MJD (UTC), span (days), a km, e, i, RAAN, w, M (degrees),\n")
        out.write("# end x y z (km), vx vy vz (km/s) in J2000; field to degree 8, Moon, Sun\n")
        for name, *kepler in ORBITS:
            truth = Satellite(0, name, kepler, 8, True, True, True)
            end = truth.integrate(kepler_to_state(kepler), MJD0, seconds)[-1]
            values = [MJD0, SPAN_DAYS] + list(kepler) + list(end)
            out.write(name + "".join(" %.17g" % x for x in values) + "\n")
            print(name, "done", flush=True)
    print("wrote", os.path.relpath(OUTPUT, ROOT), len(ORBITS), "orbits")


if __name__ == "__main__":
    main()
