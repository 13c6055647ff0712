#!/usr/bin/python3
"""Measures the batch fit's judgement of whole accesses on clean data made
independently of the library (scripts/make_od_samples.py): precise
navigation positions fitted with a simpler force model than their truth's,
noise-free days, stations of mixed precision, the near-zenith case (a pass
0.8 deg from a station's zenith beside coarser telescopes) over many noise
draws and with a telescope or its four-epoch access ten times coarser, and
clean multi-station days over many noise draws. Every data set is clean: a refusal is a false one
and names an innocent access; an epoch edited in the final fit is a good
one left out.

Usage: /usr/bin/python3 scripts/measure_od_rule.py [work folder]
       [--drivers=<path of another build's drivers program>] [--factor=<editFactor>]
(from the top of the checkout, after the build; the first run generates the
data sets into the work folder, later ones and other builds reuse them).
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_od_samples as gen  # noqa: E402
import measure_od_editing as edit  # noqa: E402

GRAZ = gen.Station(1, "Graz", 15.4933, 47.0671, 493.0)
YARRAGADEE = gen.Station(2, "Yarragadee", 115.3467, -29.0464, 244.0)
GREENBELT = gen.Station(3, "Greenbelt", -76.8276, 39.0206, 53.0)
KOUROU = gen.Station(4, "Kourou", -52.8047, 5.2515, 20.0)


def silent(case, scales):
    for access in case["accesses"]:
        access.noise_scale = scales(access)
    return case


def navigation(folder, seed, noise):
    case = gen.navigation_case()
    case["folder"], case["seed"] = folder, seed
    return silent(case, lambda a: noise)


def noise_free_sample(folder):
    case = gen.sample_case()
    case["folder"] = folder
    case["description"] = "The sample without noise."
    case["accesses"][-1].number = 5            # the scenario's lists count from 1
    return silent(case, lambda a: 0.0)


def noise_free_two(folder, kind):
    case = gen.test_case("leo_radec", kind, "A LEO without noise.", 7)
    case["folder"] = folder
    return silent(case, lambda a: 0.0)


def noise_free_leo_gps(folder):
    case = gen.noise_free_case()
    case["folder"] = folder
    return case


def precise_station(folder, seed):
    nav = gen.Satellite(1, "NAV", [26560.0, 0.005, 55.0, 120.0, 30.0, 60.0], 2, False, True, True)
    accesses = [gen.Access(1, "access_NAV_Graz", 17, nav, GRAZ, "obsData_rrr_Graz.txt",
                           noise_scale=0.1),
                gen.Access(2, "access_NAV_Yarragadee", 17, nav, YARRAGADEE,
                           "obsData_rrr_Yarragadee.txt"),
                gen.Access(3, "access_NAV_Greenbelt", 17, nav, GREENBELT,
                           "obsData_rrr_Greenbelt.txt")]
    return dict(folder=folder, prefix="obsData_", start=59366.0, step=120.0, count=361, seed=seed,
                description="A navigation satellite ranged from three stations, one precise.",
                satellites=[nav], accesses=accesses,
                offsets={1: [-3.0, 0.0003, -0.01, 0.015, 0.0, -0.02]})


def coarse_telescope(folder, seed, scale):
    case = gen.zenith_case()
    case["folder"], case["seed"] = folder, seed
    case["accesses"][1].noise_scale = scale      # Graz, every visible epoch
    case["accesses"][2].noise_scale = 1.0        # Yarragadee, four epochs
    return case


def coarse_short(folder, seed, scale):
    case = gen.zenith_case()
    case["folder"], case["seed"] = folder, seed
    case["accesses"][2].noise_scale = scale      # Yarragadee, four epochs
    return case


def mixed_pair(folder, seed, scale):
    case = gen.test_case("leo_radec", 16, "A LEO from a fine and a coarse telescope.", seed)
    case["folder"] = folder
    case["accesses"][0].noise_scale = scale
    return case


def multi_station(folder, seed):
    leo = gen.Satellite(1, "LEO", [6928.0, 0.001, 53.0, 30.0, 40.0, 10.0], 2, False, False, False)
    meo = gen.Satellite(2, "MEO", [26560.0, 0.005, 55.0, 120.0, 30.0, 60.0], 2, False, True, True)
    accesses = [gen.Access(1, "access_LEO_Greenbelt", 12, leo, GREENBELT, "obsData_radar_Gb.txt"),
                gen.Access(2, "access_LEO_Kourou", 12, leo, KOUROU, "obsData_radar_Ko.txt"),
                gen.Access(3, "access_LEO_Graz", 16, leo, GRAZ, "obsData_azel_Graz.txt"),
                gen.Access(4, "access_MEO_Graz", 11, meo, GRAZ, "obsData_radec_Graz.txt"),
                gen.Access(5, "access_MEO_Yarragadee", 11, meo, YARRAGADEE,
                           "obsData_radec_Ya.txt"),
                gen.Access(6, "access_MEO_Kourou", 17, meo, KOUROU, "obsData_rrr_Ko.txt")]
    return dict(folder=folder, prefix="obsData_", start=59366.0, step=60.0, count=721, seed=seed,
                description="A LEO and a MEO from four stations.", satellites=[leo, meo],
                accesses=accesses, offsets={1: [1.0, 0.0002, 0.01, -0.02, 0.0, 0.03],
                                            2: [-3.0, 0.0003, -0.01, 0.015, 0.0, -0.02]})


def classes():
    sets = []
    for seed in (1, 2, 3):
        sets.append(("navigation positions, 1 mm", "nav1mm_%d" % seed,
                     lambda f, s=seed: navigation(f, s, 0.2)))
        sets.append(("navigation positions, 1 cm", "nav1cm_%d" % seed,
                     lambda f, s=seed: navigation(f, s, 2.0)))
        sets.append(("navigation positions, no noise", "nav0_%d" % seed,
                     lambda f, s=seed: navigation(f, s, 0.0)))
    sets.append(("noise-free days", "free_sample", noise_free_sample))
    sets.append(("noise-free days", "free_leo_gps", noise_free_leo_gps))
    for kind in (11, 16, 17):
        sets.append(("noise-free days", "free_%d" % kind, lambda f, k=kind: noise_free_two(f, k)))
    for seed in (1, 2, 3, 4):
        sets.append(("precise ranging station (x0.1)", "precise_%d" % seed,
                     lambda f, s=seed: precise_station(f, s)))
    for seed in range(1, 17):
        sets.append(("near-zenith telescope beside one 10x coarser", "coarse10_%d" % seed,
                     lambda f, s=seed: coarse_telescope(f, s, 10.0)))
    for seed in range(201, 225):
        sets.append(("near-zenith pass beside 5x coarser telescopes", "zenith_%d" % seed,
                     lambda f, s=seed: edit.zenith_case(f, s)))
    for seed in range(1, 9):
        sets.append(("near-zenith pass, four epochs 10x coarser", "short10_%d" % seed,
                     lambda f, s=seed: coarse_short(f, s, 10.0)))
    for seed in range(1, 5):
        sets.append(("telescope 10x coarser than its peer", "pair10_%d" % seed,
                     lambda f, s=seed: mixed_pair(f, s, 10.0)))
    for seed in range(1, 13):
        sets.append(("clean multi-station days", "multi_%d" % seed,
                     lambda f, s=seed: multi_station(f, s)))
    return sets


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    extra = ""
    for a in sys.argv[1:]:
        if a.startswith("--drivers="):
            edit.DRIVERS = os.path.abspath(a.split("=", 1)[1])
        if a.startswith("--factor="):
            extra = "\neditFactor = %s\n" % a.split("=", 1)[1]
    work = os.path.abspath(args[0] if args else "/tmp/od_rule_measure")
    os.makedirs(work, exist_ok=True)
    table = {}
    details = []
    for cls, name, make in classes():
        folder, _ = edit.generate(name, make, work)
        status, console, log = edit.run_fit(folder, os.path.join(work, "runs", name), extra=extra)
        edited = edit.edited_epochs(log)
        if status == 0:
            outcome = "fitted, good epochs edited" if edited else "fitted"
        elif "disagree with each other" in console:
            outcome = "refused, two innocent accesses named as disagreeing"
        elif edit.named_accesses(console):
            outcome = "refused, innocent access named"
        else:
            outcome = "failed otherwise"
        row = table.setdefault(cls, {})
        row[outcome] = row.get(outcome, 0) + 1
        if outcome != "fitted":
            last = [l for l in console.splitlines() if "failed" in l or "disagree" in l]
            details.append((name, outcome, len(edited), last[-1:]))
    for cls, outcomes in table.items():
        print("  %-46s %s" % (cls, ", ".join("%s %d" % kv for kv in sorted(outcomes.items()))))
    print("Details")
    for d in details:
        print("  ", d)


if __name__ == "__main__":
    main()
