#include "Host/CHostErrorLines.h"

#include <cstdio>

#include "Host/CHostFailureWords.h"
#include "Platform/JobManager/CFailureCauseLines.h"
#include "Scan/CScanJobProxyClient.h"

std::vector<std::string> CHostErrorLines::Lines(const CZuError& error)
{
    std::vector<std::string> lines = CFailureCauseLines::Lines(error);
    // The proxy-client job's own words for a configuration the client did not take read as if
    // nothing reached the client: when the client's answer follows, that answer is the headline
    // (the log and the job manager keep the job's words).
    if (lines.size() > 1 && lines[0] == CScanJobProxyClient::kConfigurationNotSent)
        lines.erase(lines.begin());
    return lines;
}

void CHostErrorLines::Print(const char* program, const char* lead, const CZuError& error, const std::string& app)
{
    PrintLines(program, lead, Lines(error), app);
}

void CHostErrorLines::PrintLines(const char* program, const char* lead, const std::vector<std::string>& lines,
                                 const std::string& app)
{
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (i == 0)
            std::fprintf(stderr, "%s: %s: %s\n", program, lead, lines[i].c_str());
        else
            std::fprintf(stderr, "  cause: %s\n", lines[i].c_str());
    }
    for (const std::string& todo : CHostFailureWords::WhatToDo(lines, app))
        std::fprintf(stderr, "  what to do: %s\n", todo.c_str());
}
