"""Process timing, figures and peer tools shared by the benchmarks (bench/run.py, bench/scan.py).

A tool is one program with its arguments. Each run is timed from outside: the wall time from the
monotonic clock, user and system CPU from the kernel's accounting of the finished process
(wait4), and the peak memory from GNU time when it is installed. A process forked from this
interpreter inherits its memory high-water mark, so the peak of the tool itself is taken from GNU
time (a small process that forks the tool); the CPU times of the tool reach us through its wait4
all the same.
"""
import os, shutil, statistics, subprocess, time

GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


class CheckFailed(Exception):
    """Raised by a tool's counter when its output shows the run was not what it should be."""


def count_nul(path):
    n = 0
    with open(path, "rb") as fh:
        while True:
            chunk = fh.read(1 << 20)
            if not chunk:
                return n
            n += chunk.count(b"\0")


def field(text, name):
    """The whole number after the word `name` in `text`, or None."""
    words = text.split()
    for i, w in enumerate(words[:-1]):
        if w == name:
            try:
                return int(words[i + 1])
            except ValueError:
                return None
    return None


class Tool:
    """A program to time. `counter(stdout path)` gives the entries the run handled (or raises
    CheckFailed); `prepare()`, when given, runs before each run, untimed. An own tool failing
    fails the benchmark; a peer that fails is marked and left out."""

    def __init__(self, name, argv, counter, own, prepare=None, env=None):
        self.name, self.argv, self.counter, self.own = name, argv, counter, own
        self.prepare, self.env = prepare, env
        self.runs = []          # (wall, user, sys, peak MB) per round
        self.problem = None     # text when the tool is left out

    def family(self):
        return self.name.split("-")[0]


def first_line(path, limit=300):
    try:
        with open(path, "rb") as fh:
            lines = fh.read(limit).decode("utf-8", "replace").strip().splitlines()
    except OSError:
        return ""
    return lines[0] if lines else ""


def timed_run(argv, out, err, env=None):
    """Runs argv with standard output and error to the files named: (exit code, wall, user, sys,
    peak MB or None). Raises OSError when the program cannot be started."""
    if not shutil.which(argv[0]):
        raise OSError("%s: no such program" % argv[0])
    peak_file = err + ".peak"
    if GNU_TIME:
        argv = [GNU_TIME, "-q", "-f", "%M", "-o", peak_file] + list(argv)
    with open(out, "wb") as fo, open(err, "wb") as fe:
        start = time.monotonic()
        proc = subprocess.Popen(argv, stdout=fo, stderr=fe, stdin=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.returncode = rc = os.waitstatus_to_exitcode(status)
    peak = None
    if GNU_TIME:
        try:
            with open(peak_file) as fh:
                peak = int(fh.read().split()[-1]) / 1024.0
        except (OSError, ValueError, IndexError):
            pass
    return rc, wall, usage.ru_utime, usage.ru_stime, peak


def run_once(tool, work):
    """Runs the tool once: ((wall, user, sys, peak MB or None, entries), None), or (None, the
    problem). Its standard output and error go to work/stdout and work/stderr."""
    out, err = os.path.join(work, "stdout"), os.path.join(work, "stderr")
    if tool.prepare:
        tool.prepare()
    try:
        rc, wall, user, system, peak = timed_run(tool.argv, out, err, tool.env)
    except OSError as e:
        return None, "cannot start: %s" % e
    if rc != 0:
        first = first_line(err) or first_line(out)
        return None, "exit %d%s" % (rc, (": " + first) if first else "")
    try:
        entries = tool.counter(out)
    except CheckFailed as e:
        return None, str(e)
    return (wall, user, system, peak, entries), None


def stats(values):
    return min(values), statistics.median(values), max(values)


def fmt3(values, digits=3):
    if not values:
        return "n/a"
    lo, med, hi = stats(values)
    return "%.*f / %.*f / %.*f" % (digits, lo, digits, med, digits, hi)


def paired(a, b, scale=1.0):
    """Per-round ratios a/b (times scale) over the rounds both finished."""
    if a.problem or b.problem:
        return []
    n = min(len(a.runs), len(b.runs))
    return [a.runs[i][0] / b.runs[i][0] * scale for i in range(n) if b.runs[i][0] > 0]


def verdict(ratios, target):
    if not ratios:
        return "n/a"
    return "met" if statistics.median(ratios) <= target else "MISSED"


def peak_of(tool):
    peaks = [run[3] for run in tool.runs if run[3] is not None]
    return max(peaks) if peaks else None


def load_average():
    with open("/proc/loadavg") as fh:
        return fh.read().strip()


def _first(path, key):
    try:
        for line in open(path):
            if line.startswith(key):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "?"


def machine_line():
    """One line naming the machine: processor, cores, memory and kernel."""
    return "machine: %s, %d cores, memory %s, %s %s" % (_first("/proc/cpuinfo", "model name"), os.cpu_count() or 0,
                                                        _first("/proc/meminfo", "MemTotal"), os.uname().sysname,
                                                        os.uname().release)


def machine(trees):
    """Prints the machine, kernel, file systems of the trees and the load average."""
    print(machine_line())
    for tree in sorted(set(trees)):
        fs = subprocess.run(["findmnt", "-n", "-o", "FSTYPE,SOURCE", "-T", tree], capture_output=True, text=True)
        print("file system of %s: %s" % (tree, fs.stdout.strip() or "?"))
    print("load average: %s" % load_average())


def drop_caches():
    """Writes dirty pages back and drops the page, dentry and inode caches (needs root)."""
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as fh:
        fh.write("3\n")


def empty_folder(path):
    for name in os.listdir(path):
        os.unlink(os.path.join(path, name))


def walker_tool(bench_walk, tree, threads, mode, outdir, name=None):
    """The scan engine's walker (bench_walk) in a mode: count, collect or collect-shared. Its
    collect files go to outdir, emptied before each run."""
    argv = [bench_walk, tree, "--threads", str(threads), "--mode", mode, "--out", outdir]
    return Tool(name or "%s-%d" % (mode, threads), argv, lambda out: field(open(out).read(), "items"), True,
                prepare=lambda: empty_folder(outdir))


def probe_tool(limitwalk, tree, threads):
    """The getdents64/fstatat probe (limitwalk.c); its count leaves out the root."""
    def count(out):
        n = field(open(out).read(), "entries")
        return None if n is None else n + 1
    return Tool("probe-%d" % threads, [limitwalk, str(threads), tree], count, True)


def fdfind_tool(tree, threads):
    """fdfind on `threads` threads printing every path. fdfind stats an entry only when a
    metadata test asks for it: --changed-before makes it stat every entry, as the walker does.
    Its count leaves out the root."""
    fd = shutil.which("fdfind") or shutil.which("fd")
    tool = Tool("fdfind-%d" % threads,
                [fd or "fdfind", "-u", "-j", str(threads), "-0", "--changed-before", "2999-01-01", ".", tree],
                lambda out: count_nul(out) + 1, False)
    if not fd:
        tool.problem = "missing (install fd-find)"
    return tool


def bfs_tool(tree):
    bfs = shutil.which("bfs")
    tool = Tool("bfs", [bfs or "bfs", tree, "-printf", "%s %p\\0"], count_nul, False)
    if not bfs:
        tool.problem = "missing (install bfs)"
    return tool


def reference_count(tree, work):
    """find's count of the tree's entries (the tree itself included) and find's exit code."""
    out = os.path.join(work, "find.out")
    with open(out, "wb") as fo:
        rc = subprocess.call(["find", tree, "-printf", "%p\\0"], stdout=fo, stderr=subprocess.DEVNULL)
    n = count_nul(out)
    os.unlink(out)
    return n, rc
