/*
 * Builds real files, items and a scan callback for tests of a job's finishing steps.
 * CFinishTestTree makes the files on disk and ItemOf turns a path into an item. AddVolume has to
 * run before GetOutputHandler can find a volume; the handler then passes items to that volume's
 * CFinishEndLink, which remembers them and feeds the collect file and the ancestor writer. The
 * resource record and the link share those two consumers, so a test can feed items through one and
 * inspect the other.
 */
#include "FinishTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CUnixFlatCollectFile.h"
#include "Scan/CScannerOptions.h"
#include "Scan/Unix/CUnixFileNameFactory.h"

CFinishTestTree::CFinishTestTree() : CTempAgentHome("skerro-finish")
{
    // The two folders are siblings, so job files written to the results do not turn up in a walk
    // of the tree.
    m_root = Path() + "/tree";
    m_results = Path() + "/results";
    std::filesystem::create_directories(m_root);
    std::filesystem::create_directories(m_results);
}

std::string CFinishTestTree::Folder(const std::string& relative) const
{
    const std::string path = m_root + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
}

std::string CFinishTestTree::File(const std::string& relative, const std::string& content) const
{
    const std::string path = m_root + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, content);
    return path;
}

CItemPtr ItemOf(const std::string& strLocal, const std::string& strSource)
{
    struct stat status = {};
    // lstat does not follow symbolic links, so a dangling link still gives an item. A path that
    // cannot be examined gives an empty pointer.
    if (lstat(strLocal.c_str(), &status) != 0)
        return CItemPtr();
    return std::make_shared<CFindFirstItem>(CBagPtr(), strLocal, strSource.empty() ? strLocal : strSource, status);
}

std::vector<std::string> LinesOf(const std::string& strPath)
{
    std::vector<std::string> lines;
    std::ifstream in(strPath);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

CZuError CFinishEndLink::Process(const CItemPtr& ptrItem)
{
    {
        // The lock covers only the list and is released before the consumers run. The item is
        // recorded first, so Items() shows it even when the collect file refuses it.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_items.emplace_back(ptrItem->GetSourceFullyQualifiedItemName(), ptrItem->isNewInImage());
    }
    CZuError error = m_ptrCollect->Process(ptrItem);
    // After a collect error the ancestor writer does not see the item.
    if (error.IsError())
        return error;
    return m_ptrAncestors ? m_ptrAncestors->Process(ptrItem) : CZuError::Success();
}

std::vector<std::pair<std::string, bool>> CFinishEndLink::Items() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_items;
}

CFinishCallback::CFinishCallback(const std::string& strResults, uint32_t uBackupType)
{
    m_ptrScannerOptions = std::make_shared<CScannerOptions>();
    m_ptrFactory = std::make_shared<CUnixFileNameFactory>(uBackupType, strResults);
    m_ptrFileNameFactory = m_ptrFactory;
    m_uBackupLevel = uBackupType;
    m_strResultsPath = strResults;
    m_ptrAncestorConsumer = std::make_shared<CFlatCollectFileWithAncestors>();
}

CBagPtr CFinishCallback::Bag() const
{
    return m_ptrScannerOptions->GetConfigurationBag();
}

std::shared_ptr<CFinishEndLink> CFinishCallback::AddVolume(const std::string& strVolume)
{
    COutputResources resource;
    // The counter rises before use: after SetOutputResourcesCount(4) the next volume gets number
    // 5, which also picks its collect file name.
    resource.m_nIndex = ++m_nOutputResourcesCount;
    resource.m_strSourceVolume = strVolume;
    resource.m_strVolumeId = strVolume;
    auto ptrCollect = std::make_shared<CUnixFlatCollectFile>(0, m_ptrFactory->WorkUnitCollect(resource.m_nIndex), "w");
    auto ptrAncestors = std::make_shared<CFlatCollectFileWithAncestors>();
    resource.m_ptrCollectConsumer = ptrCollect;
    resource.m_ptrAncestorConsumer = ptrAncestors;
    m_listOutputResources.push_back(resource);
    auto ptrLink = std::make_shared<CFinishEndLink>(ptrCollect, ptrAncestors);
    m_mapEndLinks[strVolume] = ptrLink;
    return ptrLink;
}

std::shared_ptr<CFlatCollectFile> CFinishCallback::CollectFileOf(int32_t nIndex)
{
    for (const COutputResources& resource : m_listOutputResources)
    {
        // A null answer means either no such number or a collect consumer of another type.
        if (resource.m_nIndex == nIndex)
            return std::dynamic_pointer_cast<CFlatCollectFile>(resource.m_ptrCollectConsumer);
    }
    return nullptr;
}

CZuError CFinishCallback::GetFlatCollectFile(std::shared_ptr<CItemConsumer>& ptrConsumer, ECollectType /*eType*/,
                                             int nIndex, const std::string& strMode)
{
    auto ptrCollect = std::make_shared<CUnixFlatCollectFile>(0, m_ptrFactory->WorkUnitCollect(nIndex), strMode);
    CZuError error = ptrCollect->GetOpenError();
    if (error.IsError())
        return error;
    ptrConsumer = ptrCollect;
    return CZuError::Success();
}

CZuError CFinishCallback::GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler)
{
    // Recorded before the lookup, so paths that no volume holds are listed too.
    m_vecHandlerRequests.push_back(strVolume);
    ptrHandler.reset();
    std::string strBest;
    std::shared_ptr<CFinishEndLink> ptrLink;
    for (const auto& entry : m_mapEndLinks)
    {
        // Like a per-volume handler: the volume "/" serves the root itself only.
        const bool bHolds = entry.first == "/" ? strVolume == "/" : FXPath::IsAncestorOf(entry.first, strVolume, true);
        // The longest match wins: for "/data/db/x" the volume "/data/db" beats "/data", whatever
        // the map order.
        if (bHolds && (!ptrLink || entry.first.size() > strBest.size()))
        {
            strBest = entry.first;
            ptrLink = entry.second;
        }
    }
    // No match is still a success, so the caller has to test the handler.
    if (ptrLink)
        ptrHandler = std::make_shared<CConsumerOutputHandler>(ptrLink);
    return CZuError::Success();
}

std::shared_ptr<CPathEnumerator> CFinishCallback::GetPathEnumertor()
{
    return std::make_shared<CBasicPathEnumerator>();
}

CZuError CFinishIndex::CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem)
{
    for (const std::string& strPath : m_vecPresent)
    {
        if (strPath == ptrItem->GetSourceFullyQualifiedItemName())
            return CZuError::Success();
    }
    // CheckIfAddedToCollect turns this error into a false bInDirChange and passes it on.
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "not in the image");
}
