#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The causes of an error value in the words a person reads, as the host programs print them on
// standard error and as the job manager is told a failure without a message of its own: the
// error's own texts, outermost (the last one pushed) first, one line per cause, without code
// locations, function signatures or the engine's own words (the log keeps the error whole).
//
// A cause line loses what names the engine's parts: the step and the job class a job failed in
// ("...; terminating, ScanJob=<class>"), a line that only names a function or an internal step
// ("GetScanContentDirNames failed", "failed to set previous DirChange"), and status numbers
// ("(final status 0x80004005)", "status 1168"); a line left with nothing to say is dropped, and
// a refusal in the engine's words is said in the README's ("Brindle job not allowed ...").
class CFailureCauseLines
{
public:
    // The line as a person reads it; empty when nothing of it is for a person.
    static std::string ForPerson(const std::string& line);
    // The lines of an error; an error without any text gives one line with its kind and number
    // ("Win32 14", "errno 2", "event message 0x13000257"), the message arguments of an event
    // message after its number. None for a success.
    static std::vector<std::string> Lines(const CZuError& error);
    // The lines as one text, joined by ": " (the cause the job manager is told).
    static std::string Text(const CZuError& error);
};
