/*
 * Handles each failed item in a fixed order: it is noted for the dir-change comparison, may raise
 * the flag for hidden content, is written to the failures file, is checked against the
 * error-control rules and is then passed down the chain. The rules, the skipped count and the kept
 * lines share one lock, while the flag is atomic and the writer does its own locking. Content
 * paths should be set before the first item arrives, because setting them discards the lines kept
 * so far.
 */
#include "Scan/CFileSystemScanFailureConsumer.h"

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDClient.h"
#include "Platform/ScanEngine/CItem.h"
#include "Scan/CBackupOutConsumer.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/QdErrorControl.h"

namespace
{
// A path as the walk names it: without the slashes that may end a content path.
std::string WithoutEndSlashes(std::string path)
{
    // The size test keeps the root and protects back() from an empty string: "/data//" becomes
    // "/data", "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
}  // namespace

CFileSystemScanFailureConsumer::CFileSystemScanFailureConsumer(std::shared_ptr<CFileNameFactory> ptrFileNameFactory,
                                                               std::shared_ptr<ContentMapperAPI> ptrContentMapper)
    : CItemConsumerChain(CItemConsumerPtr(), 0),
      m_ptrFileNameFactory(ptrFileNameFactory),
      m_ptrContentMapper(ptrContentMapper),
      m_ullSkippedCount(0)
{
    // Without a factory m_ptrWriter stays null, which the other methods test before they use it.
    if (!m_ptrFileNameFactory)
        return;
    LOG(4, "Initialize failed item consumer");
    m_ptrWriter = MakeNoThrow<CBackupOutConsumer>(m_ptrFileNameFactory->ScanFailedItemsCollect(), "w");
    // A failed open is only logged here and the writer is kept, so Process still hands items to it
    // and returns any error it reports.
    if (m_ptrWriter && m_ptrWriter->GetOpenError().IsError())
        LOG(0, "Failed to open [%s]: %s", m_ptrWriter->GetFileName().c_str(),
            m_ptrWriter->GetOpenError().AsString().c_str());
    m_strResultsFolder = m_ptrFileNameFactory->WorkUnitDirChangeFolder();
}

CFileSystemScanFailureConsumer::~CFileSystemScanFailureConsumer() {}

bool CFileSystemScanFailureConsumer::MayHideWhatLiesBehind(const CItem& item)
{
    if (item.IsRegularFile())
        return false;
    const int nCode = CBackupOutConsumer::ReadErrorCode(item);
    // These two codes mean that the path leads nowhere. A folder that failed with EACCES therefore
    // gives true, a dangling link with ENOENT false.
    return nCode != ENOENT && nCode != ENOTDIR;
}

CZuError CFileSystemScanFailureConsumer::Process(const CItemPtr& ptrItem)
{
    // What could not be read has no records in this scan's dir-change image: the comparison must
    // not take its earlier records for deleted items.
    IncrementalDirChange::RecordFailedItem(ptrItem);
    // Done before the skip hook and the write, so the flag also covers items that never reach the
    // file. It is only ever raised, so threads storing it at the same time cannot undo each other.
    if (ptrItem && MayHideWhatLiesBehind(*ptrItem))
        m_bHidesBehind.store(true);
    if (m_ptrWriter && ptrItem)
    {
        // A dropped item gets no line, is not counted and does not go down the chain.
        if (IsSkipFailedItem(ptrItem))
            return CZuError::Success();
        const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
        LOG(4, "Process failed item '%s'", strPath.c_str());
        // The writer serialises its own lines; the lock covers the rules and the skipped count.
        CZuError error = m_ptrWriter->Process(ptrItem);
        // Returning here keeps the counts consistent: an item whose write failed is neither tested
        // against the rules nor kept among the first lines.
        if (error.IsError())
            return error.Push(FXLOC);
        // The setters replace m_ptrErrorControl under this lock, so the pointer must be tested and
        // used under it too.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        bool bSkipped = false;
        if (m_ptrErrorControl)
        {
            int nCode = CBackupOutConsumer::ReadErrorCode(*ptrItem);
            std::string strPattern;
            bSkipped = m_ptrErrorControl->IsSkipFromReporting(strPath, nCode, strPattern);
            if (bSkipped)
            {
                // The line is already in the file at this point; getProcessedItemsCount subtracts
                // this count from the lines written.
                ++m_ullSkippedCount;
                LOG(7, "Failed item, skipped from reporting. Pattern %s, error %d", strPattern.c_str(), nCode);
            }
        }
        if (!bSkipped && m_firstLines.size() < kFirstLinesKept)
            m_firstLines.push_back(CBackupOutConsumer::FormatLine(*ptrItem));
        // Both sides of the lookup are stripped of end slashes, so content path "/data/" matches
        // failed item "/data". An empty value means that no line has been seen yet, which is why a
        // later failure does not replace the first.
        auto content = m_contentLines.find(WithoutEndSlashes(strPath));
        if (content != m_contentLines.end() && content->second.empty())
            content->second = CBackupOutConsumer::FormatLine(*ptrItem);
    }
    CZuError error = CItemConsumerChain::Process(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

uint64_t CFileSystemScanFailureConsumer::getProcessedItemsCount() const
{
    if (!m_ptrWriter)
        return 0;
    uint64_t ullWritten = m_ptrWriter->getProcessedItemsCount();
    uint64_t ullSkipped = GetSkippedFromReportingCount();
    LOG(0, "Failed item count %llu. Item skipped from reporting count %llu", (unsigned long long)ullWritten,
        (unsigned long long)ullSkipped);
    // With 10 lines written and 3 skipped the result is 7. The two counts are read one after the
    // other, so a scan thread can add a skip in between: 3 written and then 4 skipped would wrap
    // around in unsigned arithmetic, and 0 is returned instead.
    return ullWritten > ullSkipped ? ullWritten - ullSkipped : 0;
}

uint64_t CFileSystemScanFailureConsumer::GetSkippedFromReportingCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_ullSkippedCount;
}

std::vector<std::string> CFileSystemScanFailureConsumer::GetFirstLines() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_firstLines;
}

void CFileSystemScanFailureConsumer::SetContentPaths(const std::list<std::string>& paths)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_contentLines.clear();
    // Paths that differ only in end slashes share one entry, as emplace leaves an existing key
    // alone.
    for (const std::string& path : paths)
        m_contentLines.emplace(WithoutEndSlashes(path), std::string());
}

std::vector<std::string> CFileSystemScanFailureConsumer::LinesOfEveryContentPath() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<std::string> lines;
    for (const auto& [path, line] : m_contentLines)
    {
        // One path without a line is enough to empty the answer, because that path has no recorded
        // failure. The same empty result comes back when no content paths were set.
        if (line.empty())
            return std::vector<std::string>();
        lines.push_back(line);
    }
    return lines;
}

bool CFileSystemScanFailureConsumer::IsSkipFailedItem(const CItemPtr& /*ptrItem*/)
{
    return false;
}

void CFileSystemScanFailureConsumer::SetQdErrorControl(std::shared_ptr<QDJobCtrlClient> ptrJobControl,
                                                       const std::string& strApplicationId)
{
    ApplicationId appId(strApplicationId);
    QDClient* pClient = appId.getClient();
    uint32_t uClientId = 0;
    if (!pClient)
    {
        LOG(0, "Failed to get ClientId: no client of [%s] (status %u)", strApplicationId.c_str(), appId.getLastError());
        // Leaving here, or on the error below, keeps whatever rules were attached before.
        return;
    }
    CZuError clientError = pClient->getClientId(uClientId);
    if (clientError.IsError())
    {
        LOG(0, "Failed to get ClientId: %s", clientError.AsString().c_str());
        return;
    }
    uint32_t uAppType = uint32_t(appId.getApplicationType());
    std::shared_ptr<QdErrorControl> ptrControl =
        MakeNoThrow<QdErrorControl>(ptrJobControl.get(), QdEntities::ENTITY_CLIENT, uClientId, uAppType,
                                    m_strResultsFolder, QdErrorControl::PATH_NATIVE);
    // The rules are built before the lock is taken, so scan threads do not wait for that. Both
    // pointers change together because the rules were given the raw job-control pointer and need
    // its owner kept.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_ptrJobControl = ptrJobControl;
    m_ptrErrorControl = ptrControl;
}

void CFileSystemScanFailureConsumer::SetErrorControl(std::shared_ptr<QdErrorControl> ptrControl)
{
    // m_ptrJobControl is left as it is; with an empty ptrControl, Process counts every later
    // failure as one to report.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_ptrErrorControl = ptrControl;
}

void CFileSystemScanFailureConsumer::CloseBackingFile()
{
    if (!m_ptrWriter)
        return;
    CZuError error = m_ptrWriter->Close();
    if (error.IsError())
        LOG(0, "Failed to close [%s]: %s", m_ptrWriter->GetFileName().c_str(), error.AsString().c_str());
}
