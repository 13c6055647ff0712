#!/usr/bin/env bash
# Gravity-field coefficients and atmospheric density tables: published data
# kept in the shared folder beside the checkout, copied into KALDO/files/.
# Model 1 ("GGM03C.txt") holds EGM2008 to degree 360; GL01.dat and GLM1.dat
# hold JGM-3 to degree 50. Skips what is already in place.
set -euo pipefail
cd "$(dirname "$0")/../.."
shared="$(dirname "$(pwd)")/shared/data"
mkdir -p KALDO/files/nrlmsise00_mirel
copy() {
  if [[ ! -s "$2" ]]; then
    [[ -s "$1" ]] || { echo "missing reference data: $1" >&2; exit 1; }
    cp "$1" "$2"
  fi
}
copy "$shared/gravity/EGM2008_to360.txt" KALDO/files/GGM03C.txt
copy "$shared/gravity/GL01.dat" KALDO/files/GL01.dat
copy "$shared/gravity/GLM1.dat" KALDO/files/GLM1.dat
for table in "$shared"/nrlmsise00_mirel/Ap=*_F10.7=*.txt; do
  copy "$table" "KALDO/files/nrlmsise00_mirel/$(basename "$table")"
done
