#!/usr/bin/env python3
"""The boundary between the agent and its plug-ins (Platform/Loadable), checked on a build:

  1. a program exports no symbol of the agent (nm -D --defined-only): only what the C/C++ runtime
     and the third-party libraries it links place there (their symbols, copy relocations);
  2. a plug-in's undefined symbols are all the C library's, the C++ runtime's, libgcc's, libm's or
     pthread's (versioned GLIBC_/GLIBCXX_/CXXABI_/GCC_ symbols, and the toolchain's weak hooks),
     and it needs no other library. In a sanitizer build the plug-in also calls the sanitizer's
     runtime: its __asan_/__ubsan_/__tsan_ entries, and the functions that runtime takes over
     (malloc, memcpy, operator new ...), which the link then leaves without a version. Such a
     name passes only when a sanitizer runtime that the plug-in needs defines it;
  3. no source of the agent is compiled into two targets, and no plug-in source into a target of
     the agent (compile_commands.json).

Usage: check_plugin_boundary.py <build dir> --program <file>... --plugin <file>...
Prints every violation and exits 1 when there is one.
"""
import argparse
import json
import os
import re
import subprocess
import sys

# Exported by a program without being the agent's: the runtime's and third-party libraries'
# symbols (demangled names), and what a sanitizer build puts there.
# A versioned symbol is a shared library's (copy relocation); otherwise the name without its
# "vtable for" and the like must be in a namespace of the runtime or of a third-party library.
THIRD_PARTY_EXPORTS = re.compile(r"^(std::|__gnu_cxx::|__cxxabiv1::|xercesc_\d+_\d+::|boost::|operator new|operator delete)")
SPECIAL_PREFIX = re.compile(
    r"^(VTT for |vtable for |construction vtable for |typeinfo for |typeinfo name for |non-virtual thunk to "
    r"|virtual thunk to |covariant return thunk to |guard variable for )"
)
RUNTIME_EXPORT_NAMES = {
    "_IO_stdin_used", "__libc_single_threaded", "stdin", "stdout", "stderr", "environ", "__environ", "_edata", "_end",
    "__bss_start", "_init", "_fini", "__data_start", "data_start", "__dso_handle", "optarg", "optind", "opterr", "optopt",
}
# Undefined in a plug-in without being the agent's: the toolchain's weak hooks and the sanitizers'
# runtime (which the programs bring in sanitizer builds).
TOOLCHAIN_WEAK = {"_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable", "__gmon_start__", "__cxa_finalize"}
SANITIZER_PREFIXES = ("__asan_", "__tsan_", "__ubsan_", "__sanitizer_", "__lsan_", "__odr_asan")
SANITIZER_RUNTIMES = re.compile(r"^lib(asan|tsan|ubsan|lsan)\.so")
RUNTIME_VERSIONS = re.compile(r"@(GLIBC_|GLIBCXX_|CXXABI_|GCC_)")
RUNTIME_LIBRARIES = re.compile(r"^(libc|libstdc\+\+|libgcc_s|libm|libpthread|libdl|librt|ld-linux[-\w]*|libasan|libtsan|libubsan)\.so")


def nm(arguments):
    return subprocess.run(["nm"] + arguments, check=True, capture_output=True, text=True).stdout.splitlines()


def own_name(name):
    """The name of a demangled symbol without its return type: a template function's name begins
    with it ("void std::basic_string<...>::_M_construct<char*>(...)"), so the name proper follows the
    last space outside brackets before the parameter list or an operator's name."""
    depth = 0
    last_space = -1
    for i, c in enumerate(name):
        if depth == 0 and (c == "(" or name.startswith("operator", i) and (i == 0 or not name[i - 1].isalnum())):
            break
        if c in "<(":
            depth += 1
        elif c in ">)":
            depth -= 1
        elif c == " " and depth == 0:
            last_space = i
    return name[last_space + 1:]


def check_program(path):
    problems = []
    sanitized = any(SANITIZER_RUNTIMES.match(library) for library in needed_libraries(path))
    for line in nm(["-D", "--defined-only", "-C", path]):
        parts = line.split(None, 2)
        if len(parts) < 3:
            continue
        name = parts[2]
        if "@" in name or name in RUNTIME_EXPORT_NAMES or (sanitized and name.startswith(SANITIZER_PREFIXES)):
            continue
        bare = name
        while SPECIAL_PREFIX.match(bare):
            bare = SPECIAL_PREFIX.sub("", bare, count=1)
        if THIRD_PARTY_EXPORTS.match(own_name(bare)):
            continue
        problems.append("%s exports %s" % (os.path.basename(path), name))
    return problems


def needed_libraries(path):
    dynamic = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


def sanitizer_runtime_names(path, needed):
    """The dynamic symbols that the sanitizer runtimes among `needed` define (none without one)."""
    runtimes = [library for library in needed if SANITIZER_RUNTIMES.match(library)]
    if not runtimes:
        return set()
    resolved = {}
    listing = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
    for library, where in re.findall(r"^\s*(\S+)\s+=>\s+(/\S+)", listing, re.MULTILINE):
        resolved[library] = where
    names = set()
    for library in runtimes:
        if library not in resolved:
            raise RuntimeError("%s needs %s, which ldd cannot find" % (os.path.basename(path), library))
        for line in nm(["-D", "--defined-only", resolved[library]]):
            parts = line.split()
            if parts:
                names.add(parts[-1].split("@")[0])
    return names


def check_plugin(path):
    problems = []
    needed = needed_libraries(path)
    runtime_names = sanitizer_runtime_names(path, needed)
    for line in nm(["-D", "--undefined-only", path]):
        parts = line.split()
        if not parts:
            continue
        name = parts[-1]
        if name in TOOLCHAIN_WEAK or RUNTIME_VERSIONS.search(name):
            continue
        if runtime_names and (name.startswith(SANITIZER_PREFIXES) or name in runtime_names):
            continue
        demangled = subprocess.run(["c++filt", name], check=True, capture_output=True, text=True).stdout.strip()
        problems.append("%s needs %s" % (os.path.basename(path), demangled))
    for library in needed:
        if not RUNTIME_LIBRARIES.match(library):
            problems.append("%s links against %s" % (os.path.basename(path), library))
    return problems


def target_of(entry):
    output = entry.get("output") or re.search(r"\s-o\s+(\S+)", entry["command"]).group(1)
    match = re.search(r"(?:^|/)((?:[^/]+/)*?)CMakeFiles/([^/]+)\.dir/", output)
    return match.group(1).rstrip("/"), match.group(2)


def check_sources(build_dir, source_dir):
    with open(os.path.join(build_dir, "compile_commands.json")) as stream:
        commands = json.load(stream)
    targets_of = {}
    for entry in commands:
        path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), source_dir)
        targets_of.setdefault(path, set()).add(target_of(entry))
    problems = []
    for path, targets in sorted(targets_of.items()):
        if path.startswith(("tests/", "fuzz/", "bench/", "..")):
            continue
        names = sorted(name for _, name in targets)
        if path.startswith("Platform/Loadable/"):
            # A plug-in source is built only by Platform/Loadable, possibly into variants of its library.
            outside = sorted(name for folder, name in targets if folder != "Platform/Loadable")
            if outside:
                problems.append("%s is built into %s" % (path, ", ".join(outside)))
        elif len(targets) > 1:
            problems.append("%s is built into %s" % (path, ", ".join(names)))
        elif any(folder == "Platform/Loadable" for folder, _ in targets):
            problems.append("%s is built into the plug-in %s" % (path, names[0]))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--source-dir", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    parser.add_argument("--program", action="append", default=[])
    parser.add_argument("--plugin", action="append", default=[])
    arguments = parser.parse_args()
    problems = []
    for program in arguments.program:
        problems += check_program(program)
    for plugin in arguments.plugin:
        problems += check_plugin(plugin)
    problems += check_sources(arguments.build_dir, arguments.source_dir)
    for problem in problems:
        print(problem)
    if not arguments.program or not arguments.plugin:
        print("nothing to check: give the programs and the plug-ins")
        return 1
    print("%d programs, %d plug-ins: %s" % (len(arguments.program), len(arguments.plugin),
                                           "%d problems" % len(problems) if problems else "the boundary holds"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
