#include "Host/CHostErrorLines.h"

#include <cstdio>

#include "Base/FXErrorPrivate.h"
#include "Base/FXErrorUtil.h"
#include "Host/CHostFailureWords.h"

std::vector<std::string> CHostErrorLines::Lines(const CZuError& error)
{
    std::vector<std::string> lines;
    if (!error.IsError())
        return lines;
    const std::vector<std::string> texts = error.GetTexts();
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
    {
        const std::string line = CHostFailureWords::ForPerson(*it);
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

void CHostErrorLines::Print(const char* program, const char* lead, const CZuError& error, const std::string& app)
{
    const std::vector<std::string> lines = Lines(error);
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
