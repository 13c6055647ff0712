#!/usr/bin/python3
"""Fits the piecewise lunar and solar position series to a JPL DE binary
ephemeris and writes their coefficient tables as C++ source.

Within a segment starting at S (TDB MJD) every geocentric coordinate c (km,
on the ephemeris's equatorial axes) is

    c = c0 + c1 dt + sum_k [ S_k sin(2 pi dt f_k) + C_k cos(2 pi dt f_k) ],

dt = t - S in days, f_k = 1 / P_k with the fixed periods P_k below. For each
segment the 2 + 2 K coefficients of each coordinate are the linear
least-squares fit to the ephemeris sampled densely over the closed segment.

Three sets are written: the Moon in 41 segments of 180 days, the Sun in 21
segments of 360 days and the Sun in 41 segments of 180 days, all starting at
MJD 55197 (2010-01-01). Segment 1 of the lunar set and of the 21-segment
solar set are the library's published coefficients, kept as they stand; all
other segments are fitted here. The script prints, for segment 1, its own
fit beside the published coefficients.

Usage: fit_lunisolar_series.py [EPHEMERIS] [OUTPUT]
  EPHEMERIS  JPL DE binary file (default KALDO/files/JPLEPH_DE440)
  OUTPUT     C++ source to write (default orbit/fitspec_tables.cpp)
"""
import struct
import sys

import numpy as np

RECORD_WORDS = 1018
RECORD_BYTES = RECORD_WORDS * 8
TWO_PI = 6.283185307179586
FIRST_MJD = 55197.0

MOON_PERIODS = (
    (7.111, 9.159, 9.585, 13.72, 14.7, 15.31, 24.12, 25.42, 27.32, 32.13, 35.22, 126.5, 193.5),
    (7.111, 9.159, 9.586, 13.72, 14.7, 15.31, 24.12, 25.42, 27.32, 32.13, 32.28, 35.22, 126.5,
     193.5),
    (9.159, 9.586, 13.69, 13.72, 14.7, 27.21, 27.32, 32.13, 32.28, 126.5, 188.3, 193.5),
)
SUN_PERIODS = (
    (365.35749129, 182.67874564, 27.32801668, 64.4484327, 48.07776249),
    (365.35749129, 182.67874564, 27.30666667, 67.95696695, 49.39123881),
    (365.35749129, 182.67874564, 27.30666667, 67.86899676, 49.3215428),
)

# Segment 1 as published: x0, x1, y0, y1, z0, z1, then Sx, Cx, Sy, Cy, Sz, Cz.
MOON_SEGMENT_1 = [
    20579.3996, 40.5416529, -22549.5894, 41.0792016, 588.477826, -72.7802775,
    -81.2848135, -365.353732, -719.025072, -10362.3333, -1534.12926, -75.4234012, 645.902882,
    348.477465, -370035.475, -3015.72703, -344.366533, 361.263263, 6142.91298,
    1.17107374, 269.68431, -268.233542, 1973.84722, -1829.12855, -83.1985759, -135.632117,
    -768.063936, -98308.9421, -114.376854, -64.5062836, 15.1934107, -2449.25593,
    7.33619817, 259.218019, -218.741776, 2199.53679, -1568.50475, -88.1909566, 2.28775756,
    -48.5507304, -76329.0334, -455.700362, -221.485225, 179.148862, -83.6485239, -2193.96113,
    70.3571725, 321.836017, 664.963814, 9349.24635, 1423.72858, 54.6802335, -237.833737,
    -1242.9147, 339871.802, -10729.1678, 7833.30482, -166.094113, -262.261411, -5278.30632,
    86.3723863, -170.996169, -702.920817, 740.126665, -885.321894, -20349.5441, -49420.5957,
    -5120.60623, 2811.65189, 61.3520284, 132658.933, -136079.141,
    176.598526, 286.483201, 15.0159797, 4600.10091, 559.846007, 8195.23117, 141975.813,
    -8281.90401, 6858.01402, 2414.0364, -5888.80238, -8220.92392,
]
SUN21_SEGMENT_1 = [
    -950422.462, 626.813733, 3290601.7, 102.868668, 1426296.57, 46.6812631,
    147142491, 1218294.08, -4942.26036, -964.465754, -448.886994,
    27137516.5, 166100.452, -1220.19656, -1683.87764, -652.648543,
    24902958.7, 154080.065, -432.940645, 1223.38003, 1070.77705,
    -134984574, -1110196.88, 4705.25084, 1032.00222, 851.473072,
    10795643.4, 66792.7919, -641.079989, 520.094255, 464.638951,
    -58519184.2, -481273.84, 2027.08237, 431.272802, 352.025261,
]


class Ephemeris:
    """The JPL DE binary layout: header record, constants record, then one
    record of Chebyshev coefficients per interval (little-endian)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            header = f.read(RECORD_BYTES)
            data = np.frombuffer(f.read(), dtype="<f8")
        self.start, self.end, self.step = struct.unpack_from("<3d", header, 2652)
        self.emrat = struct.unpack_from("<d", header, 2688)[0]
        ipt = list(struct.unpack_from("<36i", header, 2696))
        self.ipt = [tuple(ipt[3 * k:3 * k + 3]) for k in range(12)]
        records = data.reshape(-1, RECORD_WORDS)[1:]  # after the constants record
        self.records = records[records[:, 0] > 0.0]
        if not np.all(np.diff(self.records[:, 0]) == self.step):
            raise SystemExit("records are not contiguous")

    def item(self, jd, k):
        """Positions (km) of item k (0-based: 2 EMB, 9 geocentric Moon, 10 Sun)."""
        jd = np.asarray(jd, dtype=np.float64)
        if np.any(jd < self.start) or np.any(jd > self.end):
            raise SystemExit("date outside the ephemeris")
        row = np.minimum(((jd - self.start) // self.step).astype(int), len(self.records) - 1)
        t = (jd - self.records[row, 0]) / self.step
        first, ncf, na = self.ipt[k]
        sub = np.minimum((t * na).astype(int), na - 1)
        tc = 2.0 * (t * na - sub) - 1.0
        out = np.empty((len(jd), 3))
        # Chebyshev polynomials T_0 .. T_{ncf-1} at tc.
        T = np.empty((ncf, len(jd)))
        T[0] = 1.0
        T[1] = tc
        for n in range(2, ncf):
            T[n] = 2.0 * tc * T[n - 1] - T[n - 2]
        for c in range(3):
            base = first - 1 + (sub * 3 + c) * ncf
            idx = base[:, None] + np.arange(ncf)[None, :]
            coef = np.take_along_axis(self.records[row], idx, axis=1)
            out[:, c] = np.einsum("ij,ji->i", coef, T)
        return out

    def moon(self, mjd):
        return self.item(np.asarray(mjd) + 2400000.5, 9)

    def sun(self, mjd):
        jd = np.asarray(mjd) + 2400000.5
        moon = self.item(jd, 9)
        earth = self.item(jd, 2) - moon / (1.0 + self.emrat)
        return self.item(jd, 10) - earth


def design(dt, periods):
    columns = [np.ones_like(dt), dt]
    freqs = [1.0 / p for p in periods]
    columns += [np.sin(TWO_PI * dt * f) for f in freqs]
    columns += [np.cos(TWO_PI * dt * f) for f in freqs]
    return np.column_stack(columns)


def fit_segment(positions, dt, periods):
    """Row of one segment: x0, x1, y0, y1, z0, z1, Sx, Cx, Sy, Cy, Sz, Cz."""
    linear, fourier = [], []
    for c in range(3):
        A = design(dt, periods[c])
        coef, *_ = np.linalg.lstsq(A, positions[:, c], rcond=None)
        k = len(periods[c])
        linear += list(coef[:2])
        fourier += list(coef[2:2 + k]) + list(coef[2 + k:])
    return linear + fourier


def evaluate(row, dt, periods):
    out = np.empty((len(dt), 3))
    offset = 6
    for c in range(3):
        k = len(periods[c])
        A = design(dt, periods[c])
        coef = np.concatenate([row[2 * c:2 * c + 2], row[offset:offset + 2 * k]])
        out[:, c] = A @ coef
        offset += 2 * k
    return out


def fit_set(body, segments, length, periods, samples_per_day, keep_first=None):
    rows, worst = [], 0.0
    for j in range(segments):
        start = FIRST_MJD + length * j
        dt = np.linspace(0.0, length, int(length * samples_per_day) + 1)
        positions = body(start + dt)
        fitted = fit_segment(positions, dt, periods)
        if j == 0 and keep_first is not None:
            compare(fitted, keep_first)
            row = list(keep_first)
        else:
            row = fitted
        error = np.max(np.linalg.norm(evaluate(np.array(row), dt, periods) - positions, axis=1))
        worst = max(worst, error)
        rows.append([start, start + length] + [float(v) for v in row])
    return rows, worst


def compare(fitted, published):
    print("  segment 1, fitted here against published (first and largest coefficients):")
    fitted = np.array(fitted)
    published = np.array(published)
    for name, k in (("x0", 0), ("y0", 2), ("z0", 4)):
        print("    %s %14.4f %14.4f  diff %9.3f km" % (name, fitted[k], published[k],
                                                       fitted[k] - published[k]))
    big = np.argsort(-np.abs(published[6:]))[:4] + 6
    for k in big:
        print("    c[%2d] %14.4f %14.4f  diff %.3f %%" % (
            k, fitted[k], published[k], 100.0 * (fitted[k] - published[k]) / published[k]))


def cxx_table(name, rows):
    width = len(rows[0])
    lines = ["const double %s[%d][%d] = {" % (name, len(rows), width)]
    for row in rows:
        values = [repr(float(v)) for v in row]
        body = []
        line = "    {"
        for k, text in enumerate(values):
            field = text + ("," if k < len(values) - 1 else "")
            if len(line) + len(field) + 1 > 98:
                body.append(line.rstrip())
                line = "     "
            line += field + " "
        body.append(line.rstrip() + "},")
        lines += body
    lines.append("};")
    return "\n".join(lines)


def main():
    ephemeris_path = sys.argv[1] if len(sys.argv) > 1 else "KALDO/files/JPLEPH_DE440"
    output_path = sys.argv[2] if len(sys.argv) > 2 else "orbit/fitspec_tables.cpp"
    if len(MOON_SEGMENT_1) != 6 + 2 * sum(map(len, MOON_PERIODS)) or \
            len(SUN21_SEGMENT_1) != 6 + 2 * sum(map(len, SUN_PERIODS)):
        raise SystemExit("published segment 1 does not match the layout")
    eph = Ephemeris(ephemeris_path)
    print("Moon, 41 segments of 180 days")
    moon, moon_worst = fit_set(eph.moon, 41, 180.0, MOON_PERIODS, 48, MOON_SEGMENT_1)
    print("  largest deviation from the ephemeris: %.1f km" % moon_worst)
    print("Sun, 21 segments of 360 days")
    sun21, sun21_worst = fit_set(eph.sun, 21, 360.0, SUN_PERIODS, 8, SUN21_SEGMENT_1)
    print("  largest deviation from the ephemeris: %.1f km" % sun21_worst)
    print("Sun, 41 segments of 180 days")
    sun41, sun41_worst = fit_set(eph.sun, 41, 180.0, SUN_PERIODS, 8)
    print("  largest deviation from the ephemeris: %.1f km" % sun41_worst)
    for name, rows, k in (("Moon segment 41", moon, 40), ("Sun 21-segment set segment 21", sun21, 20),
                          ("Sun 41-segment set segment 1", sun41, 0)):
        print("  %s: x0 %.4f x1 %.7f y0 %.4f y1 %.7f z0 %.4f z1 %.7f" % ((name,) + tuple(rows[k][2:8])))

    source = """// orbit/fitspec_tables.cpp
// Generated by scripts/fit_lunisolar_series.py from the JPL DE file
// (KALDO/files/JPLEPH_DE440, DE405): do not edit. Per segment: start and end
// (TDB MJD), x0, x1, y0, y1, z0, z1 (km, km/day), then the sine and cosine
// coefficients (km) in the order Sx, Cx, Sy, Cy, Sz, Cz. Segment 1 of the
// lunar set and of the 21-segment solar set are the published coefficients;
// every other segment is a least-squares fit to the ephemeris.
#include "orbit/fitspec_tables.h"

namespace astro {

%s

%s

%s

}  // namespace astro
""" % (cxx_table("kFitspecMoonTable", moon), cxx_table("kFitspecSunTable21", sun21),
       cxx_table("kFitspecSunTable41", sun41))
    with open(output_path, "w") as out:
        out.write(source)
    print("wrote", output_path)


if __name__ == "__main__":
    main()
