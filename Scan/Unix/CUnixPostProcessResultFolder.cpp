#include "Scan/Unix/CUnixPostProcessResultFolder.h"

#include <sys/stat.h>

#include <cstring>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/CStateFileSet.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientScanLock.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
// Job types whose results folder is never added: snapshot backup copy, snapshot catalog, file
// sync client, deferred snapshot catalog, SnapDiff catalog, snapshot backup copy with scan.
const uint32_t kSkippedJobTypes[] = {11, 12, 21, 30, 44, 48};

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
}  // namespace

CUnixPostProcessResultFolder::CUnixPostProcessResultFolder() {}

CUnixPostProcessResultFolder::~CUnixPostProcessResultFolder() {}

bool CUnixPostProcessResultFolder::ShouldSkipSubclientFilesBackup(std::string& strReason)
{
    const uint32_t uJobType = uint32_t(EScanJobType::ENUM(m_jobType));
    if (m_bSkipBySetting)
    {
        strReason = "skipped by the agent setting sSkipSubclientFilesBackup";
        return true;
    }
    if (m_bLaptopClient)
    {
        strReason = "laptop client";
        return true;
    }
    for (const uint32_t uSkipped : kSkippedJobTypes)
    {
        if (uJobType == uSkipped)
        {
            strReason = "job type " + std::to_string(uJobType) + " backs up no subclient files";
            return true;
        }
    }
    bool bCriteriaBased = false;
    CBagPtr ptrBag = m_ptrOptions ? m_ptrOptions->GetConfigurationBag() : CBagPtr();
    if (ptrBag)
        SXScannerConfigurationBagId::idOnDemandCriteriaBased.TryRead(*ptrBag, bCriteriaBased);
    if (bCriteriaBased && m_llItemsToBackUp == 0)
    {
        LOG(0, "Skipping subclient files backup for criteria based job as there is nothing to backup");
        strReason = "criteria based job with nothing to back up";
        return true;
    }
    if (m_uBackupType == 1 && m_bDefaultSubclient)
    {
        strReason = "full backup of the default subclient";
        return true;
    }
    if (m_uBackupType != 1 && m_bSkipEmptyIncremental && m_llItemsToBackUp <= 0)
    {
        strReason = "empty incremental backup";
        return true;
    }
    return false;
}

bool CUnixPostProcessResultFolder::IsTemporaryFile(const std::string& strName)
{
    // "<name>.tmp.XXXXXX": a work file being written (the append writer's own among them).
    return CAtomicFileWriter::IsTemporaryName(strName);
}

bool CUnixPostProcessResultFolder::IsEntryIncluded(const std::string& strName, uint32_t uBackupType)
{
    if (strName == "SCFiles.qdf" || strName == "DCTot.qdf" || strName == "DCInc.qdf")
        return false;
    // The scan lock and the marks of unsettled removals belong to the folder, not to the job's work files.
    if (CSubclientScanLock::BelongsToFolder(strName))
        return false;
    if (IsTemporaryFile(strName))
        return false;
    // The journal files of a database still open (the change store): gone once it is closed.
    for (const char* journal : {".db-wal", ".db-shm", ".db-journal"})
    {
        const size_t length = strlen(journal);
        if (strName.size() > length && strName.compare(strName.size() - length, length, journal) == 0)
            return false;
    }
    if (Contains(strName, "Failures") || Contains(strName, "GpfsCollect.tmpdir"))
        return false;
    if (Contains(strName, "Collect") && !Contains(strName, "StubCollect") && !Contains(strName, "GpfsCollect"))
    {
        if (uBackupType == 1)
            return Contains(strName, "Tot") || Contains(strName, "OD");
        return Contains(strName, "Inc") || Contains(strName, "OD");
    }
    return true;
}

CZuError CUnixPostProcessResultFolder::RunInternal()
{
    if (!m_ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "CScanJobCallback is already released");
    // A folder whose real path cannot be told is taken as it is named.
    FXErrorUtil::Ignore(FXPath::MakeRealPath(m_strSubclientResultFolder), FXLOC, "the folder is taken as named");
    // Without the id of "/" the last group with a collect file takes the lines.
    std::string strRootId;
    FXErrorUtil::Ignore(FXPath::QDGetVolumeUniqueId("/", strRootId), FXLOC, "the last group takes the lines");

    // The first group on the root volume, else the last group with a collect file; the deleted
    // items never take these lines.
    CItemConsumerPtr ptrChosen, ptrDeletedItems;
    for (const COutputResources& record : m_ptrCallback->GetListOutputGroupsRef())
    {
        if (!record.m_ptrCollectConsumer)
            continue;
        if (record.IsDeletedItems())
        {
            if (!ptrDeletedItems && TakesDeletedItemsGroup())
                ptrDeletedItems = record.m_ptrCollectConsumer;
            continue;
        }
        ptrChosen = record.m_ptrCollectConsumer;
        if (!strRootId.empty() && record.m_strVolumeId == strRootId)
            break;
    }
    if (!ptrChosen)
        ptrChosen = ptrDeletedItems;
    std::shared_ptr<CFlatCollectFile> ptrTarget = getItemConsumerInstanceOf<CFlatCollectFile>(ptrChosen);
    if (!ptrTarget)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kEmpty, "getItemConsumerInstanceOf failed to get CFlatCollectFile");
    const std::string strCollect = ptrTarget->GetFileName();
    LOG(3, "Using collect file - %s", strCollect.c_str());
    // Lines still held by the group's own writer go into the file first; closing it again later
    // would otherwise replace what is appended here. The file stays with the job's work files
    // (listed below as the file it is about to be), and the writer below appends to it there.
    CZuError error = ptrTarget->CloseWithJobFiles();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to close collect file [%s]", strCollect.c_str());
    // The folder is listed before the collect file is opened again: the file held with the job's
    // work files is listed as the file it is about to be, and its own line must not go missing.
    const std::vector<std::string> entries = EntryLines();
    m_ptrCollectWriter = std::make_shared<CFlatCollectFile>(m_llJobId, strCollect, "a");
    error = m_ptrCollectWriter->GetOpenError();
    if (error.IsError())
        return error.Push(FXLOC, "Cannot append to collect file [%s]", strCollect.c_str());
    for (const std::string& line : entries)
    {
        error = m_ptrCollectWriter->RawWriteItem(line, 0);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot append to collect file [%s]", strCollect.c_str());
    }

    // Every folder of the chain in the one form a collect-file reader takes for it, whatever the
    // job's dir change holds: a line without start characters would be read as another path.
    std::string path = m_strSubclientResultFolder;
    while (!path.empty())
    {
        error = m_ptrCollectWriter->RawWriteItem(kSubclientFilesMarker + escapeFileName(path), 0);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot append to collect file [%s]", strCollect.c_str());
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        path.erase(slash);
    }
    error = m_ptrCollectWriter->CloseWithJobFiles();
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CUnixPostProcessResultFolder::addEntries()
{
    if (!m_ptrCallback || !m_ptrCollectWriter)
        return CZuError::Success();
    for (const std::string& line : EntryLines())
    {
        CZuError error = m_ptrCollectWriter->RawWriteItem(line, 0);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot append to collect file [%s]", m_ptrCollectWriter->GetFileName().c_str());
    }
    return CZuError::Success();
}

std::vector<std::string> CUnixPostProcessResultFolder::EntryLines() const
{
    std::vector<std::string> lines;
    if (!m_ptrCallback)
        return lines;
    std::string strLocal = m_strSubclientResultFolder;
    ContentMapperAPIPtr ptrMapper = m_ptrCallback->GetContentMapper();
    if (ptrMapper)
        ptrMapper->TranslatePath(m_strSubclientResultFolder, strLocal);
    CBasicPathEnumerator listing;
    CItemPtr ptrFolder, ptrEntry;
    CZuError error = listing.FindFirst(strLocal, ptrFolder, ptrEntry);
    while (!error.IsError() && ptrEntry)
    {
        const std::string strName = ptrEntry->GetItemName();
        if (IsEntryIncluded(strName, m_uBackupType))
        {
            std::string strSource = m_strSubclientResultFolder;
            FXPath::Append(strSource, strName, 0);
            lines.push_back(kSubclientFilesMarker + escapeFileName(strSource));
        }
        error = listing.FindNext(ptrEntry);
    }
    // The work files this job puts in place with its state files at the end of the cleanup are
    // listed as the files they are about to be (their earlier versions are listed above already).
    struct stat folder = {};
    if (::stat(strLocal.c_str(), &folder) != 0)
        return lines;
    for (const std::string& strHeld : CStateFileSet::HeldPaths())
    {
        const size_t slash = strHeld.find_last_of('/');
        if (slash == std::string::npos)
            continue;
        const std::string strName = strHeld.substr(slash + 1);
        struct stat held = {}, status = {};
        std::string strOnDisk = strLocal;
        FXPath::Append(strOnDisk, strName, 0);
        if (::stat(strHeld.substr(0, slash + 1).c_str(), &held) != 0 || held.st_dev != folder.st_dev ||
            held.st_ino != folder.st_ino || ::lstat(strOnDisk.c_str(), &status) == 0 ||
            !IsEntryIncluded(strName, m_uBackupType))
            continue;
        std::string strSource = m_strSubclientResultFolder;
        FXPath::Append(strSource, strName, 0);
        lines.push_back(kSubclientFilesMarker + escapeFileName(strSource));
    }
    return lines;
}
