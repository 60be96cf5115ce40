#!/usr/bin/env python3
"""Runs scripts/check_includes.py on small source trees: a tree that keeps to its graph passes, and
each way of breaking the graph fails with a line that names the fault."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "check_includes.py")

ROOT_CMAKE = "add_subdirectory(Base)\nadd_subdirectory(Scan)\n"
BASE_CMAKE = "skerro_component(base REST_OF Base DEPENDS Boost::boost)\n"
SCAN_CMAKE = """
# the families first, the core takes the rest
skerro_component(family FILES Scan/Family/* Scan/CFamilyJob DEPENDS core)
skerro_component(core REST_OF Scan Scan/Family DEPENDS base PRIVATE XercesC::XercesC)
"""
GOOD_TREE = {
    "CMakeLists.txt": ROOT_CMAKE,
    "Base/CMakeLists.txt": BASE_CMAKE,
    "Scan/CMakeLists.txt": SCAN_CMAKE,
    "Base/CError.h": "#pragma once\n",
    "Base/CError.cpp": '#include "Base/CError.h"\n',
    "Scan/CCore.h": '#pragma once\n#include "Base/CError.h"\n',
    "Scan/CCore.cpp": '#include "Scan/CCore.h"\n#include <vector>\n',
    "Scan/CFamilyJob.h": '#pragma once\n#include "Scan/CCore.h"\n',
    "Scan/CFamilyJob.cpp": '#include "Scan/CFamilyJob.h"\n#include "Scan/Family/CHelper.h"\n',
    "Scan/Family/CHelper.h": '#pragma once\n#include "Base/CError.h"\n',
    # Header-only: no source of its own, and it includes only such headers.
    "Base/FXNumbers.h": '#pragma once\n#include <cstdint>\n',
    "Platform/Loadable/CMakeLists.txt": "skerro_plugin(Cache ${SKERRO_LOADABLE_DIR}/Cache/Cache.cpp)\n"
                                        "add_executable(cache-tool ${SKERRO_LOADABLE_DIR}/Cache/cache-tool.cpp)\n"
                                        "target_link_libraries(cache-tool PRIVATE core)\n",
    "Platform/Loadable/Interface/PluginHost.h": '#pragma once\n#include <string>\n',
    "Platform/Loadable/Interface/Cache.h": '#pragma once\n#include "Platform/Loadable/Interface/PluginHost.h"\n',
    "Platform/Loadable/Cache/Cache.cpp": '#include "Platform/Loadable/Interface/Cache.h"\n#include "Base/FXNumbers.h"\n',
    "Platform/Loadable/Cache/cache-tool.cpp": '#include "Scan/CCore.h"\n',
}


def run(changes):
    with tempfile.TemporaryDirectory() as root:
        tree = dict(GOOD_TREE)
        tree.update(changes)
        for path, text in tree.items():
            if text is None:
                continue
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as out:
                out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class CheckIncludesTest(unittest.TestCase):
    def test_a_tree_that_keeps_to_its_graph_passes(self):
        code, output = run({})
        self.assertEqual(0, code, output)
        self.assertIn("8 files in 3 components and 4 plug-in files", output)

    def test_each_fault_fails_and_is_named(self):
        cases = [
            ("the core includes a family header",
             {"Scan/CCore.cpp": '#include "Scan/CCore.h"\n#include "Scan/CFamilyJob.h"\n'},
             "Scan/CCore.cpp:2: includes Scan/CFamilyJob.h of family, which core does not depend on"),
            ("a base header includes the scan core, through a relative path",
             {"Base/CError.h": '#pragma once\n#include "../Scan/CCore.h"\n'},
             "Base/CError.h:2: includes Scan/CCore.h of core, which base does not depend on"),
            ("a file the wildcards leave to no component",
             {"Base/CMakeLists.txt": "skerro_component(base FILES Base/CError DEPENDS Boost::boost)\n",
              "Base/COther.cpp": "int x;\n"},
             "Base/COther.cpp: belongs to no component"),
            ("two components name the same file",
             {"Scan/CMakeLists.txt": SCAN_CMAKE.replace("DEPENDS core)", "DEPENDS core)\n"
                                                         "skerro_component(other FILES Scan/CFamilyJob DEPENDS core)")},
             "Scan/CFamilyJob.cpp: in family and in other"),
            ("a base header includes the scan core in angle brackets",
             {"Base/CError.h": '#pragma once\n#include <Scan/CCore.h>\n'},
             "Base/CError.h:2: includes Scan/CCore.h of core, which base does not depend on"),
            ("a plug-in includes a header whose code is the agent's",
             {"Platform/Loadable/Cache/Cache.cpp": '#include "Platform/Loadable/Interface/Cache.h"\n'
                                                   '#include <Base/CError.h>\n'},
             "Platform/Loadable/Cache/Cache.cpp:2: includes Base/CError.h, which needs code of the agent"),
            ("a plug-in includes a header-only header that reaches the agent's code",
             {"Base/FXNumbers.h": '#pragma once\n#include "Base/CError.h"\n'},
             "Platform/Loadable/Cache/Cache.cpp:2: includes Base/FXNumbers.h, which needs code of the agent"),
            ("the plug-in interface includes the agent",
             {"Platform/Loadable/Interface/Cache.h": '#pragma once\n#include "Base/FXNumbers.h"\n'},
             "Platform/Loadable/Interface/Cache.h:2: includes Base/FXNumbers.h; the plug-in interface includes only itself"),
            ("a program of the plug-in folder includes what it does not link",
             {"Platform/Loadable/Cache/cache-tool.cpp": '#include "Scan/CFamilyJob.h"\n'},
             "Platform/Loadable/Cache/cache-tool.cpp:1: includes Scan/CFamilyJob.h of family, "
             "which the program cache-tool does not link"),
            ("components that depend on each other",
             {"Base/CMakeLists.txt": "skerro_component(base REST_OF Base DEPENDS family)\n"},
             "in a cycle: "),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                code, output = run(changes)
                self.assertEqual(1, code, output)
                self.assertIn(expected, output)


if __name__ == "__main__":
    unittest.main()
