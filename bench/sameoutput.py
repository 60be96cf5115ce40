#!/usr/bin/env python3
"""Do two builds of skerro write the same output? A full and an incremental scan of the odd tree
(mktree.py --odd: names with blanks, newlines, non-UTF-8 bytes, links, a FIFO, a path longer than
4096 bytes) by each build, in an agent home of its own, and their work files compared.

usage: sameoutput.py --base BUILD --new BUILD [--files N] [--work DIR] [--threads T]

Both builds scan the same tree: the two full scans (job 2001), skerro-admin backup-phase --level
1 in each home, one mutation of the tree (mktree.py --mutate 10, in a later second than both
full scans), then the two incremental scans (job 2002, "-incimage -r <the first full's reference
time> -lf 2001", so that both compare with the same time). After each scan the results folder's
collect files ("Collect*.qdf"), the image ("DCTmp.qdf") and the split configuration are kept;
the home's path is replaced by "<home>" and the collect files' lines are sorted (the scan threads
write them in any order); the image is compared as written (its order is the path order). The
true-up state (job times) and the mount configuration are not output of the scan and are left
out. Prints each file compared and "same" or the first lines that differ; exit 0 when all are
the same, 1 otherwise, 2 when a scan fails.
"""
import argparse, glob, os, re, shutil, subprocess, sys, tempfile, time

APP = "2:17"
RESULTS = "2_17"
FINISHED = b"skerro: scan phase finished; outcome sent to the job manager"
KEPT = re.compile(r"(Collect(Tot|Inc)[0-9]+\.qdf|DCTmp\.qdf|split_config)$")


def run(argv, env, out):
    with open(out, "wb") as fo:
        rc = subprocess.call(argv, stdout=fo, stderr=subprocess.STDOUT, env=env)
    with open(out, "rb") as fh:
        said = fh.read()
    return rc, said


class Home:
    def __init__(self, name, build, work, tree, threads):
        self.name, self.build = name, build
        self.home = os.path.join(work, "home-" + name)
        self.env = dict(os.environ, SKERRO_HOME=self.home)
        self.out = os.path.join(work, name + ".out")
        os.makedirs(self.home, mode=0o750)
        for args in (["client", "add", "--name", "bench"],
                     ["subclient", "add", "--client", "bench", "--app", APP, "--content", tree],
                     ["subclient", "option", "--app", APP, "folderLevelMultiThreading=yes",
                      "folderLevelThreadCount=%d" % threads]):
            self.admin(*args)

    def admin(self, *args):
        rc, said = run([os.path.join(self.build, "Host", "skerro-admin")] + list(args), self.env, self.out)
        if rc != 0:
            sys.exit("%s: skerro-admin %s failed: %s" % (self.name, " ".join(args[:2]), said.decode(errors="replace")))

    def scan(self, job, level, extra=()):
        argv = [os.path.join(self.build, "Host", "skerro"), "-vm", "Instance001", "-j", str(job), "-jt", "t",
                "-cn", "bench", "-a", APP, "-f", str(level)] + list(extra)
        rc, said = run(argv, self.env, self.out)
        if rc != 0 or FINISHED not in said.splitlines():
            print("%s: job %d failed (exit %d):\n%s" % (self.name, job, rc, said.decode(errors="replace")))
            sys.exit(2)

    def reference(self, job):
        with open(os.path.join(self.home, "Jobs", str(job), "journal.log"), "rb") as fh:
            found = [l for l in fh.read().decode("utf-8", "replace").splitlines() if l.startswith("concatPhaseParams ")]
        return int(re.findall(r" -r (\d+)", found[-1])[-1])

    def keep(self, dest, label):
        """The work files of the last scan, normalised, by name (also written to dest as
        <build>-<label>-<name>)."""
        files = {}
        results = os.path.join(self.home, "JobResults", RESULTS)
        for name in sorted(os.listdir(results)):
            if not KEPT.match(name):
                continue
            with open(os.path.join(results, name), "rb") as fh:
                lines = fh.read().replace(self.home.encode(), b"<home>").split(b"\n")
            if name.startswith("Collect"):
                lines.sort()
            files[name] = lines
            with open(os.path.join(dest, "%s-%s-%s" % (self.name, label, name)), "wb") as fo:
                fo.write(b"\n".join(lines))
        return files


def compare(label, a, b):
    same = True
    for name in sorted(set(a) | set(b)):
        if name not in a or name not in b:
            print("%s %s: only in %s" % (label, name, "new" if name not in a else "base"))
            same = False
            continue
        if a[name] == b[name]:
            print("%s %s: same (%d lines)" % (label, name, len(a[name])))
            continue
        same = False
        diffs = [i for i in range(max(len(a[name]), len(b[name])))
                 if i >= len(a[name]) or i >= len(b[name]) or a[name][i] != b[name][i]]
        print("%s %s: %d lines differ (base %d lines, new %d); first:" % (label, name, len(diffs), len(a[name]), len(b[name])))
        for i in diffs[:3]:
            print("  base: %r\n  new:  %r" % (a[name][i] if i < len(a[name]) else None,
                                               b[name][i] if i < len(b[name]) else None))
    return same


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--base", required=True, help="build folder of the version before")
    ap.add_argument("--new", required=True, help="build folder of the version after")
    ap.add_argument("--files", type=int, default=20000, help="files of the odd tree (default 20000)")
    ap.add_argument("--threads", type=int, default=os.cpu_count())
    ap.add_argument("--work", help="work folder (default: a temporary one, removed at the end)")
    args = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    work = args.work or tempfile.mkdtemp(prefix="sameoutput.")
    try:
        tree = os.path.join(work, "odd")
        subprocess.check_call([sys.executable, os.path.join(here, "mktree.py"), tree, "--files", str(args.files),
                               "--odd"], stdout=subprocess.DEVNULL)
        time.sleep(1.1)      # the fulls start in a later second than the tree's last change
        homes = [Home("base", os.path.abspath(args.base), work, tree, args.threads),
                 Home("new", os.path.abspath(args.new), work, tree, args.threads)]
        full, inc = {}, {}
        for h in homes:
            h.scan(2001, 1)
            full[h.name] = h.keep(work, "full")
            h.admin("backup-phase", "--app", APP, "--level", "1")
        reference = homes[0].reference(2001)
        time.sleep(max(0.0, reference + 1.01 - time.time()))
        subprocess.check_call([sys.executable, os.path.join(here, "mktree.py"), tree, "--mutate", "10"],
                              stdout=subprocess.DEVNULL)
        for h in homes:
            h.scan(2002, 2, ["-incimage", "-r", str(reference), "-lf", "2001"])
            inc[h.name] = h.keep(work, "incremental")
        same = compare("full", full["base"], full["new"]) & compare("incremental", inc["base"], inc["new"])
        print("same output" if same else "OUTPUT DIFFERS (files kept in %s)" % work)
        return 0 if same else 1
    finally:
        if not args.work and os.path.isdir(work):
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
