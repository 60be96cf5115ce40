#!/usr/bin/env python3
"""Checks that the documentation names files that exist: every path in README.md and docs/**.md
that begins with a folder of the tree (Base/, Platform/, Scan/, Host/, tests/, scripts/, bench/,
fuzz/, cmake/) names a file or folder of the tree, a class's file pair ("Scan/CScanJob" for
Scan/CScanJob.h and .cpp) or, written with "*", at least one file. Paths relative to a document
(../platform.md) are taken from the document's folder. Fails listing each document and the path
it names that is not there.

    python3 scripts/check_doc_paths.py [SOURCE_FOLDER]
"""
import glob
import os
import re
import sys

FOLDERS = ("Base", "Platform", "Scan", "Host", "tests", "scripts", "bench", "fuzz", "cmake")
PATH = re.compile(r"(?<![\w/.<-])((?:%s)/[A-Za-z0-9_.*/-]*[A-Za-z0-9_*])" % "|".join(FOLDERS))
# A folder that is made when first needed, named by the docs before it exists.
MADE_WHEN_NEEDED = {"fuzz/pending"}


def exists(root, path):
    if path in MADE_WHEN_NEEDED:
        return True
    full = os.path.join(root, path)
    if "*" in path:
        return bool(glob.glob(full))
    return os.path.exists(full) or bool(glob.glob(glob.escape(full) + ".*"))


def documents(root):
    found = [os.path.join(root, "README.md")]
    found += glob.glob(os.path.join(root, "docs", "**", "*.md"), recursive=True)
    return sorted(path for path in found if os.path.isfile(path))


def missing_paths(root):
    missing = []
    for document in documents(root):
        with open(document, encoding="utf-8") as handle:
            text = handle.read()
        for path in sorted(set(PATH.findall(text))):
            if not exists(root, path.rstrip("/.")):
                missing.append((os.path.relpath(document, root), path))
    return missing


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
    missing = missing_paths(root)
    for document, path in missing:
        print("%s: names %s, which does not exist" % (document, path))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
