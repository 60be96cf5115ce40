#!/usr/bin/env python3
"""Checks the agent's includes against its declared component graph.

The components are the skerro_component() calls of the build (cmake/SkerroComponent.cmake tells
their form); this script reads those calls, gives every file of Base/, Platform/, Scan/ (and the
host's library in Host/) to the component that names it, and fails when
  - a file includes a header of a component that its own component does not depend on (directly
    or through the components it depends on),
  - the components' dependencies form a cycle,
  - a file of those folders belongs to no component, two components name the same file, a
    component names a file that does not exist, or lists its files by a pattern or REST_OF (every
    file is named, so that a person places a new one),
  - the walker engine (skerro_scan_engine) depends on a component outside Base/: it includes
    only Base and itself,
  - a file of the plug-ins (Platform/Loadable) includes more than the plug-in interface
    (Platform/Loadable/Interface), its own folder and the agent's self-contained headers (a header
    with no source of its own that includes only such headers: it needs nothing of the agent at
    link time); an interface header includes anything but the interface. A program built there
    (add_executable) follows the graph of the components it links.
Quoted and angle-bracket includes of the project's own headers are both read.

    check_includes.py [--root <source root>] [--graph]

--graph prints the component graph (one line per component and its direct dependencies) instead.
"""
import argparse
import os
import re
import sys

CHECKED_FOLDERS = ("Base", "Platform", "Scan", "Host")
# Folders whose every file belongs to a component (Host/ also holds the programs' own files).
COMPONENT_FOLDERS = ("Base", "Platform", "Scan")
# The run-time loaded libraries are built apart, each from its own file list, and never linked in:
# they are checked by rules of their own (check_plugins).
PLUGIN_FOLDER = "Platform/Loadable"
PLUGIN_INTERFACE = "Platform/Loadable/Interface"
# The walker engine: built and tested with Base alone.
ENGINE_COMPONENT = "skerro_scan_engine"
BASE_FOLDER = "Base"
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]')


class Component:
    def __init__(self, name, where):
        self.name = name
        self.where = where
        self.files = []
        self.depends = []
        self.problems = []


def strip_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def build_files_in_order(root):
    """The CMake files that declare components, in the order the build reads them."""
    order = [os.path.join(root, "CMakeLists.txt")]
    text = strip_comments(open(order[0], encoding="utf-8").read())
    for sub in re.findall(r"add_subdirectory\s*\(\s*([^\s)]+)", text):
        path = os.path.join(root, sub, "CMakeLists.txt")
        if os.path.isfile(path):
            order.append(path)
    return order


def read_components(root):
    """The components in the order the build reads them; a call that lists files by a pattern or
    by REST_OF notes the problem on its component."""
    components = []
    for path in build_files_in_order(root):
        text = strip_comments(open(path, encoding="utf-8").read())
        for body in re.findall(r"\bskerro_component\s*\(([^)]*)\)", text):
            words = body.split()
            if not words:
                continue
            component = Component(words[0], os.path.relpath(path, root))
            section = None
            for word in words[1:]:
                if word in ("FILES", "DEPENDS", "PRIVATE"):
                    section = word
                elif word == "REST_OF":
                    section = word
                    component.problems.append(f"component {component.name} ({component.where}) takes the rest of "
                                              f"a folder (REST_OF); list its files by name")
                elif section == "FILES":
                    if any(c in word for c in "*?["):
                        component.problems.append(f"component {component.name} ({component.where}) lists files by "
                                                  f"the pattern {word}; list them by name")
                    else:
                        component.files.append(word)
                elif section == "DEPENDS":
                    component.depends.append(word)
            components.append(component)
    return components


def source_files(root):
    found = []
    for folder in CHECKED_FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            rel_dir = os.path.relpath(dirpath, root)
            if rel_dir == PLUGIN_FOLDER or rel_dir.startswith(PLUGIN_FOLDER + "/"):
                dirnames[:] = []
                continue
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    found.append(os.path.join(rel_dir, name))
    return found


def assign(components, files, errors):
    """file -> component name: the component that names the file's stem (its path without
    .cpp/.h/.hpp)."""
    by_stem = {}
    for path in files:
        by_stem.setdefault(os.path.splitext(path)[0], []).append(path)
    stem_owner = {}
    for component in components:
        errors.extend(component.problems)
        for stem in component.files:
            if stem in stem_owner:
                errors.append(f"{stem}: in {stem_owner[stem]} and in {component.name} ({component.where})")
                continue
            stem_owner[stem] = component.name
            if stem not in by_stem:
                errors.append(f"{stem}: named by {component.name} ({component.where}), but no such file exists")
    owner = {}
    for stem, name in stem_owner.items():
        for path in by_stem.get(stem, []):
            owner[path] = name
    return owner


def check_engine(components, reach, errors):
    """The walker engine reaches only components whose files are all in Base/."""
    if ENGINE_COMPONENT not in reach:
        return
    where = {c.name: c for c in components}
    for name in sorted(reach[ENGINE_COMPONENT]):
        files = where[name].files
        if not files or any(not stem.startswith(BASE_FOLDER + "/") for stem in files):
            errors.append(f"{ENGINE_COMPONENT} depends on {name}, which is not Base: the walker engine "
                          f"includes only Base and itself")


def includes(root, path):
    """(line number, included file relative to the root) of every include of a project file: a
    quoted include relative to the root or to the including file, an angle-bracket one relative to
    the root (system headers name no file of the tree)."""
    found = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted, name = match.group(1) == '"', match.group(2)
            target = os.path.normpath(name)
            if not os.path.isfile(os.path.join(root, target)):
                if not quoted:
                    continue
                target = os.path.normpath(os.path.join(os.path.dirname(path), name))
                if not os.path.isfile(os.path.join(root, target)):
                    continue
            found.append((number, target))
    return found


def self_contained(root, header, known):
    """A header of the agent that needs none of its code: no source of its own, and it includes only
    such headers."""
    if header in known:
        return known[header]
    known[header] = True  # a header that includes itself round about is judged by its other includes
    stem = os.path.splitext(header)[0]
    result = header.endswith((".h", ".hpp")) and not os.path.isfile(os.path.join(root, stem + ".cpp"))
    if result:
        result = all(self_contained(root, target, known) for _, target in includes(root, header))
    known[header] = result
    return result


def check_plugins(root, owner, reach, errors):
    """The plug-in folder's rules; answers how many of its files were checked."""
    folder = os.path.join(root, PLUGIN_FOLDER)
    if not os.path.isdir(folder):
        return 0
    cmake = os.path.join(folder, "CMakeLists.txt")
    text = strip_comments(open(cmake, encoding="utf-8").read()) if os.path.isfile(cmake) else ""
    # Programs built in the folder: file -> the components they link.
    programs = {}
    for target, sources in re.findall(r"\badd_executable\s*\(\s*([^\s)]+)([^)]*)\)", text):
        links = []
        for body in re.findall(r"\btarget_link_libraries\s*\(\s*" + re.escape(target) + r"\s([^)]*)\)", text):
            links += [w for w in body.split() if w not in ("PRIVATE", "PUBLIC", "INTERFACE")]
        for source in sources.split():
            source = source.replace("${SKERRO_LOADABLE_DIR}", PLUGIN_FOLDER).replace("${CMAKE_CURRENT_SOURCE_DIR}", PLUGIN_FOLDER)
            programs[os.path.normpath(source)] = (target, [l for l in links if l in reach])
    known = {}
    checked = 0
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.relpath(os.path.join(dirpath, name), root)
            checked += 1
            in_interface = path.startswith(PLUGIN_INTERFACE + "/")
            for number, target in includes(root, path):
                if target.startswith(PLUGIN_INTERFACE + "/"):
                    continue
                if path in programs:
                    program, links = programs[path]
                    other = owner.get(target)
                    if other is None or other in links or any(other in reach[l] for l in links):
                        continue
                    errors.append(f"{path}:{number}: includes {target} of {other}, which the program {program} does not link")
                elif in_interface:
                    errors.append(f"{path}:{number}: includes {target}; the plug-in interface includes only itself")
                elif os.path.dirname(target) == os.path.dirname(path) or self_contained(root, target, known):
                    continue
                else:
                    errors.append(f"{path}:{number}: includes {target}, which needs code of the agent; "
                                  f"a plug-in includes only the interface and self-contained headers")
    return checked


def closure(components):
    graph = {c.name: [d for d in c.depends if d in {x.name for x in components}] for c in components}
    reach = {}

    def visit(name, stack):
        if name in reach:
            return reach[name]
        if name in stack:
            raise ValueError(" -> ".join(stack[stack.index(name):] + [name]))
        stack.append(name)
        result = set()
        for dep in graph[name]:
            result.add(dep)
            result |= visit(dep, stack)
        stack.pop()
        reach[name] = result
        return result

    for name in graph:
        visit(name, [])
    return graph, reach


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--graph", action="store_true")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    errors = []
    components = read_components(root)
    if not components:
        print("check_includes: no skerro_component() calls found", file=sys.stderr)
        return 1
    names = [c.name for c in components]
    for name in set(names):
        if names.count(name) > 1:
            errors.append(f"component {name} is declared {names.count(name)} times")
    try:
        graph, reach = closure(components)
    except ValueError as cycle:
        print(f"check_includes: the components depend on each other in a cycle: {cycle}", file=sys.stderr)
        return 1

    if args.graph:
        for component in components:
            deps = ", ".join(graph[component.name]) or "-"
            print(f"{component.name} -> {deps}")
        return 0

    files = source_files(root)
    owner = assign(components, files, errors)
    for path in files:
        if path not in owner and path.split("/", 1)[0] in COMPONENT_FOLDERS:
            errors.append(f"{path}: belongs to no component")
    for path, name in sorted(owner.items()):
        for number, target in includes(root, path):
            other = owner.get(target)
            if other is None or other == name or other in reach[name]:
                continue
            errors.append(f"{path}:{number}: includes {target} of {other}, "
                          f"which {name} does not depend on")
    check_engine(components, reach, errors)
    plugin_files = check_plugins(root, owner, reach, errors)

    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        print(f"check_includes: {len(errors)} problem(s)", file=sys.stderr)
        return 1
    print(f"check_includes: {len(owner)} files in {len(components)} components and {plugin_files} plug-in files; "
          f"every include follows the graph")
    return 0


if __name__ == "__main__":
    sys.exit(main())
