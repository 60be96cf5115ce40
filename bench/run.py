#!/usr/bin/env python3
"""Measuring half of bench/run.sh: runs the walker and its peers on the trees given, checks every
tool's entry count against find's, and prints the tables, the per-round paired ratios and the
targets (met or missed). run.sh builds the programs and the trees and calls this.

usage: run.py --bench-walk PROG --limitwalk PROG --work DIR [--rounds N] [--threads "1 2 4 8"]
              [--cold-rounds N] SHAPE=TREE ...

Every tool and thread count runs once as a warm-up (its count checked, not timed), then ROUNDS
times, all of them in a new random order in each round. Times, user and system CPU and peak
memory come from the kernel's accounting of each finished process (wait4). A peer that is
missing, fails or miscounts is marked and left out of the pairs; the run goes on. Exit status:
0, or 1 when the walker or the probe failed or miscounted.
"""
import argparse, os, random, statistics, sys

from benchlib import (GNU_TIME, bfs_tool, drop_caches, fdfind_tool, fmt3, load_average, machine, paired, peak_of,
                      probe_tool, reference_count, run_once, verdict, walker_tool)

TARGETS = {
    "efficiency": 1.4,   # count-N / (count-1 / N), uniform, wide and deep
    "collect": 1.15,     # collect-N / count-N, every shape
    "shared": 1.5,       # shared-N / count-N, every shape
    "vs_fdfind": 0.25,   # count-N / fdfind-N, uniform
    "peak_mb": 16.0,     # peak memory of count-N
    "cold": 1.05,        # cold cache count-N / probe-N
}
OWN = ("count", "collect", "shared", "probe")


def make_tools(tree, threads, args, work):
    top = threads[-1]
    outdir = os.path.join(work, "out")
    tools = []
    for t in threads:
        tools.append(walker_tool(args.bench_walk, tree, t, "count", outdir))
        tools.append(probe_tool(args.limitwalk, tree, t))
    tools.append(walker_tool(args.bench_walk, tree, top, "collect", outdir))
    tools.append(walker_tool(args.bench_walk, tree, top, "collect-shared", outdir, "shared-%d" % top))
    if top != 1:
        tools.append(walker_tool(args.bench_walk, tree, 1, "collect", outdir))
    tools.append(fdfind_tool(tree, top))
    tools.append(bfs_tool(tree))
    return tools


def measure(tool, work, expected):
    result, problem = run_once(tool, work)
    if problem is None and result[4] != expected:
        problem = "count %s, find counts %d" % (result[4], expected)
    return result, problem


def bench_shape(shape, tree, threads, args, work, lines):
    expected, find_rc = reference_count(tree, work)
    tools = make_tools(tree, threads, args, work)
    by = {t.name: t for t in tools}
    top = threads[-1]
    print("\n== %s: %s, %d entries (find -printf '%%p\\0'%s)" % (
        shape, tree, expected, "" if find_rc == 0 else ", find exit %d" % find_rc), flush=True)
    # Warm-up: every tool once, counts checked, not timed.
    for tool in tools:
        if tool.problem:
            continue
        _, tool.problem = measure(tool, work, expected)
    for r in range(args.rounds):
        order = [t for t in tools if not t.problem]
        random.shuffle(order)
        for tool in order:
            result, problem = measure(tool, work, expected)
            if problem:
                tool.problem = "round %d: %s" % (r + 1, problem)
            else:
                tool.runs.append(result[:4])
        print("  round %d/%d done" % (r + 1, args.rounds), flush=True)

    print("%-12s %-26s %-9s %-9s %-9s %s" % ("tool", "wall s min / median / max", "user s", "sys s",
                                              "peak MB", "entries"))
    for tool in tools:
        if tool.problem or not tool.runs:
            print("%-12s %s" % (tool.name, "-- " + (tool.problem or "no runs")))
            continue
        col = lambda k: statistics.median(run[k] for run in tool.runs)
        peak = peak_of(tool)
        print("%-12s %-26s %-9.3f %-9.3f %-9s %d ok" % (tool.name, fmt3([run[0] for run in tool.runs]), col(1),
                                                      col(2), "n/a" if peak is None else "%.1f" % peak, expected))

    print("pairs (per-round ratios, min / median / max):")
    def pair(label, ratios, target=None):
        text = "  %-44s %-24s" % (label, fmt3(ratios, 2))
        if target is not None:
            text += " target <= %.2f: %s" % (target, verdict(ratios, target))
        print(text)
        return ratios
    for t in threads:
        pair("count-%d / probe-%d" % (t, t), paired(by["count-%d" % t], by["probe-%d" % t]))
    pair("collect-%d / fdfind-%d" % (top, top), paired(by["collect-%d" % top], by["fdfind-%d" % top]))
    pair("collect-1 / bfs", paired(by["collect-1"], by["bfs"]))
    coll = pair("collect-%d / count-%d" % (top, top), paired(by["collect-%d" % top], by["count-%d" % top]),
                TARGETS["collect"])
    shared = pair("shared-%d / count-%d" % (top, top), paired(by["shared-%d" % top], by["count-%d" % top]),
                  TARGETS["shared"])
    print("thread sweep (speedup over 1 thread, per round):")
    for t in threads[1:]:
        pair("count-1 / count-%d" % t, paired(by["count-1"], by["count-%d" % t]))
        pair("probe-1 / probe-%d" % t, paired(by["probe-1"], by["probe-%d" % t]))
    eff = []
    if top > 1:
        eff = pair("count-%d / (count-1 / %d)" % (top, top), paired(by["count-%d" % top], by["count-1"], top),
                   TARGETS["efficiency"] if shape in ("uniform", "wide", "deep") else None)

    lines.append((shape, "collect-%d / count-%d" % (top, top), coll, TARGETS["collect"]))
    lines.append((shape, "shared-%d / count-%d" % (top, top), shared, TARGETS["shared"]))
    if shape in ("uniform", "wide", "deep") and top > 1:
        lines.append((shape, "count-%d / (count-1 / %d)" % (top, top), eff, TARGETS["efficiency"]))
    if shape == "uniform":
        lines.append((shape, "count-%d / fdfind-%d" % (top, top),
                      paired(by["count-%d" % top], by["fdfind-%d" % top]), TARGETS["vs_fdfind"]))
    count_top = by["count-%d" % top]
    peak = peak_of(count_top) if count_top.runs and not count_top.problem else None
    lines.append((shape, "peak MB of count-%d (%d entries; target at 3M)" % (top, expected),
                  [] if peak is None else [peak], TARGETS["peak_mb"]))

    if args.cold_rounds > 0:
        cold_shape(shape, tree, by["count-%d" % top], by["probe-%d" % top], args, work, expected, lines)
    return [t for t in tools if t.problem]


def cold_shape(shape, tree, count, probe, args, work, expected, lines):
    if count.problem or probe.problem:
        return
    runs = {count.name: [], probe.name: []}
    for _ in range(args.cold_rounds):
        order = [count, probe]
        random.shuffle(order)
        for tool in order:
            drop_caches()
            result, problem = measure(tool, work, expected)
            if problem:
                print("  cold %s: %s" % (tool.name, problem))
                return
            runs[tool.name].append(result[0])
    ratios = [a / b for a, b in zip(runs[count.name], runs[probe.name]) if b > 0]
    print("cold cache (caches dropped before each run, %d rounds):" % args.cold_rounds)
    print("  %-44s %s" % (count.name + " wall s", fmt3(runs[count.name])))
    print("  %-44s %s" % (probe.name + " wall s", fmt3(runs[probe.name])))
    print("  %-44s %-24s target <= %.2f: %s" % ("cold %s / %s" % (count.name, probe.name), fmt3(ratios, 2),
                                                TARGETS["cold"], verdict(ratios, TARGETS["cold"])))
    lines.append((shape, "cold %s / %s" % (count.name, probe.name), ratios, TARGETS["cold"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bench-walk", required=True)
    ap.add_argument("--limitwalk", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--threads", default="1 2 4 8")
    ap.add_argument("--cold-rounds", type=int, default=3)
    ap.add_argument("trees", nargs="+", metavar="SHAPE=TREE")
    args = ap.parse_args()
    try:
        threads = sorted(set(int(t) for t in args.threads.split()))
    except ValueError:
        ap.error("--threads wants whole numbers")
    if not threads or threads[0] != 1 or args.rounds < 1:
        ap.error("the thread list must hold 1, and --rounds be at least 1")
    pairs = []
    for spec in args.trees:
        shape, sep, tree = spec.partition("=")
        if not sep or not os.path.isdir(tree):
            ap.error("not SHAPE=FOLDER: %s" % spec)
        pairs.append((shape, os.path.abspath(tree)))
    os.makedirs(os.path.join(args.work, "out"), exist_ok=True)

    machine([tree for _, tree in pairs])
    print("rounds %d after a warm-up, threads %s, random order in each round" % (args.rounds,
                                                                                  " ".join(map(str, threads))))
    if not GNU_TIME:
        print("peak memory: n/a (GNU time is not installed at /usr/bin/time)")
    if args.cold_rounds > 0 and os.geteuid() != 0:
        print("cold cache: skipped (dropping the page cache needs root)")
        args.cold_rounds = 0
    elif args.cold_rounds <= 0:
        print("cold cache: skipped (COLD=0)")
    lines, failed = [], []
    for shape, tree in pairs:
        failed += [(shape, t) for t in bench_shape(shape, tree, threads, args, args.work, lines)]

    print("\n== targets (median of the per-round ratios)")
    for shape, label, values, target in lines:
        print("  %-8s %-44s %-8s target <= %-5.2f %s" % (shape, label, "%.2f" % statistics.median(values)
                                                          if values else "n/a", target, verdict(values, target)))
    print("load average at the end: %s" % load_average())
    own_failed = [(s, t) for s, t in failed if t.family() in OWN]
    for shape, tool in failed:
        kind = "FAILED" if tool.family() in OWN else "peer left out"
        print("%s: %s on %s: %s" % (kind, tool.name, shape, tool.problem))
    return 1 if own_failed else 0


if __name__ == "__main__":
    sys.exit(main())
