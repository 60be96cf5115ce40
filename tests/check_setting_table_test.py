#!/usr/bin/env python3
"""Runs scripts/check_setting_table.py on small source trees: a tree whose readers read only what
its table holds passes, named with a literal, a constant or through a reader that names the section
itself; a read the table lacks fails naming the place, the section and the setting, and so do a read
whose name the check cannot resolve and a read of a kind other than the table's (a flag read as a
text)."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "check_setting_table.py")

TABLE = """#include "Platform/Config/CAgentSettingTable.h"
const std::vector<SSetting> kSettings = {
    {"FileSystemAgent", "nUseSQLiteDirchange", CAgentSettingTable::eFlag, 0, 1, nullptr, "0"},
    {"FileSystemAgent", "MaxScanRetries", CAgentSettingTable::eNumber, 0, INT32_MAX, nullptr, "6"},
    {"HSM", "sStopAtStepForTest", CAgentSettingTable::eText, 0, 0, nullptr, "none"},
};
"""

GOOD = """#include "Platform/Config/QDPlatformInfo.h"
namespace
{
const char* const kSection = "FileSystemAgent";
}
void Read()
{
    QDPlatformInfo settings;
    uint64_t value = 0;
    settings.getNumber(kSection, "MaxScanRetries", value);
    std::string text;
    QDPlatformInfo().getString("HSM", "sStopAtStepForTest", text);
    CFileSystemAgentSetting::ReadNumber("nUseSQLiteDirchange", value);
}
"""

UNLISTED = GOOD.replace('"MaxScanRetries"', '"MaxScanRetry"')
UNRESOLVED = GOOD.replace('settings.getNumber(kSection, "MaxScanRetries", value);',
                          'settings.getNumber(kSection, strName, value);')

OTHER_KIND = GOOD.replace('QDPlatformInfo().getString("HSM", "sStopAtStepForTest", text);',
                          'QDPlatformInfo().getString("FileSystemAgent", "nUseSQLiteDirchange", text);')


def run(reader):
    with tempfile.TemporaryDirectory() as root:
        for path, text in (("Platform/Config/CAgentSettingTable.cpp", TABLE), ("Scan/CReader.cpp", reader)):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
        result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return result.returncode, result.stdout


class CheckSettingTable(unittest.TestCase):
    def test_reads_of_listed_settings_pass(self):
        self.assertEqual(run(GOOD), (0, ""))

    def test_a_read_the_table_lacks_fails_naming_it(self):
        code, out = run(UNLISTED)
        self.assertEqual(code, 1)
        self.assertIn("Scan/CReader.cpp:10: [FileSystemAgent] MaxScanRetry is read (getNumber) but not in", out)

    def test_a_read_it_cannot_resolve_fails(self):
        code, out = run(UNRESOLVED)
        self.assertEqual(code, 1)
        self.assertIn("Scan/CReader.cpp:10: the setting read by settings.getNumber(kSection,strName,value) cannot be resolved", out)

    def test_a_read_of_another_kind_fails(self):
        code, out = run(OTHER_KIND)
        self.assertEqual(code, 1)
        self.assertIn("Scan/CReader.cpp:12: [FileSystemAgent] nUseSQLiteDirchange is read (getString) as another kind than "
                      "the table's eFlag", out)


if __name__ == "__main__":
    unittest.main()
