#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

// What a person reads on standard error of a failure, after its causes (CFailureCauseLines): what
// to do about it, naming the folder, the job or the subclient it is about.
class CHostFailureWords
{
public:
    // What to do, one sentence a line, for the causes of a failed or refused phase (`lines` as
    // CHostErrorLines gives them) of the subclient `app` ("<realmset>:<number>", may be empty) of
    // the client `client` (may be empty); none when the causes say it themselves.
    static std::vector<std::string> WhatToDo(const std::vector<std::string>& lines, const std::string& app,
                                             const std::string& client = std::string());
};
