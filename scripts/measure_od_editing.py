#!/usr/bin/python3
"""Measures the batch fit's outlier editing on observations made
independently of the library (scripts/make_od_samples.py), clean and
corrupted, and prints the tables of the README's "Batch orbit determination".

Data sets (each written once into the work folder and reused):
  * the sample of files/input and the test cases of tests/data/od/;
  * the test cases' LEO in right ascension and declination, azimuth and
    elevation, range and range rate, with other noise seeds;
  * another LEO (sun-synchronous, 6900 km) seen by radar from two stations;
  * mixed short accesses: range and range rate from Graz over all its
    passes, 6 epochs of azimuth and elevation from Yarragadee, 8 of radar
    from a station below the track (5 to 10 epochs);
  * near-zenith passes: the leo_zenith case with other seeds.
Each data set is fitted clean, clean from starts far off (the a-priori orbit
20 km higher or lower, or 1 deg further in inclination, 2 deg in the node or
in the mean anomaly) and with
its files corrupted: one gross value (a range times 10, an angle +1 deg, a
value set to 0, a navigation velocity with its sign flipped), two similar
gross values in one pass, four in one access, one epoch moved by +-100 s or
+10 s, and whole-access errors (azimuth +30 deg, elevation negated, range
+1 km, right ascension +0.1 deg, navigation x +100 km, elevation +36").

A run counts as
  clean:      edits nothing and ends with an estimate (false edit / false
              failure otherwise);
  corrupted:  caught when it ends with an estimate within 3 standard
              deviations (the generator's) of the clean run's, the changed
              epochs edited; refused when it ends without an estimate and
              names the changed access; missed when it ends with an estimate
              further off, or an estimate within 3 deviations while the
              whole-access error stays in (the run claimed success with it).

It also measures the rule on the noise itself: per data set, the largest
value of the noise over its epoch scale (the median of the other epochs, as
the fit takes it) and the largest level of an access over that of the other
accesses; the fit's final residuals are the noise less what the estimate
absorbs.

Usage: /usr/bin/python3 scripts/measure_od_editing.py [work folder] [--quick]
       [--clean-only] [--factor=<editFactor>]
       [--drivers=<path of another build's drivers program>]
(from the top of the checkout, after the build; numpy, scipy, pyerfa; the
first run generates the data sets, about 4 minutes, later ones reuse them).
"""

import json
import math
import os
import re
import shutil
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_od_samples as gen  # noqa: E402

ROOT = gen.ROOT
DRIVERS = os.path.join(ROOT, "build", "bin", "drivers")
ARCSEC = math.pi / 648000.0

GRAZ = gen.Station(1, "Graz", 15.4933, 47.0671, 493.0)
YARRAGADEE = gen.Station(2, "Yarragadee", 115.3467, -29.0464, 244.0)


# ----------------------------------------------------------------- data sets

def leo_case(folder, kind, seed):
    case = gen.test_case("leo_radec", kind, "A LEO of the test cases, other noise.", seed)
    case["folder"] = folder
    return case


def short_case(folder, seed):
    kepler = [7000.0, 0.001, 60.0, 30.0, 40.0, 10.0]
    offsets = [2.0, 0.0003, 0.02, -0.03, 0.0, 0.05]
    leo = gen.Satellite(1, "LEO", kepler, 2, False, False, False)
    truth0 = gen.kepler_to_state([x + d for x, d in zip(kepler, offsets)])
    lon, lat = gen.station_below(leo, truth0, 59366.0, 500 * 30.0, 1.0)
    below = gen.Station(3, "Below", round(lon, 4), round(lat, 4), 100.0)
    accesses = [gen.Access(1, "access_LEO_Graz", 17, leo, GRAZ, "obsData_rrr_Graz.txt"),
                gen.Access(2, "access_LEO_Yarragadee", 16, leo, YARRAGADEE,
                           "obsData_azel_Yarragadee.txt", window=(4, 6)),
                gen.Access(3, "access_LEO_Below", 12, leo, below, "obsData_radar_Below.txt",
                           window=("around", (500, 8)))]
    return dict(folder=folder, prefix="obsData_", start=59366.0, step=30.0, count=1441, seed=seed,
                description="A LEO in short accesses.", satellites=[leo], accesses=accesses,
                offsets={1: offsets})


def zenith_case(folder, seed):
    case = gen.zenith_case()
    case["folder"], case["seed"] = folder, seed
    return case


def data_sets(quick):
    sets = [("sample", None), ("leo_radec", None), ("leo_azel", None), ("leo_range_rate", None),
            ("leo_zenith", None)]
    seeds = [101] if quick else [101, 102, 103]
    for seed in seeds:
        sets += [("radec_%d" % seed, lambda f, s=seed: leo_case(f, 11, s)),
                 ("azel_%d" % seed, lambda f, s=seed: leo_case(f, 16, s)),
                 ("rrr_%d" % seed, lambda f, s=seed: leo_case(f, 17, s)),
                 ("radar_%d" % seed, lambda f, s=seed: gen.radar_case(f, s)),
                 ("short_%d" % seed, lambda f, s=seed: short_case(f, s)),
                 ("zenith_%d" % seed, lambda f, s=seed: zenith_case(f, s))]
    return sets


def generate(name, make, work):
    """The folder of the data set (object lists, settings, observations and
    truth), and the noise draws per file (None for the committed ones)."""
    if make is None:
        return (os.path.join(ROOT, "files", "input") if name == "sample"
                else os.path.join(ROOT, "tests", "data", "od", name)), None
    folder = os.path.join(work, "data", name)
    draws_file = os.path.join(folder, "draws.json")
    if os.path.exists(draws_file):
        return folder, json.load(open(draws_file))
    os.makedirs(folder, exist_ok=True)
    # Records the noise draws in the order the generator takes them.
    log = []
    real = np.random.default_rng

    class Recorder:
        def __init__(self, seed):
            self.rng = real(seed)

        def standard_normal(self):
            value = self.rng.standard_normal()
            log.append(value)
            return value

    # The generator's case builders write their scenario under ROOT: here
    # under the work folder, never into the checkout.
    saved_root = gen.ROOT
    gen.ROOT = work
    gen.np.random.default_rng = Recorder
    try:
        case = make(folder)
        case["folder"] = folder
        gen.write_scenario(case)
        with open(os.devnull, "w") as quiet:
            stdout, sys.stdout = sys.stdout, quiet
            try:
                gen.run_case(case)
            finally:
                sys.stdout = stdout
    finally:
        gen.np.random.default_rng = real
        gen.ROOT = saved_root
    draws = noise_by_file(case, log, folder)
    json.dump(draws, open(draws_file, "w"))
    return folder, draws


def noise_by_file(case, log, folder):
    """The judged noise of every kept epoch (canonical units, angles on the
    sky), per observation file."""
    result = {}
    at = 0
    for access in case["accesses"]:
        path = os.path.join(folder, access.file_name)
        rows = [line.split() for line in open(path).readlines()[5:] if line.strip()]
        sig = [x * access.noise_scale for x in gen.sigmas(access.kind)]
        kept = len(rows)
        per = len(sig)
        values = []
        # The draws cover every visible epoch, the window cut from them.
        visible = kept if access.window is None else visible_count(case, access)
        first = 0 if access.window is None else window_first(access, case)
        block = np.array(log[at:at + visible * per]).reshape(visible, per)
        at += visible * per
        block = block[first:first + kept]
        for n, row in enumerate(rows):
            noise = [d * s for d, s in zip(block[n], sig)]
            if access.kind in (12, 16):
                noise[0] *= math.cos(math.radians(float(row[3])))
            values.append(noise)
        result[access.file_name] = dict(kind=access.kind, noise=values)
    return result


_VISIBLE = {}


def visible_count(case, access):
    key = (case["folder"], access.number)
    if key not in _VISIBLE:
        sat = access.satellite
        mjd0, step, count = case["start"], case["step"], case["count"]
        seconds = np.arange(count) * step
        grid = [mjd0 + s / gen.DAY for s in seconds]
        truth = sat.integrate(gen.kepler_to_state(
            [x + d for x, d in zip(sat.kepler, case["offsets"][sat.number])]), mjd0, seconds)
        suns = [gen.sun_moon_j2000(m)[0] for m in grid]
        epochs = gen.visible_epochs(access, truth, grid, suns)
        _VISIBLE[key] = epochs
    return len(_VISIBLE[key])


def window_first(access, case):
    first, count = access.window
    if first == "around":
        epochs = _VISIBLE[(case["folder"], access.number)]
        centre = min(range(len(epochs)), key=lambda n: abs(epochs[n] - count[0]))
        return max(centre - count[1] // 2, 0)
    return first


# ------------------------------------------------------------------ the runs

def read_rows(path):
    lines = open(path).read().splitlines()
    header = [l for l in lines if l.strip() and not re.match(r"^\s*\d", l)]
    rows = [l.split() for l in lines if re.match(r"^\s*\d", l)]
    return header, rows


def write_rows(path, header, rows):
    with open(path, "w") as f:
        f.write("\n".join(header + ["  ".join(r) for r in rows]) + "\n")


def settings_of(folder):
    text = open(os.path.join(folder, "setting_orbitDetermination.txt")).read()
    files = dict(re.findall(r"^obsDataFN_(\d+)_1\s*=\s*(\S+)", text, re.M))
    return text, {int(k): os.path.basename(v) for k, v in files.items()}


def run_fit(folder, work, change=None, apriori=None, extra=""):
    """Runs demoOrbitDetermination on a copy of the data set; change(file
    name, header, rows) may alter the rows of each observation file, apriori
    the satellite list's text. Returns exit status, console, log."""
    run = os.path.join(work, "run")
    shutil.rmtree(run, ignore_errors=True)
    target = os.path.join(run, "files", "input")
    os.makedirs(target)
    os.symlink(os.path.join(ROOT, "KALDO"), os.path.join(run, "KALDO"))
    text, files = settings_of(folder)
    for name in ("object_satelliteScenario.txt", "object_satellites.txt", "object_stations.txt",
                 "object_accesses.txt"):
        shutil.copy(os.path.join(folder, name), target)
    if apriori is not None:
        path = os.path.join(target, "object_satellites.txt")
        text_before = open(path).read()
        open(path, "w").write(apriori(text_before))
    for number, name in files.items():
        header, rows = read_rows(os.path.join(folder, name))
        if change is not None:
            change(name, header, rows)
        write_rows(os.path.join(target, name), header, rows)
    text = re.sub(r"^(obsDataFN_\d+_1\s*=\s*)(\S+)",
                  lambda m: m.group(1) + "files/input/" + os.path.basename(m.group(2)), text,
                  flags=re.M)
    open(os.path.join(target, "setting_orbitDetermination.txt"), "w").write(text + extra)
    done = subprocess.run([DRIVERS, "demoOrbitDetermination"], cwd=run, capture_output=True,
                          text=True)
    log_path = os.path.join(run, "files", "output", "log_batchOD.txt")
    log = open(log_path).read() if os.path.exists(log_path) else ""
    return done.returncode, done.stdout, log


def moved(element, delta):
    """A change of the satellite list that moves the first satellite's a
    priori orbit: element (index in the Kepler row) by delta."""
    def apriori(text):
        lines = text.splitlines()
        k = next(i for i, l in enumerate(lines) if l.strip() == "Kepler") + 1
        values = [float(v) for v in lines[k].split()]
        values[element] += delta
        lines[k] = "  ".join(repr(v) for v in values)
        return "\n".join(lines) + "\n"
    return apriori


def estimate(log):
    lines = [l for l in log.splitlines() if l.startswith(" x = ")]
    if not lines:
        return None
    return [float(v.replace("D", "E")) for v in lines[-1].split()[2:]]


def truth_sigmas(folder):
    sig = []
    for line in open(os.path.join(folder, "obsData_truth.txt")):
        parts = line.split()
        if len(parts) > 2 and parts[2] == "elements_sigma":
            sig.append([float(x) for x in parts[3:9]])
    return sig


def distance(x, clean, sig):
    """Largest element difference in standard deviations, and the largest
    position difference at the epoch (km)."""
    worst, km = 0.0, 0.0
    scale = [gen.RE, math.degrees(1), math.degrees(1), 1.0, 1.0, math.degrees(1)]
    for g, s in enumerate(sig):
        a = x[6 * g:6 * g + 6]
        b = clean[6 * g:6 * g + 6]
        for k in range(6):
            d = (a[k] - b[k]) * scale[k]
            if k in (2, 5):
                d = math.remainder(d, 360.0)
            worst = max(worst, abs(d) / s[k])

        def position(v):
            ns = [v[0] * gen.RE, math.degrees(v[1]), math.degrees(v[2]), v[3], v[4],
                  math.degrees(v[5])]
            return gen.kepler_to_state(gen.nonsingular_to_kepler(ns))[:3]
        km = max(km, float(np.linalg.norm(position(a) - position(b))))
    return worst, km


def edited_epochs(log):
    """(access number, epoch) pairs the log names as out of the estimate."""
    return {(int(a), int(e)) for a, e in
            re.findall(r"^ edited: access (\d+) \(.*?\), epoch (\d+) ", log, re.M)}


# ---------------------------------------------------------------- corruptions

ANGLE_KINDS = (11, 12, 16)


def columns(kind):
    return {11: ["ra", "dec"], 12: ["az", "el", "range", "rate"], 13: ["range"],
            14: ["x", "y", "z", "vx", "vy", "vz"], 15: ["x", "y", "z"], 16: ["az", "el"],
            17: ["range", "rate"]}[kind]


def gross(kind, column, value):
    """A gross change of one value: an angle +1 deg, a range or position
    times 10, a rate or velocity sign flipped."""
    name = columns(kind)[column]
    if name in ("ra", "az"):
        return (value + 1.0) % 360.0
    if name in ("dec", "el"):
        return value + 1.0 if value < 80.0 else value - 1.0
    if name in ("range", "x", "y", "z"):
        return value * 10.0 if name == "range" else value * 1.1
    return -value if abs(value) > 1e-4 else value + 0.1


def corruptions(kinds, rng):
    """(label, change, files touched, whole) for a data set whose files have
    the kinds given ({file name: (kind, rows)})."""
    out = []
    names = sorted(kinds)

    def pick():
        name = names[rng.integers(len(names))]
        return name, kinds[name][0], kinds[name][1]

    for label, count, spread in (("one gross value", 1, 0), ("two in one pass", 2, 1),
                                 ("four in one access", 4, 3)):
        name, kind, n = pick()
        if n < count + 2:
            continue
        column = int(rng.integers(len(columns(kind))))
        first = int(rng.integers(0, n - count * (spread + 1) + 1)) if n > count * (spread + 1) else 0
        rows = [min(first + k * (1 + (spread > 0)), n - 1) for k in range(count)]

        def change(file, header, data, name=name, kind=kind, rows=rows, column=column):
            if file == name:
                for r in rows:
                    data[r][2 + column] = repr(gross(kind, column, float(data[r][2 + column])))
        out.append(("%s (%s)" % (label, columns(kind)[column]), change, name, rows, False))
    for label, shift in (("epoch moved +100 s", 100.0), ("epoch moved -100 s", -100.0),
                         ("epoch moved +10 s", 10.0)):
        name, kind, n = pick()
        row = int(rng.integers(1, n - 1)) if n > 2 else 0

        def change(file, header, data, name=name, row=row, shift=shift):
            if file == name:
                data[row][1] = "%.3f" % (float(data[row][1]) + shift)
        out.append((label, change, name, [row], False))
    for name in names:
        kind = kinds[name][0]
        for label, column, fn in (("whole: azimuth +30 deg", "az", lambda v: (v + 30.0) % 360.0),
                                  ("whole: elevation negated", "el", lambda v: -v),
                                  ("whole: elevation +36 arcsec", "el", lambda v: v + 0.01),
                                  ("whole: range +1 km", "range", lambda v: v + 1.0),
                                  ("whole: right ascension +0.1 deg", "ra",
                                   lambda v: (v + 0.1) % 360.0),
                                  ("whole: navigation x +100 km", "x", lambda v: v + 100.0)):
            if column not in columns(kind):
                continue
            j = columns(kind).index(column)

            def change(file, header, data, name=name, j=j, fn=fn):
                if file == name:
                    for row in data:
                        row[2 + j] = repr(fn(float(row[2 + j])))
            out.append((label, change, name, None, True))
    return out


# --------------------------------------------------------- the rule on noise

def noise_margins(draws, own_min=10):
    """The largest noise value over its epoch scale and the largest access
    level over the others' (the value rules of od/residual_editing.cpp on
    the noise, without the fit)."""
    quantity = {}
    per_file = {}
    for name, d in draws.items():
        noise = np.abs(np.array(d["noise"]))
        names = columns(d["kind"])
        per_file[name] = (names, noise)
        for j, q in enumerate(names):
            quantity.setdefault(q, []).append(noise[:, j])
    worst_epoch, worst_level = 0.0, 0.0
    for name, (names, noise) in per_file.items():
        for j, q in enumerate(names):
            key = q
            column = noise[:, j]
            pool = np.concatenate(quantity[key])
            for i, v in enumerate(column):
                others = np.delete(column, i)
                own = np.median(others) if others.size else 0.0
                if others.size >= own_min:
                    scale = own
                else:
                    rest = np.delete(pool, np.where(pool == v)[0][:1])
                    scale = max(own, np.median(rest) if rest.size else 0.0)
                if scale > 0:
                    worst_epoch = max(worst_epoch, v / (1.4826 * scale))
            peers = [c for c in quantity[key] if c is not column]
            if peers:
                level = np.median(column) / np.median(np.concatenate(peers))
                worst_level = max(worst_level, level)
    return worst_epoch, worst_level


def named_accesses(console):
    """The numbers of the accesses a refusal names (the line of the failure:
    "the observations of access 2 (...) disagree ...", "... of access 1 (...)
    and access 2 (...) disagree with each other ...", or the earlier form
    "the residuals of access 2 (...) ... lie far beyond ...")."""
    for line in console.splitlines():
        if "the orbit determination failed:" in line and (
                "disagree with" in line or "lie far beyond" in line):
            return {int(n) for n in re.findall(r"access (\d+) \(", line)}
    return set()


# ---------------------------------------------------------------------- main

def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    quick = "--quick" in sys.argv
    clean_only = "--clean-only" in sys.argv
    extra = ""
    global DRIVERS
    for a in sys.argv[1:]:
        if a.startswith("--drivers="):
            DRIVERS = os.path.abspath(a.split("=", 1)[1])
        if a.startswith("--factor="):
            extra = "\neditFactor = %s\n" % a.split("=", 1)[1]
    work = os.path.abspath(args[0] if args else "/tmp/od_editing_measure")
    os.makedirs(work, exist_ok=True)
    rng = np.random.default_rng(2024)
    table = {}
    details = []
    margins = []

    def count(cls, outcome):
        table.setdefault(cls, {}).setdefault(outcome, 0)
        table[cls][outcome] += 1

    for name, make in data_sets(quick):
        folder, draws = generate(name, make, work)
        if draws is not None:
            margins.append((name,) + noise_margins(draws))
        sig = truth_sigmas(folder)
        status, console, log = run_fit(folder, work, extra=extra)
        clean = estimate(log)
        if status != 0:
            count("clean", "failed")
            details.append((name, "clean", "failed", console.strip().splitlines()[-1:]))
            continue
        count("clean", "edited" if edited_epochs(log) else "nothing edited")
        if edited_epochs(log):
            details.append((name, "clean", "edited", sorted(edited_epochs(log))))
        # Starts far off.
        if True:
            for label, element, delta in (("a +20 km", 0, 20.0), ("a -20 km", 0, -20.0),
                                          ("i +1 deg", 2, 1.0), ("node +2 deg", 3, 2.0),
                                          ("M +2 deg", 5, 2.0)):
                status, console, flog = run_fit(folder, work, apriori=moved(element, delta),
                                                extra=extra)
                x = estimate(flog)
                if status != 0:
                    count("clean, start far off", "failed")
                    details.append((name, label, "failed", console.strip().splitlines()[-1:]))
                    continue
                sigmas_off, km = distance(x, clean, sig)
                outcome = "edited" if edited_epochs(flog) else "nothing edited"
                if sigmas_off > 0.5:
                    outcome += ", off the clean estimate"
                    details.append((name, label, outcome, round(sigmas_off, 2)))
                count("clean, start far off", outcome)
        if clean_only:
            continue
        # Corrupted copies.
        _, files = settings_of(folder)
        kinds = {}
        number_of = {}
        for number, file in files.items():
            kind = int(next(l.split()[1] for l in open(os.path.join(folder, "object_accesses.txt"))
                            .read().splitlines()[1:] if l.split() and int(l.split()[0]) == number))
            kinds[file] = (kind, len(read_rows(os.path.join(folder, file))[1]))
            number_of[file] = number
        for label, change, file, rows, whole in corruptions(kinds, rng):
            status, console, clog = run_fit(folder, work, change=change, extra=extra)
            cls = label.split(" (")[0] if not whole else "whole-access error"
            named = "access %d " % number_of[file]
            if status != 0:
                accused = named_accesses(console)
                if accused == {number_of[file]}:
                    count(cls, "refused, access named")
                elif "disagree with each other" in console and number_of[file] in accused:
                    count(cls, "refused, two accesses named as disagreeing, it among them")
                    details.append((name, label, "pair named", sorted(accused)))
                elif number_of[file] in accused:
                    count(cls, "refused, it named among innocent ones")
                    details.append((name, label, "named among others", sorted(accused)))
                elif accused:
                    count(cls, "refused, innocent access named")
                    details.append((name, label, "innocent named", sorted(accused)))
                else:
                    count(cls, "failed otherwise")
                    details.append((name, label, "failed", console.strip().splitlines()[-3:]))
                continue
            x = estimate(clog)
            sigmas_off, km = distance(x, clean, sig)
            edited = edited_epochs(clog)
            hit = rows is not None and all((number_of[file], r + 1) in edited for r in rows)
            if whole:
                outcome = "missed (success with it in)"
            elif sigmas_off <= 3.0:
                outcome = "edited, within 3 sd" if hit else (
                    "within 3 sd, partly edited" if edited else "within 3 sd, nothing edited")
            else:
                outcome = "missed (> 3 sd)"
            count(cls, outcome)
            if outcome.startswith("missed") or "partly" in outcome:
                details.append((name, label, outcome, "%.1f sd, %.3f km" % (sigmas_off, km)))

    print("Outcomes per class (%d data sets)" % len(data_sets(quick)))
    for cls, outcomes in table.items():
        print("  %-28s %s" % (cls, ", ".join("%s %d" % kv for kv in sorted(outcomes.items()))))
    print("\nThe rule on the generators' noise: largest epoch ratio, largest access level ratio")
    for name, epoch, level in margins:
        print("  %-12s %6.2f %6.2f" % (name, epoch, level))
    print("\nDetails")
    for d in details:
        print("  ", d)


if __name__ == "__main__":
    main()
