#!/usr/bin/env python3
"""Checks that the product names its error numbers and event ids: every Win32 error number is
defined once in Base/FXWin32Error.h and every job-manager event id once in Base/FXEventId.h, and
the product (Base, Platform, Scan, Host) uses those names. It fails on

  - a literal number given to ErrorWin32, ErrorWin32CausedBy, IsWin32, ErrorErrNo, IsErrNo,
    ErrorEventMessage or FXEventMessage::Make (errno values take their <cerrno> names), to a
    plug-in's SPluginError::Win32 or SPluginError::ErrNo, or as the event of the job manager's
    clients (MajorEvent, setPendingCause, ...);
  - a literal compared with GetWin32, GetEventMessage or GetNumber, or with the number of an
    SPluginError in a file that speaks them;
  - an event id written as a number anywhere in code outside Base/FXEventId.h, and a constant of
    an event id or Win32 number defined with a literal outside the two headers;
  - a number defined twice in one of the two headers.

Comments and string literals are not read: the texts and file formats keep their numbers.

    python3 scripts/check_named_numbers.py [SOURCE_FOLDER]
"""
import os
import re
import sys

PRODUCT = ("Base", "Platform", "Scan", "Host")
WIN32_HEADER = "Base/FXWin32Error.h"
EVENT_HEADER = "Base/FXEventId.h"
# The argument that carries the number, by function.
CALLS = {
    "ErrorWin32": 1,
    "ErrorWin32CausedBy": 1,
    "IsWin32": 1,
    "ErrorErrNo": 1,
    "IsErrNo": 1,
    "ErrorEventMessage": 1,
    "Make": 1,  # FXEventMessage::Make
    # The plug-ins' errors (Platform/Loadable/Interface/PluginHost.h).
    "Win32": 0,
    "ErrNo": 0,
    # The job manager's clients, which take the event id first.
    "InfoEvent": 0,
    "MinorEvent": 0,
    "MajorEvent": 0,
    "CriticalEvent": 0,
    "setPendingCause": 0,
    "setPendingCauseAndEvent": 0,
    "setPendingCauseAndCriticalEvent": 0,
}
CALL = re.compile(r"\b(FXEventMessage::Make|SPluginError::Win32|SPluginError::ErrNo|ErrorWin32CausedBy|ErrorWin32|IsWin32|ErrorErrNo|IsErrNo|ErrorEventMessage"
                  r"|InfoEvent|MinorEvent|MajorEvent|CriticalEvent|setPendingCauseAndCriticalEvent|setPendingCauseAndEvent"
                  r"|setPendingCause)\s*\(")
LITERAL = re.compile(r"^\s*[-+]?\s*(0[xX][0-9A-Fa-f]+|\d+)[uUlL]*\s*$")
NUMBER = re.compile(r"\b(0[xX][0-9A-Fa-f]+|\d+)[uUlL]*\b")
COMPARED = re.compile(
    r"\b(GetWin32|GetEventMessage|GetNumber)\s*\([^()]*(?:\([^()]*\)[^()]*)*\)\s*[!=]=\s*(0[xX][0-9A-Fa-f]+|\d+)\b"
    r"|\b(0[xX][0-9A-Fa-f]+|\d+)[uUlL]*\s*[!=]=\s*(?:FXErrorUtil::)?(GetWin32|GetEventMessage|GetNumber)\s*\(")
DEFINITION = re.compile(
    r"\b(?:constexpr|const)\s+(?:unsigned\s+long|unsigned|u?int32_t|u?int64_t|int|long)\s+(\w+)\s*=\s*"
    r"(0[xX][0-9A-Fa-f]+|\d+)[uUlL]*\s*;")
# An SPluginError's number compared with a literal (error.number == 2).
PLUGIN_NUMBER = re.compile(r"\.number\s*[!=]=\s*(0[xX][0-9A-Fa-f]+|\d+)\b|\b(0[xX][0-9A-Fa-f]+|\d+)[uUlL]*\s*[!=]=\s*\w+\.number\b")
HEADER_VALUE = re.compile(r"constexpr\s+uint32_t\s+(\w+)\s*=\s*(0[xX][0-9A-Fa-f]+|\d+)[uU]?\s*;")


def value_of(literal):
    """The value of a C++ integer literal (a leading 0 is octal)."""
    if literal[:2] in ("0x", "0X"):
        return int(literal, 16)
    if len(literal) > 1 and literal[0] == "0":
        return int(literal, 8) if re.match(r"^[0-7]+$", literal) else -1
    return int(literal)


def strip(text):
    """The text with comments and string and character literals blanked; lines stay where they are."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else text[i:j])
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def arguments(text, start):
    """Top-level argument spans of the call whose '(' ends just before start."""
    depth, spans, begin = 0, [], start
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                spans.append((begin, i))
                return spans
            depth -= 1
        elif c == "," and depth == 0:
            spans.append((begin, i))
            begin = i + 1
    return spans


def header_values(root, path, problems):
    values = {}
    for number, line in enumerate(open(os.path.join(root, path), encoding="utf-8"), 1):
        match = HEADER_VALUE.search(line)
        if match:
            value = value_of(match.group(2))
            if value in values:
                problems.append("%s:%d: %s repeats the number of %s" % (path, number, match.group(1), values[value]))
            values[value] = match.group(1)
    return values


def check(root):
    problems = []
    win32 = header_values(root, WIN32_HEADER, problems)
    events = header_values(root, EVENT_HEADER, problems)
    sources = []
    for top in PRODUCT:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                path = os.path.relpath(os.path.join(folder, name), root)
                if name.endswith((".h", ".cpp", ".hpp", ".cc")) and path not in (WIN32_HEADER, EVENT_HEADER):
                    code = strip(open(os.path.join(root, path), encoding="utf-8", errors="replace").read())
                    sources.append((path, code))
    # Constants defined with a number, by name: one of them given where a Win32 number or an event
    # id is taken is a second definition of that number.
    numbered = {}
    for path, code in sources:
        for match in DEFINITION.finditer(code):
            numbered.setdefault(match.group(1), []).append(path)

    for path, code in sources:
        def where(offset):
            return "%s:%d" % (path, code.count("\n", 0, offset) + 1)

        for call in CALL.finditer(code):
            spans = arguments(code, call.end())
            index = CALLS[call.group(1).split("::")[-1]]
            if len(spans) <= index:
                continue
            argument = code[spans[index][0]:spans[index][1]].strip()
            # A negative errno-kind number is a routine's status, not an errno value.
            if LITERAL.match(argument) and not (argument.startswith("-") and "ErrNo" in call.group(1)):
                problems.append("%s: %s is given the number %s" % (where(call.start()), call.group(1), argument))
            constant = re.match(r"^(?:\w+::)*(\w+)$", argument)
            if constant and constant.group(1) in numbered and any(
                    other == path or other.endswith(".h") for other in numbered[constant.group(1)]):
                problems.append("%s: %s is given %s, a constant defined with a number" % (
                    where(call.start()), call.group(1), argument))
        for match in COMPARED.finditer(code):
            getter = match.group(1) or match.group(4)
            value = value_of(match.group(2) or match.group(3))
            # GetNumber serves every kind; other kinds' numbers (a walker's stop status) are not ours.
            if getter != "GetNumber" or value in win32 or value in events:
                problems.append("%s: a number is compared with %s" % (where(match.start()), getter))
        if "SPluginError" in code:
            for match in PLUGIN_NUMBER.finditer(code):
                problems.append("%s: a number is compared with an SPluginError's number" % where(match.start()))
        defined = set()
        for match in DEFINITION.finditer(code):
            value = value_of(match.group(2))
            if value in events or (value in win32 and "win32" in match.group(1).lower()):
                defined.add(match.start(2))
                problems.append("%s: %s defines %s again (%s)" % (
                    where(match.start()), match.group(1), match.group(2), EVENT_HEADER if value in events else WIN32_HEADER))
        # Event ids are large numbers; smaller ones (below 2^24) are counts and sizes.
        for match in NUMBER.finditer(code):
            value = value_of(match.group(1))
            if value in events and value > 0xFFFFFF and match.start() not in defined:
                problems.append("%s: event id %s written as a number (FXEventId::%s)" % (
                    where(match.start()), match.group(1), events[value]))
    for problem in problems:
        print(problem)
    print("%d product files, %d problem(s)" % (len(sources), len(problems)))
    return 1 if problems or not sources else 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
