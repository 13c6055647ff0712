#!/usr/bin/python3
"""Tests of scripts/install_eop.py, the set-up's check and installation of an
IERS C04 Earth-orientation series. Runs from the top of the checkout, after
the set-up (it reads the installed KALDO/files/EOP20170101_20230426.txt)."""

import os
import subprocess
import sys
import tempfile
import unittest

INSTALLER = 'scripts/install_eop.py'
INSTALLED = 'KALDO/files/EOP20170101_20230426.txt'
PACKAGED = '/usr/lib/python3/dist-packages/astropy/utils/iers/data/eopc04_IAU2000.62-now'


def installed_lines():
    with open(INSTALLED) as stream:
        return stream.read().split('\n')[:-1]


def is_row(line):
    return line[:4].isdigit() and line[4:5] == ' '


def as_eop20(lines):
    """The installed rows written in the EOP 20 C04 layout (the IERS's current
    series): '#' header naming the columns, an hour column, MJD with decimals,
    LOD after the pole rates, eight uncertainties."""
    out = ['# EOP 20 C04 TIME SERIES  consistent with ITRF 2020 - sampled at 0h UTC',
           '# YR  MM  DD  HH       MJD        x(")        y(")  UT1-UTC(s)       dX(")'
           '      dY(")       xrt(")      yrt(")      LOD(s)        x Er        y Er'
           '  UT1-UTC Er      dX Er       dY Er       xrt Er      yrt Er      LOD Er']
    for line in lines:
        if not is_row(line):
            continue
        f = line.split()
        year, month, day, mjd = (int(v) for v in f[:4])
        x, y, ut1, lod, dx, dy, xe, ye, ut1e, lode, dxe, dye = (float(v) for v in f[4:])
        out.append('%4d%4d%4d%4d%10.2f%12.6f%12.6f%12.7f%12.6f%12.6f%12.6f%12.6f%12.7f'
                   '%12.6f%12.6f%12.7f%12.6f%12.6f%12.6f%12.6f%12.7f'
                   % (year, month, day, 0, mjd, x, y, ut1, dx, dy, 0.0, 0.0, lod,
                      xe, ye, ut1e, dxe, dye, 0.0, 0.0, lode))
    return out


class InstallEopTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix='astro_install_eop_')
        self.target = os.path.join(self.folder.name, 'EOP20170101_20230426.txt')

    def tearDown(self):
        self.folder.cleanup()

    def run_installer(self, lines, name='source.txt'):
        source = os.path.join(self.folder.name, name)
        with open(source, 'w') as stream:
            stream.write('\n'.join(lines) + '\n')
        result = subprocess.run([sys.executable, INSTALLER, source, self.target],
                                capture_output=True, text=True)
        return source, result

    def test_packaged_series_installs_as_the_default_file(self):
        result = subprocess.run([sys.executable, INSTALLER, PACKAGED, self.target],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.target, 'rb') as a, open(INSTALLED, 'rb') as b:
            self.assertEqual(a.read(), b.read())

    def test_eop20_series_gets_the_installed_layout(self):
        lines = installed_lines()
        _, result = self.run_installer(as_eop20(lines), 'eopc04.1962-now')
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.target) as stream:
            out = stream.read().split('\n')[:-1]
        self.assertEqual([l for l in out if is_row(l)], [l for l in lines if is_row(l)])
        format_lines = [l for l in out if 'FORMAT(' in l]
        self.assertEqual(format_lines, [l for l in lines if 'FORMAT(' in l])
        # The lines between the FORMAT line and the first row are the same as
        # in the packaged series, so the reader treats both files alike.
        tail = lambda text: text[text.index(format_lines[0]):text.index(next(filter(is_row, text)))]
        self.assertEqual(tail(out), tail(lines))

    def test_damaged_series_is_refused_and_nothing_installed(self):
        lines = installed_lines()
        rows = [i for i, line in enumerate(lines) if is_row(line)]
        last = rows[-1]

        def with_line(index, text):
            changed = list(lines)
            changed[index] = text
            return changed

        def without_line(index):
            return lines[:index] + lines[index + 1:]

        cases = [
            ('partial row at the end', lines + ['2022  11  30  5'], 'line %d' % (len(lines) + 1)),
            ('file cut inside a row', with_line(last, lines[last][:40]), 'line %d' % (last + 1)),
            ('missing day', without_line(rows[100]), 'line %d' % (rows[100] + 1)),
            ('NaN pole', with_line(rows[5], lines[rows[5]][:19] + '%11s' % 'nan' + lines[rows[5]][30:]),
             'line %d' % (rows[5] + 1)),
            ('MJD not of its date', with_line(rows[7], lines[rows[7]][:12] + '%7d' % 99999 + lines[rows[7]][19:]),
             'line %d' % (rows[7] + 1)),
            ('ends before the installed series', lines[:rows[-3]], 'before 2022-11-29'),
            ('begins after 2017-01-01', without_line(rows[0]), 'after 2017-01-01'),
            ('not a C04 series', ['hello', '2022 11 30'], 'not an IERS C04 series'),
        ]
        for name, damaged, where in cases:
            with self.subTest(name):
                with open(self.target, 'w') as stream:
                    stream.write('earlier table\n')
                source, result = self.run_installer(damaged)
                self.assertEqual(result.returncode, 1)
                self.assertIn('EOP series refused: ' + source, result.stderr)
                self.assertIn(where, result.stderr)
                with open(self.target) as stream:
                    self.assertEqual(stream.read(), 'earlier table\n')


if __name__ == '__main__':
    unittest.main()
