#pragma once
#include <list>
#include <string>

#include "Platform/Config/AdaptersBase.h"
#include "Platform/Config/CNMessageBase.h"

// The configuration-policy service of the management server. Stand-in: the policies of a policy
// id are the file "<agent home>/Server/policies/<id>.xml", a "Wex_ConfigurationPolicyList" element
// whose "policy" children are the Wex_ConfigurationPolicy records of the reply, in order; a
// missing file is an empty reply. Faults: the agent setting "nFailResult" of section "Policies"
// makes every call answer that value with the text of "sFailText". A file that does not parse
// answers 5 with the parser's reason.
class ConfigurationPolicy : public AdaptersBase
{
public:
    static constexpr const char* kSection = "Policies";
    static constexpr int kListPropertyLevels = 30;

    ConfigurationPolicy();
    ~ConfigurationPolicy() override;

    // The request's member 3 (a QdEntities_ConfigurationPolicyEntity) names the policy id by its
    // member 0. 0 on success.
    int getConfigurationPolicy(const CNMessageBase& request, int propertyLevel, std::list<CNMessageBase>& reply,
                               std::string& errorText);

    // The fixture file of a policy id.
    static std::string FixtureFile(int64_t policyId);
};
