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
  - a number defined twice in one of the two headers;
  - wherever else a number is passed as an error, found by its value: a literal that equals a Win32
    number of Base/FXWin32Error.h (2 and above) given to a call whose name says error (a word
    Error, Failure, Fail, Code, Win32 or Status: MakeFailure, SetErrorCode, SetCreateError), or at
    a parameter whose name says so in the callee's declaration (ForStep's uMissingBagError);
    assigned to, compared with or returned as a variable whose name says so; a literal of one of
    the distinctive numbers (256 and above: 774, 995, 1168, 1627, ...) given to any call, returned
    or compared; and a constant defined with a literal whose name mentions Win32, repeats a name of
    the header, says error, or whose value is a distinctive number.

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
# The words of a name that say it carries an error number: SetErrorCode, MakeFailure,
# uMissingBagError, m_nStatus, decryptError (camel-case and snake-case words; a Hungarian prefix
# such as the u of uCode is no word of its own).
ERROR_WORDS = {"error", "errors", "failure", "fail", "failed", "code", "win32", "status", "err"}
WORD = re.compile(r"Win32|[A-Z]?[a-z]+|[A-Z]+(?![a-z])|\d+")
HUNGARIAN = re.compile(r"^(?:m_|s_|g_)?[a-z]{1,3}(?=[A-Z])")
# Win32 numbers this large are not counts or sizes: a literal of one is an error number wherever
# it is passed, returned or compared. (kUnknown, all bits set, is also a mask.)
DISTINCTIVE = 256
NOT_CALLS = {"if", "while", "for", "switch", "return", "sizeof", "alignof", "decltype", "static_assert",
             "static_cast", "reinterpret_cast", "const_cast", "dynamic_cast", "catch", "defined"}
CALLEE = re.compile(r"([A-Za-z_]\w*)\s*$")
# A declaration's parameter: a type and a name, maybe a default.
PARAMETER = re.compile(r"^(?:const\s+)?[A-Za-z_][\w:<>,\s\*&]*[\s\*&]([A-Za-z_]\w*)\s*(?:=.*)?$", re.S)
DECLARED_AFTER = re.compile(r"\s*(?:const\b|override\b|noexcept\b|final\b|\{|;|=\s*(?:0|default|delete)\b|:[^:])")
# What stands on either side of a literal that is a whole value: an argument, a branch of ?:, the
# right side of =, ==, != or return.
ALONE_BEFORE = set("(,?:={") | {""}
ALONE_AFTER = set("),:;}") | {""}
TARGET = re.compile(r"([A-Za-z_][\w.]*(?:->\w+)*)\s*(?:=|\{|\()\s*$")
COMPARED_TARGET = re.compile(r"([A-Za-z_][\w.]*(?:->\w+)*|\))\s*[!=]=\s*$")
RETURN = re.compile(r"\breturn\s*$")
RETURNED = re.compile(r"\breturn\b")
# An enumerator (eCompletedWithErrors = 3) is the enumeration's own number.
ENUMERATOR = re.compile(r"^e[A-Z]")
HEADER_VALUE = re.compile(r"constexpr\s+uint32_t\s+(\w+)\s*=\s*(0[xX][0-9A-Fa-f]+|\d+)[uU]?\s*;")


def value_of(literal):
    """The value of a C++ integer literal (a leading 0 is octal)."""
    if literal[:2] in ("0x", "0X"):
        return int(literal, 16)
    if len(literal) > 1 and literal[0] == "0":
        return int(literal, 8) if re.match(r"^[0-7]+$", literal) else -1
    return int(literal)


def says_error(name):
    """Whether the last part of a (qualified or member) name has a word that says error."""
    name = re.split(r"::|\.|->", name)[-1]
    name = HUNGARIAN.sub("", name)
    return any(word.lower() in ERROR_WORDS for word in WORD.findall(name))


def before(code, offset):
    """The last character before offset that is not a space ("" at the start)."""
    i = offset - 1
    while i >= 0 and code[i] in " \t\r\n":
        i -= 1
    return code[i] if i >= 0 else ""


def after(code, offset):
    i, n = offset, len(code)
    while i < n and code[i] in " \t\r\n":
        i += 1
    return code[i] if i < n else ""


def alone(code, match):
    """Whether the literal is a whole value: an argument, a branch of ?:, the right side of =, the
    value returned, or a side of == or != (up to &&, || or ?)."""
    left = before(code, match.start())
    right = after(code, match.end())
    if left == "n" and RETURN.search(code, max(0, match.start() - 12), match.start()):
        left = ""
    if right in "=!" and right and code.find("=", match.end()) == code.find(right, match.end()) + (right == "!"):
        return left in ALONE_BEFORE
    if left == "=":
        return right in ALONE_AFTER or right in "&|?"
    return left in ALONE_BEFORE and right in ALONE_AFTER


def enclosing_call(code, offset, limit=4000):
    """(name, argument index) of the call whose argument list holds offset, or None: the nearest
    unmatched "(" before offset within its statement, and the name before it."""
    depth, commas, i, stop = 0, 0, offset - 1, max(0, offset - limit)
    while i >= stop:
        c = code[i]
        if c in ")]}":
            depth += 1
        elif c in "([{":
            if depth == 0:
                if c != "(":
                    return None
                name = CALLEE.search(code, max(0, i - 120), i)
                return (name.group(1), commas) if name and name.group(1) not in NOT_CALLS else None
            depth -= 1
        elif c == ";" and depth == 0:
            return None
        elif c == "," and depth == 0:
            commas += 1
        i -= 1
    return None


def candidates(sources, win32):
    """Every literal of a known Win32 number (2 and above) that stands as a whole value, with its
    enclosing call: (path, code, match, value, call or None)."""
    found = []
    for path, code in sources:
        for match in NUMBER.finditer(code):
            value = value_of(match.group(1))
            if value < 2 or value not in win32:
                continue
            if not alone(code, match):
                continue
            found.append((path, code, match, value, enclosing_call(code, match.start())))
    return found


def error_parameters(sources, names):
    """For the functions of these names: the positions of parameters whose name says error, in any
    declaration or definition of a function of that name in the product."""
    positions = {}
    if not names:
        return positions
    declared = re.compile(r"\b(" + "|".join(sorted(map(re.escape, names))) + r")\s*\(")
    for _, code in sources:
        for match in declared.finditer(code):
            spans = arguments(code, match.end())
            if not spans or not DECLARED_AFTER.match(code, spans[-1][1] + 1):
                continue
            for index, (begin, end) in enumerate(spans):
                parameter = PARAMETER.match(code[begin:end].strip())
                if parameter and says_error(parameter.group(1)):
                    positions.setdefault(match.group(1), set()).add(index)
    return positions


def by_value(sources, win32, defined):
    """A Win32 number passed as an error where the named calls do not look, found by its value."""
    problems = []
    distinctive = {value for value in win32 if DISTINCTIVE <= value < 0xFFFFFFFF}
    found = [c for c in candidates(sources, win32) if (c[0], c[2].start()) not in defined]
    parameters = error_parameters(sources, {c[4][0] for c in found if c[4] and not says_error(c[4][0])})
    for path, code, match, value, call in found:
        how = None
        head = code[max(0, match.start() - 160):match.start()]
        head = re.sub(r"[-+]\s*$", "", head)
        if call and call[0] not in CALLS:
            name, index = call
            if value in distinctive or says_error(name) or index in parameters.get(name, ()):
                how = "%s is given" % name
        if how is None and value in distinctive and RETURNED.search(head[max(head.rfind(";"), head.rfind("{"), head.rfind("}")) + 1:]):
            how = "returns"
        if how is None:
            target = TARGET.search(head)
            if target and not ENUMERATOR.match(target.group(1).split(".")[-1]) and (
                    value in distinctive or says_error(target.group(1))) and not (call and call[0] == target.group(1)):
                how = "%s is set to" % target.group(1)
        if how is None:
            compared = COMPARED_TARGET.search(head) or (
                re.match(r"\s*[!=]=\s*([A-Za-z_][\w.]*(?:->\w+)*)", code[match.end():match.end() + 160]))
            if compared and (value in distinctive or says_error(compared.group(1))):
                how = "compares with"
        if how:
            line = code.count("\n", 0, match.start()) + 1
            problems.append("%s:%d: %s the Win32 number %s (FXWin32::%s)" % (path, line, how, match.group(0), win32[value]))
    return problems


BLANKED = re.compile(r'//[^\n]*|/\*[\s\S]*?(?:\*/|$(?![\s\S]))|R"([^(\s"]*)\([\s\S]*?\)\1"'
                     r'|"(?:\\[\s\S]|[^"\\\n])*"?|(?<![A-Za-z0-9_])\'(?:\\[\s\S]|[^\'\\\n])*\'?')


def blank(match):
    text = match.group(0)
    if text[0] in "\"'" and len(text) >= 2 and text[-1] == text[0]:
        return text[0] + re.sub(r"[^\n]", " ", text[1:-1]) + text[0]
    return re.sub(r"[^\n]", " ", text)


def strip(text):
    """The text with comments and string and character literals blanked; lines stay where they are."""
    return BLANKED.sub(blank, text)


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

    named_in_header = set(win32.values())
    distinctive = {value for value in win32 if DISTINCTIVE <= value < 0xFFFFFFFF}
    defined_anywhere = set()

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
            name, value = match.group(1), value_of(match.group(2))
            if value in events:
                defined.add(match.start(2))
                problems.append("%s: %s defines %s again (%s)" % (where(match.start()), name, match.group(2), EVENT_HEADER))
            elif "win32" in name.lower() and value not in win32:
                defined.add(match.start(2))
                problems.append("%s: %s defines the Win32 number %s, which %s does not name" % (
                    where(match.start()), name, match.group(2), WIN32_HEADER))
            elif value in win32 and value >= 2 and (
                    "win32" in name.lower() or name in named_in_header or says_error(name) or value in distinctive):
                defined.add(match.start(2))
                problems.append("%s: %s defines %s again (%s, FXWin32::%s)" % (
                    where(match.start()), name, match.group(2), WIN32_HEADER, win32[value]))
        defined_anywhere.update((path, offset) for offset in defined)
        # Event ids are large numbers; smaller ones (below 2^24) are counts and sizes.
        for match in NUMBER.finditer(code):
            value = value_of(match.group(1))
            if value in events and value > 0xFFFFFF and match.start() not in defined:
                problems.append("%s: event id %s written as a number (FXEventId::%s)" % (
                    where(match.start()), match.group(1), events[value]))
    problems.extend(by_value(sources, win32, defined_anywhere))
    for problem in problems:
        print(problem)
    print("%d product files, %d problem(s)" % (len(sources), len(problems)))
    return 1 if problems or not sources else 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
