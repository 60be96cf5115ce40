#!/usr/bin/env python3
"""Runs scripts/check_named_numbers.py on small source trees: a tree that names its numbers passes,
also where ordinary counts and sizes happen to equal a Win32 number, and each way of passing a
Win32 number as a literal fails with a line that names the place and the number's name."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "check_named_numbers.py")

WIN32_HEADER = """#pragma once
#include <cstdint>
namespace FXWin32
{
constexpr uint32_t kAccessDenied = 5;            // ERROR_ACCESS_DENIED
constexpr uint32_t kInvalidData = 13;            // ERROR_INVALID_DATA
constexpr uint32_t kOutOfMemory = 14;            // ERROR_OUTOFMEMORY
constexpr uint32_t kNotSupported = 50;           // ERROR_NOT_SUPPORTED
constexpr uint32_t kInvalidParameter = 87;       // ERROR_INVALID_PARAMETER
constexpr uint32_t kInsufficientBuffer = 122;    // ERROR_INSUFFICIENT_BUFFER
constexpr uint32_t kErrorsEncountered = 774;     // ERROR_ERRORS_ENCOUNTERED
constexpr uint32_t kOperationAborted = 995;      // ERROR_OPERATION_ABORTED
constexpr uint32_t kNotFound = 1168;             // ERROR_NOT_FOUND
constexpr uint32_t kFunctionFailed = 1627;       // ERROR_FUNCTION_FAILED
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
}  // namespace FXWin32
"""
EVENT_HEADER = """#pragma once
#include <cstdint>
namespace FXEventId
{
constexpr uint32_t kNoContent = 0x1100000B;
}  // namespace FXEventId
"""
# A header whose parameter says it carries an error number, so a literal given there is found
# even though the function's own name does not say so.
SETTINGS_HEADER = """#pragma once
#include "Base/CZuError.h"
class CSettings
{
public:
    static CZuError ForStep(const Options& options, uint32_t uMissingBagError, const char* pszText, Bag& bag);
};
"""
# Names everywhere; counts, sizes, enumerators and texts that equal a Win32 number stay.
GOOD_SOURCE = """#include "Scan/CSettings.h"
#include "Base/FXWin32Error.h"

namespace
{
const int kMaxDepth = 32;
const int kNameBytes = 122;
const uint32_t kMask = 0xFFFFFFFFu;
enum EStatus { eDone = 1, eCompletedWithErrors = 3, eKilled = 13 };
}  // namespace

CZuError Run(const Options& options, Bag& bag, std::vector<char>& buffer)
{
    buffer.resize(122);
    SetTimeout(5);
    Decode(buffer, 13);
    const int total = 1168 * 2 + buffer[14];
    // Win32 1168 when the bag is missing: the text and this comment keep their numbers.
    LOG(0, "status 1168, code 1627");
    CZuError error = CSettings::ForStep(options, FXWin32::kFunctionFailed, "no bag", bag);
    if (error.IsError())
        return error;
    int status = Query(bag);
    if (status == int(FXWin32::kNotFound))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "not found (%d)", total);
    return MakeFailure(FXWin32::kErrorsEncountered, "done");
}
"""
GOOD_TREE = {
    "Base/FXWin32Error.h": WIN32_HEADER,
    "Base/FXEventId.h": EVENT_HEADER,
    "Scan/CSettings.h": SETTINGS_HEADER,
    "Scan/CRun.cpp": GOOD_SOURCE,
}


def run(changes):
    with tempfile.TemporaryDirectory() as root:
        tree = dict(GOOD_TREE)
        tree.update(changes)
        for path, text in tree.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as out:
                out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


def in_function(body):
    return {"Scan/CFault.cpp": '#include "Scan/CSettings.h"\n\nint Fault(Bag& bag, int nCode)\n{\n' + body + "\n}\n"}


def at_top(text):
    return {"Scan/CFault.cpp": "namespace\n{\n" + text + "\n}  // namespace\n"}


class CheckNamedNumbersTest(unittest.TestCase):
    def test_a_tree_that_names_its_numbers_passes(self):
        code, output = run({})
        self.assertEqual(0, code, output)
        self.assertIn("2 product files, 0 problem(s)", output)

    def test_each_literal_error_number_fails_and_is_named(self):
        cases = [
            ("a plug-in's failure builder",
             {"Platform/Loadable/Snap/CSnap.cpp": 'SPluginError Take()\n{\n    return Failure(13, "bad volume");\n}\n'},
             "Platform/Loadable/Snap/CSnap.cpp:3: Failure is given the Win32 number 13 (FXWin32::kInvalidData)"),
            ("a failure builder of another name",
             in_function('    return MakeFailure(1627, "copy failed");'),
             "Scan/CFault.cpp:5: MakeFailure is given the Win32 number 1627 (FXWin32::kFunctionFailed)"),
            ("an item's error code, in a branch of ?:",
             in_function("    item.SetErrorCode(nCode != 0 ? nCode : 1627);\n    return 0;"),
             "Scan/CFault.cpp:5: SetErrorCode is given the Win32 number 1627 (FXWin32::kFunctionFailed)"),
            ("a job client's creation error",
             in_function('    SetCreateError(87, "job id names no job");\n    return 0;'),
             "Scan/CFault.cpp:5: SetCreateError is given the Win32 number 87 (FXWin32::kInvalidParameter)"),
            ("a small number at a parameter whose name says error",
             in_function('    return CSettings::ForStep(options, 14, "no bag", bag).IsError();'),
             "Scan/CFault.cpp:5: ForStep is given the Win32 number 14 (FXWin32::kOutOfMemory)"),
            ("a distinctive number given to any call",
             in_function('    return GetCallbackOptionsBag(995, "no bag", bag).IsError();'),
             "Scan/CFault.cpp:5: GetCallbackOptionsBag is given the Win32 number 995 (FXWin32::kOperationAborted)"),
            ("a status returned as a number",
             in_function("    if (!bag.Has())\n        return 1168;\n    return 0;"),
             "Scan/CFault.cpp:6: returns the Win32 number 1168 (FXWin32::kNotFound)"),
            ("a status returned from a branch of ?:",
             in_function("    return bag.Has() ? Query(bag) : 1168;"),
             "Scan/CFault.cpp:5: returns the Win32 number 1168 (FXWin32::kNotFound)"),
            ("a status compared with a number",
             in_function("    int status = Query(bag);\n    if (status == 1168 && nCode)\n        return 0;\n    return status;"),
             "Scan/CFault.cpp:6: compares with the Win32 number 1168 (FXWin32::kNotFound)"),
            ("a small number compared with a code",
             in_function("    return nCode != 13;"),
             "Scan/CFault.cpp:5: compares with the Win32 number 13 (FXWin32::kInvalidData)"),
            ("a number assigned to an error",
             in_function("    m_lastError = 13;\n    return 0;"),
             "Scan/CFault.cpp:5: m_lastError is set to the Win32 number 13 (FXWin32::kInvalidData)"),
            ("a second name that repeats the header's name",
             at_top("const unsigned long kInsufficientBuffer = 122;"),
             "Scan/CFault.cpp:3: kInsufficientBuffer defines 122 again (Base/FXWin32Error.h, FXWin32::kInsufficientBuffer)"),
            ("a second name that says code",
             at_top("const long kIncompleteCode = 774;"),
             "Scan/CFault.cpp:3: kIncompleteCode defines 774 again (Base/FXWin32Error.h, FXWin32::kErrorsEncountered)"),
            ("a second name of a distinctive number",
             {"Platform/Config/Subclient.h": "class Subclient\n{\n    static constexpr int kRuleNotSet = 1168;\n};\n"},
             "Platform/Config/Subclient.h:3: kRuleNotSet defines 1168 again (Base/FXWin32Error.h, FXWin32::kNotFound)"),
            ("a Win32 number the header does not name",
             at_top("const uint32_t kWin32InvalidAddress = 1287;"),
             "Scan/CFault.cpp:3: kWin32InvalidAddress defines the Win32 number 1287, which Base/FXWin32Error.h does not name"),
            ("a new Win32 constant of a small number",
             at_top("const unsigned kWin32InvalidDrive = 15;"),
             "Scan/CFault.cpp:3: kWin32InvalidDrive defines the Win32 number 15, which Base/FXWin32Error.h does not name"),
            ("an error builder given a number",
             in_function("    return FXErrorUtil::ErrorWin32(FXLOC, 1168).IsError();"),
             "Scan/CFault.cpp:5: ErrorWin32 is given the number 1168"),
            ("an event id written as a number",
             in_function("    return Raise(0x1100000B);"),
             "Scan/CFault.cpp:5: event id 0x1100000B written as a number (FXEventId::kNoContent)"),
            ("a number after a text that holds a comment mark and a quote",
             in_function('    Log("http://host/\\"x\\"", \'"\'); return MakeFailure(5, "x");'),
             "Scan/CFault.cpp:5: MakeFailure is given the Win32 number 5 (FXWin32::kAccessDenied)"),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                code, output = run(changes)
                self.assertEqual(1, code, output)
                self.assertIn(expected, output)


if __name__ == "__main__":
    unittest.main()
