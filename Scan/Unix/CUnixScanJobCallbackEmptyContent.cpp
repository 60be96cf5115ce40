// CUnixScanJobCallback: content that produced no collect line. A full backup must hold every
// content folder, the fixed leading folder of every wildcard content and the root of every
// mounted volume below the content whose collect file stayed empty; after the scan each such
// folder that is not in a collect file yet goes down its volume's chain, new in image.
#include <algorithm>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_lock.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Platform/ScanEngine/CPathEnumerator.h"
#include "Platform/Mount/MountPathInfo.h"
#include "Scan/CContentFileReAdd.h"
#include "Scan/Dirchange/isNestedMount.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

namespace
{
// Success when the folder was already added to a collect file in this job; Win32 1168 when it
// was not (no record, or a record not marked as collected).
CZuError CheckIfAddedToCollect(const CItemPtr& ptrItem)
{
    bool bFound = false;
    int nCollectId = 0;
    return IncrementalDirChange::CheckIfAddedToCollect(ptrItem, bFound, nCollectId, nullptr);
}

// The processed-item count of a record's collect file (of the consumer itself without one).
unsigned long long ProcessedCount(const CItemConsumerPtr& ptrConsumer)
{
    std::shared_ptr<CFlatCollectFile> ptrCollect = getItemConsumerInstanceOf<CFlatCollectFile>(ptrConsumer);
    return ptrCollect ? ptrCollect->getProcessedItemsCount() : ptrConsumer->getProcessedItemsCount();
}
}  // namespace

CZuError CUnixScanJobCallback::ProcessEmptyScanContent(std::list<std::string>& listContent)
{
    std::shared_ptr<CPathEnumerator> ptrEnumerator = GetPathEnumertor();
    if (!ptrEnumerator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No path enumerator to look up the scan content");

    // The item of a content path, when it can be looked up.
    std::list<CItemPtr> listItems;
    auto lookUp = [&](const std::string& strPath) {
        std::string strLocal = strPath;
        std::string strMapped;
        if (m_ptrContentMapper && m_ptrContentMapper->TranslatePath(strPath, strMapped) && !strMapped.empty())
            strLocal = strMapped;
        CItemPtr ptrItem;
        CZuError error = ptrEnumerator->GetItemByPath(strLocal, strPath, ptrItem);
        if (error.IsError() || !ptrItem)
            return;
        LOG(3, " adding to itemsToCheck");
        listItems.push_back(ptrItem);
    };

    // Content paths and the fixed leading folders of wildcard contents.
    std::string strLastWildcardPath;
    for (const std::string& strContent : listContent)
    {
        LOG(3, "Content [%s]", strContent.c_str());
        if (MountPathInfo::CheckInStaleFSList(strContent))
            continue;
        std::string strPath = strContent;
        if (CFilterTerm::IsWildcardItem(strContent))
        {
            CFilterTerm term;
            CZuError error = term.LoadRaw(strContent);
            if (error.IsError())
                return error.Push(FXLOC, "LoadRaw failed for wildcard scan path, ScanPath=%s", strContent.c_str());
            strPath = term.GetFilterPrefix();
            if (strPath.empty())
            {
                LOG(3, "GetFilterPrefix is empty");
                strPath = "/";
            }
            else
            {
                if (strPath.size() > 1 && strPath.back() == '/')
                    strPath.pop_back();
                LOG(3, "Scan content without wildCard = %s", strPath.c_str());
            }
            if (strPath == strLastWildcardPath)
                continue;
            strLastWildcardPath = strPath;
        }
        lookUp(strPath);
    }

    // Roots of mounted volumes below the content whose collect files stayed empty.
    std::list<COutputResources> listResources;
    {
        auto_lock guard(m_csOutputResources);
        listResources = m_listOutputResources;
    }
    for (const COutputResources& resource : listResources)
    {
        const unsigned long long ullCount =
            resource.m_ptrCollectConsumer ? ProcessedCount(resource.m_ptrCollectConsumer) : 0;
        LOG(3, "Resource [%s] processedCount=%llu", resource.m_strSourceVolume.c_str(), ullCount);
        if (!resource.m_ptrCollectConsumer || ullCount != 0)
            continue;
        if (std::find_if(listContent.begin(), listContent.end(), isNestedMount(resource.m_strSourceVolume)) ==
            listContent.end())
            continue;
        lookUp(resource.m_strSourceVolume);
    }

    // Folders not yet in a collect file go down their volume's chain (each once).
    std::set<std::string> setAdded;
    for (const CItemPtr& ptrItem : listItems)
    {
        const std::string& strName = ptrItem->GetSourceFullyQualifiedItemName();
        LOG(3, "Item [%s]", strName.c_str());
        if (!ptrItem->IsFolder() || setAdded.count(strName))
            continue;
        CZuError check = CheckIfAddedToCollect(ptrItem);
        if (!check.IsError())
            continue;
        if (!FXErrorUtil::IsWin32(check, FXWin32::kNotFound))
            return check.Push(FXLOC, "Cannot tell whether [%s] is in a collect file", strName.c_str());

        // The volume's handler, or the one of "/" when the volume has none.
        std::shared_ptr<COutputHandler> ptrHandler;
        CZuError error = CContentFileReAdd::AcquireHandler(*this, strName, 0, 0, ptrHandler);
        if (error.IsError())
            return error.Push(FXLOC);
        ptrItem->setNewInImage();
        LOG(3, "  adding to output handler %s", "");
        error = ptrHandler->OnItem(ptrItem);
        if (error.IsError())
            return error.Push(FXLOC);
        setAdded.insert(strName);
    }
    return CZuError::Success();
}
