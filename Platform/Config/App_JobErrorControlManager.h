#pragma once
#include <cstdint>
#include <string>

#include "Platform/Config/AdaptersBase.h"

// The job error-control service: serves the rules XML (root "App_JobErrorDecisionRuleList") of a
// client and application type from the server fixtures' "errorrules" folder:
// "<client id>_<app type>.xml", else "<client id>.xml", else "default.xml".
class App_JobErrorControlManager : public AdaptersBase
{
public:
    App_JobErrorControlManager();
    ~App_JobErrorControlManager() override;

    // The entity text names the client (its first "clientId" attribute or element, else the
    // first number in the text). 0 on success with the rules text; 0 with an empty text when no
    // rules are defined; a scripted failure ("getJobErrorRules" in server.json) or an unreadable
    // rules file answers its status.
    int getJobErrorRules(const std::string& entityText, uint32_t appType, std::string& rulesXml, int flags = 1);

    // The client id named in an entity text (0 when none).
    static uint64_t ClientIdFromEntityText(const std::string& entityText);
};
