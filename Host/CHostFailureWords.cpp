#include "Host/CHostFailureWords.h"

#include <regex>

namespace
{
bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool AnyHas(const std::vector<std::string>& lines, const char* part)
{
    for (const std::string& line : lines)
        if (Has(line, part))
            return true;
    return false;
}
}  // namespace

std::string CHostFailureWords::ForPerson(const std::string& line)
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
        text == "Failed to cleanup scan job" || text == "Failed to start scan job")
        return std::string();
    // Status numbers: "(final status 0x80004005)", "(status 1168)", ", status 1168".
    static const std::regex kStatus(" ?\\((final )?status (0x)?[0-9A-Fa-f]+\\)|,? status -?[0-9]+$");
    text = std::regex_replace(text, kStatus, "");
    if (text == "Scan error detected")
        return "the scan could not read or record every item";
    return text;
}

std::vector<std::string> CHostFailureWords::WhatToDo(const std::vector<std::string>& lines, const std::string& app)
{
    const std::string subclient = app.empty() ? std::string("<realmset>:<number>") : app;
    std::vector<std::string> todo;
    if (AnyHas(lines, "archiving scans (-stub) do not run on this platform"))
        todo.push_back("Run the scan without -stub, or delete files with the archive-and-delete job (docs/jobs.md).");
    else if (AnyHas(lines, "No subclient with application id") ||
             (AnyHas(lines, "cannot be read") && AnyHas(lines, "configuration of application")))
        todo.push_back("Define the subclient first: skerro-admin subclient add --client <client> --app " + subclient +
                       " --content <folder> (skerro-admin list shows what is defined).");
    else if (AnyHas(lines, "No space left on device"))
        todo.push_back("Free space where the job writes its work files (the results folder) and run the job again.");
    else if (AnyHas(lines, "Read-only file system") || AnyHas(lines, "Permission denied"))
        todo.push_back("Make the results folder writable for the agent and run the job again.");
    else if (AnyHas(lines, "No such file or directory") && AnyHas(lines, "content"))
        todo.push_back("Check the subclient's content (skerro-admin show subclient " + subclient +
                       ") and correct it with skerro-admin subclient edit.");
    return todo;
}
