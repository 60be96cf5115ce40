#!/usr/bin/env python3
"""Runs scripts/check_includes.py on small source trees: a tree that keeps to its graph passes, and
each way of breaking the graph fails with a line that names the fault."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "check_includes.py")

ROOT_CMAKE = "add_subdirectory(Base)\nadd_subdirectory(Platform)\nadd_subdirectory(Scan)\n"
BASE_CMAKE = "skerro_component(base FILES Base/CError Base/FXNumbers DEPENDS Boost::boost)\n"
PLATFORM_CMAKE = """
# the walker engine, below the stand-ins; it declares an interface of another folder
skerro_component(skerro_scan_engine FILES Platform/ScanEngine/CWalker Platform/Mapper/IMapper DEPENDS base)
skerro_component(platform FILES Platform/Config/CSettings Platform/Mapper/CMapper DEPENDS skerro_scan_engine)
"""
SCAN_CMAKE = """
# a family, and the core it builds on (which also takes a file of the family's folder)
skerro_component(family FILES Scan/Family/CFamilyPart Scan/CFamilyJob DEPENDS core)
skerro_component(core FILES Scan/CCore Scan/Family/CHelper DEPENDS platform PRIVATE XercesC::XercesC)
"""
GOOD_TREE = {
    "CMakeLists.txt": ROOT_CMAKE,
    "Base/CMakeLists.txt": BASE_CMAKE,
    "Platform/CMakeLists.txt": PLATFORM_CMAKE,
    "Scan/CMakeLists.txt": SCAN_CMAKE,
    "Base/CError.h": "#pragma once\n",
    "Base/CError.cpp": '#include "Base/CError.h"\n',
    "Scan/CCore.h": '#pragma once\n#include "Base/CError.h"\n',
    "Scan/CCore.cpp": '#include "Scan/CCore.h"\n#include <vector>\n',
    "Scan/CFamilyJob.h": '#pragma once\n#include "Scan/CCore.h"\n',
    "Scan/CFamilyJob.cpp": '#include "Scan/CFamilyJob.h"\n#include "Scan/Family/CHelper.h"\n',
    "Scan/Family/CHelper.h": '#pragma once\n#include "Base/CError.h"\n',
    "Scan/Family/CFamilyPart.cpp": '#include "Scan/Family/CHelper.h"\n',
    "Platform/ScanEngine/CWalker.h": '#pragma once\n#include "Base/CError.h"\n#include "Platform/Mapper/IMapper.h"\n',
    "Platform/ScanEngine/CWalker.cpp": '#include "Platform/ScanEngine/CWalker.h"\n',
    "Platform/Mapper/IMapper.h": '#pragma once\n',
    "Platform/Mapper/CMapper.h": '#pragma once\n#include "Platform/Mapper/IMapper.h"\n',
    "Platform/Mapper/CMapper.cpp": '#include "Platform/Mapper/CMapper.h"\n#include "Platform/Config/CSettings.h"\n',
    "Platform/Config/CSettings.h": '#pragma once\n#include "Platform/ScanEngine/CWalker.h"\n',
    "Platform/Config/CSettings.cpp": '#include "Platform/Config/CSettings.h"\n',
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
        self.assertIn("16 files in 5 components and 4 plug-in files", output)

    def test_each_fault_fails_and_is_named(self):
        cases = [
            ("the core includes a family header",
             {"Scan/CCore.cpp": '#include "Scan/CCore.h"\n#include "Scan/CFamilyJob.h"\n'},
             "Scan/CCore.cpp:2: includes Scan/CFamilyJob.h of family, which core does not depend on"),
            ("a base header includes the scan core, through a relative path",
             {"Base/CError.h": '#pragma once\n#include "../Scan/CCore.h"\n'},
             "Base/CError.h:2: includes Scan/CCore.h of core, which base does not depend on"),
            ("a new file no component names, though its name and folder match others'",
             {"Scan/Family/CFamilyPart2.cpp": '#include "Scan/Family/CHelper.h"\n'},
             "Scan/Family/CFamilyPart2.cpp: belongs to no component"),
            ("a header no component names",
             {"Base/CError2.h": "#pragma once\n"},
             "Base/CError2.h: belongs to no component"),
            ("two components name the same file",
             {"Scan/CMakeLists.txt": SCAN_CMAKE.replace("DEPENDS core)", "DEPENDS core)\n"
                                                         "skerro_component(other FILES Scan/CFamilyJob DEPENDS core)")},
             "Scan/CFamilyJob: in family and in other"),
            ("a component names a file that is not there",
             {"Base/CMakeLists.txt": BASE_CMAKE.replace("Base/FXNumbers", "Base/FXNumbers Base/CGone")},
             "Base/CGone: named by base (Base/CMakeLists.txt), but no such file exists"),
            ("a component takes files by a pattern",
             {"Scan/CMakeLists.txt": SCAN_CMAKE.replace("Scan/Family/CFamilyPart", "Scan/Family/*")},
             "component family (Scan/CMakeLists.txt) lists files by the pattern Scan/Family/*; list them by name"),
            ("a component takes the rest of a folder",
             {"Base/CMakeLists.txt": "skerro_component(base REST_OF Base DEPENDS Boost::boost)\n"},
             "component base (Base/CMakeLists.txt) takes the rest of a folder (REST_OF)"),
            ("a file of the walker engine includes a header of the stand-ins",
             {"Platform/ScanEngine/CWalker.cpp": '#include "Platform/ScanEngine/CWalker.h"\n'
                                                 '#include "Platform/Config/CSettings.h"\n'},
             "Platform/ScanEngine/CWalker.cpp:2: includes Platform/Config/CSettings.h of platform, "
             "which skerro_scan_engine does not depend on"),
            ("the walker engine declared to depend on a component above Base",
             {"Platform/CMakeLists.txt": PLATFORM_CMAKE.replace(
                 "IMapper DEPENDS base)", "IMapper DEPENDS base net)\n"
                 "skerro_component(net FILES Platform/Net/CAddress DEPENDS base)"),
              "Platform/Net/CAddress.h": "#pragma once\n"},
             "skerro_scan_engine depends on net, which is not Base: the walker engine includes only Base and itself"),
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
             {"Base/CMakeLists.txt": BASE_CMAKE.replace("Boost::boost", "family")},
             "in a cycle: "),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                code, output = run(changes)
                self.assertEqual(1, code, output)
                self.assertIn(expected, output)


if __name__ == "__main__":
    unittest.main()
