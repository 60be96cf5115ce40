#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "kinds/CTestKindOutcome.h"

// The fixture of a test kind: what the test job and test callback do and answer, one setting a
// line, "name = value" ("#" starts a comment line; a value in double quotes keeps its blanks and
// takes the escapes \" \\ \n \t). Unknown names and malformed values are refused when the
// fixture is loaded, so a typing error never passes as a default.
//
//   job, callback            test (default) | placeholder (the factory's own classes) | none (not created)
//   job = archiving          the real archiving job (type 42) with the factory's own callback
//                            (unless "callback" says otherwise): its Configure leaves out only the
//                            platform refusal and hands the callback an HSM context of driver mode
//                            "HsmDriverMode" (default 2); Prepare, Run and Cleanup are the job's own.
//                            "FailAfterRun" (an outcome) fails the job after its real Run, so that
//                            the cleanup takes the failure branch; "bag.<key>" entries are written
//                            after its Configure (once the options loaded the job's settings)
//   NoJobFromRun             no job object from this run on (1 = first run)
//   ProcessCommandLine, Configure, Prepare, Run, Cleanup
//                            outcome of the job's step (see CTestKindOutcome); "<step>.<run>"
//                            holds for that run only
//   ScannerOptions           ok | empty | outcome ("ScannerOptions.<run>" for one run), the
//                            callback's answer from call
//   ScannerOptionsFromCall   (default 1; counted per callback) on
//   JobControl               the callback connects to job control (default true)
//   NumStreams               the callback's stream count (default 1)
//   NextPhase, NextPhaseAction, NextPhaseResult
//                            the callback's next-phase text (default ""), action (default 3),
//                            and the outcome of the call
//   BaseNextPhase            the callback base builds the next-phase text (NextPhase is then
//                            not used)
//   TotalSize                bytes to transfer (default 0)
//   FailedItems              the scan-failure consumer's count (no consumer when absent)
//   CompleteInScan, ContentFailed, IncompleteFilesQuery
//                            job completes in the scan phase; subclient content failed;
//                            the index query for incomplete files succeeded
//   OverrideRefTime          Unix seconds the callback gives as reference time
//   Quit                     the job is told to quit while it runs
//   RestartRuns              runs (1..n, or "always") that ask for a file-server true-up retry
//   SolrInitFailure, SolrAborted
//                            analytics transmitter failures, with their reason text
//   ScanFailures, PushFailed analytics item problems
//   bag.<key>                "<kind> <value>" (bool, int32, uint32, int64, uint64, string),
//                            written into the run's bag when the job reads its command line
//   HostThrows               skerro-test throws an exception with this text before the phase
//                            starts (an unexpected failure reaching the host)
class CTestKindScript
{
public:
    struct SBagEntry
    {
        std::string key;
        std::string kind;
        std::string value;
    };

    static CZuError Load(const std::string& path, CTestKindScript& script);
    static CZuError Parse(const std::string& text, const std::string& name, CTestKindScript& script);

    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    std::string GetText(const std::string& name, const std::string& defaultValue = std::string()) const;
    bool GetBool(const std::string& name, bool defaultValue = false) const;
    int64_t GetNumber(const std::string& name, int64_t defaultValue = 0) const;
    uint64_t GetUnsigned(const std::string& name, uint64_t defaultValue = 0) const;
    // "<name>.<run>" when present, else "<name>", else ok.
    CTestKindOutcome GetOutcome(const std::string& name, int run) const;
    // True when the run asks for a repeated run.
    bool AsksForRestart(int run) const;

    const std::vector<SBagEntry>& GetBagEntries() const { return m_bagEntries; }
    static void WriteBagEntry(CBag& bag, const SBagEntry& entry);

private:
    static CZuError Check(const std::string& name, const std::string& value, int line, CTestKindScript& script);

    std::map<std::string, std::string> m_values;
    std::vector<SBagEntry> m_bagEntries;
};
