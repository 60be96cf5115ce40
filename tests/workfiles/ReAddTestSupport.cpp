/*
 * Supplies a scan callback, an index and a fixture that let tests see what was handed to the
 * output handlers. AddVolume ties the parts together: it opens a collect writer, lists it as an
 * output resource and wraps it in a recording handler. GetOutputHandler later finds that handler
 * by path, and the handler notes the item before passing it to the writer. The methods that return
 * file content close the writer first, so they belong after the last item has been handed over.
 */
#include "workfiles/ReAddTestSupport.h"

#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "support/CTempAgentHome.h"

// Holds its owner by reference, so a handler must not be used after the callback that created it
// is gone.
class CReAddCallback::CRecordingHandler : public COutputHandler
{
public:
    CRecordingHandler(CReAddCallback& owner, const std::string& volume, std::shared_ptr<CFlatCollectFile> writer)
        : m_owner(owner), m_volume(volume), m_writer(writer)
    {
    }
    CZuError OnItem(const CItemPtr& ptrItem) override
    {
        // A refused item leaves no trace: it is not recorded, onItem does not run and nothing is
        // written to the collect file.
        if (m_owner.m_failOn.count(ptrItem->GetSourceFullyQualifiedItemName()))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "Refused by the test");
        CBagPtr bag = ptrItem->GetItemBag();
        SHandedItem handed;
        handed.volume = m_volume;
        handed.source = ptrItem->GetSourceFullyQualifiedItemName();
        handed.newInImage = ptrItem->isNewInImage();
        handed.aclOnly = false;
        bag->TryRead("ItemACLOnlyCommitOrFailed", handed.aclOnly);
        handed.migration = false;
        bag->TryRead("MigrationAssistant", handed.migration);
        // The fallback is set before each read, so an item without the property keeps it; -1 tells
        // an absent frequency from a real one.
        handed.frequency = -1;
        bag->TryRead("DirChangeItemBackupFrequency", handed.frequency);
        m_owner.handed.push_back(handed);
        // Runs before the writer gets the item, so the hook sees it in handed but not yet in the
        // collect file.
        if (m_owner.onItem)
            m_owner.onItem(ptrItem);
        return m_writer->Process(ptrItem);
    }

private:
    CReAddCallback& m_owner;
    std::string m_volume;
    std::shared_ptr<CFlatCollectFile> m_writer;
};

CReAddCallback::CReAddCallback(uint32_t uBackupType, const std::string& strResults)
{
    m_ptrScannerOptions = std::make_shared<CScannerOptions>();
    // A virtual call inside a constructor resolves to this class's own override. It has to happen
    // here because AddVolume uses factory to name its files.
    GetFileNameFactory(uBackupType, strResults);
}

CReAddCallback::~CReAddCallback() {}

CZuError CReAddCallback::GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions)
{
    ptrOptions = m_ptrScannerOptions;
    // Reached after DropOptions; the caller's pointer has been emptied by then as well.
    if (!ptrOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No scanner options in this test");
    return CZuError::Success();
}

std::shared_ptr<CFileNameFactory> CReAddCallback::GetFileNameFactory(unsigned int uBackupLevel,
                                                                     const std::string& strResultsPath)
{
    factory = std::make_shared<CUnixFileNameFactory>(uBackupLevel, strResultsPath);
    // The base member and the public one share a single factory, so names asked for through either
    // come from the same object.
    m_ptrFileNameFactory = factory;
    m_uBackupLevel = uBackupLevel;
    m_strResultsPath = strResultsPath;
    return factory;
}

std::shared_ptr<CFlatCollectFile> CReAddCallback::AddVolume(const std::string& strVolume, const std::string& strVolumeId)
{
    // The same number goes to the writer, its file name and the resource record, which keeps the
    // three in step.
    const int32_t nIndex = ++m_nOutputResourcesCount;
    auto writer = std::make_shared<CFlatCollectFile>(nIndex, factory->WorkUnitCollect(nIndex), "w");
    COutputResources record;
    record.m_nIndex = nIndex;
    record.m_strSourceVolume = strVolume;
    // Without an explicit id the volume gets one made from its path, for example "id:/" for "/".
    record.m_strVolumeId = strVolumeId.empty() ? "id:" + strVolume : strVolumeId;
    record.m_ptrCollectConsumer = writer;
    m_listOutputResources.push_back(record);
    m_writers[strVolume] = writer;
    m_handlers[strVolume] = std::make_shared<CRecordingHandler>(*this, strVolume, writer);
    return writer;
}

CZuError CReAddCallback::GetOutputHandler(const std::string& strPath, std::shared_ptr<COutputHandler>& ptrHandler)
{
    handlerCalls.push_back(strPath);
    std::string best;
    for (const auto& entry : m_handlers)
    {
        // The longest match wins: with "/" and "/data" added, "/data/x" goes to "/data", while
        // "/database" goes to "/".
        if (FXPath::IsAncestorOf(entry.first, strPath, true) && entry.first.size() >= best.size())
            best = entry.first;
    }
    // Success with ptrHandler untouched, so callers must test the pointer and not just the error.
    // A volume named in WithoutHandler does not fall back to a shorter one: with "/data" switched
    // off, "/data/x" gets no handler even if "/" has one.
    if (best.empty() || m_noHandler.count(best))
        return CZuError::Success();
    ptrHandler = m_handlers[best];
    return CZuError::Success();
}

std::string CReAddCallback::Collect(const std::string& strVolume)
{
    // The volume must be spelled exactly as it was given to AddVolume; for another name the map
    // lookup yields an empty writer.
    std::shared_ptr<CFlatCollectFile> writer = m_writers[strVolume];
    const CZuError error = writer->Close();
    EXPECT_FALSE(error.IsError()) << strVolume << ": " << error.AsString();
    return CTempAgentHome::ReadFile(writer->GetFileName());
}

CZuError CReAddCallback::GetDeletedItemsCollectFile(std::shared_ptr<CIncrFlatCollectFile>& ptrCollectFile)
{
    if (m_bFailDeletedItems)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "Deleted items collect file is in use (test)");
    return CScanJobCallback::GetDeletedItemsCollectFile(ptrCollectFile);
}

void CReAddCallback::CloseCollectFiles()
{
    for (const COutputResources& record : m_listOutputResources)
    {
        auto writer = getItemConsumerInstanceOf<CFlatCollectFile>(record.m_ptrCollectConsumer);
        // A group whose consumer holds no flat collect writer is skipped.
        if (writer)
        {
            const CZuError error = writer->Close();
            EXPECT_FALSE(error.IsError()) << writer->GetFileName() << ": " << error.AsString();
        }
    }
}

CZuError CReAddCallback::GetScanStats(int& nResources, int& nCollectFiles, long long& llItems,
                                      unsigned long long& ullDataSize, unsigned long long& ullFolders,
                                      long long& llDeletedItems)
{
    CZuError error = CScanJobCallback::GetScanStats(nResources, nCollectFiles, llItems, ullDataSize, ullFolders,
                                                    llDeletedItems);
    // The count is replaced even when the base call failed; its error is returned unchanged either
    // way.
    if (statsItems >= 0)
        llItems = statsItems;
    return error;
}

std::string CReAddCallback::DeletedItems()
{
    for (const COutputResources& record : m_listOutputResources)
    {
        if (!record.IsDeletedItems())
            continue;
        auto writer = getItemConsumerInstanceOf<CFlatCollectFile>(record.m_ptrCollectConsumer);
        const CZuError error = writer->Close();
        EXPECT_FALSE(error.IsError()) << writer->GetFileName() << ": " << error.AsString();
        // Stops at the first deleted-items group; later groups are not looked at.
        return CTempAgentHome::ReadFile(writer->GetFileName());
    }
    return std::string();
}

std::vector<std::string> CReAddCallback::HandedPaths() const
{
    std::vector<std::string> paths;
    for (const SHandedItem& item : handed)
        paths.push_back(item.source);
    return paths;
}

CZuError CRecordedIndex::CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem)
{
    // Presence alone decides here; whether the item was collected matters only in
    // CheckIfAddedToCollect.
    return records.count(ptrItem->GetSourceFullyQualifiedItemName()) ? CZuError::Success()
                                                                      : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
}

// Three outcomes: an unknown path clears bInDirChange and fails with kNotFound; a known but
// uncollected path also fails with kNotFound, yet fills in the collect id and ACL flag; a
// collected path fills them in and succeeds. For known paths bInDirChange keeps the value the
// caller gave it.
CZuError CRecordedIndex::CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bInDirChange, int& nCollectId,
                                               int* pnACLOnly)
{
    auto it = records.find(ptrItem->GetSourceFullyQualifiedItemName());
    if (it == records.end())
    {
        bInDirChange = false;
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Item not found in DirChange.");
    }
    nCollectId = it->second.collectId;
    if (pnACLOnly)
        *pnACLOnly = it->second.aclOnly;
    return it->second.collected ? CZuError::Success() : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
}

void CReAddFixture::SetUp()
{
    ASSERT_FALSE(home.Path().empty());
    results = home.Path() + "/results";
    data = home.Path() + "/data";
    // Both folders are made before the callback, since AddVolume opens a collect file under
    // results.
    ASSERT_FALSE(FXFile::CreateFoldersIteratively(results).IsError());
    ASSERT_FALSE(FXFile::CreateFoldersIteratively(data).IsError());
    callback = std::make_shared<CReAddCallback>(2, results);
    callback->AddVolume(data);
    base = callback;
}

std::string CReAddFixture::Unchanged(const std::string& name, int collectId)
{
    const std::string path = data + "/" + name;
    CTempAgentHome::WriteFile(path, "x");
    // The lookup creates the record with collected false, so with id 3 CheckIfAddedToCollect
    // reports kNotFound but still returns 3 as the collect id.
    index->records[path].collectId = collectId;
    return path;
}
