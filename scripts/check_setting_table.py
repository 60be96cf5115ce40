#!/usr/bin/env python3
"""Checks that every agent setting the product reads is in the one table of agent settings
(Platform/Config/CAgentSettingTable.cpp), which skerro-admin setting set checks names, sections and
values against. It finds the reads of the product (Base, Platform, Scan, Host):

  - QDPlatformInfo's getNumber, getString, getRegInt and hasUnreadableValue (section, name);
  - the readers that name the section themselves (CFileSystemAgentSetting::ReadNumber,
    QDGlobalParam::getProperty, CSettingList::Read, and the small helpers of one file listed in
    HELPERS below), at their call sites;

and resolves each section and name: a string literal, or a constant defined with one (in the same
file, its header, the header of the class it is qualified with, or anywhere when the name is
unique). A read whose section or name is made at run time ("LimitStubCollect_" + the application
id) must be listed in DYNAMIC with the table entry that stands for it. It fails, naming the place,
on a read the table lacks, on a read it cannot resolve, on a DYNAMIC entry the table lacks, and on
a read of another kind than the table's (a reader of numbers for a setting the table holds as a
text, or the other way round: setting set would refuse what the reader takes).

    python3 scripts/check_setting_table.py [SOURCE_FOLDER]
"""
import os
import re
import sys

PRODUCT = ("Base", "Platform", "Scan", "Host")
TABLE = "Platform/Config/CAgentSettingTable.cpp"
# Readers of QDPlatformInfo: section argument, name argument.
READS = {"getNumber": (0, 1), "getString": (0, 1), "getRegInt": (0, 1), "hasUnreadableValue": (0, 1)}
# Readers that name the section themselves or take it: (file that may call them or None for any,
# section (a literal, a constant, or an argument index), name argument index).
HELPERS = {
    "CFileSystemAgentSetting::ReadNumber": (None, '"FileSystemAgent"', 0),
    "QDGlobalParam::getProperty": (None, '"GlobalParam"', 0),
    "CSettingList::Read": (None, 0, 1),
    "ReadFlag": ("Platform/IndexTransmitter/CSolrTransmitterInit.cpp", "CSolrTransmitterInit::kSection", 1),
    "ReadCount": ("Platform/IndexTransmitter/CSolrTransmitterInit.cpp", "CSolrTransmitterInit::kSection", 1),
    "ReadText": ("Platform/IndexTransmitter/CSolrTransmitterInit.cpp", "CSolrTransmitterInit::kSection", 1),
    "SettingSaysYes": ("Scan/Brindle/ScannerOptionsBrindle_UNIX.cpp", "kSection", 0),
    "SettingIsOn": ("Scan/Brindle/ScannerOptionsBrindle_UNIX.cpp", "kSection", 0),
    "AddSetting": ("Scan/Brindle/CStubFilterRules.cpp", "CStubFilterRules::kSection", 1),
    "ReadPatterns": ("Platform/HSM/KJHSMLowLevelCtx.cpp", "KJHSMLowLevelCtx::kSettingsSection", 0),
    "IsScripted": ("Platform/Storage/CContentContainerFaults.cpp", "CContentContainerFaults::kSection", 0),
}
# Reads whose section or name is made at run time, or that pass on a helper's own parameters:
# (file, the call's text without blanks) -> the table entry "<section>|<name>" it stands for, or
# None for a helper whose callers are checked (HELPERS).
DYNAMIC = {
    ("Platform/Config/CSettingList.cpp", "settings.getString(section,name,value)"): None,
    ("Platform/Config/CSettingList.cpp", "settings.hasUnreadableValue(section,name)"): None,
    ("Platform/Config/QDGlobalParam.cpp", 'info.getString("GlobalParam",name,value)'): None,
    ("Platform/Config/QDPlatformInfo.cpp", "getNumber(section,name,value)"): None,
    ("Scan/CFileSystemAgentSetting.cpp", "QDPlatformInfo().getNumber(kSection,name,value)"): None,
    ("Platform/IndexTransmitter/CSolrTransmitterInit.cpp", "settings.getNumber(CSolrTransmitterInit::kSection,name,value)"): None,
    ("Platform/IndexTransmitter/CSolrTransmitterInit.cpp", "settings.getString(CSolrTransmitterInit::kSection,name,value)"): None,
    ("Scan/Brindle/ScannerOptionsBrindle_UNIX.cpp", "settings.getString(kSection,name,text)"): None,
    ("Scan/Brindle/ScannerOptionsBrindle_UNIX.cpp", "settings.getNumber(kSection,name,value)"): None,
    ("Platform/HSM/KJHSMLowLevelCtx.cpp", "settings.getString(KJHSMLowLevelCtx::kSettingsSection,name,text)"): None,
    ("Platform/Storage/CContentContainerFaults.cpp", "settings.getString(CContentContainerFaults::kSection,name,text)"): None,
    ("Scan/Brindle/CStubFilterRules.cpp", "CSettingList::Read(CStubFilterRules::kSection,strName,entries)"): None,
    ("Platform/Config/QDPlatformInfo.cpp", 'getString("Machines/"+clientName,"sClusterGroupClient",value)'):
        "Machines/<name>|sClusterGroupClient",
    ("Scan/Unix/CSubclientContentUnixCluster.cpp", 'settings.getString(section,"sVCS_SUPPORT",value)'): "Machines/<name>|sVCS_SUPPORT",
    ("Scan/Unix/CSubclientContentUnixCluster.cpp", 'settings.getString(section,"sVCS_DisableProcessing",value)'):
        "Machines/<name>|sVCS_DisableProcessing",
    ("Scan/Unix/CSubclientContentUnixCluster.cpp", 'settings.getString(section,"sHOSTNAME",strHost)'): "Machines/<name>|sHOSTNAME",
    ("Scan/Unix/CSubclientContentUnixCluster.cpp", 'settings.getString(section,"sVCS_SERVICE_GROUP",strGroup)'):
        "Machines/<name>|sVCS_SERVICE_GROUP",
    ("Scan/Unix/CSubclientContentUnixCluster.cpp", 'settings.getString(section,"sPhysicalNodeName",strNode)'):
        "Machines/<name>|sPhysicalNodeName",
    ("Scan/CScanJobProxyClient.cpp", 'QDPlatformInfo().getNumber("ProxyClients/"+strClientName,"GranularBackup",llGranular)'):
        "ProxyClients/<name>|GranularBackup",
    ("Scan/Brindle/CScannerOptionsBrindle.cpp", "settings.getNumber(kSection,limitName,uLimit)"): "FileSystemAgent|LimitStubCollect_<n>",
    ("Scan/Brindle/CStubPruningConsumer.cpp", 'settings.getString("FileSystemAgent",strName,strValue)'):
        "FileSystemAgent|AdditionalStubPruning:<n>:<n>",
    ("Scan/CScanJobAnalyticsCallback.cpp",
     'settings.getNumber(kSettingsSection,FXErrorUtil::Format("%lu_%s",(unsignedlong)ullAppId,"nAnalyticsLastChangeTimeCheckTime"),llLastCheck)'):
        "FileSystemAgent|<n>_nAnalyticsLastChangeTimeCheckTime",
}
# The kinds of the table a reader takes: one that reads a number takes a flag or a number, one that
# reads a text the kinds written as texts; a reader not named here may read either.
NUMBER_KINDS = ("eFlag", "eNumber")
TEXT_KINDS = ("eYesNo", "eChoice", "eChoiceAnyCase", "eList", "eText")
READER_KINDS = {"getNumber": NUMBER_KINDS, "getRegInt": NUMBER_KINDS, "CFileSystemAgentSetting::ReadNumber": NUMBER_KINDS,
                "ReadFlag": NUMBER_KINDS, "ReadCount": NUMBER_KINDS, "SettingIsOn": NUMBER_KINDS,
                "getString": TEXT_KINDS, "ReadText": TEXT_KINDS, "SettingSaysYes": TEXT_KINDS,
                "CSettingList::Read": TEXT_KINDS, "AddSetting": TEXT_KINDS, "ReadPatterns": TEXT_KINDS, "IsScripted": TEXT_KINDS}
# The gate names CSubclientContentUnixHost reads in the section GlobalParam (its `gate`).
GATES = ("AllowBackupDenylistFile", "AllowBackupBlacklistFile")

CONSTANT = re.compile(r'\b(k\w+)\s*(?:\[\])?\s*=\s*"([^"]*)"')


def is_call(before):
    """Whether a name after `before` (the text before it, blanks cut) is called there, not defined."""
    return not before or before.endswith(("return", "&&", "||")) or before[-1] in "=(,!?:;{}"


def strip_comments(text):
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r"/\*.*?\*/", "", text, flags=re.S)


def arguments(text, start):
    """The arguments of the call whose "(" is at start, split at top-level commas, and the end."""
    depth, args, current, i, quote = 0, [], "", start + 1, None
    while i < len(text):
        c = text[i]
        if quote:
            current += c
            if c == "\\":
                current += text[i + 1]
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
            current += c
        elif c in "([{":
            depth += 1
            current += c
        elif c in ")]}":
            if depth == 0:
                args.append(current.strip())
                return args, i
            depth -= 1
            current += c
        elif c == "," and depth == 0:
            args.append(current.strip())
            current = ""
        else:
            current += c
        i += 1
    return args, i


def read_table(root):
    text = strip_comments(open(os.path.join(root, TABLE)).read())
    return {(m.group(1).lower(), m.group(2).lower()): m.group(3)
            for m in re.finditer(r'\{\s*"([^"]*)"\s*,\s*"([^"]*)"\s*,\s*CAgentSettingTable::(\w+)', text)}


def sources(root):
    for folder in PRODUCT:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(dirpath, name)
                    yield os.path.relpath(path, root), strip_comments(open(path, errors="replace").read())


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    table = read_table(root)
    files = dict(sources(root))
    everywhere = {}
    for path, text in files.items():
        for m in CONSTANT.finditer(text):
            everywhere.setdefault(m.group(1), set()).add(m.group(2))

    def owned_by(classes):
        names = {c + ext for c in classes for ext in (".h", ".cpp")}
        return [p for p in files if os.path.basename(p) in names]

    def constant(expression, path):
        if re.fullmatch(r'"[^"]*"', expression):
            return expression[1:-1]
        # A local name given a constant or a literal: "const char* const section = kSection;".
        local = re.search(r"\b" + re.escape(expression) + r"\s*=\s*([\w:]+|\"[^\"]*\")\s*;", files.get(path, ""))
        if re.fullmatch(r"[a-z]\w*", expression) and local:
            return constant(local.group(1), path)
        name = expression.split("::")[-1]
        if not re.fullmatch(r"k\w+", name):
            return None
        places = [path, path[:-4] + ".h"] if path.endswith(".cpp") else [path]
        # The constants of the classes the file defines functions of, and of the class named.
        places += owned_by(set(re.findall(r"\b(C\w+)::\w+\s*\(", files.get(path, ""))))
        if "::" in expression:
            places = owned_by({expression.split("::")[-2]}) + places
        for place in places:
            found = {m.group(2) for m in CONSTANT.finditer(files.get(place, "")) if m.group(1) == name}
            if len(found) == 1:
                return found.pop()
        values = everywhere.get(name, set())
        return next(iter(values)) if len(values) == 1 else None

    problems = []
    seen_dynamic = set()

    def check(path, line, call, section, name):
        kind = table.get((section.lower(), name.lower()))
        if kind is None:
            problems.append(f"{path}:{line}: [{section}] {name} is read ({call}) but not in {TABLE}")
        elif kind not in READER_KINDS.get(call, (kind,)):
            # setting set would refuse what the reader takes, or store what it cannot read.
            problems.append(f"{path}:{line}: [{section}] {name} is read ({call}) as another kind than the table's {kind}")

    pattern = "|".join(re.escape(n) for n in list(READS) + list(HELPERS))
    for path, text in files.items():
        if path == TABLE:
            continue
        for m in re.finditer(r"(?<![\w:])((?:\w+::)?(?:" + pattern + r"))\s*\(", text):
            function = m.group(1)
            short = function.split("::")[-1]
            before = text[:m.start()].rstrip()
            args, end = arguments(text, m.end() - 1)
            line = text.count("\n", 0, m.start()) + 1
            if function in HELPERS or (short in HELPERS and function == short):
                where, section_spec, name_index = HELPERS[function if function in HELPERS else short]
                # Its definition or declaration is no call.
                if (where and where != path) or not is_call(before):
                    continue
                section = constant(section_spec, path) if isinstance(section_spec, str) else (
                    constant(args[section_spec], path) if len(args) > section_spec else None)
            elif short in READS and function == short and len(args) >= 2 and (
                    before.endswith((".", "->")) or (os.path.basename(path).startswith("QDPlatformInfo") and is_call(before))):
                section_index, name_index = READS[short]
                section = constant(args[section_index], path)
            else:
                continue
            name = constant(args[name_index], path) if len(args) > name_index else None
            # The settings file has no section without a name: such a read finds nothing.
            if section == "":
                continue
            if section is not None and name is not None:
                check(path, line, function, section, name)
                continue
            if path == "Scan/Unix/CSubclientContentUnixHost.cpp" and section is not None:
                for gate in GATES:
                    check(path, line, function, section, gate)
                continue
            receiver = re.search(r"([\w:]+(?:\(\))?(?:\.|->))?$", before).group(0)
            call = re.sub(r"\s+", "", receiver + text[m.start():end + 1])
            matches = [k for k in DYNAMIC if k[0] == path and k[1] == call]
            if not matches:
                problems.append(f"{path}:{line}: the setting read by {call} cannot be resolved: name it with a "
                                f"constant, or list it in DYNAMIC of {os.path.basename(__file__)}")
                continue
            seen_dynamic.add(matches[0])
            entry = DYNAMIC[matches[0]]
            if entry is not None:
                section, name = entry.split("|")
                check(path, line, function, section, name)
    for key, entry in DYNAMIC.items():
        if key not in seen_dynamic and key[0] in files:
            problems.append(f"{key[0]}: DYNAMIC names a read that is not there: {key[1]}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
