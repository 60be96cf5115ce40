#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

// What a person reads on standard error of a failure, in the words of the README: the causes of
// an error value without the engine's own words (the log keeps those, with the whole error), and
// what to do about it.
//
// A cause line loses what names the engine's parts: the step and the job class a job failed in
// ("...; terminating, ScanJob=<class>"), a line that only names a function or an internal step
// ("GetScanContentDirNames failed", "failed to set previous DirChange"), and status numbers
// ("(final status 0x80004005)", "status 1168"); a line left with nothing to say is dropped, and
// a refusal in the engine's words is said in the README's ("Brindle job not allowed ...").
class CHostFailureWords
{
public:
    // The line as a person reads it; empty when nothing of it is for a person.
    static std::string ForPerson(const std::string& line);
    // What to do, one sentence a line, for the causes of a failed or refused phase (`lines` as
    // CHostErrorLines gives them) of the subclient `app` ("<realmset>:<number>", may be empty);
    // none when the causes say it themselves.
    static std::vector<std::string> WhatToDo(const std::vector<std::string>& lines, const std::string& app);
};
