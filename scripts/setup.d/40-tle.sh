#!/usr/bin/env bash
# Two-line element data from Debian packages:
# - python3-sgp4 ships the standard SGP4 verification set (element sets with
#   their start, stop and step after column 69, "SGP4-VER.TLE") and the
#   states the reference implementation computes for it ("tcppver.out");
#   both are copied into tests/data/tle/ (they are also kept in git).
# - rtklib ships a catalogue of 20,348 objects of 1 December 2020 in
#   three-line form ("TLE_20201201txt.txt"); it becomes the catalogue the
#   drivers read, "files/input/tle_20240410.txt" (git-ignored).
# The folders the TLE products are written into, files/output/ and
# files/output/ephTLE/ (git-ignored), are made here; the library itself
# makes no folders and names a missing one in its error.
# Skips what is already in place.
set -euo pipefail
cd "$(dirname "$0")/../.."
sgp4_dir=/usr/lib/python3/dist-packages/sgp4
mkdir -p tests/data/tle files/input files/output/ephTLE
for name in SGP4-VER.TLE tcppver.out; do
  if [[ ! -s "tests/data/tle/$name" ]]; then
    [[ -s "$sgp4_dir/$name" ]] || { echo "missing verification data: $sgp4_dir/$name" >&2; exit 1; }
    cp "$sgp4_dir/$name" "tests/data/tle/$name"
  fi
done
catalogue=/usr/share/rtklib/TLE_20201201txt.txt
if [[ ! -s files/input/tle_20240410.txt ]]; then
  [[ -s "$catalogue" ]] || { echo "missing catalogue: $catalogue" >&2; exit 1; }
  # Line ends become plain line feeds.
  tr -d '\r' < "$catalogue" > files/input/tle_20240410.txt
fi
