#!/usr/bin/env bash
# Gravity-field coefficients and atmospheric density tables for KALDO/files/,
# from the published data kept in data/gravity/ and data/density/ (see their
# PROVENANCE.md): GGM03C.txt holds EGM2008 to degree 360 (model 1), GL01.dat
# and GLM1.dat JGM-3 to degree 50 (model 2), nrlmsise00_mirel/ the 27
# density tables. Each file is written only when it is missing, and every file
# written is checked against the SHA-256 sums kept beside the data.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=KALDO/files
mkdir -p "$out/nrlmsise00_mirel"

# install <source in data/> <installed name under KALDO/files/> <sums file>
install_file() {
  local source=$1 name=$2 sums=$3 target="$out/$2"
  [[ -s $target ]] && return 0
  [[ -s $source ]] || { echo "missing reference data: $source" >&2; exit 1; }
  if [[ $source == *.xz ]]; then
    xz -dc "$source" > "$target.tmp"
  else
    cp "$source" "$target.tmp"
  fi
  local expected actual
  expected=$(awk -v name="$name" '$2 == name { print $1 }' "$sums")
  actual=$(sha256sum "$target.tmp" | cut -d' ' -f1)
  if [[ -z $expected || $expected != "$actual" ]]; then
    rm -f "$target.tmp"
    echo "$source does not give the bytes recorded in $sums for $name" >&2
    exit 1
  fi
  mv "$target.tmp" "$target"
  echo "wrote $target"
}

install_file data/gravity/EGM2008_to360.txt.xz GGM03C.txt data/gravity/SHA256SUMS
install_file data/gravity/GL01.dat GL01.dat data/gravity/SHA256SUMS
install_file data/gravity/GLM1.dat GLM1.dat data/gravity/SHA256SUMS
count=0
for table in data/density/Ap=*_F10.7=*.txt; do
  install_file "$table" "nrlmsise00_mirel/$(basename "$table")" data/density/SHA256SUMS
  count=$((count + 1))
done
((count == 27)) || { echo "expected 27 density tables in data/density/, found $count" >&2; exit 1; }
