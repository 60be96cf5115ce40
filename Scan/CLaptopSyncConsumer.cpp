/*
 * Watches the items of a backup chain and notes which sync folders contain a selected file.
 * Process forwards the item first, then hands the path of a selected non-folder to
 * ProcessSyncFolderChange, which moves each matching folder's id from the open map to the result
 * list.
 */
#include "Scan/CLaptopSyncConsumer.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"

CLaptopSyncConsumer::CLaptopSyncConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                                         const std::map<uint64_t, std::list<std::string>>& mapSyncFolders)
    : CItemConsumerChain(ptrNext, llConsumerId), m_mapSyncFolders(mapSyncFolders)
{
}

CLaptopSyncConsumer::~CLaptopSyncConsumer() {}

CZuError CLaptopSyncConsumer::Process(const CItemPtr& ptrItem)
{
    // Must come before the isSelected test, which would otherwise read the flag too early. An item
    // that fails further down is not matched.
    CZuError error = CItemConsumerChain::Process(ptrItem);
    // The links behind this one mark the item selected (CItem::isSelected) when they take it.
    if (!error.IsError() && ptrItem && !ptrItem->IsFolder() && ptrItem->isSelected())
    {
        const std::string& strName = ptrItem->GetFullyQualifiedItemName();
        LOG(3, "Checking if [%s] part of sync-content", strName.c_str());
        error = ProcessSyncFolderChange(strName);
    }
    if (error.IsError())
        return error.Push(FXLOC);
    return error;
}

CZuError CLaptopSyncConsumer::ProcessSyncFolderChange(const std::string& strItemPath)
{
    // One file can match several sync folders, and their ids are then added in ascending order,
    // the order of the map. One matching path is enough for a folder.
    for (auto folder = m_mapSyncFolders.begin(); folder != m_mapSyncFolders.end();)
    {
        bool bMatched = false;
        for (const std::string& strSyncPath : folder->second)
        {
            LOG(5, "Checking [%s] against sync-content [%s]", strItemPath.c_str(), strSyncPath.c_str());
            if (FXPath::IsAncestorOf(strSyncPath, strItemPath, true))
            {
                bMatched = true;
                break;
            }
        }
        if (!bMatched)
        {
            ++folder;
            continue;
        }
        // The id is copied before erase invalidates the iterator; erase returns the next entry, so
        // this branch must not advance again.
        m_vecChangedSyncFolders.push_back(folder->first);
        folder = m_mapSyncFolders.erase(folder);
    }
    return CZuError::Success();
}

const std::vector<uint64_t>& CLaptopSyncConsumer::GetChangedSyncFolders()
{
    return m_vecChangedSyncFolders;
}
