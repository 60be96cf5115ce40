/*
 * Writes an image of what the index holds for a subclient, then compares it with the scan's image
 * to find deleted, new and updated items. GenerateTrueUpDirChange passes the index list entry by
 * entry to an image writer and commits at the end. EnumerateDifferences lets the image store walk
 * both images and call CDifferenceSink, which applies the comparison rules and forwards the
 * results to the caller's callback. The true-up image path must be set before either step, the
 * scan's image path before the comparison; the two steps share nothing but the image and its path.
 */
#include "Platform/TrueUp/CTrueUpBrowseHandler.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/TrueUp/CTrueUpImageStore.h"
#include "Platform/TrueUp/CTrueUpIndexList.h"

namespace
{
// How many entries pass between two questions to the abort check.
const uint64_t kAbortCheckInterval = 1024;

// The location comes from the caller, so the error names the place where the abort was noticed and
// not this helper.
CZuError Quit(const FXCodeLocation& location, const char* what)
{
    return FXErrorUtil::ErrorWin32(location, FXWin32::kOperationAborted, "%s stopped: the job must quit", what);
}

// A folder gets size 0 whatever its record says. The record must not be null, and a failed
// allocation gives a null item; Report tests for both.
CTrueUpDifferenceItemPtr MakeItem(const std::string& strPath, bool bFolder, const CTrueUpDirChangeItemDataImplPtr& ptrData)
{
    return MakeNoThrow<CTrueUpDifferenceItem>(strPath, bFolder ? 0 : ptrData->GetFileSize(), bFolder,
                                              int32_t(ptrData->GetCollectFileId()), ptrData->IsACLOnly());
}

// Turns the walk over both images into the differences of the comparison rules.
class CDifferenceSink : public CTrueUpImageStore::ICompareSink
{
public:
    // Options, callback and abort check are held by reference and must outlive the sink.
    CDifferenceSink(const CTrueUpCompareOptions& options, CTrueUpDifferenceCallback& callback,
                    CAbortOperationCheck& abortCheck)
        : m_options(options), m_callback(callback), m_abortCheck(abortCheck), m_ullSeen(0)
    {
    }

    CZuError OnlyInIndexImage(const std::string& strPath, bool bFolder,
                              const CTrueUpDirChangeItemDataImplPtr& ptrIndex) override
    {
        CZuError error = Count();
        if (error.IsError())
            return error;
        // No selection test is needed here: the scan has no record of this path that could have
        // been selected.
        return Report(&CTrueUpDifferenceCallback::OnDeletedItem, strPath, bFolder, ptrIndex);
    }

    CZuError OnlyInScanImage(const std::string& strPath, bool bFolder,
                             const CTrueUpDirChangeItemDataImplPtr& ptrScan) override
    {
        CZuError error = Count();
        if (error.IsError())
            return error;
        if (IsInThisBackup(ptrScan))
            return CZuError::Success();
        return Report(&CTrueUpDifferenceCallback::OnNewItem, strPath, bFolder, ptrScan);
    }

    CZuError InBothImages(const std::string& strPath, bool bIndexFolder, const CTrueUpDirChangeItemDataImplPtr& ptrIndex,
                          bool bScanFolder, const CTrueUpDirChangeItemDataImplPtr& ptrScan) override
    {
        CZuError error = Count();
        if (error.IsError())
            return error;
        // The kind of the item changed. With a folder "/a" in the index and a file "/a" in the
        // scan, the folder is reported as deleted first and the file as new second.
        if (bIndexFolder != bScanFolder)
        {
            error = Report(&CTrueUpDifferenceCallback::OnDeletedItem, strPath, bIndexFolder, ptrIndex);
            // When the scan selected the new item, the error returned here is a success: the
            // deletion was reported, and the item itself is already in this job's collect files.
            if (error.IsError() || IsInThisBackup(ptrScan))
                return error;
            return Report(&CTrueUpDifferenceCallback::OnNewItem, strPath, bScanFolder, ptrScan);
        }
        // Both sides are of the same kind from here on, so testing one of them is enough. Folders
        // leave before any size or time is compared.
        if (bScanFolder || IsInThisBackup(ptrScan))
            return CZuError::Success();
        // Comes before the comparison, so with this option an offline file is passed over even
        // when its size differs.
        if (m_options.IsSkipAllCheckForStub() && ptrScan->IsOffline())
            return CZuError::Success();
        // The size counts whatever the options say; each time counts only while its check is not
        // skipped. Times are tested for inequality, so an older time in the scan is a difference
        // too. With equal sizes, different write times and the write time check skipped, the
        // change time alone decides.
        const bool bDiffers =
            ptrIndex->GetFileSize() != ptrScan->GetFileSize() ||
            (!m_options.IsSkipModifiedTimeCheck() && ptrIndex->GetLastWriteTime() != ptrScan->GetLastWriteTime()) ||
            (!m_options.IsSkipChangeTimeCheck() && ptrIndex->GetLastChangeTime() != ptrScan->GetLastChangeTime());
        if (!bDiffers)
            return CZuError::Success();
        // The scan's record is passed on, so the item carries the current size and not the one in
        // the index.
        return Report(&CTrueUpDifferenceCallback::OnUpdatedItem, strPath, false, ptrScan);
    }

private:
    // A pointer to one of the callback's methods lets new, deleted and updated items share the
    // checks in Report.
    typedef CZuError (CTrueUpDifferenceCallback::*Receiver)(const CTrueUpDifferenceItemPtr&);

    // The scan selected the item: it is in this job's collect files already.
    static bool IsInThisBackup(const CTrueUpDirChangeItemDataImplPtr& ptrScan) { return ptrScan && ptrScan->isSelected(); }

    CZuError Count()
    {
        // Each path is counted, reported or not. The abort check is first asked at path 1024, then
        // at 2048 and so on, so a smaller comparison does not ask it here.
        if (++m_ullSeen % kAbortCheckInterval == 0 && m_abortCheck.IsAborted())
            return Quit(FXLOC, "True-up comparison");
        return CZuError::Success();
    }

    CZuError Report(Receiver receiver, const std::string& strPath, bool bFolder,
                    const CTrueUpDirChangeItemDataImplPtr& ptrData)
    {
        // Must come before MakeItem, which reads the record without a test.
        if (!ptrData)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No record data for [%s]", strPath.c_str());
        CTrueUpDifferenceItemPtr ptrItem = MakeItem(strPath, bFolder, ptrData);
        if (!ptrItem)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        return (m_callback.*receiver)(ptrItem);
    }

    const CTrueUpCompareOptions& m_options;
    CTrueUpDifferenceCallback& m_callback;
    CAbortOperationCheck& m_abortCheck;
    uint64_t m_ullSeen;
};

// Only the leading slash is tested; whether the file exists is left to the image store.
CZuError CheckImagePath(const FXCodeLocation& location, const std::string& strPath)
{
    if (strPath.empty() || strPath[0] != '/')
        return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidParameter, "Image path [%s] is not absolute", strPath.c_str());
    return CZuError::Success();
}
} // namespace

// Both image paths start out empty, which the path checks refuse, so neither step can run before
// its setters were called.
CTrueUpBrowseHandler::CTrueUpBrowseHandler(uint64_t ullSubclientId, uint64_t ullRealmsetId, uint64_t ullAppType,
                                           uint64_t ullClientId, uint64_t ullInstanceId, uint64_t ullBackupSetId,
                                           const std::string& strResultsFolder, const std::string& strClientName,
                                           int nDirChangeType, int nDirChangeMethod)
    : m_ullSubclientId(ullSubclientId),
      m_ullRealmsetId(ullRealmsetId),
      m_ullAppType(ullAppType),
      m_ullClientId(ullClientId),
      m_ullInstanceId(ullInstanceId),
      m_ullBackupSetId(ullBackupSetId),
      m_strResultsFolder(strResultsFolder),
      m_strClientName(strClientName),
      m_nDirChangeType(nDirChangeType),
      m_nDirChangeMethod(nDirChangeMethod),
      m_bQueryIndex(false),
      m_bSnapTape(false)
{
}

CTrueUpBrowseHandler::~CTrueUpBrowseHandler() {}

CZuError CTrueUpBrowseHandler::SetTrueUpDirChangeFileName(const std::string& strPath)
{
    CZuError error = CheckImagePath(FXLOC, strPath);
    if (error.IsError())
        return error;
    // Reached only for an accepted path; a refused one leaves the earlier setting in place.
    m_strTrueUpImage = strPath;
    return CZuError::Success();
}

CZuError CTrueUpBrowseHandler::SetComparisonDirChangeFileName(const std::string& strPath)
{
    CZuError error = CheckImagePath(FXLOC, strPath);
    if (error.IsError())
        return error;
    m_strScanImage = strPath;
    return CZuError::Success();
}

CZuError CTrueUpBrowseHandler::GenerateTrueUpDirChange(CAbortOperationCheck& abortCheck)
{
    CZuError error = CheckImagePath(FXLOC, m_strTrueUpImage);
    if (error.IsError())
        return error;
    std::shared_ptr<CTrueUpImageStore> ptrStore = CTrueUpImageStore::GetInstance();
    if (!ptrStore)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    const std::string strList = CTrueUpIndexList::FileOf(m_ullRealmsetId, m_ullSubclientId);
    std::unique_ptr<CTrueUpImageStore::IWriter> ptrWriter;
    // The writer is created before the list is read, so a missing list shows up only after this.
    // Each failure from then on leaves the function without a Commit.
    error = ptrStore->CreateImage(m_strTrueUpImage, m_llImageJobId, ptrWriter);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot create the true-up image [%s]", m_strTrueUpImage.c_str());
    uint64_t ullEntries = 0;
    error = CTrueUpIndexList::Read(strList, [&](const CTrueUpIndexList::SEntry& entry) -> CZuError {
        // The counter also supplies the total for the closing log line, so it must go up for each
        // entry, not only for those that reach the abort check.
        if (++ullEntries % kAbortCheckInterval == 0 && abortCheck.IsAborted())
            return Quit(FXLOC, "Index query");
        // Folders are stored with size 0, whatever size the list gives for them.
        CTrueUpDirChangeItemDataImplPtr ptrData = MakeNoThrow<CTrueUpDirChangeItemDataImpl>(
            entry.tsLastWrite, entry.tsLastChange, entry.bFolder ? 0 : entry.ullSize, true, false, 0, 0, 0,
            std::string(), entry.bOffline, false);
        if (!ptrData)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        return ptrWriter->Add(entry.strPath, entry.bFolder, ptrData);
    });
    // Covers the entries since the last question inside the loop, and short lists that never
    // reached one. With 1500 entries the loop asks at 1024 and the other 476 are covered here,
    // before the image is committed.
    if (!error.IsError() && abortCheck.IsAborted())
        error = Quit(FXLOC, "Index query");
    if (!error.IsError())
        error = ptrWriter->Commit();
    // Errors of reading, aborting and committing meet here, so each one names the subclient and
    // its list.
    if (error.IsError())
        return error.Push(FXLOC, "Cannot build the true-up image of subclient %llu from [%s]",
                          (unsigned long long)m_ullSubclientId, strList.c_str());
    LOG(1, "Wrote %llu index entries to the true-up image [%s]", (unsigned long long)ullEntries,
        m_strTrueUpImage.c_str());
    return CZuError::Success();
}

CZuError CTrueUpBrowseHandler::EnumerateDifferences(const CTrueUpCompareOptions& options,
                                                    CTrueUpDifferenceCallback& callback,
                                                    CAbortOperationCheck& abortCheck)
{
    // The setters accept absolute paths only, so a failure here means that a path was never set.
    CZuError error = CheckImagePath(FXLOC, m_strTrueUpImage);
    if (!error.IsError())
        error = CheckImagePath(FXLOC, m_strScanImage);
    if (error.IsError())
        return error;
    std::shared_ptr<CTrueUpImageStore> ptrStore = CTrueUpImageStore::GetInstance();
    if (!ptrStore)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // A new sink for each comparison starts its path count, and with it the abort interval, at
    // zero.
    CDifferenceSink sink(options, callback, abortCheck);
    error = ptrStore->Compare(m_strTrueUpImage, m_strScanImage, sink, abortCheck);
    // An error that the callback returned to the store also comes back this way, with both image
    // paths added.
    if (error.IsError())
        return error.Push(FXLOC, "Comparing [%s] with [%s] failed", m_strTrueUpImage.c_str(), m_strScanImage.c_str());
    return CZuError::Success();
}
