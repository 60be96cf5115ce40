// CScanJobSnapCatalog: the work units of the scan, and the cache database's resource file.
#include <list>
#include <set>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Content/CacheDBMgr.h"
#include "Platform/Index/CJobInfoMetadataReaderManager.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Scan/CScanJobSnapCatalog.h"
#include "Scan/Unix/CWorkUnitManagerCacheDB.h"

namespace
{
const char* const kSettingsSection = "FileSystemAgent";
const char* const kJournalsOnlySetting = "nCacheIncrementalJournalsOnly";
// The metadata container of the snapshot job that holds the resource file.
const char* const kSnapContainer = "Snap";
}  // namespace

// Picks the work-unit manager by m_bCacheDB. The cache-database branch reads its resource file
// from the results folder, so GetCacheDBResourceFileFromIndex, which puts the file there under the
// same name, has to run first. That branch sets ptrManager only at its end, so an error in it
// leaves the caller's pointer as it was.
CZuError CScanJobSnapCatalog::GetWorkUnitManager(std::shared_ptr<CWorkUnitManager>& ptrManager)
{
    if (!m_bCacheDB)
    {
        ptrManager = MakeNoThrow<CWorkUnitManager>(m_llJobId);
        if (!ptrManager)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        // Both kinds of manager get this setting before they are handed out; a change here belongs
        // in the cache-database branch below as well.
        ptrManager->SetMappedRootsAreVolumes(true);
        return CZuError::Success();
    }
    std::shared_ptr<CWorkUnitManagerCacheDB> ptrCacheDB = MakeNoThrow<CWorkUnitManagerCacheDB>(m_llJobId);
    if (!ptrCacheDB)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    const std::string strFile = m_strResultFolderForJob + "/" + kCacheDBResourceFile;
    CacheDBMgr cacheDB;
    CZuError error = cacheDB.ReadCacheDBResourceFile(strFile);
    if (error.IsError())
        return error.Push(FXLOC, "Could not read Cache DB Resource File [%s]", strFile.c_str());
    // Zero stands when the registry has no such number, and it means all content. Any other value,
    // negative ones included, asks for journals only.
    long lJournalsOnly = 0;
    int64_t llSetting = 0;
    if (QDPlatformInfo().getNumber(kSettingsSection, kJournalsOnlySetting, llSetting))
    {
        lJournalsOnly = static_cast<long>(llSetting);
        LOG(0, "Registry key [%s/%s] exists with value %ld, Cache incrementals will back up %s", kSettingsSection,
            kJournalsOnlySetting, lJournalsOnly, lJournalsOnly == 0 ? "all changed files." : "only changed journals.");
    }
    std::list<std::string> listContent;
    // Backup type 1 takes the whole content whatever the setting says. With the setting at 1, type
    // 1 gets everything and type 2 only the "JOURNAL" entries; with the setting at 0 or absent,
    // both get everything.
    if (lJournalsOnly == 0 || GetBackupType() == 1)
        error = cacheDB.GetContent(listContent);
    else
        error = cacheDB.GetContent(listContent, std::set<std::string>{"JOURNAL"});
    if (error.IsError())
        return error.Push(FXLOC, "Could not parse contents of Cache DB Resource File [%s]", strFile.c_str());
    // The manager must hold the content list before it goes to the caller, since ptrManager is
    // assigned only after this step has succeeded.
    error = ptrCacheDB->SetCacheDBContent(listContent);
    if (error.IsError())
        return error.Push(FXLOC);
    ptrCacheDB->SetMappedRootsAreVolumes(true);
    ptrManager = ptrCacheDB;
    return CZuError::Success();
}

// Asks the index for the file names in the snapshot job's container, looks for the resource file
// among them and downloads that one to the path GetWorkUnitManager reads. Both the running job and
// the snapshot job are named to the readers, since the file belongs to the latter.
CZuError CScanJobSnapCatalog::GetCacheDBResourceFileFromIndex()
{
    std::shared_ptr<CJobInfoMetadataReaderManager> ptrReaders = MakeNoThrow<CJobInfoMetadataReaderManager>(
        m_strStowkeepName, m_llJobId, m_llSnapJobId, m_uRealmsetId, m_uApplicationNumber, uint32_t(m_nRefTime), 0);
    if (!ptrReaders)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    std::list<std::string> listNames;
    CZuError error = ptrReaders->DownloadFiles(kSnapContainer, listNames, m_strResultFolderForJob, 0);
    if (error.IsError())
        return error.Push(FXLOC);
    // The reader is checked here, before the search, because the download below goes through it.
    CJobInfoMetadataReaderPtr ptrReader = ptrReaders->GetActiveMetadataReader();
    if (!ptrReader)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Metadata reader object is invalid.");
    // An empty container and a container without the file give the same Win32 code; only the
    // message text tells them apart.
    if (listNames.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Snap Container is empty, cannot find Cache DB Resource File");
    for (const std::string& strName : listNames)
    {
        LOG(3, "Snap Container file [%s]", strName.c_str());
        // The comparison is exact, including upper and lower case. The first match decides the
        // result, whether its download succeeds or fails.
        if (strName != kCacheDBResourceFile)
            continue;
        // The results folder has to exist before the file can be written into it.
        error = FXFile::CreateFoldersIteratively(m_strResultFolderForJob);
        if (error.IsError())
            return error.Push(FXLOC);
        const std::string strLocal = m_strResultFolderForJob + "/" + kCacheDBResourceFile;
        error = ptrReader->DownloadFile(kSnapContainer, kCacheDBResourceFile, strLocal);
        if (error.IsError())
            return error.Push(FXLOC, "Could not write Cache DB Resource File to [%s]", strLocal.c_str());
        LOG(0, "Successfully retrieved Cache DB Resource File [%s]", strLocal.c_str());
        return CZuError::Success();
    }
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Cannot find Cache DB Resource File in Snap Index Container");
}
