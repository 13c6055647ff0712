#!/usr/bin/python3
"""Measures main_iod's outlier rule on corrupted copies of the clean observation files.

Each copy changes one angle or time of one random observation line (a value added,
a sign turned, a digit changed, seconds added, a digit of the seconds changed), runs
build/bin/main_iod on it and compares the state of the compact block with the run on
the clean file, carried to the same epoch by a J2 integration when the change moved
the epoch. Prints the exit statuses, the observations left out, the largest distance
from the clean run and the failure messages.

Usage (from the top of the checkout, after the build and scripts/setup):
  /usr/bin/python3 scripts/measure_iod_outliers.py [seed:count ...]
count changed copies of each of the 12 clean files per seed; the default,
12345:40 777:100 4242:100, makes 2880.
"""
import collections
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.path.join(ROOT, "build", "bin", "main_iod")
CASES = ["files/input/sample_ad", "files/input/sample_ah"] + [
    "tests/data/iod/" + name for name in [
        "leo500_ah_200s", "leo500_ad_200s", "leo500_ah_400s", "leo500_ad_400s",
        "leo500_ah_560s", "leo500_ad_560s", "leo1000_ah_200s", "leo1000_ad_200s",
        "leo1000_ah_400s", "leo1000_ad_400s"]]
GM, RE, J2 = 398600.4415, 6378.1363, 0.001082629989


def acceleration(r):
    x, y, z = r
    r2 = x * x + y * y + z * z
    rn = math.sqrt(r2)
    k = -GM / rn ** 3
    f = 1.5 * J2 * GM * RE * RE / rn ** 5
    zz = 5 * z * z / r2
    return [k * x + f * x * (zz - 1), k * y + f * y * (zz - 1), k * z + f * z * (zz - 3)]


def propagate(state, seconds):
    """RK4 under the central field and J2, steps of at most 0.25 s."""
    steps = max(1, int(abs(seconds) / 0.25) + 1)
    h = seconds / steps
    s = list(state)

    def rate(v):
        return v[3:] + acceleration(v[:3])
    for _ in range(steps):
        k1 = rate(s)
        k2 = rate([s[i] + h / 2 * k1[i] for i in range(6)])
        k3 = rate([s[i] + h / 2 * k2[i] for i in range(6)])
        k4 = rate([s[i] + h * k3[i] for i in range(6)])
        s = [s[i] + h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]) for i in range(6)]
    return s


def run(folder, arguments, text):
    with open(os.path.join(folder, "obs.txt"), "w") as out:
        out.write(text)
    result = subprocess.run([BINARY] + arguments + ["obs.txt"], cwd=folder,
                            capture_output=True, text=True)
    state = None
    if result.returncode == 0:
        with open(os.path.join(folder, "iod_results.txt")) as report:
            line = report.read().split("# Epoch(MJD), X(km)")[1].split("\n")[1]
        state = [float(v) for v in line.split()[1:]]
    return result, state


def seconds_of(lines):
    """The earliest observation time, seconds from MJD 59000."""
    return min((int(l.split()[0]) - 59000) * 86400 + float(l.split()[1])
               for l in lines[5:] if l.strip())


def changed_digit(text, rng):
    places = [i for i, c in enumerate(text) if c.isdigit()]
    i = rng.choice(places)
    return text[:i] + rng.choice([c for c in "0123456789" if c != text[i]]) + text[i + 1:]


def main():
    runs = [tuple(int(v) for v in a.split(":")) for a in sys.argv[1:]] or [
        (12345, 40), (777, 100), (4242, 100)]
    folder = tempfile.mkdtemp(prefix="iod_outliers_")
    os.symlink(os.path.join(ROOT, "KALDO"), os.path.join(folder, "KALDO"))
    statuses, left, failures = collections.Counter(), collections.Counter(), collections.Counter()
    shifts = []
    for seed, count in runs:
        rng = random.Random(seed)
        for case in CASES:
            text = open(os.path.join(ROOT, case + ".txt")).read()
            truth = open(os.path.join(ROOT, case + "_truth.txt")).read().split("\n")
            arguments = truth[1].split() + ["AH" if "_ah" in case else "AD"]
            _, clean = run(folder, arguments, text)
            lines = text.split("\n")
            clean_epoch = seconds_of(lines)
            observations = len([l for l in lines[5:] if l.strip()])
            for _ in range(count):
                number = rng.randrange(6, 6 + observations)
                fields = lines[number - 1].split()
                kind = rng.choice(["add", "add", "sign", "digit", "time", "timedigit"])
                column = rng.choice([2, 3])
                if kind == "add":
                    change = rng.choice([0.001, 0.003, 0.01, 0.03, 0.1, 1, 3, 10, 30])
                    fields[column] = "%.8f" % (float(fields[column]) + change * rng.choice([-1, 1]))
                elif kind == "sign":
                    fields[column] = "%.8f" % -float(fields[column])
                elif kind == "digit":
                    fields[column] = changed_digit(fields[column], rng)
                elif kind == "time":
                    change = rng.choice([0.1, 1, 3, 10, 100]) * rng.choice([-1, 1])
                    fields[1] = "%.3f" % (float(fields[1]) + change)
                else:
                    fields[1] = changed_digit(fields[1], rng)
                changed = list(lines)
                changed[number - 1] = "%7s%12s%16s%16s" % tuple(fields)
                result, state = run(folder, arguments, "\n".join(changed))
                statuses[result.returncode] += 1
                if state is None:
                    failures[next((l for l in result.stdout.split("\n") if "Error @" in l),
                                  result.stdout.strip().split("\n")[-1])] += 1
                    continue
                moved = clean_epoch - seconds_of(changed)
                if abs(moved) > 1e-4:
                    state = propagate(state, moved)
                shifts.append(1000 * math.sqrt(sum((state[k] - clean[k]) ** 2 for k in range(3))))
                found = re.findall(r"Observations Left Out: *(\d+)", result.stdout)
                left[int(found[0]) if found else -1] += 1
    shutil.rmtree(folder)
    shifts.sort()
    print("changed files: %d; exit 0: %d, exit 1: %d" % (sum(statuses.values()), statuses[0],
                                                          statuses[1]))
    print("observations left out (runs with exit 0):", dict(sorted(left.items())))
    print("distance from the clean run: median %.2f m, %.1f %% within 10 m, largest %.1f m, "
          "%d beyond 200 m" % (shifts[len(shifts) // 2],
                               100.0 * sum(s < 10 for s in shifts) / len(shifts), shifts[-1],
                               sum(s > 200 for s in shifts)))
    for message, times in failures.most_common():
        print("failed %d times:%s" % (times, message))


if __name__ == "__main__":
    main()
