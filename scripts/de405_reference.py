#!/usr/bin/python3
"""Reference states for the JPL DE reader's tests, evaluated independently
with numpy's Chebyshev series straight from Debian's casacore DE405 table.

Writes lines "jd target centre x y z vx vy vz" (km and km/s; radians and
radians per second for the nutations, target 14, and librations, 15).

Usage: de405_reference.py OUTPUT
"""
import sys

import numpy as np
from numpy.polynomial import chebyshev
from casacore.tables import table

DAY = 86400.0


def main():
    tab = table("/usr/share/casacore/data/ephemerides/DE405", ack=False)
    keywords = tab.getkeywords()
    ipt = np.asarray(tab.getcoldesc("x")["keywords"]["Description"]).reshape(3, 13)
    mjd = np.asarray(tab.getcol("MJD"))
    coeffs = np.asarray(tab.getcol("x"))
    step = float(keywords["dMJD"])
    emrat = float(keywords["EMRAT"])
    jd0 = mjd[0] + 2400000.5
    jd_end = mjd[-1] + step + 2400000.5

    def item(jd, k):
        row = min(int((jd - jd0) // step), len(mjd) - 1)
        start = mjd[row] + 2400000.5
        t = (jd - start) / step
        first, ncf, na = (int(v) for v in ipt[:, k])
        ncm = 2 if k == 11 else 3
        sub = min(int(t * na), na - 1)
        tc = 2.0 * (t * na - sub) - 1.0
        words = coeffs[row, first - 3:first - 3 + ncf * ncm * na].reshape(na, ncm, ncf)[sub]
        pos = np.array([chebyshev.chebval(tc, words[c]) for c in range(ncm)])
        vel = np.array([chebyshev.chebval(tc, chebyshev.chebder(words[c]))
                        for c in range(ncm)]) * 2.0 * na / (step * DAY)
        return np.concatenate([pos, vel])

    def body(jd, b):
        """Barycentric state of body b (numbering of the reader)."""
        if b == 12:
            return np.zeros(6)
        if b == 11:
            return item(jd, 10)
        emb = item(jd, 2)
        moon = item(jd, 9)
        earth = emb - moon / (1.0 + emrat)
        if b == 3:
            return earth
        if b == 10:
            return earth + moon
        if b == 13:
            return emb
        return item(jd, b - 1)

    def pair(jd, target, centre):
        if target == 14:
            nut = item(jd, 11)
            return np.array([nut[0], nut[1], nut[2], nut[3], 0.0, 0.0])
        if target == 15:
            return item(jd, 12)
        if {target, centre} == {3, 10}:
            moon = item(jd, 9)
            return moon if target == 10 else -moon
        return body(jd, target) - body(jd, centre)

    rng = np.random.default_rng(405)
    dates = list(jd0 + rng.random(24) * (jd_end - jd0))
    dates += [jd0, jd_end, jd0 + 100 * step, jd0 + 100 * step - 1e-3, 2451545.0]
    pairs = [(10, 3), (3, 10), (11, 3), (3, 11), (10, 11), (4, 3), (5, 12), (13, 11),
             (1, 2), (9, 7), (14, 3), (15, 3)]
    with open(sys.argv[1], "w") as out:
        out.write("# jd target centre x y z vx vy vz (km, km/s), independent "
                  "Chebyshev evaluation of casacore's DE405 table\n")
        for jd in dates:
            for target, centre in pairs:
                state = pair(jd, target, centre)
                out.write("%.17g %d %d %s\n" % (jd, target, centre,
                                                " ".join("%.17g" % v for v in state)))


if __name__ == "__main__":
    main()
