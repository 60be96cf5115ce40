#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

// What a person reads of a job kind the scan refuses before it starts (the entry's words
// CFileScan::kUnsupportedTypeFormat, which the log and the job manager keep): the kind in plain
// words with what asked for it (an option, a subclient's, client's or agent setting), and what to
// do instead.
class CHostRefusedJobKind
{
public:
    // The refusal `line` in a person's words; `line` itself when it refuses no job kind.
    static std::string Headline(const std::string& line);
    // What to do for the refusal of a job kind the error carries (EAdvice::eJobKindRefused) of
    // subclient `app` ("<realmset>:<number>", as the remedy names it); empty when it carries none.
    static std::string WhatToDo(const CZuError& error, const std::string& app);
};
