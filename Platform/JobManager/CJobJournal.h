#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The journal of one job: every call the system makes to the job manager, one line per call in
// call order, in "<job dir>/journal.log" (CAgentHome::JobDirectory). A line is the call name
// followed by its arguments separated by single blanks: numbers in decimal, message numbers as
// "0x%08x", texts in double quotes with \\, \", \n, \r, \t and \xNN escapes. A call that the
// job's script made fail ends with " => false".
//
// Each run of a job (each process that journals for it) starts with one header line:
//   #run <UTC time, ISO 8601 with milliseconds> <pid> "<argument>" "<argument>" ...
// the process's command line with the value of "-jt" (the job token) written as "*". The
// readers below leave header lines out; ReadRunHeaders gives them.
class CJobJournal
{
public:
    // The job the process works for (set by the job-manager clients and EvEvent::setJobId);
    // calls that carry no job id of their own are journaled there.
    static void SetCurrentJobId(int64_t jobId);
    static int64_t GetCurrentJobId();

    // The command line the run headers show (program name first); without it, the process's own.
    static void SetRunCommandLine(const std::vector<std::string>& commandLine);

    static std::string JournalFile(int64_t jobId);

    // The first field of a run header line.
    static constexpr const char* kRunHeader = "#run";

    // Appends one line (a job id of 0 or below writes nothing), after the run header when it is
    // the process's first line for the job. Lines of concurrent callers never mix. A jobs folder,
    // job folder or journal that is not what it should be (a symbolic link, a FIFO, ...) is
    // refused: the error is logged and returned.
    static CZuError Append(int64_t jobId, const std::string& line);

    // Journals one call "<call> <fields>" for the job and answers whether it succeeds: a call the
    // job's script makes fail (CJobScript) gets " => false" and its error number and text. A call
    // that cannot be journaled fails too, with the error number and text of the refusal, and the
    // refusal itself in `cause` (which stays a success for the script's answer).
    static bool RecordCall(int64_t jobId, const std::string& call, const std::string& fields,
                           uint32_t* error = nullptr, std::string* errorText = nullptr, CZuError* cause = nullptr);

    // The same for the process's current job (nothing is journaled without one), as a result: a
    // failing call is Win32 with the script's number (1 when it names none) and "<call> failed:
    // <text>". Used by the stand-ins of libraries loaded at run time.
    static CZuError RecordCurrentJobCall(const std::string& call, const std::string& fields);

    // Field helpers for writers.
    static std::string Quote(const std::string& text);
    static std::string Hex(uint32_t number);

    // Reading (tests, users): the call lines, without their line feeds and without run headers;
    // empty when there is no journal (a journal that cannot be read is logged).
    static std::vector<std::string> ReadLines(int64_t jobId);
    // Every line, run headers included; a missing journal is no lines, other failures are errors.
    // A last line without its line feed was cut short when written: it is logged and left out.
    static CZuError ReadAllLines(int64_t jobId, std::vector<std::string>& lines);
    // The run header lines, oldest first.
    static std::vector<std::string> ReadRunHeaders(int64_t jobId);
    // Whether the journal line is a run's header (kRunHeader).
    static bool IsRunHeader(const std::string& line);
    // A time as run headers write it (UTC, ISO 8601 with milliseconds): such times sort as text.
    static std::string RunTime(const struct timespec& when);
    // The call name of each line.
    static std::vector<std::string> ReadCallNames(int64_t jobId);
    // The lines whose call name is this name.
    static std::vector<std::string> ReadCalls(int64_t jobId, const std::string& callName);
    // The fields of a line: call name first, texts unquoted and unescaped, " => false" kept as
    // the two fields "=>" and "false". False for a malformed line.
    static bool SplitFields(const std::string& line, std::vector<std::string>& fields);
    // Removes the job's journal (the next line journaled for the job starts a new run header).
    static void Remove(int64_t jobId);
};
