#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CAbortOperationCheck.h"
#include "Base/CZuError.h"
#include "Platform/TrueUp/CTrueUpCompareOptions.h"
#include "Platform/TrueUp/CTrueUpDifferenceCallback.h"

// The index side of a true-up job: builds the true-up image of what the backup index holds for
// the subclient and compares it with the scan's image.
//
// The index is the subclient's index list (CTrueUpIndexList::FileOf of the realmset and
// subclient id); the images are written and read through the true-up image store
// (CTrueUpImageStore). Comparison rules (EnumerateDifferences):
// - a path only in the scan's image: OnNewItem, with the scan record's collect-file id as the
//   collect field and its ACL-only mark;
// - a path only in the index image: OnDeletedItem (a folder once; its contents are not reported);
// - a folder in one image and a file in the other: OnDeletedItem for the index's item, then
//   OnNewItem for the scan's;
// - a file in both: OnUpdatedItem when the sizes differ, or the last write times differ and that
//   check is not skipped, or the change times differ and that check is not skipped; with
//   "skip all checks for stubs" a file the scan found offline is never reported;
// - a folder in both: nothing;
// - an item the scan selected (its record says so) is never reported as new or updated: it is in
//   this job's collect files already.
// The first error of the callback ends the comparison and is returned.
class CTrueUpBrowseHandler
{
public:
    CTrueUpBrowseHandler(uint64_t ullSubclientId, uint64_t ullRealmsetId, uint64_t ullAppType, uint64_t ullClientId,
                         uint64_t ullInstanceId, uint64_t ullBackupSetId, const std::string& strResultsFolder,
                         const std::string& strClientName, int nDirChangeType, int nDirChangeMethod);
    virtual ~CTrueUpBrowseHandler();

    // Whether this phase builds the image from the index.
    void SetQueryIndexFlag(bool bQuery) { m_bQueryIndex = bQuery; }
    bool IsQueryIndexSet() const { return m_bQueryIndex; }

    // The true-up image (an absolute path; Win32 87 otherwise).
    CZuError SetTrueUpDirChangeFileName(const std::string& strPath);
    const std::string& GetTrueUpDirChangeFileName() const { return m_strTrueUpImage; }
    // The scan's image (an absolute path; Win32 87 otherwise).
    CZuError SetComparisonDirChangeFileName(const std::string& strPath);
    const std::string& GetComparisonDirChangeFileName() const { return m_strScanImage; }

    // The job the true-up image is written for: it takes the place of that job's image as the
    // earlier image of the subclient, so its closing line names that job (0 until set).
    void SetTrueUpImageJobId(int64_t llJobId) { m_llImageJobId = llJobId; }
    int64_t GetTrueUpImageJobId() const { return m_llImageJobId; }
    // Writes the true-up image from the index list. Missing list: Win32 2; malformed list: Win32
    // 13; the abort check answering true: Win32 995. Nothing is left under the image's name
    // unless the whole image was written.
    virtual CZuError GenerateTrueUpDirChange(CAbortOperationCheck& abortCheck);
    // Compares the true-up image with the scan's image and reports each difference.
    virtual CZuError EnumerateDifferences(const CTrueUpCompareOptions& options, CTrueUpDifferenceCallback& callback,
                                          CAbortOperationCheck& abortCheck);

    void SetSnapTape(bool bSnapTape) { m_bSnapTape = bSnapTape; }
    bool IsSnapTape() const { return m_bSnapTape; }

    uint64_t GetSubclientId() const { return m_ullSubclientId; }
    uint64_t GetRealmsetId() const { return m_ullRealmsetId; }
    int GetDirChangeType() const { return m_nDirChangeType; }
    int GetDirChangeMethod() const { return m_nDirChangeMethod; }
    const std::string& GetResultsFolder() const { return m_strResultsFolder; }

private:
    uint64_t m_ullSubclientId;
    uint64_t m_ullRealmsetId;
    uint64_t m_ullAppType;
    uint64_t m_ullClientId;
    uint64_t m_ullInstanceId;
    uint64_t m_ullBackupSetId;
    std::string m_strResultsFolder;
    std::string m_strClientName;
    int m_nDirChangeType;
    int m_nDirChangeMethod;
    bool m_bQueryIndex;
    bool m_bSnapTape;
    int64_t m_llImageJobId = 0;
    std::string m_strTrueUpImage;
    std::string m_strScanImage;

    CTrueUpBrowseHandler(const CTrueUpBrowseHandler&) = delete;
    CTrueUpBrowseHandler& operator=(const CTrueUpBrowseHandler&) = delete;
};

typedef std::shared_ptr<CTrueUpBrowseHandler> CTrueUpBrowseHandlerPtr;
