#include "Platform/JobManager/CJobJournal.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXFile.h"
#include "Platform/JobManager/CJobScript.h"

namespace
{
std::atomic<int64_t> g_currentJobId(0);
std::mutex g_journalLock;
} // namespace

void CJobJournal::SetCurrentJobId(int64_t jobId) { g_currentJobId.store(jobId); }
int64_t CJobJournal::GetCurrentJobId() { return g_currentJobId.load(); }

std::string CJobJournal::JournalFile(int64_t jobId) { return CAgentHome::JobDirectory(jobId) + "/journal.log"; }

void CJobJournal::Append(int64_t jobId, const std::string& line)
{
    if (jobId <= 0)
        return;
    std::string text = line;
    // One call is one line whatever its texts hold.
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    text += '\n';
    std::lock_guard<std::mutex> guard(g_journalLock);
    CZuError e = CAgentHome::EnsureFolder(CAgentHome::JobDirectory(jobId));
    if (e.IsError())
    {
        LOG(-1, "Cannot journal job manager call: %s", e.AsString().c_str());
        return;
    }
    const std::string path = JournalFile(jobId);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd < 0)
    {
        LOG(-1, "Cannot open journal [%s], errno=%d", path.c_str(), errno);
        return;
    }
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0)
    {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            LOG(-1, "Cannot write journal [%s], errno=%d", path.c_str(), errno);
            break;
        }
        p += n;
        left -= size_t(n);
    }
    close(fd);
}

bool CJobJournal::RecordCall(int64_t jobId, const std::string& call, const std::string& fields, uint32_t* error,
                             std::string* errorText)
{
    std::string line = fields.empty() ? call : call + " " + fields;
    uint32_t number = 0;
    std::string text;
    const bool fails = CJobScript::ShouldFail(jobId, call, number, text);
    if (fails)
    {
        line += " => false";
        if (error)
            *error = number;
        if (errorText)
            *errorText = text;
    }
    Append(jobId, line);
    return !fails;
}

std::string CJobJournal::Quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f)
            {
                char hex[5];
                snprintf(hex, sizeof(hex), "\\x%02x", c);
                out += hex;
            }
            else
                out += char(c);
        }
    }
    out += '"';
    return out;
}

std::string CJobJournal::Hex(uint32_t number)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%08x", number);
    return text;
}

std::vector<std::string> CJobJournal::ReadLines(int64_t jobId)
{
    std::vector<std::string> lines;
    std::string text;
    if (jobId <= 0 || FXFile::ReadWholeFile(JournalFile(jobId), text).IsError())
        return lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> CJobJournal::ReadCallNames(int64_t jobId)
{
    std::vector<std::string> names;
    for (const std::string& line : ReadLines(jobId))
        names.push_back(line.substr(0, line.find(' ')));
    return names;
}

std::vector<std::string> CJobJournal::ReadCalls(int64_t jobId, const std::string& callName)
{
    std::vector<std::string> calls;
    for (const std::string& line : ReadLines(jobId))
        if (line.substr(0, line.find(' ')) == callName)
            calls.push_back(line);
    return calls;
}

bool CJobJournal::SplitFields(const std::string& line, std::vector<std::string>& fields)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size())
    {
        if (line[i] == ' ')
        {
            ++i;
            continue;
        }
        std::string field;
        if (line[i] != '"')
        {
            size_t end = line.find(' ', i);
            if (end == std::string::npos)
                end = line.size();
            out.push_back(line.substr(i, end - i));
            i = end;
            continue;
        }
        ++i;
        bool closed = false;
        while (i < line.size())
        {
            char c = line[i++];
            if (c == '"')
            {
                closed = true;
                break;
            }
            if (c != '\\')
            {
                field += c;
                continue;
            }
            if (i >= line.size())
                return false;
            char e = line[i++];
            switch (e)
            {
            case 'n': field += '\n'; break;
            case 'r': field += '\r'; break;
            case 't': field += '\t'; break;
            case '\\': field += '\\'; break;
            case '"': field += '"'; break;
            case 'x':
            {
                if (i + 2 > line.size())
                    return false;
                unsigned value = 0;
                if (sscanf(line.substr(i, 2).c_str(), "%2x", &value) != 1)
                    return false;
                field += char(value);
                i += 2;
                break;
            }
            default: return false;
            }
        }
        if (!closed)
            return false;
        out.push_back(field);
    }
    fields.swap(out);
    return true;
}

void CJobJournal::Remove(int64_t jobId)
{
    if (jobId > 0)
        unlink(JournalFile(jobId).c_str());
}
