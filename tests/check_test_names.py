#!/usr/bin/env python3
"""Checks the names ctest gives the tests of a build folder: printable ASCII only, no printed
parameter bytes, no case of a parameterised test named by its number alone, and no name twice.

    python3 tests/check_test_names.py BUILD_FOLDER
"""
import re
import subprocess
import sys


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "."
    listing = subprocess.run(["ctest", "-N"], cwd=build, stdout=subprocess.PIPE, check=True).stdout
    names = []
    for raw in listing.split(b"\n"):
        match = re.match(rb"\s*Test\s+#\d+: (.*)$", raw)
        if match:
            names.append(match.group(1))
    problems = []
    seen = set()
    for name in names:
        shown = name.decode("ascii", "backslashreplace")
        if re.search(rb"[^\x20-\x7e]", name):
            problems.append("bytes outside printable ASCII: " + ascii(name)[2:-1])
        if b"byte object" in name or b"GetParam()" in name or b"TypeParam" in name:
            problems.append("printed parameter in the name: " + shown)
        # "<instantiation>/<suite>.<test>/<case>": a case without a name of its own is its number.
        if re.match(rb"[^/]+/[^/]+\.[^/]+/\d+$", name):
            problems.append("a case named by its number alone: " + shown)
        if name in seen:
            problems.append("name given twice: " + shown)
        seen.add(name)
    if not names:
        problems.append("ctest -N listed no tests in " + build)
    for problem in problems:
        print(problem)
    print("%d test names, %d problem(s)" % (len(names), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
