#!/usr/bin/python3
"""Checks an IERS C04 Earth-orientation series and writes it in the layout the
library reads (KALDO/files/EOP20170101_20230426.txt).

usage: /usr/bin/python3 scripts/install_eop.py SOURCE TARGET

SOURCE is an IERS C04 daily series in one of two layouts:
  - EOP 14 C04 (for example eopc04_IAU2000.62-now, also the file that Debian's
    python3-astropy carries): a header with a FORMAT(...) line, then rows
    "YYYY MM DD MJD x y UT1-UTC LOD dX dY" and six uncertainties;
  - EOP 20 C04 (eopc04.1962-now, the series the IERS publishes today): '#'
    header lines, the last of which names the columns, then rows
    "YYYY MM DD HH MJD x y UT1-UTC dX dY xrt yrt LOD" and eight uncertainties.
TARGET gets the 14 C04 layout: the header up to the first row (a 20 C04 file
gets the 14 C04 header lines with a note of its origin), then the rows from
MJD 57754 (2017-01-01), at most 10000 of them.

Every row must read completely, hold finite values, carry the MJD of its
calendar date at 0h UTC and follow its predecessor by one day; the series must
begin no later than 2017-01-01 and end no earlier than 2022-11-29, the end of
the series the project installs by default. Anything else is refused with the
file and line named (exit status 1) and TARGET is left as it was.
"""

import math
import os
import sys

FIRST_MJD = 57754      # 2017-01-01, the first row kept
LAST_MJD_AT_LEAST = 59912  # 2022-11-29, the end of the packaged series
MAX_ROWS = 10000

FORMAT_LINE = ('             FORMAT(3(I4),I7,2(F11.6),2(F12.7),2(F11.6),2(F11.6),'
               '2(F11.7),2(F12.6))')
# The lines of the 14 C04 header from its FORMAT line to the first row.
HEADER_14_TAIL = [
    FORMAT_LINE,
    '#' * 82,
    '  ',
    '      Date      MJD      x          y        UT1-UTC       LOD         dX'
    '        dY        x Err     y Err   UT1-UTC Err  LOD Err     dX Err       dY Err  ',
    '                         "          "           s           s          "'
    '         "           "          "          s         s            "           "',
    '     (0h UTC)',
    '',
]


class Refused(Exception):
    pass


def mjd_of_date(year, month, day):
    """Modified Julian date of a Gregorian date at 0h."""
    a = (14 - month) // 12
    y = year + 4800 - a
    m = month + 12 * a - 3
    jdn = day + (153 * m + 2) // 5 + 365 * y + y // 4 - y // 100 + y // 400 - 32045
    return jdn - 2400001


def number(text, where):
    try:
        value = float(text)
    except ValueError:
        raise Refused('%s: "%s" is not a number' % (where, text))
    if not math.isfinite(value):
        raise Refused('%s: value "%s" is not finite' % (where, text))
    return value


def whole(text, where):
    value = number(text, where)
    if value != int(value):
        raise Refused('%s: "%s" is not a whole number' % (where, text))
    return int(value)


def is_row(line):
    fields = line.split()
    return bool(fields) and len(fields[0]) == 4 and fields[0].isdigit()


def read_lines(path):
    with open(path, 'rb') as stream:
        data = stream.read()
    try:
        text = data.decode('ascii')
    except UnicodeDecodeError:
        raise Refused('%s: not a text file' % path)
    return [line[:-1] if line.endswith('\r') else line for line in text.split('\n')]


def layout_20_columns(header_lines, path):
    """Column index of each quantity, from the last '#' line naming MJD."""
    names = None
    for line in header_lines:
        if 'MJD' in line and 'UT1-UTC' in line:
            names = line.lstrip('#').split()
    if names is None:
        raise Refused('%s: no FORMAT line (EOP 14 C04) and no column line naming MJD and '
                      'UT1-UTC (EOP 20 C04): not an IERS C04 series' % path)
    wanted = {'year': 'YR', 'month': 'MM', 'day': 'DD', 'hour': 'HH', 'mjd': 'MJD',
              'x': 'x(")', 'y': 'y(")', 'ut1': 'UT1-UTC(s)', 'lod': 'LOD(s)',
              'dx': 'dX(")', 'dy': 'dY(")'}
    columns = {}
    for key, name in wanted.items():
        if name not in names:
            raise Refused('%s: the column line does not name "%s"' % (path, name))
        columns[key] = names.index(name)
    # The uncertainties follow the values, named "x Er", "y Er", ...: the same
    # order as the values, so each value's error lies a fixed distance on.
    errors = [i for i, name in enumerate(names) if name == 'Er']
    value_count = len(names) - 2 * len(errors)
    if len(errors) == 0 or value_count <= columns['lod']:
        raise Refused('%s: the column line does not list the uncertainties' % path)
    columns['count'] = value_count + len(errors)
    # The error of the k-th value after MJD is the k-th uncertainty.
    first_value = columns['mjd'] + 1
    for key in ('x', 'y', 'ut1', 'lod', 'dx', 'dy'):
        columns[key + '_err'] = value_count + (columns[key] - first_value)
    return columns


def parse_rows(lines, path, layout, columns):
    """(line number, year, month, day, mjd, values of the 14 C04 row) per row."""
    rows = []
    previous = None
    for number_, line in enumerate(lines, start=1):
        if not is_row(line):
            continue
        where = '%s, line %d' % (path, number_)
        fields = line.split()
        if layout == 14:
            if len(fields) != 16:
                raise Refused('%s: a row has 16 fields, this one %d' % (where, len(fields)))
            year, month, day, mjd = (whole(f, where) for f in fields[:4])
            values = [number(f, where) for f in fields[4:]]
        else:
            if len(fields) != columns['count']:
                raise Refused('%s: a row has %d fields, this one %d'
                              % (where, columns['count'], len(fields)))
            year, month, day, hour = (whole(fields[columns[k]], where)
                                      for k in ('year', 'month', 'day', 'hour'))
            if hour != 0:
                raise Refused('%s: the row is not at 0h UTC' % where)
            mjd = whole(fields[columns['mjd']], where)
            order = ('x', 'y', 'ut1', 'lod', 'dx', 'dy',
                     'x_err', 'y_err', 'ut1_err', 'lod_err', 'dx_err', 'dy_err')
            values = [number(fields[columns[k]], where) for k in order]
        if not (1 <= month <= 12 and 1 <= day <= 31) or mjd != mjd_of_date(year, month, day):
            raise Refused('%s: MJD %d is not the date %04d-%02d-%02d' % (where, mjd, year, month, day))
        if previous is not None and mjd != previous + 1:
            raise Refused('%s: MJD %d does not follow %d by one day' % (where, mjd, previous))
        x, y, ut1 = values[0], values[1], values[2]
        if abs(x) > 2.0 or abs(y) > 2.0 or abs(ut1) > 1.0:
            raise Refused('%s: polar motion or UT1-UTC out of range' % where)
        previous = mjd
        rows.append((number_, year, month, day, mjd, values, line))
    if not rows:
        raise Refused('%s: no rows' % path)
    return rows


def format_row(year, month, day, mjd, values):
    widths = [(11, 6), (11, 6), (12, 7), (12, 7), (11, 6), (11, 6),
              (11, 6), (11, 6), (11, 7), (11, 7), (12, 6), (12, 6)]
    text = '%4d%4d%4d%7d' % (year, month, day, mjd)
    for value, (width, decimals) in zip(values, widths):
        text += '%*.*f' % (width, decimals, value)
    return text


def convert(path):
    lines = read_lines(path)
    if lines and lines[-1] == '':
        lines.pop()
    first_row = next((i for i, line in enumerate(lines) if is_row(line)), len(lines))
    header = lines[:first_row]
    if any('FORMAT(' in line for line in header):
        layout, columns = 14, None
    else:
        layout, columns = 20, layout_20_columns(header, path)
    rows = parse_rows(lines, path, layout, columns)
    if rows[0][4] > FIRST_MJD:
        raise Refused('%s: the series begins at MJD %d, after 2017-01-01 (MJD %d)'
                      % (path, rows[0][4], FIRST_MJD))
    if rows[-1][4] < LAST_MJD_AT_LEAST:
        raise Refused('%s: the series ends at MJD %d, before 2022-11-29 (MJD %d), the end of '
                      'the installed series' % (path, rows[-1][4], LAST_MJD_AT_LEAST))
    kept = [row for row in rows if row[4] >= FIRST_MJD][:MAX_ROWS]
    if layout == 14:
        out = header + [row[6] for row in kept]
    else:
        out = ['               EARTH ORIENTATION PARAMETER (EOP) PRODUCT CENTER CENTER '
               '(PARIS OBSERVATORY)',
               '                      INTERNATIONAL EARTH ROTATION AND REFERENCE SYSTEMS SERVICE',
               '                                    EOP (IERS) 20 C04 TIME SERIES',
               '               converted to the EOP 14 C04 layout from %s'
               % os.path.basename(path),
               '',
               '  '] + HEADER_14_TAIL + [format_row(*row[1:6]) for row in kept]
    return out, kept


def main(argv):
    if len(argv) != 3:
        sys.stderr.write('usage: install_eop.py SOURCE TARGET\n')
        return 2
    source, target = argv[1], argv[2]
    try:
        if not os.path.isfile(source):
            raise Refused('%s: no such file' % source)
        out, kept = convert(source)
    except Refused as refusal:
        sys.stderr.write('EOP series refused: %s\n' % refusal)
        return 1
    temporary = target + '.tmp'
    with open(temporary, 'w', newline='\n') as stream:
        stream.write('\n'.join(out) + '\n')
    os.replace(temporary, target)
    first, last = kept[0], kept[-1]
    print('wrote %s: %d rows, %04d-%02d-%02d to %04d-%02d-%02d'
          % (target, len(kept), first[1], first[2], first[3], last[1], last[2], last[3]))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
