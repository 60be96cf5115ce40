#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The journal of one job: every call the system makes to the job manager, one line per call in
// call order, in "<job dir>/journal.log" (CAgentHome::JobDirectory). A line is the call name
// followed by its arguments separated by single blanks: numbers in decimal, message numbers as
// "0x%08x", texts in double quotes with \\, \", \n, \r, \t and \xNN escapes. A call that the
// job's script made fail ends with " => false".
class CJobJournal
{
public:
    // The job the process works for (set by the job-manager clients and EvEvent::setJobId);
    // calls that carry no job id of their own are journaled there.
    static void SetCurrentJobId(int64_t jobId);
    static int64_t GetCurrentJobId();

    static std::string JournalFile(int64_t jobId);

    // Appends one line (a job id of 0 or below writes nothing). Lines of concurrent callers never mix.
    static void Append(int64_t jobId, const std::string& line);

    // Journals one call "<call> <fields>" for the job and answers whether it succeeds: a call the
    // job's script makes fail (CJobScript) gets " => false" and its error number and text.
    static bool RecordCall(int64_t jobId, const std::string& call, const std::string& fields,
                           uint32_t* error = nullptr, std::string* errorText = nullptr);

    // Field helpers for writers.
    static std::string Quote(const std::string& text);
    static std::string Hex(uint32_t number);

    // Reading (tests, users): the lines, without their line feeds; empty when there is no journal.
    static std::vector<std::string> ReadLines(int64_t jobId);
    // The call name of each line.
    static std::vector<std::string> ReadCallNames(int64_t jobId);
    // The lines whose call name is this name.
    static std::vector<std::string> ReadCalls(int64_t jobId, const std::string& callName);
    // The fields of a line: call name first, texts unquoted and unescaped, " => false" kept as
    // the two fields "=>" and "false". False for a malformed line.
    static bool SplitFields(const std::string& line, std::vector<std::string>& fields);
    // Removes the job's journal.
    static void Remove(int64_t jobId);
};
