#!/usr/bin/python3
"""Measures the batch fit's convergence test on observations made
independently of the library (scripts/make_od_samples.py): the data sets of
scripts/measure_od_editing.py and twenty more (the test cases' LEO with its
noise 100 times finer or coarser, every 2 minutes, over 4 hours, on an
eccentric orbit of 8500 km), each fitted from its listed a-priori orbit and
from starts far off, and prints the table of the README's "Batch orbit
determination".

Starts: the first satellite's listed orbit with its semi-major axis 5, 20 or
50 km higher or lower, or its inclination, node or mean anomaly 0.5, 1 or
2 deg further (or 2 deg back). A satellite with drag takes its density row
from the perigee height of the first satellite with drag in the list (the
generator anchors its own profile at the listed orbit's row): a start that
moves the perigee into another 10-km row would fit with another atmosphere.
The runs of such a data set therefore list an unestimated copy of the
satellite at its listed orbit first, which holds the row; the runs "without
the anchor" show what the row does.

A run counts against the estimate of its data set's clean run (from the
listed orbit, same build), in the standard deviations that the noise gives
the estimate (the generator's):
  converged:          an estimate within 3 deviations;
  false convergence:  an estimate further off, exit status 0;
  false failure:      no estimate, although an iterate of the run (the log's
                      "x = " lines) came within 3 deviations of the clean
                      estimate, or another build's run from the same start
                      ended within them;
  failure:            no estimate, and none of its iterates came near.
It also prints, per build, the iterations the runs with an estimate took and
the largest distance of their estimates from the clean one, and the margins
of the stop test as the logs show them: the smallest correction (its squared
length in the generator's deviations per element) and RMS change of an
iteration after which the estimate lay more than 3 deviations off, and the
largest last correction of a run that ended with an estimate.

Usage: /usr/bin/python3 scripts/measure_od_convergence.py [work folder]
       [--quick] [--before=<drivers of the build to compare with>]
(from the top of the checkout, after the build; numpy, scipy, pyerfa; about 5
minutes with two builds; data sets are made, or reused, in the work folder
as scripts/measure_od_editing.py makes them: the first run takes about 7
minutes more).
"""

import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_od_samples as gen  # noqa: E402
import measure_od_editing as editing  # noqa: E402

STARTS = ([("a %+d km" % d, 0, float(d)) for d in (5, -5, 20, -20, 50, -50)] +
          [("%s %+g deg" % (name, d), k, d) for name, k in (("i", 2), ("node", 3), ("M", 5))
           for d in (0.5, 1.0, 2.0, -2.0)])


def variant(folder, kind, seed, noise=1.0, count=1441, step=30.0, kepler=None):
    """The J2-only LEO of the test cases seen by one observation type from
    two stations, with its noise scaled, its arc cut or spaced, or another
    orbit."""
    case = gen.test_case("leo_radec", kind, "A LEO of the test cases, varied.", seed)
    case.update(folder=folder, count=count, step=step)
    for access in case["accesses"]:
        access.noise_scale = noise
    if kepler is not None:
        case["satellites"][0].kepler = kepler
    return case


def broad_sets():
    """Data sets beyond the editing measurement's: noise 100 times finer and
    coarser, a 4-hour arc, 2-minute spacing, an eccentric higher orbit."""
    sets = []
    for seed in (201, 202):
        for kind, code in ((11, "radec"), (17, "rrr")):
            sets += [("fine_%s_%d" % (code, seed),
                      lambda f, k=kind, s=seed: variant(f, k, s, noise=0.01)),
                     ("coarse_%s_%d" % (code, seed),
                      lambda f, k=kind, s=seed: variant(f, k, s, noise=100.0)),
                     ("spaced_%s_%d" % (code, seed),
                      lambda f, k=kind, s=seed: variant(f, k, s, count=361, step=120.0))]
        for kind, code in ((16, "azel"), (12, "radar")):
            sets += [("arc4h_%s_%d" % (code, seed),
                      lambda f, k=kind, s=seed: variant(f, k, s, count=481)),
                     ("eccentric_%s_%d" % (code, seed),
                      lambda f, k=kind, s=seed: variant(
                          f, k, s, kepler=[8500.0, 0.05, 75.0, 30.0, 40.0, 10.0]))]
    return sets


def has_drag(folder):
    lines = open(os.path.join(folder, "object_satellites.txt")).read().splitlines()
    return any(len(l.split()) == 9 and l.split()[7] == "1" for l in lines[1:])


def anchored(apriori):
    """The satellite list with a copy of its first satellite with drag, at
    its listed orbit, put first (named ANCHOR, not estimated); the satellites
    after it move one place on. Used with the accesses and settings of
    renumbered."""
    def change(text):
        lines = text.splitlines()
        count = int(lines[0].split()[0])
        records = [lines[1 + 8 * k:9 + 8 * k] for k in range(count)]
        first = next(r for r in records if r[7].split()[7] == "1")
        anchor = ["0", "ANCHOR"] + first[2:]
        moved_text = apriori("\n".join(lines)) if apriori else text
        moved_lines = moved_text.splitlines()
        return "\n".join([str(count + 1)] + anchor + moved_lines[1:]) + "\n"
    return change


def renumbered(folder, text_of):
    """The accesses and settings of the folder with every satellite number
    one higher."""
    accesses = open(os.path.join(folder, "object_accesses.txt")).read().splitlines()
    out = [accesses[0]]
    for line in accesses[1:]:
        f = line.split()
        if len(f) >= 6:
            if f[2] == "102":
                f[4] = str(int(f[4]) + 1)
            if f[3] == "102":
                f[5] = str(int(f[5]) + 1)
            line = "  ".join(f)
        out.append(line)
    text_of["object_accesses.txt"] = "\n".join(out) + "\n"
    settings = open(os.path.join(folder, "setting_orbitDetermination.txt")).read()
    settings = re.sub(r"^(sat_NO\s*=\s*)(.*)$",
                      lambda m: m.group(1) + " ".join(str(int(v) + 1) for v in m.group(2).split()),
                      settings, flags=re.M)
    text_of["setting_orbitDetermination.txt"] = settings


def run(folder, work, drivers, apriori, anchor):
    """Exit status, console, log of one fit."""
    editing.DRIVERS = drivers
    if not anchor:
        return editing.run_fit(folder, work, apriori=apriori)
    # A copy of the data set with the anchor in its lists.
    copy = os.path.join(work, "anchored", os.path.basename(os.path.normpath(folder)))
    if not os.path.exists(os.path.join(copy, "setting_orbitDetermination.txt")):
        os.makedirs(copy, exist_ok=True)
        for name in os.listdir(folder):
            if os.path.isfile(os.path.join(folder, name)):
                with open(os.path.join(folder, name)) as f:
                    data = f.read()
                with open(os.path.join(copy, name), "w") as f:
                    f.write(data)
        text_of = {}
        renumbered(folder, text_of)
        for name, text in text_of.items():
            open(os.path.join(copy, name), "w").write(text)
    return editing.run_fit(copy, work, apriori=anchored(apriori))


def distance(x, clean, sig):
    """Largest element difference in standard deviations and the position
    difference at the epoch (km; inf for an iterate that is no ellipse)."""
    try:
        return editing.distance(x, clean, sig)
    except ValueError:
        return float("inf"), float("inf")


def iterates(log):
    return [[float(v.replace("D", "E")) for v in l.split()[2:]]
            for l in log.splitlines() if l.startswith(" x = ")]


def iteration_rms(log):
    """The RMS over every access of each iteration (the last RMS line before
    its iteration line), from iteration 1."""
    rms, last = [], float("nan")
    for line in log.splitlines():
        if line.startswith(" RMS = "):
            try:
                last = float(line.split("=")[1].replace("D", "E"))
            except ValueError:
                pass
        elif line.startswith("> iteration ") and int(line.split()[2]) > 0:
            rms.append(last)
    return rms


def iterations(log):
    return len(re.findall(r"^> iteration ", log, re.M)) - 1


def squared_deviations(x, y, sig):
    """The squared length of x - y in the generator's standard deviations,
    per estimated element."""
    scale = [gen.RE, math.degrees(1), math.degrees(1), 1.0, 1.0, math.degrees(1)]
    total, count = 0.0, 0
    for g, s in enumerate(sig):
        for k in range(6):
            d = (x[6 * g + k] - y[6 * g + k]) * scale[k]
            if k in (2, 5):
                d = math.remainder(d, 360.0)
            total += (d / s[k]) ** 2
            count += 1
    return total / count


def start_class(label):
    if label == "clean":
        return "listed orbit"
    if label.startswith("a "):
        return "a +-%s km" % label.split()[1].lstrip("+-")
    return "angle %g deg" % abs(float(label.split()[1]))


FAMILIES = {"fine": "noise x0.01", "coarse": "noise x100", "spaced": "2-min spacing",
            "arc4h": "4-hour arc", "eccentric": "e 0.05, 8500 km"}


def family(name):
    return FAMILIES.get(name.split("_")[0], "editing sets")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    quick = "--quick" in sys.argv
    builds = [("this build", os.path.join(editing.ROOT, "build", "bin", "drivers"))]
    for a in sys.argv[1:]:
        if a.startswith("--before="):
            builds.append(("before", os.path.abspath(a.split("=", 1)[1])))
    names = [b for b, _ in builds]
    work = os.path.abspath(args[0] if args else "/tmp/od_editing_measure")
    os.makedirs(work, exist_ok=True)
    by_start, by_family = {}, {}
    spread = {b: [] for b in names}
    # Per build: the smallest correction (squared deviations per element)
    # and relative RMS change of an iteration after which the estimate lay
    # more than 3 deviations off, and the largest last correction of a run
    # that ended with an estimate.
    margins = {b: [float("inf"), float("inf"), 0.0] for b in names}
    details = []

    def count(table, build, cls, outcome):
        table.setdefault(cls, {}).setdefault(build, {}).setdefault(outcome, 0)
        table[cls][build][outcome] += 1

    labels = ["clean"] + [s[0] for s in STARTS]
    sets = editing.data_sets(quick) + ([] if quick else broad_sets())
    for name, make in sets:
        folder, _ = editing.generate(name, make, work)
        sig = editing.truth_sigmas(folder)
        drag = has_drag(folder)
        for anchor in ([True, False] if drag else [True]):
            note = "" if anchor else " (no anchor)"
            # Per build and start: status, console, log.
            runs = {b: {} for b in names}
            for build, drivers in builds:
                runs[build]["clean"] = run(folder, work, drivers, None, anchor and drag)
                for label, element, delta in STARTS:
                    runs[build][label] = run(folder, work, drivers, editing.moved(element, delta),
                                             anchor and drag)
            clean = {b: editing.estimate(runs[b]["clean"][2]) if runs[b]["clean"][0] == 0
                     else None for b in names}
            for build in names:
                if clean[build] is None:
                    count(by_start, build, "listed orbit" + note, "failure")
                    count(by_family, build, family(name) + note, "failure")
                    details.append((name + note, build, "clean", "failed",
                                    runs[build]["clean"][1].strip().splitlines()[-1:]))
                    continue
                for label in labels:
                    status, console, log = runs[build][label]
                    xs = iterates(log)
                    rms = iteration_rms(log)
                    if anchor:
                        for k in range(1, len(xs) - 1):
                            if distance(xs[k + 1], clean[build], sig)[0] > 3.0:
                                m = margins[build]
                                m[0] = min(m[0], squared_deviations(xs[k + 1], xs[k], sig))
                                if k < len(rms) and rms[k - 1] == rms[k - 1]:
                                    m[1] = min(m[1], abs(rms[k] - rms[k - 1]) /
                                               max(rms[k], rms[k - 1]))
                    if status == 0:
                        off, km = distance(xs[-1], clean[build], sig)
                        outcome = "converged" if off <= 3.0 else "false convergence"
                        if anchor:
                            spread[build].append((off, iterations(log)))
                            margins[build][2] = max(margins[build][2],
                                                    squared_deviations(xs[-1], xs[-2], sig))
                        if off > 3.0:
                            details.append((name + note, build, label, outcome,
                                            "%.1f sd, %.4f km" % (off, km)))
                    else:
                        near = any(distance(x, clean[build], sig)[0] <= 3.0
                                   for x in xs[1:])
                        for other in names:
                            s, _, olog = runs[other][label]
                            if other != build and s == 0 and clean[other] is not None:
                                near = near or distance(
                                    editing.estimate(olog), clean[other], sig)[0] <= 3.0
                        outcome = "false failure" if near else "failure"
                        details.append((name + note, build, label, outcome,
                                        [l for l in console.splitlines() if "failed:" in l][-1:]))
                    count(by_start, build, start_class(label) + note, outcome)
                    count(by_family, build, family(name) + note, outcome)

    print("Outcomes (%d data sets, %d starts each): %s" % (len(sets), len(labels),
                                                          " | ".join(names)))
    for title, table in (("per start", by_start), ("per data set", by_family)):
        print(" " + title)
        for cls, per in table.items():
            print("  %-28s %s" % (cls, " | ".join(
                ", ".join("%s %d" % kv for kv in sorted(per.get(b, {}).items())) for b in names)))
    for build in names:
        s = spread[build]
        if s:
            its = [i for _, i in s]
            print("%s: %d runs with an estimate, %d to %d iterations (mean %.2f), at most %.2f "
                  "sd from the clean estimate" % (build, len(s), min(its), max(its),
                                                  sum(its) / len(its), max(o for o, _ in s)))
        m = margins[build]
        print("  iterations after which the estimate lay more than 3 sd off: correction at "
              "least %.3g squared sd per element, RMS change at least %.3g of the RMS; last "
              "corrections of the runs with an estimate at most %.3g squared sd per element"
              % tuple(m))
    print("\nDetails")
    for d in details:
        print("  ", d)


if __name__ == "__main__":
    main()
