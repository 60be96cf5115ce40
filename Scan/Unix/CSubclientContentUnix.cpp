/*
 * Supplies the Unix steps of loading a subclient's content, working on the CSubclientContent given
 * to the constructor. Cluster mounts are handled at initialization, symbolic links are expanded if
 * the subclient's option asks for it, and content that is just the root is flagged in the
 * configuration's bag. The other three loading steps have nothing to do and report success.
 */
#include "Scan/Unix/CSubclientContentUnix.h"

#include "Base/CLogWriter.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/Subclient.h"
#include "Scan/CSubclientContent.h"
#include "Scan/SXScannerConfigurationBagId.h"

CSubclientContentUnix::CSubclientContentUnix(CSubclientContent* pContent) : CSubclientContentPrivate(pContent)
{
}

CSubclientContentUnix::~CSubclientContentUnix()
{
}

CZuError CSubclientContentUnix::Initialize()
{
    // A cluster failure is only logged, so content loading goes on without that handling.
    CZuError error = HandleClusterMounts();
    if (error.IsError())
        LOG(-1, "VCS specific code will not be invoked. Error %s", error.AsString().c_str());
    return CZuError::Success();
}

CZuError CSubclientContentUnix::LoadContent_ExpandSymbolicLink()
{
    CSubclientContent* pContent = GetSubclientContent();
    std::shared_ptr<ApplicationId> ptrAppId = pContent->GetApplicationId();
    Subclient* pSubclient = ptrAppId ? ptrAppId->getSubclient(nullptr) : nullptr;
    bool bFollow = false;
    if (!pSubclient || pSubclient->isFollowSymbolicLinkEnabled(bFollow, nullptr) != 0)
    {
        LOG(0, "Unable to get option FollowSymbolicLink.");
        // Resets the flag because a failed query may already have written to it.
        bFollow = false;
    }
    LOG(2, "sub-client name=%s%s", pContent->GetSubclientName().c_str(), bFollow ? " (expand sym-link)" : "");
    if (bFollow)
    {
        CZuError error = ExpandSubClientContent();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CSubclientContentUnix::LoadSubClientConfiguration()
{
    return CZuError::Success();
}

CZuError CSubclientContentUnix::LoadSpecialContentFilters()
{
    return CZuError::Success();
}

CZuError CSubclientContentUnix::LoadSpecialContentFilterExceptions()
{
    return CZuError::Success();
}

CZuError CSubclientContentUnix::PostProcess_DefaultSC()
{
    CScanContentConfigurationPtr ptrConfiguration = GetSubclientContent()->GetConfiguration();
    const std::list<std::string>& content = ptrConfiguration->ScanContent;
    // The root must be the sole entry: "/" together with "/home" does not set the flag.
    if (content.size() == 1 && content.front() == "/")
    {
        SXScannerConfigurationBagId::idIsDefaultSCContentRoot.Write(*ptrConfiguration->ContentBag, true);
        LOG(0, "This is a default subclient, whose content is root filesystem \"/\"");
    }
    return CZuError::Success();
}
