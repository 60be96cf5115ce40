// CUnixScanJobCallback: compaction of the collect files after the scan. Every collect file is
// opened again, a collect file for "/" is made when no volume was "/", the ancestor folders of
// the collected items are written into the collect files and every collect file is closed.
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "Scan/Unix/CmpPathByLength.h"

namespace
{
// The group with this name is reopened and closed like the others, but Compact leaves its item
// count and its ancestor consumer out.
const char* const kDeletedItemsVolume = "DeletedItems";
const char* const kRootVolume = "/";
}  // namespace

CZuError CUnixScanJobCallback::Compact()
{
    // Without an ancestor consumer only the base class step runs; no collect file is reopened or
    // closed here.
    if (!m_ptrAncestorConsumer)
    {
        LOG(0, "No Ancestor Consumer found");
        return CScanJobCallback::Compact();
    }

    std::list<COutputResources> listResources;
    {
        auto_lock guard(m_csOutputResources);
        // The copy lets files be opened and written without holding the lock, which
        // AddRootCollectFile takes again later. The copied records still share their consumers
        // with the register.
        listResources = m_listOutputResources;
    }

    std::list<std::pair<std::string, std::shared_ptr<CFlatCollectFile>>> listCollect;
    std::list<std::shared_ptr<CFlatCollectFileWithAncestors>> listAncestors;
    bool bRootPresent = false;
    unsigned long long ullItems = 0;
    for (const COutputResources& resource : listResources)
    {
        // The flat file may sit inside a chain of consumers, so it is searched for there. A record
        // without one is skipped entirely, and a skipped "/" record does not count as the root
        // being present.
        std::shared_ptr<CFlatCollectFile> ptrCollect =
            getItemConsumerInstanceOf<CFlatCollectFile>(resource.m_ptrCollectConsumer);
        if (!ptrCollect)
            continue;
        if (!ptrCollect->IsOpen())
        {
            // Append mode keeps the lines the scan wrote; opening with "w" would drop them.
            CZuError error = ptrCollect->Open("a");
            if (error.IsError())
                return error.Push(FXLOC, "Cannot open collect file [%s] again", ptrCollect->GetFileName().c_str());
        }
        if (FXPath::IsSamePathAs(resource.m_strSourceVolume, kRootVolume))
            bRootPresent = true;
        // Added before the deleted-items check, so that group's file is closed with the rest too.
        listCollect.emplace_back(resource.m_strSourceVolume, ptrCollect);
        if (resource.m_strSourceVolume == kDeletedItemsVolume)
        {
            LOG(4, "skipping deleted item count");
            continue;
        }
        ullItems += ptrCollect->getProcessedItemsCount();
        std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors =
            std::dynamic_pointer_cast<CFlatCollectFileWithAncestors>(resource.m_ptrAncestorConsumer);
        if (ptrAncestors)
            listAncestors.push_back(ptrAncestors);
    }

    // Only the new items of the deleted-items group count. If the volumes hold 0 items and that
    // group holds 5 lines, none of them new, the total is 0 and the job still counts as empty.
    ullItems += static_cast<unsigned long long>(NewItemsInTheDeletedItemsGroup());

    bool bSkipEmptyIncremental = false;
    SXScannerConfigurationBagId::idSkipEmptyIncrementalBackup.TryRead(GetOptionsBag(), bSkipEmptyIncremental);
    // An empty job with the skip option on gets neither a root file nor ancestor folders, but its
    // files are still closed below.
    if (ullItems != 0 || !bSkipEmptyIncremental)
    {
        if (!bRootPresent)
        {
            CZuError error = AddRootCollectFile(listCollect);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        // Longest path first, for example /data/a, then /data, then /, so a nested volume comes
        // before the one that contains it.
        listCollect.sort(CmpPathByLength(CmpPathByLength::SORT_DESCENDING));
        CZuError error = m_ptrAncestorConsumer->Close(listCollect, listAncestors);
        if (error.IsError())
            return error.Push(FXLOC);
    }

    // All files of the list together, handed back to the job's set of work files: each either
    // keeps its previous named content or gets its whole new content, whatever happens to the
    // others, when the job's files go in place.
    std::vector<CFlatCollectFile*> vecFiles;
    // The raw pointers stay valid because listCollect keeps owning the files until the method
    // returns.
    for (const auto& pair : listCollect)
        vecFiles.push_back(pair.second.get());
    CZuError error = CFlatCollectFile::ClosePassWithJobFiles(vecFiles);
    if (error.IsError())
        return error.Push(FXLOC);
    return CScanJobCallback::Compact();
}

// Makes the collect file for "/" and enters it both in the caller's list and in the job's
// register. The first lets Compact write ancestors into it and close it, the second lets later
// steps that read the register find it.
CZuError CUnixScanJobCallback::AddRootCollectFile(
    std::list<std::pair<std::string, std::shared_ptr<CFlatCollectFile>>>& listCollect)
{
    int32_t nIndex = 0;
    {
        auto_lock guard(m_csOutputResources);
        // Incrementing under the lock gives this file an index no other group got from the
        // counter, and so its own work-unit name.
        nIndex = ++m_nOutputResourcesCount;
    }
    std::shared_ptr<CItemConsumer> ptrConsumer;
    CZuError error = GetFlatCollectFile(ptrConsumer, eCollectTypeWorkUnit, nIndex, "w");
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<CFlatCollectFile> ptrCollect = std::dynamic_pointer_cast<CFlatCollectFile>(ptrConsumer);
    // Not treated as an error: Compact goes on with the volumes it has, and neither list gains a
    // root entry, although the index stays used.
    if (!ptrCollect)
    {
        LOG(0, "The collect file of the root volume is not a flat collect file; no output resource for [/]");
        return CZuError::Success();
    }

    COutputResources resource;
    resource.m_nIndex = nIndex;
    resource.m_strSourceVolume = kRootVolume;
    FXErrorUtil::Ignore(FXPath::QDGetVolumeUniqueId(kRootVolume, resource.m_strVolumeId), FXLOC,
                        "the empty id stands for an unknown volume");
    resource.m_ptrCollectConsumer = ptrCollect;
    listCollect.emplace_back(kRootVolume, ptrCollect);
    auto_lock guard(m_csOutputResources);
    LOG(5, "Adding output resource at index[%d] for volume[%s] ID[%s]", nIndex, kRootVolume,
        resource.m_strVolumeId.c_str());
    m_listOutputResources.push_back(resource);
    return CZuError::Success();
}
