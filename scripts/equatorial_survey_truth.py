#!/usr/bin/python3
"""Writes files/output/equatorial_survey_truth.txt, the reference states of
the survey of equatorial and near-equatorial predictions
(build/bin/equatorial_survey), integrated independently of the library.

Orbits: a low orbit (7000 km, e = 0.001), a navigation orbit (26560 km,
e = 0.01), a geostationary one (42164.2 km, e = 0.0002) and an eccentric one
(26600 km, e = 0.7, perigee 7980 km); each prograde at the inclinations 0,
1e-15, 1e-12, 1e-9, 1e-7, 1e-6, 1e-5, 3e-5, 1e-4, 2e-4, 3e-4, 1e-3, 1e-2, 0.1
and 1 rad, and retrograde at pi less the same; under two force sets: "full" (the Earth's field to degree and order
8, the Moon and the Sun) and "j2" (degree 2 without tesseral terms: the
normal force on an equatorial orbit is then only that of the true equator's
tilt against J2000's). Every orbit starts at 2021-06-01 00:00 UTC (MJD 59366)
from Keplerian elements made into a state here and is integrated by the truth
model of scripts/make_od_samples.py (scipy's DOP853, ERFA's IAU 1976/1980
Earth rotation with the IERS table, KALDO/files/GGM03C.txt,
KALDO/files/JPLEPH_DE440); the states at 10 minutes, 1 hour and 1 day are
written.

One line per case: force set, orbit, direction (+1 prograde, -1 retrograde),
the inclination's distance from the equator (rad), the elements (a km, e, i,
RAAN, argument of perigee, mean anomaly in degrees), then for each of the
three spans: seconds, x y z km, vx vy vz km/s (J2000).

Usage: /usr/bin/python3 scripts/equatorial_survey_truth.py [output]
then:  build/bin/equatorial_survey [files/output/equatorial_survey_truth.txt]
Needs the reference data of scripts/setup; takes some minutes.
"""

import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_od_samples import Satellite, kepler_to_state  # noqa: E402  (the truth model)

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUTPUT = os.path.join(ROOT, "files", "output", "equatorial_survey_truth.txt")

MJD0 = 59366.0
SPANS = [600.0, 3600.0, 86400.0]
OFFSETS = [0.0, 1e-15, 1e-12, 1e-9, 1e-7, 1e-6, 1e-5, 3e-5, 1e-4, 2e-4, 3e-4, 1e-3, 1e-2, 0.1,
           1.0]
# name, a km, e, RAAN, argument of perigee, mean anomaly (degrees)
ORBITS = [
    ("leo", 7000.0, 0.001, 40.0, 30.0, 60.0),
    ("meo", 26560.0, 0.01, 120.0, 200.0, 10.0),
    ("geo", 42164.2, 0.0002, 250.0, 80.0, 300.0),
    ("heo", 26600.0, 0.7, 300.0, 270.0, 180.0),
]
FORCES = {"full": (8, True, True, True), "j2": (2, False, False, False)}


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else OUTPUT
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    seconds = np.array([0.0] + SPANS)
    count = 0
    with open(output, "w") as out:
        for force, (degree, tesseral, moon, sun) in FORCES.items():
            for name, a, e, node, perigee, mean in ORBITS:
                for direction in (1, -1):
                    for offset in OFFSETS:
                        inc = math.degrees(offset) if direction > 0 else 180.0 - math.degrees(offset)
                        kepler = [a, e, inc, node, perigee, mean]
                        truth = Satellite(0, name, kepler, degree, tesseral, moon, sun)
                        states = truth.integrate(kepler_to_state(kepler), MJD0, seconds)
                        fields = [force, name, "%d" % direction, "%.17g" % offset]
                        fields += ["%.17g" % x for x in kepler]
                        for span, state in zip(SPANS, states[1:]):
                            fields += ["%.17g" % span] + ["%.17g" % x for x in state]
                        out.write(" ".join(fields) + "\n")
                        count += 1
                print(force, name, "done", flush=True)
    print("wrote", output, count, "cases")


if __name__ == "__main__":
    main()
