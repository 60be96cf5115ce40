// Cluster (virtual client) mount points into the default subclients' configuration (Unix).
#include "Scan/Unix/CSubclientContentUnix.h"

#include <set>
#include <sstream>

#include "Base/CLogWriter.h"
#include "Base/CZuString.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/BackupContent.h"
#include "Platform/Config/ClientApplicationList.h"
#include "Platform/Config/Instance.h"
#include "Platform/Config/QDClient.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/Subclient.h"
#include "Platform/Config/SubclientConf.h"
#include "Platform/Net/CZuIPAddr.h"
#include "Platform/Services/QdProcess.h"
#include "Scan/CSubclientContent.h"

// Narrows a virtual client's default subclient to the mount points of its cluster group and
// filters those mount points from the physical node. The listing of the cluster utility is turned
// into a list of mount points, which HandleClusterMounts looks up by the client's resolved
// address. That list first becomes the virtual client's content in place of "/", and then the
// filters of the node's default subclient. Client settings decide whether either step runs. A
// failed or empty listing ends the work with success and leaves the configuration as it was.
bool CSubclientContentUnix::GetClusterMounts(std::string strAddress, std::list<std::string>& listMounts)
{
    // An empty address is accepted and means every system line. Any other value must be numeric,
    // because it is compared as text with the address column, where a host name would match
    // nothing.
    if (!strAddress.empty() && !CZuIPAddr::IsNumericAddress(strAddress))
    {
        LOG(-1, "Failed to get mount points err [address %s is not a numeric IP address]", strAddress.c_str());
        return false;
    }
    // The utility runs from an argument vector, never through a shell; its listing ("System
    // State Address Mountpoint" columns under a "---" rule) is read here: the fourth column of
    // the lines for the address (of every system line when no address is given), each once, in
    // byte order.
    std::string out, err;
    const int status = QdProcess::run({"qd_vcs_util", "listsystems"}, out, err);
    std::set<std::string> mounts;
    for (const std::string& line : FXString::Split(out, "\n", FXString::kSplitSkipEmpty))
    {
        // Columns are split at white space, so a line with fewer than four leaves mount empty and
        // is skipped. For example, "n1 up A /vol1" gives address "A" and mount "/vol1".
        std::istringstream fields(line);
        std::string system, state, address, mount;
        fields >> system >> state >> address >> mount;
        if (mount.empty())
            continue;
        // Without an address nothing else tells the heading and the rule from data lines, so they
        // are excluded by their text. With an address the exact comparison does that job.
        if (strAddress.empty() ? line.compare(0, 3, "---") != 0 && line.find("Mountpoint") == std::string::npos
                               : address == strAddress)
            mounts.insert(mount);
    }
    // A utility that could not run or failed gives no mount points, even when it listed some: a
    // listing it broke off would take the other mount points out of the content.
    if (status != 0)
    {
        LOG(-1, "Failed to get mount points err [%s] (exit status %d)", err.c_str(), status);
        return false;
    }
    for (const std::string& mount : mounts)
    {
        // The set is walked in ascending order and each entry goes to the front, so the list ends
        // up in descending order: "/a" and "/a/b" come out as "/a/b", "/a".
        listMounts.push_front(mount);
        LOG(1, "Mount point = [%s]", mount.c_str());
    }
    return true;
}

// Works in two stages that are not undone together: the virtual client's content is updated first,
// then the physical node's filters. An error in the second stage leaves the first in place.
CZuError CSubclientContentUnix::HandleClusterMounts()
{
    CSubclientContent* pContent = GetSubclientContent();
    std::shared_ptr<ApplicationId> ptrAppId = pContent->GetApplicationId();
    Subclient* pSubclient = ptrAppId ? ptrAppId->getSubclient(nullptr) : nullptr;
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting SubclientConf");
    bool bDefault = false;
    // A failed query counts as "not default", so the cluster steps are skipped rather than run on
    // a subclient whose kind is unknown.
    if (pSubclient->isDefaultSubclient(bDefault) != 0 || !bDefault)
    {
        LOG(0, "This is not a default subclient. Hence, VCS specific code will not be invoked.");
        return CZuError::Success();
    }
    QDPlatformInfo settings;
    const std::string& strClient = pContent->GetClientName();
    if (!settings.isClusterGroupClient(strClient))
        return CZuError::Success();
    const std::string section = "Machines/" + strClient;
    std::string value;
    // getString returns 0 when it has no value to give. Only the first letter counts, in either
    // case, so "Y" and "yes" both enable the processing and an empty value does not.
    if (settings.getString(section, "sVCS_SUPPORT", value) == 0 || (value[0] != 'Y' && value[0] != 'y'))
    {
        LOG(1, "sVCS_SUPPORT is not set. Hence, VCS specific code will not be invoked.");
        return CZuError::Success();
    }
    LOG(0, "sVCS_SUPPORT is set. VCS specific code will be invoked.");
    bool bSkipPhysicalNode = false;
    value.clear();
    // This setting is optional. "All" stops before anything is changed, "PM" only drops the later
    // filter stage, and other values have no effect.
    if (settings.getString(section, "sVCS_DisableProcessing", value) != 0)
    {
        if (FXString::MatchesNoCase(value, "All"))
        {
            LOG(0, "The Registry %s is set to All. VCS specific automatic Content and Filter Management will be disabled.",
                "sVCS_DisableProcessing");
            return CZuError::Success();
        }
        if (FXString::MatchesNoCase(value, "PM"))
        {
            LOG(0, "The Registry %s is set to PM. Physical Machines automatic filter management will be disabled.",
                "sVCS_DisableProcessing");
            bSkipPhysicalNode = true;
        }
    }
    std::string strHost;
    settings.getString(section, "sHOSTNAME", strHost);
    CZuIPAddr address;
    CZuString addressText;
    // The utility lists systems by address while the settings hold a host name, so the name has to
    // be resolved before the listing can be searched. A name that does not resolve is an error,
    // unlike a listing that fails.
    CZuError error = CZuIPAddr::GetByName(strHost, address, 0);
    if (!error.IsError())
        error = address.GetAddressString(addressText);
    if (error.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, error,
                                               "Could not get IP address for [%s]. Hence not invoking VCS specific code.",
                                               strHost.c_str());
    LOG(1, "Getting mount points for the IP address [%s].", addressText.c_str());
    std::string strGroup;
    settings.getString(section, "sVCS_SERVICE_GROUP", strGroup);
    LOG(1, "VM's hostname [%s] VCS Service Group [%s]. ", strHost.c_str(), strGroup.c_str());

    std::list<std::string> mounts;
    // GetClusterMounts has logged the reason already. Success is returned so that the configured
    // content stays in use.
    if (!GetClusterMounts(addressText.c_str(), mounts))
        return CZuError::Success();
    if (mounts.empty())
    {
        // Updating with no mount point would take all content from the virtual client.
        LOG(0, "No mount point found for the IP address [%s]; content and filters are left as configured.",
            addressText.c_str());
        return CZuError::Success();
    }
    // mountContent is used twice: here as the content of the virtual client, and further down as
    // the filters of the physical node. Both must come from the same listing, or a mount point
    // could be covered twice or not at all.
    BackupContent mountContent, root;
    for (const std::string& mount : mounts)
        mountContent.addToContent(mount);
    root.addToContent("/");
    // The mount points go in and "/" goes out in the same call, so the default content no longer
    // spans the whole host.
    int result = pSubclient->updateContent(SubclientConf::eContentKind, mountContent, root, true, nullptr, nullptr);
    if (result != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "VCS: Failed to update VM's content. Everything will be backed up. err = [%x]",
                                       unsigned(result));
    LOG(1, "it is a virtual client. Content updated with the mount points for the ServiceGroup [%s]", strGroup.c_str());
    // The "PM" setting takes effect only here, after the content of the virtual client has been
    // updated.
    if (bSkipPhysicalNode)
        return CZuError::Success();

    std::string strNode;
    // The settings store has no empty section: the name is read from the client's section then.
    if (settings.getString("", "sPhysicalNodeName", strNode) == 0 &&
        settings.getString(section, "sPhysicalNodeName", strNode) == 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "No physical node name (sPhysicalNodeName). Hence not updating its filters.");
    // The node is known only by name, so its client and realmset ids are fetched first; the
    // ApplicationId built below needs both.
    QDClient node(strNode, false, 0);
    uint64_t ullNodeId = 0, ullRealmset = 0;
    CZuError nodeError = node.getClientId(ullNodeId);
    if (!nodeError.IsError())
        nodeError = node.getRealmsetId(ullRealmset);
    if (nodeError.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, nodeError,
                                               "Unknown physical node [%s]. Hence not updating its filters.", strNode.c_str());
    // The lookup can succeed and still leave the id at 0, which is treated as an unknown client.
    if (ullNodeId == 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unknown physical node [%s]. Hence not updating its filters.",
                                       strNode.c_str());
    const uint64_t ullAppType = ptrAppId->getApplicationType();
    Instance* pInstance = ptrAppId->getInstance();
    // An application without an instance is looked up with instance id 0.
    const uint64_t ullInstance = pInstance ? pInstance->getId() : 0;
    uint64_t ullBackupSet = 0;
    std::string strBackupSet;
    ClientApplicationList lists;
    if (lists.getDefaultBackupSet(ullNodeId, ullAppType, ullInstance, ullBackupSet, strBackupSet, nullptr) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to get PM's default bkpset. Hence not updating its filters.");
    LOG(1, "Name of default backup set is [%s].", strBackupSet.c_str());
    // The subclient name is left empty because it is not known yet; getDefaultSubClient finds the
    // subclient from the backup set.
    ApplicationId nodeAppId(ullRealmset, ullNodeId, ullAppType, ullInstance, strBackupSet, std::string());
    SubclientConf nodeDefault;
    if (nodeAppId.getDefaultSubClient(nodeDefault) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to get PM's default subclient. Hence not updating its filters.");
    std::string strNodeSubclient;
    Subclient(nodeDefault.GetRecordPtr()).getSubclientName(strNodeSubclient, nullptr);
    LOG(1, "Name of default subclient is [%s].", strNodeSubclient.c_str());
    BackupContent none;
    // The node would otherwise back up the mounted group as well. Nothing is removed from its
    // filters, hence the empty second content.
    result = nodeDefault.updateContent(SubclientConf::eFilterKind, mountContent, none, true, nullptr, nullptr);
    if (result != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered,
                                       "VCS: Failed to update PM's filters. Everything will be backed up by PM. err = [%x]",
                                       unsigned(result));
    LOG(1, "Filters for default subclient on PM are updated with ServiceGroup[%s]'s mount points.", strGroup.c_str());
    return CZuError::Success();
}
