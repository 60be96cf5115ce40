#!/usr/bin/env python3
"""Measuring half of bench/scan.sh: a full and an incremental scan through the host program skerro
beside the walkers and archivers that do the same walk, on the trees given; prints the tables, the
per-round paired ratios and the targets (met or missed). scan.sh builds the programs and the trees
and calls this.

usage: scan.py --skerro PROG --admin PROG --bench-walk PROG --limitwalk PROG --mktree SCRIPT
               --work DIR [--rounds N] [--threads N] [--cold-rounds N]
               [--baseline-skerro PROG --baseline-admin PROG] SHAPE:FILES=TREE ...

For each tree, in a private agent home (SKERRO_HOME under DIR), skerro-admin defines a subclient
over the tree with folder-level multithreading on N threads. Then:
  1. full scans (skerro -f 1) side by side with the walker's counting walk, the probe
     (limitwalk.c), fdfind on N threads, bfs, find -printf and GNU tar --listed-incremental to
     /dev/null: every tool once as a warm-up (checked, not timed), then ROUNDS rounds, each in a
     new random order; beside them the same full scan in a second agent home whose settings
     keep the image in the SQLite change store ("nUseSQLiteDirchange=1"), "full-sqlite";
  2. once each, timed: skerro-admin backup-phase --level 1 (the full's image becomes the
     previous image) and mktree.py --mutate 1 (1 % of the files modified, 0.5 % deleted, 0.5 %
     added);
  3. incremental scans (skerro -f 2 -incimage -r <the last full job's reference time> -lf <its
     id>, as the job manager hands them on) against that image, and tar's incremental from the
     full's snapshot file: a warm-up each, then ROUNDS rounds in random order. No backup phase
     runs between them, so every incremental compares with the same image and time and the
     rounds do the same work.
With a baseline (another build of skerro and skerro-admin, e.g. the one before a change), its
full and incremental scans ("full-base", "incremental-base") and the same through the SQLite change
store ("full-sqlite-base", "incremental-sqlite-base") run in the same rounds in agent homes of
their own, with their own backup phase, and every ratio is given for both builds beside the
paired ratios new / baseline. As root, cold-cache rounds follow the full rounds: the page,
dentry and inode caches are dropped before each run of the full scan(s) and the probe.
A summary table of all trees, headed by the machine line, ends the output.

Every run is checked, so that a failing run is never timed as fast: a scan must exit 0, say
"scan phase finished" and leave collect files written by this run whose item lines number find's
count of the tree (full) or of the entries changed since the reference time (incremental), and an
incremental's deleted-item lines the files the mutation deleted; the walkers' counts match find's;
tar's listing (checked in the warm-up with -v) names every entry (full) or the modified and added
files (incremental).
Times, CPU and peak memory: see benchlib.py. Exit status 0, or 1 when a scan, the backup-phase
stand-in, the mutation, the walker or the probe failed or miscounted; a peer that is missing,
fails or miscounts is marked and left out of its pairs.
"""
import argparse, glob, os, random, re, shutil, statistics, subprocess, sys, time

from benchlib import (GNU_TIME, CheckFailed, Tool, bfs_tool, count_nul, drop_caches, fdfind_tool, first_line,
                      fmt3, load_average, machine, machine_line, paired, peak_of, probe_tool, reference_count,
                      run_once, verdict, walker_tool)

TARGETS = {
    "vs_fdfind": 0.5,     # full scan / fdfind on all cores printing paths
    "vs_count": 1.3,      # full scan / the walker's counting walk
    "vs_tar_inc": 0.2,    # incremental scan / tar's incremental
    "inc_vs_full": 1.0,   # incremental scan / full scan (it writes less than the full)
    "cold": 1.1,          # full scan / the probe, caches dropped before each run
    "peak_mb": 64.0,      # peak memory of either scan (up to ten million files)
    "flat": 1.5,          # peak memory of a scan at the largest tree / at the smallest
    "sqlite": 2.0,        # a scan keeping its image in the SQLite change store / the same scan
}
# The deep tree's long paths go to a pass with one worker by design: its own targets.
SHAPE_TARGETS = {"deep": {"vs_fdfind": 0.8, "vs_count": None, "vs_tar_inc": 0.8}}


def target(shape, name):
    return SHAPE_TARGETS.get(shape, {}).get(name, TARGETS[name])
APP = "2:17"
RESULTS = "2_17"
FINISHED = "skerro: scan phase finished; outcome sent to the job manager"
OWN = ("full", "incremental", "backup", "mutate", "count", "probe")
BASE = "-base"                 # suffix of the baseline build's tools


def collect_lines(results, level, since, lines=None):
    """(item lines, deleted-item lines) of the collect files of a level ("CollectTot<n>.qdf" for
    1, "CollectInc<n>.qdf" otherwise). Marker lines (starting with "?" or "%") are not items; of
    them "??D" and "??d" name deleted items. `lines`, a list, gets the item and deleted-item
    lines. Raises CheckFailed when there is no such file or one was not written since `since`."""
    base = "CollectTot" if level == 1 else "CollectInc"
    names = [p for p in glob.glob(os.path.join(results, base + "*.qdf"))
             if re.fullmatch(re.escape(base) + r"[0-9]+\.qdf", os.path.basename(p))]
    if not names:
        raise CheckFailed("no %s<n>.qdf in %s" % (base, results))
    items = deleted = 0
    for name in names:
        if os.stat(name).st_mtime < since - 1:
            raise CheckFailed("%s was not written by this run" % os.path.basename(name))
        with open(name, "rb") as fh:
            for line in fh:
                if line[:1] not in (b"?", b"%"):
                    items += 1
                elif line[:3] in (b"??D", b"??d"):
                    deleted += 1
                else:
                    continue
                if lines is not None:
                    lines.append(line.rstrip(b"\n"))
    return items, deleted


def count_changed(tree, reference, work):
    """find's count of the entries of the tree whose status changed after `reference` (Unix
    seconds), and of them the regular files."""
    out = os.path.join(work, "changed.out")
    counts = []
    for extra in ([], ["-type", "f"]):
        with open(out, "wb") as fo:
            subprocess.call(["find", tree, "-newerct", "@%d" % reference] + extra + ["-printf", "%p\\0"],
                            stdout=fo, stderr=subprocess.DEVNULL)
        counts.append(count_nul(out))
    os.unlink(out)
    return counts


def wait_past(moment):
    """Sleeps until the clock is in a later whole second than `moment`."""
    delay = int(moment) + 1.01 - time.time()
    if delay > 0:
        time.sleep(delay)


def reference_time(home, job):
    """The reference time the full job "job" hands to the next job ("-r N" of its next-phase
    arguments in its journal), as the job manager passes it to the next scan; None without one."""
    try:
        with open(os.path.join(home, "Jobs", str(job), "journal.log"), "rb") as fh:
            text = fh.read().decode("utf-8", "replace")
    except OSError:
        return None
    found = [line for line in text.splitlines() if line.startswith("concatPhaseParams ")]
    values = re.findall(r" -r (\d+)", found[-1]) if found else []
    return int(values[-1]) if values else None


def what_failed(err):
    """": <first line of skerro's standard error> (<its innermost cause>)", or ""."""
    try:
        with open(err, "rb") as fh:
            lines = fh.read(1 << 16).decode("utf-8", "replace").splitlines()
    except OSError:
        return ""
    if not lines:
        return ""
    causes = [line.strip() for line in lines if line.startswith("  cause: ")]
    return ": " + lines[0] + (" (%s)" % causes[-1] if causes else "")


class Subclient:
    """The private agent home of one tree and its subclient; hands out job ids."""

    def __init__(self, args, home, tree, settings="", skerro=None, admin=None):
        self.args, self.home, self.tree, self.settings = args, home, tree, settings
        self.skerro, self.admin_prog = skerro or args.skerro, admin or args.admin
        self.env = dict(os.environ, SKERRO_HOME=home)
        self.results = os.path.join(home, "JobResults", RESULTS)
        self.job = 1000
        self.started = 0.0
        self.last_full = None      # job id of the last full scan that passed its check
        self.reference = None      # reference time the incremental scans get
        self.full_job = None       # the full job whose image and time they compare with
        self.deleted = None        # items the mutation deleted
        self.inc_lines = None      # item and deleted-item lines of the last incremental, sorted

    def admin(self, *arguments):
        """Runs skerro-admin; None, or the problem."""
        out, err = os.path.join(self.args.work, "admin.out"), os.path.join(self.args.work, "admin.err")
        with open(out, "wb") as fo, open(err, "wb") as fe:
            try:
                rc = subprocess.call([self.admin_prog] + list(arguments), stdout=fo, stderr=fe, env=self.env)
            except OSError as e:
                return "skerro-admin cannot start: %s" % e
        if rc != 0:
            return "skerro-admin %s: exit %d: %s" % (" ".join(arguments[:2]), rc, first_line(err) or first_line(out))
        return None

    def define(self, threads):
        shutil.rmtree(self.home, ignore_errors=True)     # a home of an earlier run in this work folder
        os.makedirs(self.home, mode=0o750)
        if self.settings:
            with open(os.path.join(self.home, "settings.ini"), "w") as fh:
                fh.write("[FileSystemAgent]\n" + self.settings)
        return (self.admin("client", "add", "--name", "bench")
                or self.admin("subclient", "add", "--client", "bench", "--app", APP, "--content", self.tree)
                or self.admin("subclient", "option", "--app", APP, "folderLevelMultiThreading=yes",
                              "folderLevelThreadCount=%d" % threads))

    def scan_tool(self, name, level, expected):
        """skerro's scan phase at a backup level; each run is a new job. An incremental gets, as
        the job manager gives them, incremental image mode ("-incimage", index version 2), the
        reference time `self.reference` ("-r") and the id of the full job whose image it compares
        with ("-lf"); its collect files must also name `self.deleted` deleted items."""
        base = [self.skerro, "-vm", "Instance001", "-j", "0", "-jt", "bench-token", "-cn", "bench",
                "-a", APP, "-f", str(level)]
        tool = Tool(name, list(base), None, True, env=self.env)
        tool.expected, tool.counts = expected, "item lines in the collect files"

        def prepare():
            self.job += 1
            while os.path.exists(os.path.join(self.home, "Jobs", str(self.job))):
                self.job += 1
            tool.argv[:] = base + ([] if level == 1 else ["-incimage", "-r", str(self.reference),
                                                          "-lf", str(self.full_job)])
            tool.argv[4] = str(self.job)
            self.started = time.time()

        def count(out):
            with open(out, "rb") as fh:
                said = fh.read().decode("utf-8", "replace")
            if FINISHED not in said.splitlines():
                raise CheckFailed("job %d: no \"scan phase finished\" on its output%s" % (
                    self.job, what_failed(os.path.join(self.args.work, "stderr"))))
            lines = []
            items, deleted = collect_lines(self.results, level, self.started, lines)
            if level != 1:
                self.inc_lines = sorted(lines)
            if level == 1:
                self.last_full = self.job
            elif deleted != self.deleted:
                raise CheckFailed("job %d: %d deleted items in the collect files, the mutation deleted %d" % (
                    self.job, deleted, self.deleted))
            return items

        tool.prepare, tool.counter = prepare, count
        return tool


def tar_tool(name, tree, snapshot, expected, start_from=None, files_only=False):
    """GNU tar --listed-incremental to /dev/null (tar reads no file data for /dev/null). Timed runs
    list nothing; the warm-up lists with -v and counts the entries (files_only: the entries that
    are not folders). start_from: the snapshot file of the full, copied before each run."""
    tar = shutil.which("tar") or "tar"

    def argv(verbose):
        return [tar, "--listed-incremental=" + snapshot, "-c" + ("v" if verbose else "") + "f", "/dev/null",
                "-C", tree, "."]

    def prepare():
        if start_from:
            shutil.copyfile(start_from, snapshot)
        elif os.path.exists(snapshot):
            os.unlink(snapshot)

    def count(out):
        if not tool.listing:
            return tool.expected
        n = 0
        with open(out, "rb") as fh:
            for line in fh:
                if not files_only or not line.rstrip(b"\n").endswith(b"/"):
                    n += 1
        return n

    tool = Tool(name, argv(False), count, False, prepare=prepare)
    tool.expected, tool.check_argv, tool.listing = expected, argv(True), False
    if not shutil.which("tar"):
        tool.problem = "missing (install tar)"
    return tool


def measure(tool, work, checking=False):
    """One run: (result, problem). A checking run uses the tool's listing form when it has one."""
    timed_argv = tool.argv
    if checking and getattr(tool, "check_argv", None):
        tool.argv, tool.listing = tool.check_argv, True
    try:
        result, problem = run_once(tool, work)
    finally:
        tool.argv, tool.listing = timed_argv, False
    expected = getattr(tool, "expected", None)
    if problem is None and expected is not None and result[4] != expected:
        problem = "%s %s, expected %d" % (getattr(tool, "counts", "count"), result[4], expected)
    return result, problem


def run_rounds(tools, args, label):
    """A warm-up (each tool once, checked) and then the timed rounds, each in a random order."""
    for tool in tools:
        if not tool.problem:
            _, problem = measure(tool, args.work, checking=True)
            if problem:
                tool.problem = "warm-up: " + problem
    for r in range(args.rounds):
        order = [t for t in tools if not t.problem]
        random.shuffle(order)
        for tool in order:
            result, problem = measure(tool, args.work)
            if problem:
                tool.problem = "round %d: %s" % (r + 1, problem)
            else:
                tool.runs.append(result[:4])
        print("  %s round %d/%d done" % (label, r + 1, args.rounds), flush=True)


def once(tool, args):
    """A step timed once (the backup-phase stand-in, the mutation)."""
    result, problem = measure(tool, args.work)
    if problem:
        tool.problem = problem
    else:
        tool.runs.append(result[:4])
    return result


def print_tools(tools):
    print("%-14s %-26s %-9s %-9s %-9s %s" % ("tool", "wall s min / median / max", "user s", "sys s", "peak MB",
                                              "checked"))
    for tool in tools:
        if tool.problem or not tool.runs:
            print("%-14s %s" % (tool.name, "-- " + (tool.problem or "no runs")))
            continue
        col = lambda k: statistics.median(run[k] for run in tool.runs)
        peak = peak_of(tool)
        expected = getattr(tool, "expected", None)
        print("%-14s %-26s %-9.3f %-9.3f %-9s %s" % (tool.name, fmt3([run[0] for run in tool.runs]), col(1), col(2),
                                                   "n/a" if peak is None else "%.1f" % peak,
                                                   getattr(tool, "note", None) or
                                                   ("%d ok" % expected if expected is not None else "exit 0")))


def backup_and_reference(sub, name, args):
    """The backup-phase stand-in of a subclient's home: the image of its last full scan becomes
    the previous image, and the reference time that job handed on goes to its incremental scans,
    as the job manager would pass it."""
    backup = Tool(name, [sub.admin_prog, "backup-phase", "--app", APP, "--level", "1"], lambda out: None, True,
                  env=sub.env)
    backup.expected = None
    if sub.last_full is None:
        backup.problem = "not run: the full scan failed"
        return backup
    sub.reference, sub.full_job = reference_time(sub.home, sub.last_full), sub.last_full
    if sub.reference is None:
        backup.problem = "job %d handed on no reference time (no \"-r\" in its next-phase arguments)" % (
            sub.last_full)
    else:
        once(backup, args)
    return backup


def cold_rounds(scans, probe, args, label, lines):
    """Cold-cache rounds: before each run of each scan and of the probe, the caches are dropped."""
    tools = [t for t in scans + [probe] if not t.problem]
    if args.cold_rounds <= 0 or probe.problem or not tools:
        return
    runs = {t.name: [] for t in tools}
    for r in range(args.cold_rounds):
        random.shuffle(tools)
        for tool in tools:
            drop_caches()
            result, problem = measure(tool, args.work)
            if problem:
                print("  cold %s: %s" % (tool.name, problem))
                tool.problem = "cold round %d: %s" % (r + 1, problem)
                return
            runs[tool.name].append(result[0])
        print("  cold round %d/%d done" % (r + 1, args.cold_rounds), flush=True)
    print("cold cache (caches dropped before each run, %d rounds), wall s min / median / max:" % args.cold_rounds)
    for name, values in runs.items():
        print("  %-34s %s" % (name, fmt3(values)))
    for scan in scans:
        if scan.name in runs:
            ratios = [a / b for a, b in zip(runs[scan.name], runs[probe.name]) if b > 0]
            name = "cold %s / %s" % (scan.name, probe.name)
            print("  %-34s %-24s target <= %.2f: %s" % (name, fmt3(ratios, 2), TARGETS["cold"],
                                                        verdict(ratios, TARGETS["cold"])))
            lines.append((label, name, ratios, TARGETS["cold"]))


def bench_tree(shape, files, tree, args, lines, memory, summary):
    threads = args.threads
    label = "%s-%s" % (shape, files)
    work = args.work
    expected, find_rc = reference_count(tree, work)
    print("\n== %s: %s, %d entries (find -printf '%%p\\0'%s)" % (
        label, tree, expected, "" if find_rc == 0 else ", find exit %d" % find_rc), flush=True)
    subs = {"": Subclient(args, os.path.join(work, "home-" + label), tree)}
    if args.baseline_skerro:
        subs[BASE] = Subclient(args, os.path.join(work, "home-base-" + label), tree,
                               skerro=args.baseline_skerro, admin=args.baseline_admin)
    fulls = {}
    for suffix, sub in subs.items():
        problem = sub.define(threads)
        if problem:
            print("  subclient%s: %s" % (suffix, problem))
        print("  subclient %s over the tree, folder-level multithreading on %d threads; agent home %s (%s)" % (
            APP, threads, sub.home, sub.skerro))
        fulls[suffix] = sub.scan_tool("full" + suffix, 1, expected)
        if problem:
            fulls[suffix].problem = problem
    full = fulls[""]

    outdir = os.path.join(work, "out")
    snap_full, snap_inc = os.path.join(work, "tar-full.snar"), os.path.join(work, "tar-inc.snar")
    # The same full scan keeping its image in the SQLite change store, in a home of its own (and
    # the baseline build's, in another).
    sqlite_subs = {"": Subclient(args, os.path.join(work, "home-sqlite-" + label), tree, "nUseSQLiteDirchange=1\n")}
    if args.baseline_skerro:
        sqlite_subs[BASE] = Subclient(args, os.path.join(work, "home-sqlite-base-" + label), tree,
                                      "nUseSQLiteDirchange=1\n", skerro=args.baseline_skerro,
                                      admin=args.baseline_admin)
    full_sqlites = {}
    for suffix, sub in sqlite_subs.items():
        problem = sub.define(threads)
        full_sqlites[suffix] = sub.scan_tool("full-sqlite" + suffix, 1, expected)
        if problem:
            full_sqlites[suffix].problem = problem
    find = Tool("find", ["find", tree, "-printf", "%p\\0"], count_nul, False)
    find.expected = expected
    probe = probe_tool(args.limitwalk, tree, threads)
    peers = [walker_tool(args.bench_walk, tree, threads, "count", outdir), probe,
             fdfind_tool(tree, threads), bfs_tool(tree), find, tar_tool("tar-full", tree, snap_full, expected)]
    for tool in peers:
        if not hasattr(tool, "expected"):
            tool.expected = expected
    phase_a = list(fulls.values()) + list(full_sqlites.values()) + peers
    # Whatever the tree's making changed lies in an earlier second than any scan's start, so the
    # incremental's reference time separates it from the mutation.
    wait_past(os.stat(tree).st_ctime)
    run_rounds(phase_a, args, "full")
    cold_rounds(list(fulls.values()), probe, args, label, lines)

    backups = {suffix: backup_and_reference(sub, "backup-phase" + suffix, args) for suffix, sub in subs.items()}
    backup_sqlites = {suffix: backup_and_reference(sub, "backup-phase-sqlite" + suffix, args)
                      for suffix, sub in sqlite_subs.items()}
    for suffix, backup in backup_sqlites.items():
        if full_sqlites[suffix].problem and not backup.problem:
            backup.problem = "not run: the full scan failed"
    for suffix, backup in backups.items():
        if fulls[suffix].problem and not backup.problem:
            backup.problem = "not run: the full scan failed"
    mutate = Tool("mutate", [sys.executable, args.mktree, tree, "--mutate", "1"],
                  lambda out: open(out).read().strip(), True)
    mutate.expected = None
    result = once(mutate, args)
    changed = changed_entries = deleted = None
    if result:
        m = re.fullmatch(r"modified (\d+) deleted (\d+) added (\d+)", result[4])
        if m:
            changed, deleted = int(m.group(1)) + int(m.group(3)), int(m.group(2))
            mutate.note = result[4]
        else:
            mutate.problem, mutate.runs = "unexpected output: %s" % result[4], []
    references = [sub.reference for sub in subs.values() if sub.reference is not None]
    if changed is not None and references:
        # What the incremental must collect: every entry changed since the reference time (the
        # changed and added files and the folders that gained or lost entries). Every home's
        # reference time lies between the tree's making and the mutation, so the count is one.
        changed_entries, changed_files = count_changed(tree, min(references), work)
        if changed_files != changed:
            mutate.problem = "find sees %d files changed since the reference time, the mutation %d" % (
                changed_files, changed)
            changed_entries = None

    incs = {}
    for suffix, sub in subs.items():
        sub.deleted = deleted
        inc = incs[suffix] = sub.scan_tool("incremental" + suffix, 2, changed_entries)
        if changed is None or changed_entries is None:
            inc.problem = "not run: the mutation failed"
        elif backups[suffix].problem:
            inc.problem = "not run: no previous image (%s: %s)" % (backups[suffix].name, backups[suffix].problem)
    incremental = incs[""]
    inc_sqlites = {}
    for suffix, sub in sqlite_subs.items():
        sub.deleted = deleted
        inc = inc_sqlites[suffix] = sub.scan_tool("incremental-sqlite" + suffix, 2, changed_entries)
        if changed is None or changed_entries is None:
            inc.problem = "not run: the mutation failed"
        elif backup_sqlites[suffix].problem:
            inc.problem = "not run: no previous store (%s)" % backup_sqlites[suffix].problem
    tar_inc = tar_tool("tar-inc", tree, snap_inc, changed, start_from=snap_full, files_only=True)
    if changed is None:
        tar_inc.problem = "not run: the mutation failed"
    if tar_inc.problem is None and not os.path.exists(snap_full):
        tar_inc.problem = "not run: no snapshot file from tar's full"
    run_rounds(list(incs.values()) + list(inc_sqlites.values()) + [tar_inc], args, "incremental")
    if changed_entries is not None:
        for inc in list(incs.values()) + list(inc_sqlites.values()):
            inc.note = "%d ok, %d deleted ok" % (changed_entries, deleted)
    # The incremental through the store collects what the flat one collects, line for line (each
    # run compares with the same previous state, so the last runs stand for all).
    for suffix, inc_sqlite in inc_sqlites.items():
        sub_sqlite = sqlite_subs[suffix]
        if not inc_sqlite.problem and not incremental.problem and sub_sqlite.inc_lines != subs[""].inc_lines:
            a, b = set(sub_sqlite.inc_lines or []), set(subs[""].inc_lines or [])
            inc_sqlite.problem = "its collect files differ from the flat incremental's: %d lines only in its, %d " \
                "only in the flat one's (e.g. %r)" % (len(a - b), len(b - a), sorted(a ^ b)[:1])
        elif not inc_sqlite.problem and not incremental.problem:
            inc_sqlite.note += ", = flat incremental's lines"

    tools = phase_a + list(backups.values()) + list(backup_sqlites.values()) + [mutate] + list(incs.values()) + \
        list(inc_sqlites.values()) + [tar_inc]
    print(machine_line())
    print_tools(tools)
    by = {t.name: t for t in tools}
    fd, count = "fdfind-%d" % threads, "count-%d" % threads

    print("pairs (per-round ratios, min / median / max):")

    def pair(a, b, key=None):
        ratios = paired(by[a], by[b])
        goal = target(shape, key) if key else None
        text = "  %-34s %-24s" % ("%s / %s" % (a, b), fmt3(ratios, 2))
        if goal is not None:
            text += " target <= %.2f: %s" % (goal, verdict(ratios, goal))
            lines.append((label, "%s / %s" % (a, b), ratios, goal))
        print(text)
        return ratios

    row = {"entries": expected}
    for suffix in subs:
        f, i = "full" + suffix, "incremental" + suffix
        row[suffix] = {
            "full": [r[0] for r in by[f].runs] if not by[f].problem else [],
            "inc": [r[0] for r in by[i].runs] if not by[i].problem else [],
            "fd": pair(f, fd, "vs_fdfind"),
            "count": pair(f, count, "vs_count"),
            "inc_full": pair(i, f, "inc_vs_full"),
            "tar": pair(i, "tar-inc", "vs_tar_inc"),
            "peak": [peak_of(by[n]) if by[n].runs and not by[n].problem else None for n in (f, i)],
        }
        for other in ("probe-%d" % threads, "bfs", "find", "tar-full"):
            pair(f, other)
    if BASE in subs:
        row["new_old"] = [pair("full", "full" + BASE), pair("incremental", "incremental" + BASE)]
    for suffix in sqlite_subs:
        if suffix in subs:
            row[suffix]["sqlite"] = [pair("full-sqlite" + suffix, "full" + suffix, "sqlite"),
                                     pair("incremental-sqlite" + suffix, "incremental" + suffix, "sqlite")]
    if BASE in sqlite_subs:
        row["sqlite_new_old"] = [pair("full-sqlite", "full-sqlite" + BASE),
                                 pair("incremental-sqlite", "incremental-sqlite" + BASE)]
    summary.append((label, row))
    for name in ["full", "full-sqlite", "incremental", "incremental-sqlite"] + (
            ["full" + BASE, "incremental" + BASE, "full-sqlite" + BASE, "incremental-sqlite" + BASE] if BASE in subs
            else []):
        peak = peak_of(by[name]) if by[name].runs and not by[name].problem else None
        lines.append((label, "peak MB of the %s scan" % name, [] if peak is None else [peak], TARGETS["peak_mb"]))
        memory.setdefault((shape, name), []).append((files, expected, peak))
    return [t for t in tools if t.problem]


def print_summary(summary):
    """One table of all trees as docs/performance.md quotes it: medians of the runs and of the per-round
    ratios, the baseline build's row under each tree's when there is one."""
    med = lambda v, d=2: "n/a" if not v else "%.*f" % (d, statistics.median(v))
    mb = lambda p: "n/a" if p is None else "%.0f" % p
    print("\n== summary (medians)")
    print(machine_line())
    print("| tree (entries) | build | full s | incremental s | full / fdfind | full / count | incremental / full "
          "| incremental / tar incremental | peak MB full / incr. |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, row in summary:
        for suffix in ("", BASE):
            if suffix not in row:
                continue
            r = row[suffix]
            print("| %s (%d) | %s | %s | %s | %s | %s | %s | %s | %s / %s |" % (
                label, row["entries"], "baseline" if suffix else "this", med(r["full"], 3), med(r["inc"], 3),
                med(r["fd"]), med(r["count"]), med(r["inc_full"]), med(r["tar"]), mb(r["peak"][0]),
                mb(r["peak"][1])))
    if any("new_old" in row for _, row in summary):
        print("paired per round, this build / baseline (medians): " + "; ".join(
            "%s full %s, incremental %s" % (label, med(row["new_old"][0]), med(row["new_old"][1]))
            for label, row in summary if "new_old" in row))
    print("the SQLite change store, paired per round (medians): " + "; ".join(
        "%s %s" % (label, ", ".join(
            ["%s: full-sqlite / full %s, incremental-sqlite / incremental %s" % (
                "baseline" if suffix else "this", med(row[suffix]["sqlite"][0]), med(row[suffix]["sqlite"][1]))
             for suffix in ("", BASE) if suffix in row and "sqlite" in row[suffix]] +
            (["this / baseline full-sqlite %s, incremental-sqlite %s" % (
                med(row["sqlite_new_old"][0]), med(row["sqlite_new_old"][1]))] if "sqlite_new_old" in row else [])))
        for label, row in summary))


def print_memory(memory):
    """Peak memory of the scans over the tree sizes measured; flat = the largest tree's peak at
    most TARGETS["flat"] times the smallest tree's."""
    if not any(len(v) > 1 for v in memory.values()):
        return
    print("\n== peak memory over tree sizes (flat: largest <= %.1f x smallest)" % TARGETS["flat"])
    for (shape, name), rows in sorted(memory.items()):
        rows = sorted(rows, key=lambda r: r[1])
        text = ", ".join("%d entries %s MB" % (n, "n/a" if p is None else "%.1f" % p) for _, n, p in rows)
        peaks = [p for _, _, p in rows if p is not None]
        if len(peaks) < 2 or len(rows) < 2:
            judged = "n/a"
        else:
            growth = peaks[-1] / peaks[0] if peaks[0] else float("inf")
            per = (peaks[-1] - peaks[0]) / max(1, rows[-1][1] - rows[0][1]) * 1e6
            judged = "%.2f x, %+.1f MB per million entries: %s" % (growth, per,
                                                                  "flat" if growth <= TARGETS["flat"] else "GROWS")
        print("  %-8s %-12s %s; %s" % (shape, name, text, judged))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option in ("--skerro", "--admin", "--bench-walk", "--limitwalk", "--mktree", "--work"):
        ap.add_argument(option, required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--cold-rounds", type=int, default=3)
    ap.add_argument("--baseline-skerro")
    ap.add_argument("--baseline-admin")
    ap.add_argument("trees", nargs="+", metavar="SHAPE:FILES=TREE")
    args = ap.parse_args()
    if args.rounds < 1 or args.threads < 1:
        ap.error("--rounds and --threads must be at least 1")
    if bool(args.baseline_skerro) != bool(args.baseline_admin):
        ap.error("--baseline-skerro and --baseline-admin go together")
    specs = []
    for spec in args.trees:
        m = re.fullmatch(r"([a-z]+):(\d+)=(.+)", spec)
        if not m or not os.path.isdir(m.group(3)):
            ap.error("not SHAPE:FILES=FOLDER: %s" % spec)
        specs.append((m.group(1), int(m.group(2)), os.path.abspath(m.group(3))))
    os.makedirs(os.path.join(args.work, "out"), exist_ok=True)

    machine([tree for _, _, tree in specs])
    print("rounds %d after a warm-up, %d threads, random order in each round" % (args.rounds, args.threads))
    if args.baseline_skerro:
        print("baseline build: %s, %s" % (args.baseline_skerro, args.baseline_admin))
    if not GNU_TIME:
        print("peak memory: n/a (GNU time is not installed at /usr/bin/time)")
    if args.cold_rounds > 0 and os.geteuid() != 0:
        print("cold cache: skipped (dropping the page cache needs root)")
        args.cold_rounds = 0
    elif args.cold_rounds <= 0:
        print("cold cache: skipped (COLD=0)")
    lines, memory, failed, summary = [], {}, [], []
    for shape, files, tree in specs:
        failed += [("%s-%d" % (shape, files), t)
                   for t in bench_tree(shape, files, tree, args, lines, memory, summary)]

    print("\n== targets (median of the per-round ratios)")
    print(machine_line())
    for label, name, values, target in lines:
        print("  %-16s %-34s %-8s target <= %-6.2f %s" % (label, name, "%.2f" % statistics.median(values)
                                                         if values else "n/a", target, verdict(values, target)))
    print_memory(memory)
    print_summary(summary)
    print("load average at the end: %s" % load_average())
    own_failed = False
    for label, tool in failed:
        own = tool.family() in OWN
        own_failed = own_failed or own
        problem = tool.problem
        kind = "peer left out" if not own else "FAILED"
        if own and problem.startswith("not run: "):
            kind, problem = "not run", problem[len("not run: "):]
        print("%s: %s on %s: %s" % (kind, tool.name, label, problem))
    return 1 if own_failed else 0


if __name__ == "__main__":
    sys.exit(main())
