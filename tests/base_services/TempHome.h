#pragma once
#include "Base/CLogWriter.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

// A fresh temporary folder whose "home" sub-folder is the agent home (SKERRO_HOME) for the
// test's lifetime.
class TempHome : public CTempAgentHome
{
public:
    TempHome() : CTempAgentHome("skerro_base_services", "home") {}
};

typedef CLogCapture LogCapture;
