/*
 * Journals its actions for a catalog job and, on Finalize, copies the results folder's files into
 * a cache folder named after the handler's ids and that folder. Initialize and Finalize hand a
 * journal failure to the caller, while the merge request and AddItemToProtect go on without it.
 * The list of protected items is the only state that changes after construction, and a mutex
 * guards it.
 */
#include "Platform/Services/CSubclientDirHandler.h"

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"

CSubclientDirHandler::CSubclientDirHandler(uint64_t realmsetId, uint64_t subclientId, int64_t jobId,
                                           uint64_t lastCatalogJobId, const CTimeStamp& /*timeStamp*/,
                                           uint64_t backupLevel, const std::string& /*jobToken*/,
                                           const std::string& stowkeepName, uint64_t archiveFileId,
                                           const std::string& resultsFolder, const std::list<std::string>& itemsToProtect)
    : m_ullRealmsetId(realmsetId), m_ullSubclientId(subclientId), m_llJobId(jobId),
      m_ullLastCatalogJobId(lastCatalogJobId), m_ullBackupLevel(backupLevel), m_strStowkeep(stowkeepName),
      m_ullArchiveFileId(archiveFileId), m_strResultsFolder(resultsFolder), m_listProtect(itemsToProtect)
{
}

CSubclientDirHandler::~CSubclientDirHandler() {}

CZuError CSubclientDirHandler::Journal(const std::string& call, const std::string& fields) const
{
    uint32_t uError = 0;
    std::string strText;
    // Callers see kFunctionFailed whatever number RecordCall set; only its text is passed on.
    if (!CJobJournal::RecordCall(m_llJobId, "SubclientDirHandler." + call, fields, &uError, &strText))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "SubclientDirHandler.%s failed: %s", call.c_str(), strText.c_str());
    return CZuError::Success();
}

CZuError CSubclientDirHandler::Initialize(bool bForce)
{
    return Journal("Initialize", std::string(bForce ? "1" : "0") + " " + std::to_string(m_ullLastCatalogJobId) + " " +
                                     CJobJournal::Quote(m_strStowkeep) + " " + std::to_string(m_ullArchiveFileId) + " " +
                                     std::to_string(m_ullBackupLevel) + " " + CJobJournal::Quote(m_strResultsFolder));
}

void CSubclientDirHandler::SetMergeRFCFromGivenJob(int64_t jobId)
{
    FXErrorUtil::Ignore(Journal("SetMergeRFCFromGivenJob", std::to_string(jobId)), FXLOC,
                        "the merge request is only recorded");
}

void CSubclientDirHandler::AddItemToProtect(const std::string& path)
{
    {
        // The inner block frees the lock before the journal call, so a slow journal does not hold
        // up GetItemsToProtect. Threads adding at once may therefore be journaled in another order
        // than the list has.
        std::lock_guard<std::mutex> guard(m_lock);
        m_listProtect.push_back(path);
    }
    FXErrorUtil::Ignore(Journal("AddItemToProtect", CJobJournal::Quote(path)), FXLOC, "the item is kept either way");
}

std::list<std::string> CSubclientDirHandler::GetItemsToProtect() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_listProtect;
}

std::string CSubclientDirHandler::CacheFolder() const
{
    std::string folder = CAgentHome::JobResultsRoot();
    FXPath::Append(folder, "RemoteFileCache", 0);
    FXPath::Append(folder, std::to_string(m_ullRealmsetId) + "_" + std::to_string(m_ullSubclientId), 0);
    std::string name = m_strResultsFolder;
    // Trailing slashes would leave an empty last name: "/a/job7//" becomes "/a/job7" and then
    // "job7". Without a slash rfind gives npos, npos + 1 is 0, and the whole name stays; an empty
    // path or "/" ends up as "results".
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    name = name.substr(name.rfind('/') + 1);
    FXPath::Append(folder, name.empty() ? std::string("results") : name, 0);
    return folder;
}

CZuError CSubclientDirHandler::Finalize()
{
    // Journaled first, so a call that is made to fail stops before a folder is made or a file
    // copied.
    CZuError error = Journal("Finalize", CJobJournal::Quote(m_strResultsFolder));
    if (error.IsError())
        return error;
    const std::string cache = CacheFolder();
    error = CAgentHome::EnsureFolder(cache);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot make the remote file cache [%s]", cache.c_str());
    std::list<std::string> files;
    error = FXFile::GetMatchingFiles(m_strResultsFolder, "*", files, false);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot list the results folder [%s]", m_strResultsFolder.c_str());
    for (const std::string& file : files)
    {
        // A file still being written is no result.
        if (CAtomicFileWriter::IsTemporaryName(file.substr(file.rfind('/') + 1)))
            continue;
        std::string target = cache;
        FXPath::Append(target, file.substr(file.rfind('/') + 1), 0);
        // The first copy that fails ends the upload; files copied before it stay in the cache.
        error = FXFile::QDCopyFile(file, target, 1);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot upload [%s]", file.c_str());
    }
    return CZuError::Success();
}
