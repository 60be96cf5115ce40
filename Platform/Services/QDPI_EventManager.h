#pragma once
#include <string>

#include "Platform/Services/QDPI_PlatformBase.h"

class QDPI_EventManager : public QDPI_PlatformBase
{
public:
    QDPI_EventManager();
    ~QDPI_EventManager() override;

    // Makes the instance the focus of event reporting (the process focus).
    static void setFocus(const std::string& instance);
};
