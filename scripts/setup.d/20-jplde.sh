#!/usr/bin/env bash
# JPL DE binary ephemeris under the file name the library reads. JPL's DE440
# is not packaged; Debian's casacore-data-jpl-de405 holds JPL DE405 (1960 to
# 2060), which is written out in JPL's own binary layout. A genuine DE440 file
# put at the same path is used as it is.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=KALDO/files/JPLEPH_DE440
if [[ -s "$out" ]]; then
  echo "$out exists"
  exit 0
fi
mkdir -p KALDO/files
/usr/bin/python3 scripts/jplde_from_casacore.py "$out"
