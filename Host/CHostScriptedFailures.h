#pragma once
#include <string>

// The scripted failures (the "fail" objects of the server fixtures, CServerFixtures) that a job
// of subclient `app` ("<realmset>:<number>") meets: those of the subclient, of its client and of
// the server. Each is said as the step that removes it.
class CHostScriptedFailures
{
public:
    enum EScope
    {
        eSubclient,  // the subclient's own
        eJob         // the subclient's, its client's and the server's
    };
    // "Remove the scripted failure: <command>, then run the job again." (the failures, one after
    // the other, when there are several); empty when none is set.
    static std::string WhatToDo(const std::string& app, EScope scope);
};
