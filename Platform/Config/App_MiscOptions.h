#pragma once
#include <cstdint>
#include <string>

#include "Platform/Config/AdaptersBase.h"

// Miscellaneous per-job options kept by the management server (server.json, object
// "miscOptions", one object per option number: "value1", "value2", "text").
class App_MiscOptions : public AdaptersBase
{
public:
    App_MiscOptions();
    ~App_MiscOptions() override;

    // 0 on success; 1168 when the option is not defined (outputs untouched).
    int getMiscOption(int64_t jobId, int option, int& value1, int& value2, std::string& text, uint32_t& realmsetId,
                      void* context = nullptr);
    int setMiscOption(int64_t jobId, int option, int value1, int value2, const std::string& text,
                      uint32_t realmsetId, void* context = nullptr);
};
