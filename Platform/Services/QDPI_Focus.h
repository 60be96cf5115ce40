#pragma once
#include <string>

// The process's focus: the agent instance and the client the process works for.
class QDPI_Focus
{
public:
    static void setFocus(const std::string& instance);
    static std::string getFocus();
    // The focus client's name: the one set with KJJob::SetFocusClientName, else (with
    // fallBackToHost true) the host name.
    static std::string getFocusClientName(bool fallBackToHost = true);
    static void setFocusClientName(const std::string& clientName);
};
