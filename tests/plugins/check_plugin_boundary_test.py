#!/usr/bin/env python3
"""Runs tests/plugins/check_plugin_boundary.py on small libraries and programs built here, plain and
under each sanitizer: what only the C/C++ runtime and a sanitizer's runtime put there passes, and a
plug-in that needs a symbol of the agent, or a program that exports one, fails in every build.

    check_plugin_boundary_test.py [<C++ compiler>]
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_plugin_boundary.py")
COMPILER = sys.argv.pop(1) if len(sys.argv) > 1 else "c++"

# A plug-in that uses the runtime the way the real ones do (containers, strings, malloc, memcpy).
PLUGIN = r'''
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#ifdef BREACH
int AgentJournal(const char* text);  // the agent's: a plug-in reaches it only through the host table
#endif
extern "C" __attribute__((visibility("default"))) int SkerroPluginInit(const char* text)
{
    std::vector<std::string> lines;
    lines.push_back(text);
    char* copy = static_cast<char*>(malloc(strlen(text) + 1));
    memcpy(copy, text, strlen(text) + 1);
    int n = int(lines.size() + strlen(copy));
    free(copy);
#ifdef BREACH
    n += AgentJournal(text);
#endif
    return n;
}
'''
PROGRAM = r'''
#include <cstdio>
#include <string>
namespace agent {
int Work(int x) { return x * 2; }
template <typename T> std::string Name(T) { return "agent"; }
template std::string Name<int>(int);
}
int main(int argc, char** argv)
{
    // Built without optimisation, the runtime's string templates are instantiated here, and those
    // the C++ runtime also defines are exported (a template function's name starts with its type).
    std::string s(size_t(argc), 'a'), t(s.begin(), s.end()), u(argv[0], argv[0] + 1);
    std::printf("%s %s %s %s %d\n", s.c_str(), t.c_str(), u.c_str(), agent::Name(argc).c_str(), agent::Work(argc));
}
'''
SANITIZERS = {"plain": [], "debug": ["-O0"], "address": ["-fsanitize=address,undefined"], "thread": ["-fsanitize=thread"]}


def build(folder, name, source, flags):
    path = os.path.join(folder, name)
    with open(path + ".cpp", "w") as out:
        out.write(source)
    subprocess.run([COMPILER, "-O1", "-fPIC"] + flags + [path + ".cpp", "-o", path],
                   check=True, capture_output=True, text=True)
    return path


def check(folder, program, plugin):
    # No sources: the check of compile_commands.json has nothing to say here.
    with open(os.path.join(folder, "compile_commands.json"), "w") as out:
        out.write("[]")
    done = subprocess.run([sys.executable, SCRIPT, folder, "--source-dir", folder, "--program", program,
                           "--plugin", plugin], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


class CheckPluginBoundaryTest(unittest.TestCase):
    def test_each_build_passes_its_runtime_and_fails_a_breach(self):
        for build_name, flags in SANITIZERS.items():
            with self.subTest(build_name), tempfile.TemporaryDirectory() as folder:
                plugin = build(folder, "libclean.so", PLUGIN, flags + ["-shared", "-fvisibility=hidden"])
                breach = build(folder, "libbreach.so", PLUGIN, flags + ["-shared", "-fvisibility=hidden", "-DBREACH"])
                program = build(folder, "program", PROGRAM, flags)
                # A program that exports one function of the agent (and nothing else of its own),
                # and one that exports an agent's template function whose type is the runtime's.
                with open(os.path.join(folder, "exported.list"), "w") as out:
                    out.write("{ _ZN5agent4WorkEi; };\n")
                with open(os.path.join(folder, "template.list"), "w") as out:
                    out.write("{ _ZN5agent4NameIiEENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEET_; };\n")
                exporting_template = build(folder, "exporting_template", PROGRAM,
                                           flags + ["-Wl,--dynamic-list=" + os.path.join(folder, "template.list")])
                exporting = build(folder, "exporting", PROGRAM,
                                  flags + ["-Wl,--dynamic-list=" + os.path.join(folder, "exported.list")])

                code, output = check(folder, program, plugin)
                self.assertEqual(0, code, output)
                self.assertIn("the boundary holds", output)

                code, output = check(folder, program, breach)
                self.assertEqual(1, code, output)
                self.assertIn("libbreach.so needs AgentJournal(char const*)", output)

                code, output = check(folder, exporting, plugin)
                self.assertEqual(1, code, output)
                self.assertIn("exporting exports agent::Work(int)", output)

                code, output = check(folder, exporting_template, plugin)
                self.assertEqual(1, code, output)
                self.assertIn("exporting_template exports std::__cxx11::basic_string<char, std::char_traits<char>, "
                              "std::allocator<char> > agent::Name<int>(int)", output)


if __name__ == "__main__":
    unittest.main()
