#!/usr/bin/env bash
# Earth-orientation and leap-second tables for KALDO/files/, from Debian
# packages:
#  - EOP20170101_20230426.txt: the IERS EOP 14 C04 series shipped by
#    python3-astropy (eopc04_IAU2000.62-now), header and FORMAT line kept,
#    rows from MJD 57754 (2017-01-01) to the end of the series (2022-11-29),
#    at most 10000; written by scripts/install_eop.py, which checks the series.
#    EOP_FILE=path installs a newer IERS C04 series (EOP 14 or EOP 20 C04) in
#    its place, in the same layout under the same name, replacing the table;
#  - leap.txt: TAI - UTC since 1972 from tzdata's leap-seconds.list, one row
#    per step, columns (1X,I4,2(1X,I1),2X,I2): year, month, day, TAI - UTC.
# Each file is written only when it is missing (the EOP table also when
# EOP_FILE is given).
set -euo pipefail
cd "$(dirname "$0")/../.."
mkdir -p KALDO/files

eop_out=KALDO/files/EOP20170101_20230426.txt
eop_src=/usr/lib/python3/dist-packages/astropy/utils/iers/data/eopc04_IAU2000.62-now
if [[ -n ${EOP_FILE:-} ]]; then
  /usr/bin/python3 scripts/install_eop.py "$EOP_FILE" "$eop_out"
elif [[ ! -s $eop_out ]]; then
  [[ -r $eop_src ]] || { echo "missing $eop_src (Debian package python3-astropy)" >&2; exit 1; }
  /usr/bin/python3 scripts/install_eop.py "$eop_src" "$eop_out"
fi

leap_out=KALDO/files/leap.txt
leap_src=/usr/share/zoneinfo/leap-seconds.list
if [[ ! -s $leap_out ]]; then
  [[ -r $leap_src ]] || { echo "missing $leap_src (Debian package tzdata)" >&2; exit 1; }
  /usr/bin/python3 - "$leap_src" "$leap_out.tmp" <<'EOF'
import datetime
import sys

source, target = sys.argv[1], sys.argv[2]
ntp_epoch = datetime.datetime(1900, 1, 1)
rows = []
with open(source) as lines:
    for line in lines:
        fields = line.split('#', 1)[0].split()
        if len(fields) < 2:
            continue
        date = ntp_epoch + datetime.timedelta(seconds=int(fields[0]))
        if date.month > 9 or date.day > 9:
            sys.exit('leap second on %s does not fit the one-digit month and day fields' % date)
        rows.append(' %4d %1d %1d  %2d\n' % (date.year, date.month, date.day, int(fields[1])))
with open(target, 'w') as out:
    out.writelines(rows)
EOF
  mv "$leap_out.tmp" "$leap_out"
  echo "wrote $leap_out"
fi
