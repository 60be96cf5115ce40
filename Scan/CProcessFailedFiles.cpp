/*
 * Retries the files listed as failed and leaves behind a list of those that failed again. Run
 * decides whether the job uses the list, loads the settings through PrepareRun, has CheckList
 * validate the whole file and only then reads it a second time, passing each entry through
 * ProcessLine to ReAddPath. Entries that return an error are collected in an atomic writer for the
 * same path, and Finish commits that writer or removes the list. ReAddPath depends on the flags
 * and the read check that PrepareRun sets, so PrepareRun has to come first for other callers too.
 * The previous collect id is shared by all processors in the process.
 */
#include "Scan/CProcessFailedFiles.h"

#include <cerrno>

#include "Base/CAtomicFileWriter.h"
#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Scan/CBagJobType.h"
#include "Scan/CContentFileReAdd.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CWorkFileDamage.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
namespace Id = SXScannerConfigurationBagId;

// The collect-file id of the last item re-added by a failed-file processor (job's thread only).
int g_nPreviousCollectId = 0;

// ShouldSkip reads this setting; a nonzero value turns the retry off, but only for the job type
// below.
const char kSkipSettingSection[] = "FileSystemAgent";
const char kSkipSettingName[] = "nSkipFailedFiles";
const uint32_t kFileAnalyticsJob = 32;
}  // namespace

CProcessFailedFiles::CProcessFailedFiles() : m_bIdentifyACLOnly(false), m_bFileServerIncremental(false) {}

CProcessFailedFiles::~CProcessFailedFiles() {}

int CProcessFailedFiles::GetPreviousCollectId() { return g_nPreviousCollectId; }

// The last colon is used because a path may hold colons itself: "/data/a:b.txt:5" gives
// "/data/a:b.txt".
std::string CProcessFailedFiles::PathOfLine(const std::string& strLine)
{
    const size_t colon = strLine.rfind(':');
    return colon == std::string::npos ? strLine : strLine.substr(0, colon);
}

// The empty test comes first so that the first character can be read. A line break is refused
// because the list holds one entry a line and such a path would be split in two. The reasons are
// string literals, so callers may keep the pointer.
const char* CProcessFailedFiles::EntryProblem(const std::string& strSource)
{
    if (strSource.empty() || strSource[0] != '/')
        return "the entry names no absolute path";
    if (strSource.find_first_of("\r\n") != std::string::npos)
        return "the entry's path holds a line break";
    if (strSource.find('\0') != std::string::npos)
        return "the entry's path holds a zero byte";
    return nullptr;
}

// The reason pointer may be null when the caller does not want it, and it is left untouched on
// success. The path "/data/a" with code 13 gives "/data/a:13" and a line feed.
bool CProcessFailedFiles::FormatEntry(const std::string& strSource, long lCode, std::string& strLine,
                                      const char** ppszWhy)
{
    strLine.clear();
    if (const char* pszWhy = EntryProblem(strSource))
    {
        if (ppszWhy)
            *ppszWhy = pszWhy;
        return false;
    }
    // Room for the colon, the line feed and the longest 64-bit code, 20 characters with its minus
    // sign: 22 in all, so the appends need no second allocation.
    strLine.reserve(strSource.size() + 24);
    strLine.append(strSource).append(":").append(std::to_string(lCode)).append("\n");
    return true;
}

CZuError CProcessFailedFiles::CheckList(const std::string& strPath)
{
    static const char kWhat[] = "failed-files list";
    CFileLineReader reader;
    CZuError error = reader.Open(strPath, FXFile::eReadCollectFile);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to open file '%s'", strPath.c_str());
    std::string line;
    while (reader.Next(line))
    {
        if (!CContentFileReAdd::IsEntryLine(line))
            continue;
        const size_t colon = line.rfind(':');
        int64_t llCode = 0;
        // "/data/a:5" passes, while "/data/a:b" is refused because "b" is no number. The colon
        // test has to come first, since the position after a missing colon would wrap round to 0.
        if (colon == std::string::npos || !FXString::ParseSignedDecimal(line.substr(colon + 1), llCode))
            return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, reader.LineNumber(),
                                            "the entry does not end with \":\" and an error code");
        std::string strSource = line.substr(0, colon);
        // The marker has to go before the path is judged; with it in front the entry would not
        // start with "/" and would be refused.
        FXString::RemoveLeft(strSource, CContentFileReAdd::kContainerACLMarker);
        if (const char* pszWhy = EntryProblem(strSource))
            return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, reader.LineNumber(), pszWhy);
    }
    // The loop ends in the same way at the end of the file and on a read error, so the two are
    // told apart here.
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "Failed to read file '%s'", strPath.c_str());
    // Catches a cut that the entry test cannot see: "/data/a:13" shortened to "/data/a:1" still
    // looks like a valid entry.
    if (!reader.LastLineEnded())
        return CWorkFileDamage::Damaged(FXLOC, kWhat, strPath, reader.LineNumber(),
                                        "the last line has no line feed (the list was cut short)");
    return CZuError::Success();
}

bool CProcessFailedFiles::ShouldSkip(const CBagPtr& ptrBag)
{
    // The job type is tested first, so other jobs do not read the setting at all.
    if (CBagJobType::ReadNumber(*ptrBag) != kFileAnalyticsJob)
        return false;
    int64_t llSkip = 0;
    QDPlatformInfo settings;
    settings.getNumber(kSkipSettingSection, kSkipSettingName, llSkip);
    if (llSkip == 0)
        return false;
    LOG(0, "Processing failed file list is skipped via additional setting  %s", kSkipSettingName);
    return true;
}

CZuError CProcessFailedFiles::PrepareRun(std::shared_ptr<CScanJobCallback>& ptrCallback)
{
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "CScanJobCallback is already released");
    CBagPtr ptrBag;
    CZuError error = CContentFileReAdd::GetJobBag(*ptrCallback, ptrBag);
    if (error.IsError())
        return error.Push(FXLOC);
    Id::idDontCreateSkipFSConsumer.Write(*ptrBag, true);
    // Cleared first, so a job bag without this value does not inherit the flag from an earlier
    // call.
    m_bIdentifyACLOnly = false;
    Id::idIdentifyACLOnlyItem.TryRead(*ptrBag, m_bIdentifyACLOnly);
    m_bFileServerIncremental = CContentFileReAdd::IsFileServerIncremental(ptrBag);
    m_userRead = CUserReadCheck();
    return CZuError::Success();
}

CZuError CProcessFailedFiles::Run(std::shared_ptr<CScanJobCallback>& ptrCallback)
{
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "CScanJobCallback is already released");
    // Both conditions must hold. The list file is not touched, so its entries remain for a later
    // job.
    if (ptrCallback->IsCriteriaBasedAdHocBackupJob() && ptrCallback->IsDisableFailedFileProcessingForAdHocBackupJob())
    {
        LOG(0, "Process failed file list is skipped for Criteria based Adhoc backup job");
        return CZuError::Success();
    }
    CBagPtr ptrBag;
    CZuError error = CContentFileReAdd::GetJobBag(*ptrCallback, ptrBag);
    if (error.IsError())
        return error.Push(FXLOC);
    // Comes before PrepareRun, so a skipped job has nothing written into its bag.
    if (ShouldSkip(ptrBag))
        return CZuError::Success();
    error = PrepareRun(ptrCallback);
    if (error.IsError())
        return error.Push(FXLOC);

    std::shared_ptr<CFileNameFactory> ptrFactory = ptrCallback->GetFileNameFactory();
    if (!ptrFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s", ptrCallback->AsString().c_str());
    const std::string strPath = ptrFactory->FailedItemsCollect();
    if (!FXPath::DoesPathExist(strPath))
    {
        LOG(0, "There is no failed file list (%s)", strPath.c_str());
        return CZuError::Success();
    }
    LOG(0, "Processing failed file list from %s", strPath.c_str());
    // Nothing is re-added from a list that is not whole: its entries are kept for a person to act.
    error = CheckList(strPath);
    if (error.IsError())
        return CWorkFileDamage::WithPendingCause(error.Push(FXLOC), strPath);
    CFileLineReader reader;
    error = reader.Open(strPath, FXFile::eReadCollectFile);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to open file '%s'", strPath.c_str());

    // The handler lives outside the loop, so it is passed on from one entry to the next. The
    // writer stays null until an entry fails, and Finish takes a null writer to mean that the list
    // can go.
    std::shared_ptr<COutputHandler> ptrHandler;
    std::unique_ptr<CAtomicFileWriter> ptrKept;
    unsigned long long ullCount = 0;
    std::string line;
    while (reader.Next(line))
    {
        if (!CContentFileReAdd::IsEntryLine(line))
            continue;
        ++ullCount;
        error = ProcessLine(ptrCallback, line, ptrHandler);
        if (!error.IsError())
            continue;
        LOG(-1, "Failed to process failed file entry [%s], error=%s", line.c_str(), error.AsString().c_str());
        // The entry stays in the list for the next job.
        if (!ptrKept)
        {
            // The writer has the path of the list that is still being read; the old content stays
            // in place until Finish commits.
            ptrKept.reset(new CAtomicFileWriter(strPath));
            CZuError openError = ptrKept->Open();
            if (openError.IsError())
                return openError.Push(FXLOC, "Failed to keep failed entries of '%s'", strPath.c_str());
        }
        // The whole line is kept, with its marker and code, and gets back the line feed that the
        // reader took off.
        CZuError keepError = ptrKept->Write(line + "\n");
        if (keepError.IsError())
            return keepError.Push(FXLOC, "Failed to keep failed entries of '%s'", strPath.c_str());
    }
    // Leaving before Finish keeps the old list, so entries that were not reached are not lost.
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "Failed to read file '%s'", strPath.c_str());
    // The list is closed before Finish replaces or removes it.
    reader.Close();
    LOG(0, "Processed [%llu] failed files from %s", ullCount, strPath.c_str());
    return Finish(strPath, ptrKept);
}

// A failed commit fails the run, because the entries to be kept would not be in the new list. A
// failed removal is only logged: no entry is waiting to be saved, and a list left behind is merely
// read again.
CZuError CProcessFailedFiles::Finish(const std::string& strPath, std::unique_ptr<CAtomicFileWriter>& ptrKept)
{
    if (ptrKept)
    {
        CZuError error = ptrKept->Commit();
        if (error.IsError())
            return error.Push(FXLOC, "Failed to keep failed entries of '%s'", strPath.c_str());
        LOG(0, "Kept the entries that failed again in %s", strPath.c_str());
        return CZuError::Success();
    }
    CZuError error = FXFile::RemoveFile(strPath);
    if (error.IsError())
        LOG(-1, "RemoveFile failed, error=%s", error.AsString().c_str());
    else
        LOG(0, "Cleaned up failed file list %s", strPath.c_str());
    return CZuError::Success();
}

CZuError CProcessFailedFiles::ProcessLine(std::shared_ptr<CScanJobCallback>& ptrCallback, const std::string& strLine,
                                          std::shared_ptr<COutputHandler>& ptrOutputHandler)
{
    return ReAddPath(ptrCallback, PathOfLine(strLine), ptrOutputHandler);
}

CZuError CProcessFailedFiles::ReAddPath(std::shared_ptr<CScanJobCallback>& ptrCallback, const std::string& strPath,
                                        std::shared_ptr<COutputHandler>& ptrOutputHandler)
{
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "CScanJobCallback is already released");
    std::string strSource = strPath;
    // RemoveLeft stands first so that the marker is cut off even when the ACL-only setting is off.
    // In the other order it would stay in the path, and the lookup would search for
    // "%CONTAINERACL%/data/a".
    const bool bACLOnly = FXString::RemoveLeft(strSource, CContentFileReAdd::kContainerACLMarker) && m_bIdentifyACLOnly;
    const std::string strLocal = CContentFileReAdd::LocalPathOf(*ptrCallback, strSource);
    CItemPtr ptrItem;
    const CZuError status = CContentFileReAdd::LookUp(*ptrCallback, strLocal, strSource, ptrItem);
    // Success drops the entry from the list, since a file that is gone would only fail again in
    // the next job.
    if (CContentFileReAdd::IsMissing(ptrItem, status))
    {
        LOG(0, "File '%s' not found.", strSource.c_str());
        return CZuError::Success();
    }
    LOG(3, " SourceFully =%s,  m_strLocalFully =%s", ptrItem->GetSourceFullyQualifiedItemName().c_str(),
        ptrItem->GetLocalFullyQualifiedItemName().c_str());
    int nCollectId = 0, nACLOnly = 0;
    // NeedsReAdd also fills the two numbers handed on below. It runs first, so read access is
    // checked only for items that need re-adding; a refusal by either one counts as success and
    // the entry leaves the list.
    if (!CContentFileReAdd::NeedsReAdd(ptrItem, m_bFileServerIncremental, nCollectId, nACLOnly) ||
        !CContentFileReAdd::UserMayRead(m_userRead, *ptrItem))
        return CZuError::Success();
    // Past the callback test, this is the one step whose error gets back to Run, and so the one
    // that can keep an entry in the list.
    CZuError error = CContentFileReAdd::HandOn(*ptrCallback, ptrItem, strSource, bACLOnly, nACLOnly, nCollectId,
                                               g_nPreviousCollectId, ptrOutputHandler, true);
    return error.IsError() ? error.Push(FXLOC) : error;
}
