#include "Platform/JobManager/CFailureCauseLines.h"

#include <regex>

#include "Base/FXErrorPrivate.h"
#include "Base/FXErrorUtil.h"

namespace
{
bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
}  // namespace

std::string CFailureCauseLines::ForPerson(const std::string& line)
{
    // The archiving scan's refusal on this platform.
    if (Has(line, "Brindle job not allowed on this platform"))
        return "archiving scans (-stub) do not run on this platform: nothing was archived or changed";
    // "<what> failed" or "failed to set previous DirChange": the name of a function or a step.
    static const std::regex kFunctionOnly("^([A-Z][a-z]+){2,}[A-Za-z]* failed$|^failed to set previous DirChange$");
    if (std::regex_match(line, kFunctionOnly))
        return std::string();
    std::string text = line;
    // The step of the job: "...; terminating, ScanJob=<class>" and ", ScanJob=<class>".
    static const std::regex kJobClass("(; terminating)?, ScanJob=[^ ]*");
    text = std::regex_replace(text, kJobClass, "");
    if (text == "Failed to configure scan job" || text == "Failed to prepare scan job" || text == "Failed to run scan job" ||
        text == "Failed to cleanup scan job" || text == "Failed to start scan job" || text == "File Scan Failed")
        return std::string();
    // Status numbers: "(final status 0x80004005)", "(status 1168)", ", status 1168".
    static const std::regex kStatus(" ?\\((final )?status (0x)?[0-9A-Fa-f]+\\)|,? status -?[0-9]+$");
    text = std::regex_replace(text, kStatus, "");
    if (text == "Scan error detected")
        return "the scan could not read or record every item";
    return text;
}

std::vector<std::string> CFailureCauseLines::Lines(const CZuError& error)
{
    std::vector<std::string> lines;
    if (!error.IsError())
        return lines;
    const std::vector<std::string> texts = error.GetTexts();
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
    {
        const std::string line = ForPerson(*it);
        if (!line.empty() && (lines.empty() || lines.back() != line))
            lines.push_back(line);
    }
    if (!lines.empty())
        return lines;

    std::string line;
    if (FXErrorUtil::IsEventMessage(error))
    {
        line = FXErrorUtil::Format("event message 0x%08X", FXErrorUtil::GetEventMessage(error));
        for (const std::string& argument : FXErrorUtil::GetArguments(error))
            line += " \"" + argument + "\"";
    }
    else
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
