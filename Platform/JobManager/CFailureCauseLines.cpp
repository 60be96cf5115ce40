#include "Platform/JobManager/CFailureCauseLines.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "Base/FXErrorPrivate.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"

namespace
{

const char* const kReadOrRecord = "the scan could not read or record every item";
// An automatic share mount (-amr) of content that is no share of a file server: what the
// expansion events say.
const char* const kNoShareWords = " is not on a share of a file server the agent knows (automatic share mount, -amr)";

// The path a line names when it only says that a step failed with that file, in brackets or
// quotes and with no reason of its own: the file last, after the words of failing ("Failed to
// write to '<path>'", "Cannot write the dir-change file [<path>]"), or the file followed by
// "failed" alone ("Closing collect file [<path>] failed"), or the file followed by no more than
// that it cannot be read, written, opened, created or removed ("The seal [<path>] cannot be
// read"); empty for any other line, and for one that says what the file is for ("The results
// folder [<path>] cannot be used").
std::string WrappedPath(const std::string& line)
{
    static const std::regex kFileLast("^[^:\\[\\]]*\\b(Failed|[Cc]annot|could not)\\b[^:\\[\\]]* (\\[(/[^\\]]*)\\]|'(/[^']*)')$");
    static const std::regex kFileFailed("^[^:\\[\\]]* (\\[(/[^\\]]*)\\]|'(/[^']*)') failed$");
    static const std::regex kFileCannotBe(
        "^[^:\\[\\]]* (\\[(/[^\\]]*)\\]|'(/[^']*)') (cannot|could not) be (read|written|opened|created|removed)$");
    std::smatch match;
    if (std::regex_match(line, match, kFileCannotBe))
        return match[2].matched ? match[2].str() : match[3].str();
    if (std::regex_match(line, match, kFileLast))
        return match[3].matched ? match[3].str() : match[4].str();
    if (std::regex_match(line, match, kFileFailed))
        return match[2].matched ? match[2].str() : match[3].str();
    return std::string();
}

// The kind of file a line speaks of without naming it, when it says no more than that such a
// file failed ("A collect file could not be written": "collect file"); empty for any other line.
std::string UnnamedFileKind(const std::string& line)
{
    static const std::regex kUnnamed("^An? ((?:[a-z-]+ )*file) (could not|cannot) be [a-z]+$");
    std::smatch match;
    return std::regex_match(line, match, kUnnamed) ? match[1].str() : std::string();
}

// Whether the line names a file of that kind ("Closing collect file [<path>] failed").
bool NamesFileOfKind(const std::string& line, const std::string& kind)
{
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find(kind) != std::string::npos && (lower.find(" [/") != std::string::npos || lower.find(" '/") != std::string::npos);
}

// Whether the line names the path as a whole (not a longer path that begins with it).
bool Names(const std::string& line, const std::string& path)
{
    for (size_t at = line.find(path); at != std::string::npos; at = line.find(path, at + 1))
    {
        const size_t end = at + path.size();
        if (end == line.size() || std::string("]': )").find(line[end]) != std::string::npos)
            return true;
    }
    return false;
}
// The words of an event message whose text is known here; empty for any other error.
std::string EventWords(const CZuError& error)
{
    if (!FXErrorUtil::IsEventMessage(error))
        return std::string();
    const std::vector<std::string> arguments = FXErrorUtil::GetArguments(error);
    switch (FXErrorUtil::GetEventMessage(error))
    {
    case FXEventId::kClientIncomplete:
        return "the client lacks a value its proxy-client scan needs (its host name; for OpenVMS also its install folder, "
               "user name and password)";
    case FXEventId::kContentNotExpanded:
    {
        // (text, server): the content path after "/<server>", or a phrase for more than one
        // entry of that server; the whole path for content that names no server.
        if (arguments.size() != 2)
            return std::string();
        const std::string& text = arguments[0];
        const std::string& server = arguments[1];
        const std::string what = text.empty() || text[0] != '/' ? text + " below /" + server
                                 : server == FXEventId::kNoServerArgument     ? "the content " + text
                                                                : "the content /" + server + text;
        return what + std::string(kNoShareWords);
    }
    case FXEventId::kServerNotExpanded:
        // (server): the content is the server's whole path, or "/" itself.
        if (arguments.size() != 1)
            return std::string();
        return (arguments[0] == FXEventId::kNoServerArgument ? std::string("the content /") : "the content /" + arguments[0]) +
               std::string(kNoShareWords);
    default:
        return std::string();
    }
}
}  // namespace

std::string CFailureCauseLines::ForPerson(const std::string& line)
{
    // "<what> failed" or "failed to set previous DirChange": the name of a function or a step.
    static const std::regex kFunctionOnly(
        "^([A-Z][a-z]+){2,}[A-Za-z]* failed( for volume \\[.*\\])?$|^failed to set previous DirChange$");
    if (std::regex_match(line, kFunctionOnly))
        return std::string();
    std::string text = line;
    // The step of the job: "...; terminating, ScanJob=<class>" and ", ScanJob=<class>".
    static const std::regex kJobClass("(; terminating)?, ScanJob=[^ ]*");
    text = std::regex_replace(text, kJobClass, "");
    if (text == "Failed to configure scan job" || text == "Failed to prepare scan job" || text == "Failed to run scan job" ||
        text == "Failed to cleanup scan job" || text == "Failed to start scan job" || text == "File Scan Failed" ||
        text == "Failed to load subclient content")
        return std::string();
    // Status numbers: "(final status 0x80004005)", "(status 1168)", ", status 1168".
    static const std::regex kStatus(" ?\\((final )?status (0x)?[0-9A-Fa-f]+\\)|,? status -?[0-9]+$");
    text = std::regex_replace(text, kStatus, "");
    if (text == "Scan error detected")
        return kReadOrRecord;
    return text;
}

std::vector<std::string> CFailureCauseLines::Lines(const CZuError& error)
{
    std::vector<std::string> lines;
    if (!error.IsError())
        return lines;
    const std::vector<std::string> texts = error.GetTexts();
    std::vector<std::string> said;
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
    {
        const std::string line = ForPerson(*it);
        if (!line.empty() && (said.empty() || said.back() != line))
            said.push_back(line);
    }
    // A line that only says what failed with a path an inner line names again is left out, and
    // so is one that says a file of some kind failed without naming it when an inner line names
    // such a file: the inner lines say which file, and why.
    bool bRecording = false;
    for (size_t i = 0; i < said.size(); ++i)
    {
        const std::string path = WrappedPath(said[i]);
        const std::string kind = UnnamedFileKind(said[i]);
        bRecording = bRecording || said[i].compare(0, 11, "Recording [") == 0;
        if (!path.empty() &&
            std::any_of(said.begin() + i + 1, said.end(), [&path](const std::string& inner) { return Names(inner, path); }))
            continue;
        if (!kind.empty() &&
            std::any_of(said.begin() + i + 1, said.end(), [&kind](const std::string& inner) { return NamesFileOfKind(inner, kind); }))
            continue;
        lines.push_back(said[i]);
    }
    // A scan that had nowhere to put what it read read nothing: the cause below is the headline.
    const bool bNoHandler = std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
        return text.rfind("GetOutputHandler failed for volume [", 0) == 0;
    });
    if (bNoHandler && lines.size() > 1 && lines[0] == kReadOrRecord)
        lines.erase(lines.begin());
    // A scan that failed to record an item read what it could: the headline says so.
    for (std::string& line : lines)
        if (bRecording && line == kReadOrRecord)
            line = "the scan could not record every item";
    if (!lines.empty())
        return lines;

    // The events whose text is known here are said in words; any other by its number.
    std::string line = EventWords(error);
    if (line.empty() && FXErrorUtil::IsEventMessage(error))
    {
        line = FXErrorUtil::Format("event message 0x%08X", FXErrorUtil::GetEventMessage(error));
        for (const std::string& argument : FXErrorUtil::GetArguments(error))
            line += " \"" + argument + "\"";
    }
    else if (line.empty())
        line = error.AsString(eErrorOutputText);
    lines.push_back(line);
    return lines;
}

std::string CFailureCauseLines::Text(const CZuError& error)
{
    std::string text;
    for (const std::string& line : Lines(error))
        text += (text.empty() ? "" : ": ") + line;
    return text;
}
