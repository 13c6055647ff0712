#!/usr/bin/python3
"""Writes a JPL DE binary ephemeris file (the layout JPL distributes: a header
record, a record of constant values, then one record of Chebyshev coefficients
per 32-day interval; little-endian, 8144-byte records) from Debian's casacore
table of JPL DE405 (package casacore-data-jpl-de405).

The casacore table keeps, per interval, the interval start (column MJD) and the
record's coefficient words 3 to 1018 followed by two zeros (column x); its
keywords hold the constants in JPL's order from DENUM on, and the pointer table
(first word, coefficients per component, sub-intervals of the 13 items) is the
'Description' keyword of column x.

Usage: jplde_from_casacore.py OUTPUT [TABLE]
"""
import os
import struct
import sys

import numpy as np
from casacore.tables import table

RECORD_WORDS = 1018          # doubles per record
RECORD_BYTES = RECORD_WORDS * 8


def main():
    out_path = sys.argv[1]
    table_path = sys.argv[2] if len(sys.argv) > 2 else \
        "/usr/share/casacore/data/ephemerides/DE405"
    tab = table(table_path, ack=False)
    keywords = tab.getkeywords()
    names = list(keywords.keys())
    first = names.index("DENUM")
    const_names = names[first:]
    const_values = [float(keywords[n]) for n in const_names]
    ncon = len(const_names)
    if ncon > 400:
        raise SystemExit("more than 400 constants: not expected for DE405")

    desc = np.asarray(tab.getcoldesc("x")["keywords"]["Description"], dtype=np.int64)
    ipt = desc.reshape(3, 13)            # rows: first word, coefficients, sub-intervals
    mjd = np.asarray(tab.getcol("MJD"), dtype=np.float64)
    coeffs = np.asarray(tab.getcol("x"), dtype=np.float64)
    step = float(keywords["dMJD"])
    if coeffs.shape[1] != RECORD_WORDS or not np.all(np.diff(mjd) == step):
        raise SystemExit("unexpected table layout")
    last_word = max(ipt[0, k] - 1 + ipt[1, k] * ipt[2, k] * (2 if k == 11 else 3)
                    for k in range(13))
    if last_word != RECORD_WORDS:
        raise SystemExit("pointer table does not fill the record")

    jd_start = mjd[0] + 2400000.5
    jd_end = mjd[-1] + step + 2400000.5
    denum = int(keywords["DENUM"])
    au = float(keywords["AU"])
    emrat = float(keywords["EMRAT"])

    titles = [
        "JPL Planetary Ephemeris DE%d/LE%d" % (denum, int(keywords["LENUM"])),
        "Start Epoch: JED= %11.1f" % jd_start,
        "Final Epoch: JED= %11.1f" % jd_end,
    ]
    header = bytearray()
    for line in titles:
        header += line.ljust(84).encode("ascii")
    padded = [n.ljust(6)[:6] for n in const_names] + [" " * 6] * (400 - ncon)
    header += "".join(padded).encode("ascii")
    header += struct.pack("<3d", jd_start, jd_end, step)
    header += struct.pack("<i", ncon)
    header += struct.pack("<2d", au, emrat)
    for k in range(12):
        header += struct.pack("<3i", *(int(v) for v in ipt[:, k]))
    header += struct.pack("<i", denum)
    header += struct.pack("<3i", *(int(v) for v in ipt[:, 12]))
    header += b"\0" * (RECORD_BYTES - len(header))

    values = struct.pack("<%dd" % ncon, *const_values)
    values += b"\0" * (RECORD_BYTES - len(values))

    tmp_path = out_path + ".tmp"
    with open(tmp_path, "wb") as out:
        out.write(header)
        out.write(values)
        for row in range(len(mjd)):
            record = np.empty(RECORD_WORDS, dtype="<f8")
            record[0] = mjd[row] + 2400000.5
            record[1] = mjd[row] + step + 2400000.5
            record[2:] = coeffs[row, :RECORD_WORDS - 2]
            out.write(record.tobytes())
    os.replace(tmp_path, out_path)
    print("wrote %s: DE%d, JED %.1f to %.1f, %d records" %
          (out_path, denum, jd_start, jd_end, len(mjd) + 2))


if __name__ == "__main__":
    main()
