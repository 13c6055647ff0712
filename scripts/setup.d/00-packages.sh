#!/usr/bin/env bash
# Build tools and the Debian packages that hold published reference data
# (JPL ephemeris, IERS Earth orientation, leap seconds), the test oracles,
# and clang 14 with libFuzzer for the fuzz targets.
set -euo pipefail
packages=(g++ cmake make googletest libgtest-dev libbenchmark-dev gfortran
          liberfa-dev tzdata python3-astropy python3-erfa python3-numpy python3-scipy
          casacore-data-jpl-de405 python3-casacore python3-sgp4 rtklib
          clang libfuzzer-14-dev xz-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
