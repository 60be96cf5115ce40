/*
 * Runs the Unix scan callback over a temporary results folder and lets a test look at what reached
 * its writers. The overrides hand out recording dir-change and ancestor consumers, which scan
 * threads fill through Process and tests read back as copies. The locks have separate duties:
 * m_lock guards what the test classes add, while m_csOutputResources guards the base callback's
 * group list and counter. The free functions take a group or handler from there, walk its consumer
 * chain by class, or close its collect file and read the lines.
 */
#include "unixcallback/CallbackFixture.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <gtest/gtest.h>

#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Scan/CBackupJobTypeEvaluator.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "support/ScanPaths.h"

namespace cbtest
{
// Path and flag are copied at the time of the call, so a later change to the shared item does not
// alter the record.
CZuError CRecordingDirChange::Process(const CItemPtr& ptrItem)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.push_back({ptrItem->GetSourceFullyQualifiedItemName(), ptrItem->isSelected()});
    return CZuError::Success();
}

CZuError CRecordingDirChange::FlushBuffer()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_flushes;
    return CZuError::Success();
}

// Returns a copy made under the lock, so the caller can iterate while scan threads still append.
std::vector<Seen> CRecordingDirChange::Items() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items;
}

int CRecordingDirChange::Flushes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_flushes;
}

CZuError CRecordingAncestors::Process(const CItemPtr& ptrItem)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_paths.push_back(ptrItem->GetSourceFullyQualifiedItemName());
    return CZuError::Success();
}

std::vector<std::string> CRecordingAncestors::Paths() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_paths;
}

// Uses EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
// constructor. Execution goes on after a failed check, hence the null test before the bag is used.
CTestUnixCallback::CTestUnixCallback(const std::string& strResults, uint32_t uLevel)
{
    std::shared_ptr<CScannerOptions> ptrOptions;
    CZuError error = GetScannerOptionsInstance(ptrOptions);
    EXPECT_FALSE(error.IsError()) << error.AsString();
    if (ptrOptions)
    {
        error = SetScannerConfigurationBag(ptrOptions->GetConfigurationBag());
        EXPECT_FALSE(error.IsError()) << error.AsString();
    }
    GetFileNameFactory(uLevel, strResults);
}

CBagPtr CTestUnixCallback::Bag() { return m_ptrScannerOptions->GetConfigurationBag(); }

void CTestUnixCallback::KeepOutVolumeAdders()
{
    SXScannerConfigurationBagId::idHadoopScan.Write(*Bag(), true);
}

// The writer is also kept in m_writers, so a test can read it after the scan. SetIndex stores the
// number separately because MakeDirChangeWriter may build the writer without arguments, which
// would lose it.
std::shared_ptr<CItemConsumer> CTestUnixCallback::CreateDirChangeConsumer(int32_t nIndex, bool /*bIncrImageMode*/, bool bSecondVersion)
{
    std::shared_ptr<CRecordingDirChange> ptrWriter = MakeDirChangeWriter<CRecordingDirChange>(0, nIndex, GetTrueUpFlag(), bSecondVersion);
    ptrWriter->SetIndex(nIndex);
    std::lock_guard<std::mutex> lock(m_lock);
    m_writers.push_back(ptrWriter);
    return ptrWriter;
}

// failAncestors is tested first and wins when both flags are set; ptrConsumer is then left
// unchanged.
CZuError CTestUnixCallback::CreateAncestorConsumer(std::shared_ptr<CFlatCollectFileWithAncestors>& ptrConsumer)
{
    if (failAncestors)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "Failed to create instance of CFlatCollectFileWithAncestors");
    if (realAncestors)
        return CUnixScanJobCallback::CreateAncestorConsumer(ptrConsumer);
    ptrConsumer = std::make_shared<CRecordingAncestors>();
    return CZuError::Success();
}

// The inner scope releases m_lock before the base class runs. With failingEvaluators at 1, the
// first request fails and lowers it to 0, and the second reaches the base class.
CZuError CTestUnixCallback::GetBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus,
                                                      std::shared_ptr<CBackupJobTypeEvaluator>& ptrEvaluator)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (failingEvaluators > 0)
        {
            --failingEvaluators;
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "no evaluator");
        }
    }
    return CUnixScanJobCallback::GetBackupJobTypeEvaluator(ptrStatus, ptrEvaluator);
}

std::vector<std::shared_ptr<CRecordingDirChange>> CTestUnixCallback::Writers()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_writers;
}

// Takes the base callback's lock, not m_lock. The copied records still share their consumers with
// the live groups.
std::vector<COutputResources> CTestUnixCallback::Records()
{
    auto_lock guard(m_csOutputResources);
    return std::vector<COutputResources>(m_listOutputResources.begin(), m_listOutputResources.end());
}

int32_t CTestUnixCallback::Counter()
{
    auto_lock guard(m_csOutputResources);
    return m_nOutputResourcesCount;
}

CZuError CTestUnixCallback::Scan(const std::vector<std::string>& paths, int threads)
{
    return ScanPaths(*this, std::make_shared<CWorkUnitManager>(7), Bag(), std::make_shared<CBag>(), paths, threads);
}

// typeid on the dereferenced pointer gives the link's run-time class. A link that is no
// CItemConsumerChain is still listed and ends the walk; a null head gives an empty list.
std::vector<std::type_index> LinksOf(const CItemConsumerPtr& ptrHead)
{
    std::vector<std::type_index> links;
    CItemConsumerPtr ptrLink = ptrHead;
    while (ptrLink)
    {
        links.push_back(std::type_index(typeid(*ptrLink)));
        CItemConsumerChain* pChain = dynamic_cast<CItemConsumerChain*>(ptrLink.get());
        ptrLink = pChain ? pChain->GetNextConsumer() : CItemConsumerPtr();
    }
    return links;
}

std::shared_ptr<CDirChangeCollectItemConsumer> EndLinkOf(const std::shared_ptr<COutputHandler>& ptrHandler)
{
    std::shared_ptr<CConsumerOutputHandler> ptrConsumerHandler = std::dynamic_pointer_cast<CConsumerOutputHandler>(ptrHandler);
    if (!ptrConsumerHandler)
        return nullptr;
    return getItemConsumerInstanceOf<CDirChangeCollectItemConsumer>(ptrConsumerHandler->GetItemConsumer());
}

// Closes before reading, since lines still held by the writer could otherwise be missing. A group
// without a collect file gives an empty list.
std::vector<std::string> CollectLines(const COutputResources& record)
{
    std::shared_ptr<CFlatCollectFile> ptrFile = getItemConsumerInstanceOf<CFlatCollectFile>(record.m_ptrCollectConsumer);
    if (!ptrFile)
        return {};
    const CZuError error = ptrFile->Close();
    EXPECT_FALSE(error.IsError()) << error.AsString();
    return ReadLines(ptrFile->GetFileName());
}

// Size 5 for "/a/x" appends "|5" and size 0 still appends "|0"; only a negative size leaves the
// field out.
std::string CollectLine(const std::string& path, int64_t size)
{
    std::string line = "*??" + path;
    if (size >= 0)
        line += "|" + std::to_string(size);
    return line;
}

// The time is set last because writing the file would move it to the present.
void MakeFile(const std::string& path, int64_t llMTime, const std::string& text)
{
    CTempAgentHome::WriteFile(path, text);
    CTempAgentHome::SetModificationTime(path, llMTime);
}

// mkdir makes one level only, so parents have to be made first.
void MakeFolder(const std::string& path) { mkdir(path.c_str(), 0750); }
}  // namespace cbtest
