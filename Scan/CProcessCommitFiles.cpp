/*
 * Reads the job's commit file and brings its entries back into the scan. Run loads the settings,
 * reads the file once to check that it is complete, then passes each entry line to ProcessLine.
 * There ReduceEntry strips markers and trailing fields down to an encoded path, which is decoded
 * and looked up. An item that exists goes to the common hand-on or to the Migration Assistant
 * collect file, while a deleted entry whose item is gone is written to the deleted-items collect
 * file. The id of the last collect file used is kept in a file-wide variable, shared by all
 * instances.
 */
#include "Scan/CProcessCommitFiles.h"

#include <cerrno>
#include <vector>

#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CContentFileReAdd.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CWorkFileDamage.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/HCollectLine.h"

namespace
{
namespace Id = SXScannerConfigurationBagId;

// The collect-file id of the last item re-added by a commit-file processor (job's thread only).
int g_nPreviousCollectId = 0;

const char kMigrationMarker[] = "??MA";
const char kDeviceMarker[] = "///device/";
const int kHadoopAppType = 2;

bool IsDeletedEntry(const std::string& line)
{
    return line.size() >= 3 && line[0] == '?' && line[1] == '?' && (line[2] == 'd' || line[2] == 'D');
}
}  // namespace

CProcessCommitFiles::CProcessCommitFiles(const std::list<COutputResources>& outputResources)
    : m_outputResources(outputResources),
      m_bIdentifyACLOnly(false),
      m_bHadoopLayout(false),
      m_bDistributedFSMode(false),
      m_bFileServerIncremental(false)
{
}

CProcessCommitFiles::~CProcessCommitFiles() {}

int CProcessCommitFiles::GetPreviousCollectId() { return g_nPreviousCollectId; }

CZuError CProcessCommitFiles::Run(std::shared_ptr<CScanJobCallback>& ptrCallback)
{
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "CScanJobCallback is already released");
    CBagPtr ptrBag;
    CZuError error = CContentFileReAdd::GetJobBag(*ptrCallback, ptrBag);
    if (error.IsError())
        return error.Push(FXLOC);
    // Written into the job's own bag before the first entry is handled, so the setting is in place
    // when items are looked up and handed on.
    Id::idDontCreateSkipFSConsumer.Write(*ptrBag, true);
    Id::idIdentifyACLOnlyItem.TryRead(*ptrBag, m_bIdentifyACLOnly);
    m_userRead = CUserReadCheck();
    int32_t nAppType = 0;
    Id::idDistributedAppType.TryRead(*ptrBag, nAppType);
    m_bHadoopLayout = nAppType == kHadoopAppType;
    Id::idDistributedFSMode.TryRead(*ptrBag, m_bDistributedFSMode);

    const std::string strPath = ptrCallback->GetCommitFileName();
    // Having no commit file is a normal case and ends the run with success.
    if (strPath.empty() || !FXPath::DoesPathExist(strPath))
    {
        LOG(0, "There is no commit file (%s)", strPath.c_str());
        return CZuError::Success();
    }
    // A commit file cut short is not used in part: its cut entry would name no item and be
    // passed over as "not found".
    {
        // This pass reads to the end before any entry is acted on, so a damaged file is refused
        // while nothing has been written for it.
        CFileLineReader check;
        error = check.Open(strPath, FXFile::eReadCollectFile);
        if (error.IsError())
            return CWorkFileDamage::WithPendingCause(error.Push(FXLOC, "Failed to open file '%s'", strPath.c_str()), strPath);
        std::string line;
        // The body is empty on purpose: only the reader's state after the last line is wanted.
        while (check.Next(line))
        {
        }
        // Tested before the line-feed check, since a read error also ends the loop and would
        // otherwise be reported as a file cut short.
        if (check.Failed())
            return FXErrorUtil::ErrorErrNo(FXLOC, check.ReadErrNo(), "Failed to read file '%s'", strPath.c_str());
        if (!check.LastLineEnded())
            return CWorkFileDamage::WithPendingCause(
                CWorkFileDamage::Damaged(FXLOC, "commit file", strPath, check.LineNumber(),
                                         "the last line has no line feed (the file was cut short)"),
                strPath);
    }
    CFileLineReader reader;
    error = reader.Open(strPath, FXFile::eReadCollectFile);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to open file '%s'", strPath.c_str());
    // An error here is kept and not returned, because the file is needed only if a deleted entry
    // turns up whose item is gone. ProcessLine reports it then.
    m_deletedItemsError = ptrCallback->GetDeletedItemsCollectFile(m_ptrDeletedItems);
    if (!m_deletedItemsError.IsError() && !m_ptrDeletedItems)
        m_deletedItemsError = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "The job has no deleted-items collect file");
    m_bFileServerIncremental = CContentFileReAdd::IsFileServerIncremental(ptrBag);
    LOG(0, "Processing commit files from '%s'", strPath.c_str());

    // Declared outside the loop and passed by reference, so a handler set while one entry is
    // handled is still there for the next.
    std::shared_ptr<COutputHandler> ptrHandler;
    long long llCount = 0;
    std::string line;
    while (reader.Next(line))
    {
        if (!CContentFileReAdd::IsEntryLine(line))
            continue;
        error = ProcessLine(ptrCallback, line, ptrHandler);
        if (error.IsError())
            return error.Push(FXLOC);
        // Counts every entry that ended without error, including those skipped or not found.
        ++llCount;
    }
    // Next also returns false on a read error, so the end of the loop alone does not prove that
    // the whole file was processed.
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "Failed to read file '%s'", strPath.c_str());
    reader.Close();
    LOG(0, "Total [%lld] files processed", llCount);
    return CZuError::Success();
}

// Cuts from the right, so a colon inside the path survives as long as all the fields are present:
// "/a:b:1:2" with n = 2 becomes "/a:b". With fewer colons than n it stops early and keeps what is
// left.
void CProcessCommitFiles::CutTrailingFields(std::string& strText, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const size_t colon = strText.rfind(':');
        if (colon == std::string::npos)
            return;
        strText.erase(colon);
    }
}

// Rewrites the text in place, and false means that the entry is to be skipped. The prefixes are
// taken off in a fixed order, migration marker, ACL marker, extent or container marker, then
// device marker, since each is recognised only at the start of the text.
bool CProcessCommitFiles::ReduceEntry(std::string& strText, bool& bMigration, bool& bACLOnly)
{
    bMigration = FXString::RemoveLeft(strText, kMigrationMarker);
    // The marker must be removed even when ACL-only items are not identified, so RemoveLeft stands
    // first. With the operands swapped, the marker would stay in the path whenever the flag is
    // off.
    if (FXString::RemoveLeft(strText, CContentFileReAdd::kContainerACLMarker) && m_bIdentifyACLOnly)
    {
        bACLOnly = true;
        LOG(7, "ACL only entry [%s]", strText.c_str());
    }
    const int nTrailingFields = m_bHadoopLayout ? 4 : 5;
    if (FXString::RemoveLeft(strText, CCollectLineCodec::kExtent))
    {
        // Outside these two modes an extent entry is dropped without an error.
        if (!m_bHadoopLayout && !m_bDistributedFSMode)
            return false;
        // In the Hadoop layout "/data/f1/7:1:2:3:4" loses four fields and becomes "/data/f1/7";
        // cutting at the last slash then leaves the file's path, "/data/f1".
        CutTrailingFields(strText, nTrailingFields);
        const size_t slash = strText.rfind('/');
        if (slash != std::string::npos)
            strText.erase(slash);
        // A file's extents all reduce to the same path, so only the first of a run is handled.
        // Just the last extent path is remembered, so the same file is handled again if another
        // file's extent came between.
        if (strText == m_strLastExtentPath)
        {
            LOG(7, "skipping [%s]", strText.c_str());
            return false;
        }
        LOG(7, "Extent entry [%s], [%s]", strText.c_str(), m_strLastExtentPath.c_str());
        m_strLastExtentPath = strText;
    }
    else if (FXString::RemoveLeft(strText, CCollectLineCodec::kContainer))
    {
        CutTrailingFields(strText, nTrailingFields);
        LOG(7, "Container entry [%s]", strText.c_str());
    }
    else if (!strText.empty() && strText[0] == '#')
    {
        std::vector<std::string> fields;
        parseHCollectLine(strText, fields);
        // The sixth field replaces the whole line; a line with fewer fields goes on unchanged.
        if (fields.size() > 5)
        {
            strText = fields[5];
            LOG(7, "Hlink entry [%s]", strText.c_str());
        }
    }
    FXString::RemoveLeft(strText, kDeviceMarker);
    return true;
}

CZuError CProcessCommitFiles::ProcessLine(std::shared_ptr<CScanJobCallback>& ptrCallback, const std::string& strLine,
                                          std::shared_ptr<COutputHandler>& ptrOutputHandler)
{
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "CScanJobCallback is already released");
    const bool bDeleted = IsDeletedEntry(strLine);
    bool bMigration = false, bACLOnly = false;
    std::string strText = bDeleted ? strLine.substr(3) : strLine;
    if (!bDeleted && !ReduceEntry(strText, bMigration, bACLOnly))
        return CZuError::Success();
    // Every entry, a deleted one included, names its item by the encoded path.
    const std::string strSource = decodeFileName(strText);
    const std::string strLocal = CContentFileReAdd::LocalPathOf(*ptrCallback, strSource);
    CItemPtr ptrItem;
    const CZuError status = CContentFileReAdd::LookUp(*ptrCallback, strLocal, strSource, ptrItem);

    if (CContentFileReAdd::IsMissing(ptrItem, status))
    {
        if (!bDeleted)
        {
            LOG(3, "File '%s' not found.", strSource.c_str());
            return CZuError::Success();
        }
        // Here the error kept by Run comes out, so a job without the deleted-items file fails only
        // when it has something to record there.
        if (!m_ptrDeletedItems)
            return CZuError(m_deletedItemsError).Push(FXLOC, "Cannot record deleted entry [%s]", strLine.c_str());
        LOG(3, "Writing '%s' to deleted collect files", strLine.c_str());
        // The line is written as it was read, with its marker and its path still encoded.
        CZuError error = m_ptrDeletedItems->RawWriteItem(strLine, 0);
        return error.IsError() ? error.Push(FXLOC) : error;
    }

    // An item that exists (a deleted entry's included) goes on as a plain entry.
    int nCollectId = 0, nACLOnly = 0;
    // The read check runs only for an item that needs re-adding. Failing either test skips the
    // entry with success.
    if (!CContentFileReAdd::NeedsReAdd(ptrItem, m_bFileServerIncremental, nCollectId, nACLOnly) ||
        !CContentFileReAdd::UserMayRead(m_userRead, *ptrItem))
        return CZuError::Success();
    // Migration entries leave here, so they do not pass through HandOn.
    if (bMigration)
        return ProcessMigrationAssistantItem(ptrItem);
    CZuError error = CContentFileReAdd::HandOn(*ptrCallback, ptrItem, strSource, bACLOnly, nACLOnly, nCollectId,
                                               g_nPreviousCollectId, ptrOutputHandler, false);
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CProcessCommitFiles::ProcessMigrationAssistantItem(std::shared_ptr<CItem>& ptrItem)
{
    if (!ptrItem)
        return CZuError::Success();
    // The collect file is looked up once and then kept. While none has been found, each further
    // item searches again, and the first record for "/" ends the search whatever its consumer is.
    if (!m_ptrMigrationAssistantCollect)
    {
        for (const COutputResources& record : m_outputResources)
        {
            if (record.m_strSourceVolume == "/")
            {
                m_ptrMigrationAssistantCollect = getItemConsumerInstanceOf<CFlatCollectFile>(record.m_ptrCollectConsumer);
                break;
            }
        }
    }
    // With no collect file for the root volume the item is passed over with success.
    if (!m_ptrMigrationAssistantCollect)
        return CZuError::Success();
    // The new-in-image mark and both bag values are set before Process, so that the collect file's
    // consumer finds them on the item.
    ptrItem->setNewInImage();
    CBagPtr ptrBag = ptrItem->GetItemBag();
    Id::idItemDirChangeBackupFrequency.Write(*ptrBag, int32_t(1));
    Id::idItemMigrationAssistant.Write(*ptrBag, true);
    LOG(7, "Adding Migration Assistant item '%s'", ptrItem->GetFullyQualifiedItemName().c_str());
    CZuError error = m_ptrMigrationAssistantCollect->Process(ptrItem);
    return error.IsError() ? error.Push(FXLOC) : error;
}
