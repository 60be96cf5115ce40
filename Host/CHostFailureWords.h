#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

// What a person reads on standard error of a failure, after its causes (CHostErrorLines): what to
// do about it, naming the folder, the job or the subclient it is about. The advice follows what
// the error carries (CZuError::Advise: the keys of EAdvice with their arguments), never its words.
class CHostFailureWords
{
public:
    // What to do, one sentence a line, for the error of a failed or refused phase of the
    // subclient `app` ("<realmset>:<number>", may be empty) of the client `client` (may be empty);
    // none when the error carries no advice and no scripted failure answers for the job.
    static std::vector<std::string> WhatToDo(const CZuError& error, const std::string& app,
                                             const std::string& client = std::string());
};
