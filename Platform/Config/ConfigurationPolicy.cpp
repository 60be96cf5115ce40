/*
 * Serves configuration policies from one XML file per policy id. A call first looks for a
 * configured failure, then takes the id from the request, then loads the file and copies its
 * policies into the reply.
 */
#include "Platform/Config/ConfigurationPolicy.h"

#include "Base/CAgentHome.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Platform/Config/QDPlatformInfo.h"

ConfigurationPolicy::ConfigurationPolicy() {}

ConfigurationPolicy::~ConfigurationPolicy() {}

// Policy 12 maps to "policies/12.xml" below the server directory.
std::string ConfigurationPolicy::FixtureFile(int64_t policyId)
{
    std::string path = CAgentHome::ServerDirectory();
    FXPath::Append(path, "policies", 0);
    FXPath::Append(path, std::to_string(policyId) + ".xml", 0);
    return path;
}

int ConfigurationPolicy::getConfigurationPolicy(const CNMessageBase& request, int /*propertyLevel*/,
                                                std::list<CNMessageBase>& reply, std::string& errorText)
{
    const QDPlatformInfo settings;
    int32_t nFail = 0;
    settings.getNumber(kSection, "nFailResult", nFail);
    // This comes before the request is examined, so a configured failure also wins over a request
    // that names no policy.
    if (nFail != 0)
    {
        errorText.clear();
        settings.getString(kSection, "sFailText", errorText);
        return nFail;
    }
    int64_t llPolicyId = 0;
    CNMessageBasePtr entity = request.getobject(3);
    if (!entity || entity->getint64(0, llPolicyId) != CNMessageBase::eOk)
    {
        errorText = "The request names no configuration policy";
        return CNMessageBase::eNotFound;
    }
    const std::string file = FixtureFile(llPolicyId);
    // An id without a file is not an error: the reply list and the error text stay as the caller
    // passed them.
    if (!FXFile::DoesFileExist(file))
        return 0;
    CNMessageBase list(CNMessageBase::eFamilyWex, 0, "Wex_ConfigurationPolicyList");
    const int result = list.readXmlFromFile(file);
    if (result != CNMessageBase::eOk)
    {
        errorText = list.GetLastErrorText();
        return CNMessageBase::eIoError;
    }
    // The policies are appended in file order after anything the list already holds, each as a
    // copy typed as a configuration policy.
    for (const CNMessageBasePtr& policy : list.getlistobject(std::string("policy")))
        reply.push_back(policy->CopyAs(CNMessageBase::eFamilyWex, CNMessageBase::eTypeConfigurationPolicy));
    return 0;
}
