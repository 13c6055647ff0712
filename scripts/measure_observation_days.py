#!/usr/bin/python3
"""Damages the day field of rows of the batch fit's sample observation files and
runs the sample fit on each damaged copy.

Each copy of files/input changes the day of one data row of one of the five
observation files that setting_orbitDetermination.txt lists (the first, a middle
and the last data row of each), by one of the kinds below, and runs
`drivers demoOrbitDetermination` in a folder holding that copy and KALDO/. For
every kind it counts the copies whose row was refused naming its file and line,
those whose row was not named (taken as data, as a day that still makes an
epoch of the scenario's series is, or passed over as a header line), those
where the whole fit was refused, those that printed "Ivalid time", and the exit
statuses. A refused row must leave the rest of the
file read: the fit then runs on the other rows and exits 0.

Usage (from the top of the checkout, after the build and scripts/setup):
  /usr/bin/python3 scripts/measure_observation_days.py [drivers binary] [KALDO folder]
"""
import collections
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FILES = ["obsData_access_LEO-DRAG_Graz.txt", "obsData_access_LEO-DRAG_Greenbelt.txt",
         "obsData_access_MEO-NAV_Graz.txt", "obsData_access_MEO-NAV_Yarragadee.txt",
         "obsData_access_LEO-DRAG_none.txt"]


def digit_changed(position):
    def change(day):
        return day[:position] + str((int(day[position]) + 1) % 10) + day[position + 1:]
    return change


KINDS = collections.OrderedDict([
    ("a digit changed", [digit_changed(k) for k in range(5)]),
    ("a digit dropped", [lambda d: d[1:], lambda d: d[:-1]]),
    ("a digit doubled", [lambda d: d[0] + d, lambda d: d + d[-1]]),
    ("letters", [lambda d: d[:2] + "a" + d[3:], lambda d: d[:-1] + "O", lambda d: d + "x",
                 lambda d: "day"]),
    ("huge", [lambda d: "1e20", lambda d: "9.9e15", lambda d: "1e308", lambda d: d + "e10"]),
    ("negative", [lambda d: "-" + d, lambda d: "-1", lambda d: "-1e9"]),
])


def data_rows(lines):
    """Indices of the lines that are data: the first field reads as a number."""
    rows = []
    for index, line in enumerate(lines):
        fields = line.split()
        try:
            float(fields[0])
            rows.append(index)
        except (IndexError, ValueError):
            pass
    return rows


def run_one(binary, kaldo, name, index, new_day):
    folder = tempfile.mkdtemp(prefix="obs_days_")
    try:
        os.symlink(kaldo, os.path.join(folder, "KALDO"))
        shutil.copytree(os.path.join(ROOT, "files", "input"), os.path.join(folder, "files", "input"))
        path = os.path.join(folder, "files", "input", name)
        with open(path) as f:
            lines = f.read().split("\n")
        fields = lines[index].split(None, 1)
        lines[index] = "  " + new_day + "  " + (fields[1] if len(fields) > 1 else "")
        with open(path, "w") as f:
            f.write("\n".join(lines))
        result = subprocess.run([binary, "demoOrbitDetermination"], cwd=folder,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        return result.returncode, result.stdout.decode("utf-8", "replace")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                             os.path.join(ROOT, "build", "bin", "drivers"))
    kaldo = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "KALDO"))
    jobs = []
    for name in FILES:
        with open(os.path.join(ROOT, "files", "input", name)) as f:
            lines = f.read().split("\n")
        rows = data_rows(lines)
        for index in (rows[0], rows[len(rows) // 2], rows[-1]):
            day = lines[index].split()[0]
            for kind, changes in KINDS.items():
                for change in changes:
                    jobs.append((kind, name, index, change(day)))
    counts = collections.OrderedDict((kind, collections.Counter()) for kind in KINDS)
    examples = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        futures = {pool.submit(run_one, binary, kaldo, name, index, day): (kind, name, index, day)
                   for kind, name, index, day in jobs}
        for future in concurrent.futures.as_completed(futures):
            kind, name, index, day = futures[future]
            status, output = future.result()
            c = counts[kind]
            c["copies"] += 1
            named = "skipped line %d of file files/input/%s:" % (index + 1, name) in output
            whole = "error @orbit_determination_batch" in output
            c["named with file and line"] += named
            c["not named"] += not named and not whole
            c["whole fit refused"] += whole
            c["Ivalid time"] += "Ivalid time" in output
            c["exit 0"] += status == 0
            c["exit 1"] += status == 1
            c["other exit"] += status not in (0, 1)
            if named:
                match = re.search(r"skipped line %d of file [^:]*: ([^\n]*)" % (index + 1), output)
                reason = match.group(1) if match else "?"
            elif whole:
                match = re.search(r"error @orbit_determination_batch\n ([^\n]*)", output)
                reason = "whole fit refused: " + (match.group(1) if match else "?")
            else:
                reason = "not named"
            # One example of each reason, dates and names left out.
            reason = re.sub(r"\([^)]*\)", "(...)", re.sub(r"epoch [-0-9: .]+", "epoch <date> ", reason))
            reason = re.sub(r"access \S+", "access <name>", reason)
            examples.setdefault((kind, reason), "%s, line %d: %s" % (name, index + 1, day))
    columns = ["copies", "named with file and line", "not named", "whole fit refused",
               "Ivalid time", "exit 0", "exit 1", "other exit"]
    print("| kind | " + " | ".join(columns) + " |")
    print("|---" * (len(columns) + 1) + "|")
    for kind, c in counts.items():
        print("| %s | %s |" % (kind, " | ".join(str(c[column]) for column in columns)))
    total = collections.Counter()
    for c in counts.values():
        total.update(c)
    print("| all | %s |" % " | ".join(str(total[column]) for column in columns))
    print()
    for (kind, reason), where in sorted(examples.items()):
        print("%s: %s (for example %s)" % (kind, reason[:150], where))


if __name__ == "__main__":
    main()
