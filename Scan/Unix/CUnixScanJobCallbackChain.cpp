// CUnixScanJobCallback: the links of a volume's item chain after its end link. Each link wraps
// the chain so far and becomes its head, so the link added last sees an item first.
#include <list>
#include <vector>

#include <boost/any.hpp>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/auto_lock.h"
#include "Scan/CBackupAfterDateConsumer.h"
#include "Scan/CForceFullScanConsumer.h"
#include "Scan/CLaptopSyncConsumer.h"
#include "Scan/CLongPathConsumer.h"
#include "Scan/CRawDeviceConsumer.h"
#include "Scan/CSymLinkConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

namespace
{
// The paths of the forced-full link: a list (or vector) of strings; any other value counts as
// no paths.
std::vector<std::string> ForceFullPaths(const CBagPtr& ptrBag)
{
    std::vector<std::string> paths;
    boost::any value;
    // The short-circuit keeps a null bag from being dereferenced. A null bag and a failed read
    // both give an empty list, which the caller treats as nothing to force.
    if (!ptrBag || SXScannerConfigurationBagId::idForceFullScanContents.Read(*ptrBag, value).IsError())
        return paths;
    // The pointer form of any_cast yields null on a type mismatch instead of throwing, so each
    // type can be tried in turn and an unexpected one falls through to the empty result.
    if (const std::list<std::string>* pList = boost::any_cast<std::list<std::string>>(&value))
        paths.assign(pList->begin(), pList->end());
    else if (const std::vector<std::string>* pVector = boost::any_cast<std::vector<std::string>>(&value))
        paths = *pVector;
    return paths;
}
}  // namespace

// Extends the chain in place through the reference. A failing extent link ends the volume's chain
// building, while a failing AppleDouble link is logged and the remaining links are still added.
CZuError CUnixScanJobCallback::AddExtentAppleDoubleAndSymLinkLinks(const std::string& strVolume,
                                                                  std::shared_ptr<CItemConsumer>& ptrChain)
{
    CZuError error = CreateAndAddExtentLevelBackupConsumer(ptrChain);
    if (error.IsError())
        return error.Push(FXLOC);

    // A volume without AppleDouble support only loses that link.
    bool bAppleDouble = false;
    SXScannerConfigurationBagId::idAppleDouble.TryRead(GetOptionsBag(), bAppleDouble);
    if (bAppleDouble)
    {
        error = CreateAndAddAppleDoubleConsumer(strVolume, ptrChain);
        if (error.IsError())
            LOG(-1, "%s", error.AsString(eErrorOutputText).c_str());
    }

    bool bFollowSymLink = false;
    SXScannerConfigurationBagId::idFollowSymLink.TryRead(GetOptionsBag(), bFollowSymLink);
    if (bFollowSymLink)
    {
        // The old head is passed to the constructor before ptrChain is overwritten, so the new
        // link holds the chain built so far. The other links made here with make_shared rely on
        // the same order.
        ptrChain = std::make_shared<CSymLinkConsumer>(this, ptrChain, 0);
        EnableSymLink();
    }
    return CZuError::Success();
}

// A date of 0 means no limit and adds no link, so the chain is left as it was.
void CUnixScanJobCallback::AddBackupAfterDateLink(std::shared_ptr<CItemConsumer>& ptrChain)
{
    uint64_t ullAfterDate = 0;
    SXScannerConfigurationBagId::idBackupAfterDate.TryRead(GetOptionsBag(), ullAfterDate);
    if (ullAfterDate == 0)
        return;
    bool bUseMTime = true;
    bool bUseCTime = true;
    SXScannerConfigurationBagId::idUseMTime.TryRead(GetOptionsBag(), bUseMTime);
    SXScannerConfigurationBagId::idUseCTime.TryRead(GetOptionsBag(), bUseCTime);
    ptrChain = std::make_shared<CBackupAfterDateConsumer>(ptrChain, bUseMTime, bUseCTime, ullAfterDate, 0);
    LOG(0, "Added backup after date filter");
}

// An item meets these links in reverse of the calls: what the skip-FS step added, then the ad-hoc
// step, then the raw device link. An error returns at once, with the links added so far still in
// ptrChain.
CZuError CUnixScanJobCallback::AddRawDeviceAdHocAndSkipFSLinks(const std::string& strLocalPath,
                                                              std::shared_ptr<CItemConsumer>& ptrChain)
{
    ptrChain = std::make_shared<CRawDeviceConsumer>(ptrChain, 0);
    CZuError error = CreateAndAddAdHocConsumer(ptrChain);
    if (error.IsError())
        return error.Push(FXLOC);
    error = CreateAndAddSkipFSConsumer(strLocalPath, ptrChain);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CUnixScanJobCallback::AddVolumeChainLinks(const std::string& strVolume, const std::string& strLocalPath, int32_t nIndex,
                                                   std::shared_ptr<CItemConsumer>& ptrChain)
{
    // Held for the write in the hard-link branch below, which tests it for null first.
    const CBagPtr ptrBag = GetOptionsBag();

    CZuError error = CreateAndAddFileCTimeConsumer(ptrChain);
    if (error.IsError())
        return error.Push(FXLOC);

    error = AddExtentAppleDoubleAndSymLinkLinks(strVolume, ptrChain);
    if (error.IsError())
        return error.Push(FXLOC);

    bool bProcessLongPaths = true;
    bool bLongPathQueue = false;
    SXScannerConfigurationBagId::idProcessLongPaths.TryRead(GetOptionsBag(), bProcessLongPaths);
    SXScannerConfigurationBagId::idLongPathFlag.TryRead(GetOptionsBag(), bLongPathQueue);
    if (bProcessLongPaths)
        ptrChain = std::make_shared<CLongPathConsumer>(ptrChain, 0, this, bLongPathQueue, strLocalPath);

    bool bHardLinks = false;
    SXScannerConfigurationBagId::idHardLinkEnable.TryRead(GetOptionsBag(), bHardLinks);
    if (!bHardLinks)
    {
        LOG(3, "Hard-link is not enabled");
    }
    else
    {
        LOG(3, "Hard-link is enabled");
        // The hard-link step runs only with a name factory of this type. A null pointer or another
        // type fails the cast and the volume goes on without that link.
        if (std::dynamic_pointer_cast<CUnixFileNameFactory>(m_ptrFileNameFactory))
        {
            error = CreateAndAddHardLinkConsumer(nIndex, ptrChain);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        else
        {
            LOG(-1, "Unsupported name factory. Hard Link can't be supported.");
            // Turns the option off in the bag itself, so that later readers of this bag do not
            // count on hard links that the chain does not handle.
            if (ptrBag)
                SXScannerConfigurationBagId::idHardLinkEnable.Write(*ptrBag, false);
        }
    }

    if (!m_mapSyncFolders.empty())
    {
        // Kept under its concrete type because the same object goes both into the list of sync
        // consumers and into the chain.
        std::shared_ptr<CLaptopSyncConsumer> ptrSync = std::make_shared<CLaptopSyncConsumer>(ptrChain, 0, m_mapSyncFolders);
        {
            // The inner block limits the lock to the push_back on the shared list; ptrChain
            // belongs to the caller and is changed after the release.
            auto_lock guard(m_csOutputResources);
            m_listLaptopSyncConsumers.push_back(ptrSync);
        }
        ptrChain = ptrSync;
        LOG(0, "Creating Laptop Sync Consumer (Index[%d]), [%ld] sync folders", nIndex, long(m_mapSyncFolders.size()));
    }

    return AddSelectionLinks(strLocalPath, ptrChain);
}

// Adds the outermost links, so they see an item before those of AddVolumeChainLinks. With a date
// and forced paths set, an item passes the user-centric skip, skip-FS, ad-hoc and raw device
// steps, then forced-full, then the date filter.
CZuError CUnixScanJobCallback::AddSelectionLinks(const std::string& strLocalPath, std::shared_ptr<CItemConsumer>& ptrChain)
{
    AddBackupAfterDateLink(ptrChain);

    // Added after the back-up-after-date filter, so that it sees an item first: a path forced
    // full is marked new in the image before the filter looks, and the filter lets new items
    // through whatever their times.
    bool bForceFull = false;
    SXScannerConfigurationBagId::idForceFullScan.TryRead(GetOptionsBag(), bForceFull);
    if (bForceFull)
    {
        const std::vector<std::string> paths = ForceFullPaths(GetOptionsBag());
        // The flag alone is not enough: with no readable paths the link is left out and the scan
        // is not forced for anything here.
        if (!paths.empty())
        {
            LOG(0, "Creating Force Full Consumer, [%d] new paths", int(paths.size()));
            ptrChain = std::make_shared<CForceFullScanConsumer>(paths, ptrChain, 0);
        }
    }

    CZuError error = AddRawDeviceAdHocAndSkipFSLinks(strLocalPath, ptrChain);
    if (error.IsError())
        return error.Push(FXLOC);

    // Has to stay the last step, as whatever it puts at the head gets each item ahead of all the
    // other links.
    error = CreateAndAddUserCentricSkipConsumer(ptrChain);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
