#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// Scripted answers of the job manager for one job, read from the job's folder
// (CAgentHome::JobDirectory) at each call:
//   "fail"  one call name per line, optionally followed by an error number and an error text
//           ("updateInfo 5 job manager unreachable"); the named calls answer false (or empty),
//           and getLastError/getLastErrorStr give the number (default 1) and the text (default
//           "Scripted failure of <call>"). Blank lines and lines starting with "#" are ignored.
//   "quit"  present: the job has been told to quit.
//   "postops"  present: a post-operations handler exists; its content (first line) is the text
//           it appends to the next-phase arguments.
class CJobScript
{
public:
    static std::string FailFile(int64_t jobId);
    static std::string QuitFile(int64_t jobId);
    static std::string PostOpsFile(int64_t jobId);

    // True when the call is scripted to fail; error and text are then set.
    static bool ShouldFail(int64_t jobId, const std::string& callName, uint32_t& error, std::string& text);
    static bool IsQuitRequested(int64_t jobId);
    // True when the post-operations file exists; its first line goes to parameters.
    static bool GetPostOpsParameters(int64_t jobId, std::string& parameters);

    // Test helpers: write the files (creating the job folder 0750) and remove them. A write that
    // fails answers its error; a "fail" file that is refused (not a regular file, a link in its
    // place) is not added to (Win32 5).
    static CZuError ScriptFailure(int64_t jobId, const std::string& callName, uint32_t error = 0,
                                  const std::string& text = "");
    static CZuError RaiseQuit(int64_t jobId);
    static CZuError SetPostOps(int64_t jobId, const std::string& parameters);
    static void Clear(int64_t jobId);
};
