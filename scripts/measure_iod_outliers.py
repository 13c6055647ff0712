#!/usr/bin/python3
"""Measures main_iod's outlier rule on arcs of known orbits made by
make_iod_arcs.py, for one or more builds of main_iod.

Clean arcs, drawn per class: a circular orbit of 6,878 or 7,000 km radius or a
Molniya-type orbit near perigee; azimuth/elevation (AH) or right ascension and
declination (AD); even or uneven spacing; noise of 0, 0.1, 0.3 or 1 arcsecond;
short arcs of 8 to 12 observations over 120 to 300 s, and long arcs of 20 to
40 observations over 400 s up to what the orbit allows (a circular orbit of
7,378 km too, up to 800 s). Per class, for each build: the runs that fail
(exit status 1) and among them those that the outlier rule failed, the runs
that leave observations out, and the median distance of the solved position
from the truth (the compact block's state against the integrated truth at the
first observation); and the runs of each build that end further from the
truth than those of the first build named (by more than 1 mm) or fail where it
solved.
Corrupted copies of the clean arcs with noise of 0.3" and 1": one observation
(on arcs of 20 or more, also two to one in ten) turned by 5" to 30 deg in a
random direction on the sky, its declination or elevation of the other sign,
or its time moved by 0.1 s to 100 s (never the first observation's). For each
build, over the copies of arcs whose clean run it solved: the runs that leave
exactly the changed ones out, or with fewer than ten observations (none may be
left out) fail with the outlier message ("caught"); those that fail otherwise;
and those that end with status 0 without leaving them out ("missed"), in
brackets those of these further from the truth than the clean run by more
than 100 m.

With --judge, other classes instead: arcs of 5 to 9 observations over 60 to
300 s with noise of 0.5" to 5" (uniform in its logarithm); arcs of 5 to 9
and of 20 to 40 observations whose noise is 1" over the sine of the
elevation, at most 6"; and arcs of 20 to 40 observations with 0.1" to 1". For
each build: the clean runs refused (by the outlier rule), those that leave
observations out, and those refused where the first build named solved;
copies of arcs of 6 to 9 observations with one observation changed as above
(caught: refused by the outlier rule); and copies of the clean arcs of at
most 1" with a whole column changed (every declination or elevation 1 deg
up, every right ascension or azimuth 0.05 deg on) or the station's latitude
of the other sign: refused, or plain success and how far from the truth.
--arcs FILE keeps the clean arcs of --judge in a JSON file (made once, then
read), so that builds can be measured on the same arcs.

Usage (from the top of the checkout, after the build and scripts/setup):
  /usr/bin/python3 scripts/measure_iod_outliers.py [--seed S] [--scale K]
      [--jobs J] [--dump FILE] [--judge [--arcs FILE]] NAME=path/to/main_iod ...
e.g. before=/path/to/an/older/build/bin/main_iod now=build/bin/main_iod. --scale
multiplies the number of arcs of each class (default 1: 1,200 short and 960
long clean arcs); --dump writes every arc and run as JSON. Each binary runs in
a temporary folder of its own that sees this checkout's KALDO/.
"""
import argparse
import collections
import concurrent.futures
import json
import math
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_iod_arcs as arcs  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SHORT = dict(orbits={"leo6878": 300.0, "leo7000": 300.0, "molniya": 300.0}, counts=(8, 12),
             shortest=120.0, per_class=25)
LONG = dict(orbits={"leo6878": 540.0, "leo7000": 620.0, "leo7378": 800.0, "molniya": 600.0},
            counts=(20, 40), shortest=400.0, per_class=15)
NOISES = [0.0, 0.1, 0.3, 1.0]
ANGLES = [5.0, 10.0, 30.0, 60.0, 300.0, 1800.0, 3600.0, 18000.0, 108000.0]  # arcsec
SHIFTS = [0.1, 1.0, 10.0, 100.0]                                           # s
OUTLIER_MESSAGES = ("Error @solve_IODor: Outlier:", "Error @solve_IODor: Too many outliers")
NO_FIT_MESSAGE = "Error @solve_IODor: No orbit fits the observations"


def clean_cases(seed, scale):
    rng = np.random.default_rng(seed)
    cases = []
    for length, spec in (("short", SHORT), ("long", LONG)):
        for orbit, longest in spec["orbits"].items():
            for kind in ("AD", "AH"):
                for spacing in ("even", "uneven"):
                    for noise in NOISES:
                        for _ in range(spec["per_class"] * scale):
                            count = int(rng.integers(spec["counts"][0], spec["counts"][1] + 1))
                            seconds = round(float(rng.uniform(spec["shortest"], longest)))
                            cases.append(dict(length=length, orbit=orbit, kind=kind,
                                              spacing=spacing, noise=noise, count=count,
                                              seconds=seconds, seed=int(rng.integers(2**31))))
    return cases


def make(case):
    arc = arcs.make_arc(np.random.default_rng(case["seed"]), case["orbit"], case["kind"],
                        case["count"], case["seconds"], case["spacing"], case["noise"],
                        horizon=case.get("horizon", False))
    if arc is None:
        return None
    return dict(case, text=arc["text"], station=arc["station"], truth=list(arc["state"]))


def turned(a1, a2, angle, direction):
    """Angles (degrees) moved by angle (arcsec) on the sky towards direction."""
    lon, lat = math.radians(a1), math.radians(a2)
    u = np.array([math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)])
    east = np.array([-math.sin(lon), math.cos(lon), 0.0])
    north = np.cross(u, east)
    step = math.radians(angle / 3600.0)
    w = math.cos(step) * u + math.sin(step) * (math.cos(direction) * north +
                                               math.sin(direction) * east)
    return math.degrees(math.atan2(w[1], w[0])) % 360.0, math.degrees(math.asin(w[2]))


def corrupted_cases(clean, seed):
    """Copies of the clean arcs with noise of 0.3" or 1", changed as described."""
    rng = np.random.default_rng(seed + 1)
    out = []
    kinds = [("angle", a) for a in ANGLES] + [("sign", 0.0)] + [("time", s) for s in SHIFTS]
    for number, case in enumerate(clean):
        if case["noise"] < 0.3:
            continue
        lines = case["text"].split("\n")
        rows = [i for i in range(5, len(lines)) if lines[i].strip()]
        counts = [1]
        if case["count"] >= 20:
            counts.append(int(rng.integers(2, case["count"] // 10 + 1)))
        for how_many in counts:
            kind, size = kinds[int(rng.integers(len(kinds)))]
            chosen = sorted(rng.choice(len(rows) - 1, size=how_many, replace=False) + 1)
            changed = list(lines)
            first = float(lines[rows[0]].split()[1])
            last = float(lines[rows[-1]].split()[1])
            for k in chosen:
                day, sec, a1, a2 = changed[rows[k]].split()
                a1, a2, sec = float(a1), float(a2), float(sec)
                if kind == "angle":
                    a1, a2 = turned(a1, a2, size, rng.uniform(0.0, 2.0 * math.pi))
                elif kind == "sign":
                    a2 = -a2
                else:
                    # Within the arc where it can be, never before the first.
                    step = size if rng.integers(2) else -size
                    if not first < sec + step <= last:
                        step = -step
                    sec = sec + step if sec + step > first else sec + size
                changed[rows[k]] = "  %5s  %10.3f  %14.8f  %14.8f" % (day, sec, a1, a2)
            # Observations are counted in time order (a stable sort).
            times = [float(changed[i].split()[1]) for i in rows]
            order = sorted(range(len(rows)), key=lambda i: times[i])
            out.append(dict(case, text="\n".join(changed), change=kind, size=size, clean=number,
                            changed=sorted(order.index(int(k)) for k in chosen)))
    return out


FEW = dict(orbits={"leo6878": 300.0, "leo7000": 300.0, "molniya": 300.0}, counts=(5, 9),
           shortest=60.0)
# Whole-column changes: every declination or elevation 1 deg up, every right
# ascension or azimuth 0.05 deg on, or the station's latitude of the other sign.
COLUMNS = [("second column +1 deg", 1, 1.0), ("first column +0.05 deg", 0, 0.05),
           ("latitude flipped", None, 0.0)]


def judge_cases(seed, scale):
    """Arcs of 5 to 9 observations with noise of 0.5" to 5" (uniform in its
    logarithm), and arcs of 5 to 9 and of 20 to 40 observations whose noise
    is 1" over the sine of the elevation (at most 6")."""
    rng = np.random.default_rng(seed + 7)
    cases = []
    for orbit, longest in FEW["orbits"].items():
        for kind in ("AD", "AH"):
            for spacing in ("even", "uneven"):
                for _ in range(135 * scale):
                    cases.append(dict(length="few", orbit=orbit, kind=kind, spacing=spacing,
                                      noise=round(float(math.exp(rng.uniform(math.log(0.5),
                                                                             math.log(5.0)))), 2),
                                      count=int(rng.integers(5, 10)),
                                      seconds=round(float(rng.uniform(FEW["shortest"], longest))),
                                      seed=int(rng.integers(2**31))))
                for _ in range(12 * scale):
                    cases.append(dict(length="long", orbit=orbit, kind=kind, spacing=spacing,
                                      noise=round(float(math.exp(rng.uniform(math.log(0.1),
                                                                             math.log(1.0)))), 2),
                                      count=int(rng.integers(20, 41)),
                                      seconds=round(float(rng.uniform(400.0,
                                                                      LONG["orbits"][orbit]))),
                                      seed=int(rng.integers(2**31))))
                for length, counts, shortest, top, number in (
                        ("horizon", (5, 9), 60.0, longest, 23), ("horizon long", (20, 40), 400.0,
                                                                 LONG["orbits"][orbit], 8)):
                    for _ in range(number * scale):
                        cases.append(dict(length=length, orbit=orbit, kind=kind, spacing=spacing,
                                          noise=1.0, horizon=True,
                                          count=int(rng.integers(counts[0], counts[1] + 1)),
                                          seconds=round(float(rng.uniform(shortest, top))),
                                          seed=int(rng.integers(2**31))))
    return cases


def column_cases(clean):
    """Copies of clean arcs with a whole column or the latitude changed."""
    out = []
    for number, case in enumerate(clean):
        if case.get("horizon") or case["noise"] > 1.0:
            continue
        lines = case["text"].split("\n")
        for label, column, size in COLUMNS:
            changed = list(lines)
            station = case["station"]
            if column is None:
                station = (station[0], -station[1], station[2])
            else:
                for i in range(5, len(lines)):
                    if not lines[i].strip():
                        continue
                    day, sec, a1, a2 = lines[i].split()
                    values = [float(a1), float(a2)]
                    values[column] += size
                    if column == 0:
                        values[0] %= 360.0
                    changed[i] = "  %5s  %10s  %14.8f  %14.8f" % (day, sec, *values)
            out.append(dict(case, text="\n".join(changed), station=station, change=label,
                            clean=number))
    return out


def judge_tables(names, clean, clean_results, corrupted, corrupted_results, columns,
                 column_results):
    print("Clean arcs: refused / refused by the outlier rule / left observations out / "
          "refused as fitting no orbit / refused where %s solved" % names[0])
    groups = collections.OrderedDict()
    for case, record in zip(clean, clean_results):
        groups.setdefault((case["length"], case["count"] if case["length"] in ("few", "horizon")
                           else 0), []).append(record)
    for (length, count), members in sorted(groups.items()):
        row = "%-12s %2s %5d" % (length, count or "", len(members))
        for name in names:
            row += " | %s %3d %3d %3d %3d %3d" % (
                name, sum(r[name]["status"] != 0 for r in members),
                sum(by_rule(r[name]) for r in members),
                sum(bool(r[name]["left"]) for r in members),
                sum(no_fit(r[name]) for r in members),
                sum(r[name]["status"] != 0 and r[names[0]]["status"] == 0 for r in members))
        print(row)
    print("\nOne observation changed, arcs of 6 to 9 observations: copies / caught (refused by "
          "the outlier rule) / refused otherwise / missed (of these further than 100 m from the "
          "clean run)")
    groups = collections.defaultdict(list)
    for case, record in zip(corrupted, corrupted_results):
        if not 6 <= case["count"] <= 9:
            continue
        label = {"angle": "%g\"" % case["size"], "sign": "sign",
                 "time": "%g s" % case["size"]}[case["change"]]
        groups[(case["change"], case["size"], label)].append((case, record))
    for key in sorted(groups):
        row = "%-8s" % key[2]
        for name in names:
            copies = caught = other = missed = far = 0
            for case, r in groups[key]:
                base = clean_results[case["clean"]][name]
                if base["status"] != 0:
                    continue
                copies += 1
                record = r[name]
                if record["status"] == 0:
                    missed += 1
                    far += record["distance"] > base["distance"] + 100.0
                elif by_rule(record):
                    caught += 1
                else:
                    other += 1
            row += " | %s %4d %4d %3d %4d (%3d)" % (name, copies, caught, other, missed, far)
        print(row)
    print("\nWhole column changed (clean arcs of at most 1\" noise): copies / refused / "
          "of these as fitting no orbit / plain success (of these further than 1 km from the "
          "truth)")
    groups = collections.OrderedDict()
    for case, record in zip(columns, column_results):
        groups.setdefault((case["change"], case["length"]), []).append((case, record))
    for (label, length), members in sorted(groups.items()):
        row = "%-24s %-12s" % (label, length)
        for name in names:
            copies = refused = nofit = plain = far = 0
            for case, r in members:
                if clean_results[case["clean"]][name]["status"] != 0:
                    continue
                copies += 1
                record = r[name]
                if record["status"] != 0:
                    refused += 1
                    nofit += no_fit(record)
                else:
                    plain += 1
                    far += record["distance"] > 1000.0
            row += " | %s %4d %4d %4d %4d (%4d)" % (name, copies, refused, nofit, plain, far)
        print(row)


def run(binary, folder, case):
    with open(os.path.join(folder, "obs.txt"), "w") as f:
        f.write(case["text"])
    report_path = os.path.join(folder, "iod_results.txt")
    if os.path.exists(report_path):
        os.remove(report_path)
    lon, lat, alt = case["station"]
    result = subprocess.run([binary, "%.6f" % lon, "%.6f" % lat, "%.3f" % alt, case["kind"],
                             "obs.txt"], cwd=folder, capture_output=True, text=True)
    record = dict(status=result.returncode, left=[], distance=None, message="")
    if result.returncode == 0:
        with open(report_path) as report:
            line = report.read().split("# Epoch(MJD), X(km)")[1].split("\n")[1]
        solved = [float(v) for v in line.split()[1:4]]
        record["distance"] = 1000.0 * math.dist(solved, case["truth"][:3])
        record["left"] = [int(v) - 1 for v in re.findall(r"Observation +(\d+), MJD",
                                                         result.stdout)]
    else:
        record["message"] = next((l for l in result.stdout.split("\n") if "Error @" in l),
                                 result.stdout.strip().split("\n")[-1])
    return record


def run_all(binaries, cases, jobs):
    """Every case with every binary, jobs at a time, each worker in a folder of its own."""
    folders = []
    for _ in range(jobs):
        folder = tempfile.mkdtemp(prefix="iod_outliers_")
        os.symlink(os.path.join(ROOT, "KALDO"), os.path.join(folder, "KALDO"))
        folders.append(folder)

    def work(index):
        folder = folders[index % jobs]
        return index, {name: run(binary, folder, cases[index]) for name, binary in binaries}

    results = [None] * len(cases)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for start in range(0, len(cases), jobs):
            for index, record in pool.map(work, range(start, min(start + jobs, len(cases)))):
                results[index] = record
    for folder in folders:
        shutil.rmtree(folder)
    return results


def no_fit(record):
    return record["status"] != 0 and record["message"].strip().startswith(NO_FIT_MESSAGE)


def by_rule(record):
    return record["status"] != 0 and record["message"].strip().startswith(OUTLIER_MESSAGES)


def clean_table(names, cases, results):
    print("Clean arcs: failed (of which by the outlier rule) / left observations out / median "
          "distance from the truth (m); further: runs further from the truth than %s's by more "
          "than 1 mm, or failed where it solved" % names[0])
    groups = collections.OrderedDict()
    for case, record in zip(cases, results):
        groups.setdefault((case["length"], case["orbit"], case["noise"]), []).append(record)
    head = "%-5s %-8s %5s %5s" % ("arcs", "orbit", "noise", "runs")
    for name in names:
        head += " | %-19s" % name
    print(head + " | further" + "".join(" %s" % n for n in names[1:]))
    totals = collections.Counter()
    for (length, orbit, noise), members in groups.items():
        row = "%-5s %-8s %5.1f %5d" % (length, orbit, noise, len(members))
        for name in names:
            fail = sum(r[name]["status"] != 0 for r in members)
            rule = sum(by_rule(r[name]) for r in members)
            left = sum(bool(r[name]["left"]) for r in members)
            d = sorted(r[name]["distance"] for r in members if r[name]["distance"] is not None)
            med = "%.1f" % d[len(d) // 2] if d else "-"
            row += " | %3d (%3d) %3d %7s" % (fail, rule, left, med)
            totals[(name, "fail")] += fail
            totals[(name, "rule")] += rule
            totals[(name, "left")] += left
        further = []
        for name in names[1:]:
            count = 0
            for r in members:
                a, b = r[names[0]]["distance"], r[name]["distance"]
                if a is not None and (b is None or b > a + 1e-3):
                    count += 1
            totals[(name, "further")] += count
            further.append(count)
        print(row + " | " + " ".join("%d" % f for f in further))
    print("all: " + "; ".join("%s failed %d (%d by the rule), left out %d%s" % (
        n, totals[(n, "fail")], totals[(n, "rule")], totals[(n, "left")],
        "" if n == names[0] else ", further %d" % totals[(n, "further")]) for n in names))
    print("\nShort clean arcs by spacing and number of observations: failed by the rule / "
          "left observations out")
    for spacing in ("even", "uneven"):
        for count in range(SHORT["counts"][0], SHORT["counts"][1] + 1):
            members = [r for c, r in zip(cases, results)
                       if c["length"] == "short" and c["spacing"] == spacing and c["count"] == count]
            print("%-7s %2d %4d  " % (spacing, count, len(members)) +
                  "  ".join("%s %d/%d" % (n, sum(by_rule(r[n]) for r in members),
                                         sum(bool(r[n]["left"]) for r in members)) for n in names))


def corrupted_table(names, clean_results, cases, results):
    print("\nCorrupted copies (one: one changed, arcs of 10 or more; few: 2 to one in ten "
          "changed; short: one changed, fewer than 10): copies / caught / failed otherwise / "
          "missed (further from the truth than the clean run by more than 100 m)")
    groups = collections.defaultdict(list)
    for case, record in zip(cases, results):
        several = len(case["changed"]) > 1
        group = "few" if several else ("short" if case["count"] < 10 else "one")
        label = {"angle": "%g\"" % case["size"], "sign": "sign",
                 "time": "%g s" % case["size"]}[case["change"]]
        groups[(case["change"], case["size"], group, label)].append((case, record))
    print("%-8s %-5s" % ("change", "arcs") + "".join(" | %-24s" % n for n in names))
    for key in sorted(groups, key=lambda k: (k[0], k[1], ("one", "few", "short").index(k[2]))):
        row = "%-8s %-5s" % (key[3], key[2])
        for name in names:
            copies = caught = other = missed = far = 0
            for case, r in groups[key]:
                clean = clean_results[case["clean"]][name]
                if clean["status"] != 0:
                    continue
                copies += 1
                record = r[name]
                if record["status"] == 0:
                    if sorted(record["left"]) == case["changed"]:
                        caught += 1
                    else:
                        missed += 1
                        far += record["distance"] > clean["distance"] + 100.0
                elif case["count"] < 10 and by_rule(record):
                    caught += 1
                else:
                    other += 1
            row += " | %4d %4d %3d %4d (%3d)" % (copies, caught, other, missed, far)
        print(row)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--scale", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--dump")
    parser.add_argument("--judge", action="store_true",
                        help="the classes of few observations, of noise growing towards the "
                        "horizon and of whole columns changed")
    parser.add_argument("--arcs", help="with --judge: the clean arcs, read from this JSON "
                        "file when it exists, else made and written to it")
    parser.add_argument("binaries", nargs="+", help="NAME=path/to/main_iod")
    options = parser.parse_args()
    binaries = []
    for text in options.binaries:
        name, _, path = text.partition("=")
        binaries.append((name, os.path.abspath(path)))
    names = [n for n, _ in binaries]
    if options.judge:
        if options.arcs and os.path.exists(options.arcs):
            with open(options.arcs) as f:
                clean = json.load(f)
        else:
            with multiprocessing.Pool(options.jobs) as pool:
                clean = pool.map(make, judge_cases(options.seed, options.scale), chunksize=8)
            clean = [c for c in clean if c is not None]
            if options.arcs:
                with open(options.arcs, "w") as f:
                    json.dump(clean, f)
        corrupted = corrupted_cases(clean, options.seed)
        columns = column_cases(clean)
        clean_results = run_all(binaries, clean, options.jobs)
        corrupted_results = run_all(binaries, corrupted, options.jobs)
        column_results = run_all(binaries, columns, options.jobs)
        judge_tables(names, clean, clean_results, corrupted, corrupted_results, columns,
                     column_results)
        if options.dump:
            with open(options.dump, "w") as f:
                json.dump(dict(clean=[dict(c, runs=r) for c, r in zip(clean, clean_results)],
                               corrupted=[dict(c, runs=r) for c, r in
                                          zip(corrupted, corrupted_results)],
                               columns=[dict(c, runs=r) for c, r in
                                        zip(columns, column_results)]), f)
        return
    with multiprocessing.Pool(options.jobs) as pool:
        clean = pool.map(make, clean_cases(options.seed, options.scale), chunksize=8)
    clean = [c for c in clean if c is not None]
    corrupted = corrupted_cases(clean, options.seed)
    clean_results = run_all(binaries, clean, options.jobs)
    corrupted_results = run_all(binaries, corrupted, options.jobs)
    clean_table(names, clean, clean_results)
    corrupted_table(names, clean_results, corrupted, corrupted_results)
    if options.dump:
        with open(options.dump, "w") as f:
            json.dump(dict(clean=[dict(c, runs=r) for c, r in zip(clean, clean_results)],
                           corrupted=[dict(c, runs=r) for c, r in
                                      zip(corrupted, corrupted_results)]), f)


if __name__ == "__main__":
    main()
