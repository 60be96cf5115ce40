#pragma once
#include <string>

// Deployment-wide parameters. Stand-in: the section "GlobalParam" of the agent settings file.
class QDGlobalParam
{
public:
    // The value of the parameter (empty when unset); 0 in every case.
    static int getProperty(const std::string& name, std::string& value, void* context);
};
