/*
 * Reads a fixture of "key = value" lines and later answers typed questions about it. Load passes
 * the file's text to Parse, which has Check approve each setting before it is stored; the first
 * bad line ends the parse and leaves the caller's script unchanged. Values stay text and are
 * converted again by the getters, which ignore conversion failures because Check has already
 * accepted the value. Bag settings are also queued in file order for WriteBagEntry.
 */
#include "kinds/CTestKindScript.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"

namespace
{
// Settings whose value is an outcome. They may carry a run number, as in "Run.2".
const std::set<std::string> kOutcomes = {"ProcessCommandLine", "Configure", "Prepare", "Run", "Cleanup",
                                         "NextPhaseResult", "FailAfterRun"};
const std::set<std::string> kCreations = {"job", "callback"};
const std::set<std::string> kBooleans = {"JobControl", "CompleteInScan", "ContentFailed", "IncompleteFilesQuery",
                                         "Quit", "ScanFailures", "PushFailed", "BaseNextPhase"};
// Free text: Check accepts any value for these, an empty one included.
const std::set<std::string> kTexts = {"NextPhase", "SolrInitFailure", "SolrAborted", "HostThrows"};

// The carriage return is trimmed too, so a fixture with Windows line ends reads the same.
std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return std::string();
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Case matters: "True" is refused. On failure the value is left alone, which GetBool relies on to
// keep its default.
bool ParseBool(const std::string& text, bool& value)
{
    if (text == "true" || text == "yes" || text == "1")
        value = true;
    else if (text == "false" || text == "no" || text == "0")
        value = false;
    else
        return false;
    return true;
}

// Base 0 accepts decimal, 0x hex and octal with a leading zero. The whole text must be used up, so
// "5x" fails, and a failure leaves the value unchanged.
bool ParseSigned(const std::string& text, int64_t& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    value = parsed;
    return true;
}

// A leading minus is refused up front because strtoull would accept it and turn "-1" into
// 18446744073709551615.
bool ParseUnsigned(const std::string& text, uint64_t& value)
{
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    value = parsed;
    return true;
}

// Both bounds are included.
bool InRange(const std::string& text, int64_t low, int64_t high)
{
    int64_t value = 0;
    return ParseSigned(text, value) && value >= low && value <= high;
}

// A quoted value without its quotes and escapes; false when the quoting is broken.
bool Unquote(const std::string& text, std::string& value)
{
    // The caller has already seen the opening quote. The size check refuses a lone quote, which
    // would otherwise serve as both ends; text after the closing quote is refused as well.
    if (text.size() < 2 || text.back() != '"')
        return false;
    value.clear();
    // Runs over the characters between the two outer quotes.
    for (size_t i = 1; i + 1 < text.size(); ++i)
    {
        char c = text[i];
        if (c == '"')
            return false;
        if (c == '\\')
        {
            // The escaped character must come before the closing quote. In the four characters
            // "a\" the backslash is at index 2, and 2 + 2 >= 4 shows that it would swallow the
            // closing quote.
            if (i + 2 >= text.size())
                return false;
            const char next = text[++i];
            c = next == 'n' ? '\n' : next == 't' ? '\t' : next;
            // Only n, t, a quote and a backslash may be escaped; another letter is an error, not a
            // literal.
            if (next != 'n' && next != 't' && next != '"' && next != '\\')
                return false;
        }
        value += c;
    }
    return true;
}

// "<name>.<run>" splits into name and run number (1 and above).
bool SplitRun(const std::string& name, std::string& base)
{
    // "Run.2" gives the base "Run". "Run.0" is refused because runs count from 1, and the base is
    // written only on success.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string run = name.substr(dot + 1);
    if (!InRange(run, 1, 1000))
        return false;
    base = name.substr(0, dot);
    return true;
}

// The 32-bit kinds are held to their type's range here, which is why the casts in WriteBagEntry
// lose nothing.
bool IsBagValue(const std::string& kind, const std::string& value)
{
    bool b = false;
    int64_t s = 0;
    uint64_t u = 0;
    if (kind == "bool")
        return ParseBool(value, b);
    if (kind == "int32")
        return InRange(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (kind == "uint32")
        return ParseUnsigned(value, u) && u <= std::numeric_limits<uint32_t>::max();
    if (kind == "int64")
        return ParseSigned(value, s);
    if (kind == "uint64")
        return ParseUnsigned(value, u);
    // A string may hold anything; an unknown kind ends up here and is refused.
    return kind == "string";
}
}  // namespace

CZuError CTestKindScript::Load(const std::string& path, CTestKindScript& script)
{
    std::string text;
    CZuError error = FXFile::ReadWholeFile(path, text, FXFile::eReadTestKind);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read test kind fixture [%s]", path.c_str());
    return Parse(text, path, script);
}

CZuError CTestKindScript::Parse(const std::string& text, const std::string& name, CTestKindScript& script)
{
    // Filled locally and copied out at the end, so a fixture that fails halfway does not leave a
    // partial script behind.
    CTestKindScript result;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        // Blank and comment lines are counted too, so the number in a message matches the file.
        ++number;
        const std::string trimmed = Trim(line);
        // A # starts a comment only at the beginning of a line; further along it belongs to the
        // value.
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // The first equal sign splits the line, so "NextPhase = a=b" has the value "a=b".
        const size_t equal = trimmed.find('=');
        if (equal == std::string::npos)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Malformed line %d of test kind fixture [%s]: %s", number,
                                           name.c_str(), trimmed.c_str());
        const std::string key = Trim(trimmed.substr(0, equal));
        // Trimmed before the quotes come off, so blanks inside quotes survive.
        std::string value = Trim(trimmed.substr(equal + 1));
        if (!value.empty() && value[0] == '"')
        {
            std::string unquoted;
            if (!Unquote(value, unquoted))
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Malformed quoted value on line %d of test kind fixture [%s]",
                                               number, name.c_str());
            value = unquoted;
        }
        CZuError error = Check(key, value, number, result);
        if (error.IsError())
            return error.Push(FXLOC, "Test kind fixture [%s]", name.c_str());
        // A repeated key keeps its last value here, while repeated bag settings are each queued.
        result.m_values[key] = value;
    }
    script = result;
    return CZuError::Success();
}

// An unknown name is an error, so a typing mistake in a fixture cannot pass unnoticed. A new
// setting has to be added here before a fixture can use it.
CZuError CTestKindScript::Check(const std::string& name, const std::string& value, int line, CTestKindScript& script)
{
    bool valid = false;
    std::string base;
    // This and the values below only receive parse results that are thrown away; what counts is
    // whether parsing succeeded.
    CTestKindOutcome outcome;
    uint64_t unsignedValue = 0;
    int64_t signedValue = 0;
    bool boolValue = false;

    if (name.compare(0, 4, "bag.") == 0 && name.size() > 4)
    {
        // "bag.Limit = int32 5" becomes key "Limit", kind "int32", value "5". With no blank the
        // value is empty, which only the string kind accepts.
        const size_t blank = value.find(' ');
        SBagEntry entry{name.substr(4), value.substr(0, blank), blank == std::string::npos ? "" : value.substr(blank + 1)};
        valid = IsBagValue(entry.kind, entry.value);
        if (valid)
            script.m_bagEntries.push_back(entry);
    }
    else if (kOutcomes.count(name) || (SplitRun(name, base) && kOutcomes.count(base)))
        valid = CTestKindOutcome::Parse(value, outcome);
    else if (name == "ScannerOptions" || (SplitRun(name, base) && base == "ScannerOptions"))
        valid = value == "empty" || CTestKindOutcome::Parse(value, outcome);
    else if (name == "job")
        valid = value == "test" || value == "placeholder" || value == "none" || value == "archiving";
    else if (name == "callback")
        valid = value == "test" || value == "placeholder" || value == "none";
    else if (kCreations.count(name))
        valid = value == "test" || value == "placeholder" || value == "none";
    else if (name == "HsmDriverMode")
        valid = InRange(value, 0, 1000);
    else if (kBooleans.count(name))
        valid = ParseBool(value, boolValue);
    else if (kTexts.count(name))
        valid = true;
    else if (name == "NumStreams")
        valid = InRange(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    else if (name == "TotalSize" || name == "FailedItems")
        valid = ParseUnsigned(value, unsignedValue);
    else if (name == "NextPhaseAction")
        valid = InRange(value, 1, 3);
    else if (name == "OverrideRefTime")
        valid = ParseSigned(value, signedValue);
    else if (name == "ScannerOptionsFromCall" || name == "NoJobFromRun")
        valid = InRange(value, 1, 1000);
    else if (name == "RestartRuns")
        valid = value == "always" || InRange(value, 0, 1000);
    else
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Unknown setting [%s] on line %d", name.c_str(), line);

    if (!valid)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Invalid value [%s] of setting [%s] on line %d", value.c_str(),
                                       name.c_str(), line);
    return CZuError::Success();
}

// A name the fixture does not set gives the default. The other getters do the same, so a
// misspelled name in a caller raises no error.
std::string CTestKindScript::GetText(const std::string& name, const std::string& defaultValue) const
{
    auto it = m_values.find(name);
    return it == m_values.end() ? defaultValue : it->second;
}

bool CTestKindScript::GetBool(const std::string& name, bool defaultValue) const
{
    bool value = defaultValue;
    auto it = m_values.find(name);
    if (it != m_values.end())
        ParseBool(it->second, value);
    return value;
}

int64_t CTestKindScript::GetNumber(const std::string& name, int64_t defaultValue) const
{
    int64_t value = defaultValue;
    auto it = m_values.find(name);
    if (it != m_values.end())
        ParseSigned(it->second, value);
    return value;
}

uint64_t CTestKindScript::GetUnsigned(const std::string& name, uint64_t defaultValue) const
{
    uint64_t value = defaultValue;
    auto it = m_values.find(name);
    if (it != m_values.end())
        ParseUnsigned(it->second, value);
    return value;
}

// The setting for the given run wins over the general one. With "Run = ok" and "Run.2 = win32 5",
// run 2 fails and the other runs succeed; with neither set the outcome is ok.
CTestKindOutcome CTestKindScript::GetOutcome(const std::string& name, int run) const
{
    CTestKindOutcome outcome;
    auto it = m_values.find(name + "." + std::to_string(run));
    if (it == m_values.end())
        it = m_values.find(name);
    if (it != m_values.end())
        CTestKindOutcome::Parse(it->second, outcome);
    return outcome;
}

// "RestartRuns = 2" makes runs 1 and 2 ask and run 3 not. The default 0 lets no run ask, as runs
// start at 1.
bool CTestKindScript::AsksForRestart(int run) const
{
    const std::string value = GetText("RestartRuns", "0");
    // The word is compared first because it is not a number and GetNumber would answer 0 for it.
    return value == "always" || run <= GetNumber("RestartRuns", 0);
}

// The kind decides the type written, so a reader of the bag finds the width the fixture named. An
// entry whose kind or value does not parse writes nothing.
void CTestKindScript::WriteBagEntry(CBag& bag, const SBagEntry& entry)
{
    bool b = false;
    int64_t s = 0;
    uint64_t u = 0;
    if (entry.kind == "bool" && ParseBool(entry.value, b))
        bag.Write(entry.key, b);
    else if (entry.kind == "int32" && ParseSigned(entry.value, s))
        bag.Write(entry.key, int32_t(s));
    else if (entry.kind == "uint32" && ParseUnsigned(entry.value, u))
        bag.Write(entry.key, uint32_t(u));
    else if (entry.kind == "int64" && ParseSigned(entry.value, s))
        bag.Write(entry.key, s);
    else if (entry.kind == "uint64" && ParseUnsigned(entry.value, u))
        bag.Write(entry.key, u);
    else if (entry.kind == "string")
        bag.Write(entry.key, entry.value);
}
