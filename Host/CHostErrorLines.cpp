#include "Host/CHostErrorLines.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <regex>

#include "Host/CHostFailureWords.h"
#include "Host/CHostRefusedJobKind.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CFailureCauseLines.h"
#include "Scan/CScanJobProxyClient.h"
#include "Scan/CSnapBackupIdxV1.h"

namespace
{
// The proxy-client job's words for a client it could not set up, start or reach, followed by
// " '<client host>:<port>'" (a port the job never sets), as a person reads them: the host alone.
std::string ProxyClientHeadline(const std::string& line)
{
    static const struct
    {
        const char* const& job;
        const char* person;  // "%s": the client host
    } kWords[] = {
        {CScanJobProxyClient::kNotInitialized, "The proxy scan for client host %s could not be set up"},
        {CScanJobProxyClient::kClientNotStarted, "The client program for client host %s could not be started"},
        {CScanJobProxyClient::kNotConnected, "The client program for client host %s did not connect"},
    };
    for (const auto& words : kWords)
    {
        const std::string lead = std::string(words.job) + " '";
        const size_t colon = line.rfind(':');
        if (line.compare(0, lead.size(), lead) != 0 || line.back() != '\'' || colon == std::string::npos || colon < lead.size())
            continue;
        const std::string host = line.substr(lead.size(), colon - lead.size());
        std::string text = words.person;
        text.replace(text.find("%s"), 2, host);
        return text;
    }
    return line;
}

// Whether the line is the proxy-client job's words for a job whose end the client host did not
// complete (its format with the host and the job id filled in).
bool IsJobNotCompleted(const std::string& line)
{
    static const std::regex kWords(
        "^" +
        std::regex_replace(std::regex_replace(std::regex_replace(CScanJobProxyClient::kJobNotCompleted,
                                                                 std::regex("[.\\[\\]()]"), "\\$&"),
                                              std::regex("%s"), ".+"),
                           std::regex("%lld"), "[0-9]+") +
        "$");
    return std::regex_match(line, kWords);
}

// The words of a text, in lower case.
std::set<std::string> WordsOf(const std::string& text)
{
    std::set<std::string> words;
    std::string word;
    for (const char c : text + " ")
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-')
            word += char(std::tolower(static_cast<unsigned char>(c)));
        else if (!word.empty())
        {
            words.insert(word);
            word.clear();
        }
    return words;
}

// A cause line that only says again what the line above it says, with the file it failed on
// ("Failed to get the task options of job 2003 from [<file>]" below "The task options of ad-hoc
// job 2003 ... cannot be read"): the file is what it adds, said before the line that follows.
void DropRestatedLines(std::vector<std::string>& lines)
{
    static const std::regex kStepWithFile("^Failed to [a-z]+ (.+) (?:from|of|in) \\[(/[^\\]]*)\\]$");
    static const std::set<std::string> kLinking = {"the", "a", "an", "of"};
    for (size_t i = 1; i + 1 < lines.size(); ++i)
    {
        std::smatch match;
        if (!std::regex_match(lines[i], match, kStepWithFile))
            continue;
        const std::set<std::string> above = WordsOf(lines[i - 1]);
        bool bRestated = true;
        for (const std::string& word : WordsOf(match[1].str()))
            bRestated = bRestated && (kLinking.count(word) != 0 || above.count(word) != 0);
        const std::string file = match[2].str();
        if (!bRestated || lines[i + 1].find(file) != std::string::npos)
            continue;
        lines[i + 1] = file + ": " + lines[i + 1];
        lines.erase(lines.begin() + long(i));
        --i;
    }
}
}  // namespace

std::vector<std::string> CHostErrorLines::Lines(const CZuError& error)
{
    std::vector<std::string> lines = CFailureCauseLines::Lines(error);
    // A job-manager call that failed is said with the job manager's answer, without the client's
    // lead and number (the log keeps them).
    for (std::string& line : lines)
        line = CBackupJobClient::AnswerOf(line);
    // The proxy-client job's own words for a configuration the client did not take read as if
    // nothing reached the client: when the client's answer follows, that answer is the headline
    // (the log and the job manager keep the job's words).
    if (lines.size() > 1 && lines[0] == CScanJobProxyClient::kConfigurationNotSent)
        lines.erase(lines.begin());
    // So do its words for a scan the client did not end with a result: why it did not (the
    // client process ended, its answer) is what a person acts on.
    if (lines.size() > 1 && lines[0] == CScanJobProxyClient::kScanResultNotReceived)
        lines.erase(lines.begin());
    // A job whose end the client host did not complete is said with the client's answer, as the
    // job manager hears it.
    if (lines.size() > 1 && IsJobNotCompleted(lines[0]))
    {
        lines[0] += ": " + lines[1];
        lines.erase(lines.begin() + 1);
    }
    if (!lines.empty())
        lines[0] = CHostRefusedJobKind::Headline(ProxyClientHeadline(lines[0]));
    DropRestatedLines(lines);
    // The backup copy's words the job manager reads, as a person reads them, as the headline or a
    // cause: what failed, in the system's words (the copy runs no scan when the catalog's files are
    // not fetched).
    static const std::pair<std::regex, const char*> kCopyHeadlines[] = {
        {std::regex("^Failed to get aFile list for JID \\[([0-9]+)\\]$"), "the archive files of snapshot job $1 could not be listed"},
        {std::regex("^No afile results returned for JID \\[([0-9]+)\\]$"), "the archive manager's catalog records no archive files of snapshot job $1"},
        {std::regex("^Stowkeep hostname returned empty for JID \\[([0-9]+)\\]$"),
         "the archive manager's record of snapshot job $1 names no data mover"},
        {std::regex("^Failed to find metadata archive file create time for JID \\[([0-9]+)\\]$"),
         "the archive manager's record of snapshot job $1 has no metadata archive file (type 6)"},
        {std::regex("^The metadata archive file time ([0-9]+) of JID \\[([0-9]+)\\] does not fit 32 bits$"),
         "the metadata archive file time $1 of snapshot job $2 is later than the data mover takes (Unix seconds up to "
         "4294967295)"},
        {std::regex(std::string("^") + std::regex_replace(CSnapBackupIdxV1::kCollectFilesNotReceived, std::regex("[.\\[\\]]"), "\\$&") + "$"),
         "the snapshot job's catalog files could not be fetched from the data mover"},
        {std::regex("^Failed to download any BlockLevel metadata files for Snap jobid: ([0-9]+)$"),
         "no change bitmap of snapshot job $1 is stored with its index: the block-level copy cannot tell which blocks to copy"},
    };
    for (std::string& line : lines)
        for (const auto& [engine, person] : kCopyHeadlines)
            if (std::regex_match(line, engine))
            {
                line = std::regex_replace(line, engine, person);
                break;
            }
    return lines;
}

void CHostErrorLines::Print(const char* program, const char* lead, const CZuError& error, const std::string& app,
                            const std::string& client)
{
    PrintLines(program, lead, Lines(error), error, app, client);
}

void CHostErrorLines::PrintLines(const char* program, const char* lead, const std::vector<std::string>& lines,
                                 const CZuError& advised, const std::string& app, const std::string& client)
{
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (i == 0)
            std::fprintf(stderr, "%s: %s: %s\n", program, lead, lines[i].c_str());
        else
            std::fprintf(stderr, "  cause: %s\n", lines[i].c_str());
    }
    for (const std::string& todo : CHostFailureWords::WhatToDo(advised, app, client))
        std::fprintf(stderr, "  what to do: %s\n", todo.c_str());
}
