#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "Base/CTimeStamp.h"
#include "Base/CZuError.h"

// Looks after a catalog job's results folder and its copy in the remote file cache: merges the
// cache of a given job, protects listed items and uploads the folder's files when finalised.
// Stand-in: every call is journaled for the job ("SubclientDirHandler.<call> ..."); the remote
// file cache is the folder "<job-results root>/RemoteFileCache/<realmset>_<subclient id>/<name of
// the results folder>", and Finalize copies the regular files directly in the results folder
// there (replacing earlier copies; links, folders and files still being written are left out). A call the job's script makes
// fail (CJobScript) fails with Win32 1627 and the script's text.
class CSubclientDirHandler
{
public:
    CSubclientDirHandler(uint64_t realmsetId, uint64_t subclientId, int64_t jobId, uint64_t lastCatalogJobId,
                         const CTimeStamp& timeStamp, uint64_t backupLevel, const std::string& jobToken,
                         const std::string& stowkeepName, uint64_t archiveFileId, const std::string& resultsFolder,
                         const std::list<std::string>& itemsToProtect);
    ~CSubclientDirHandler();

    CZuError Initialize(bool bForce);
    void SetMergeRFCFromGivenJob(int64_t jobId);
    void AddItemToProtect(const std::string& path);
    CZuError Finalize();

    std::list<std::string> GetItemsToProtect() const;
    // The cache folder of this handler's results folder.
    std::string CacheFolder() const;

private:
    CZuError Journal(const std::string& call, const std::string& fields) const;

    uint64_t m_ullRealmsetId;
    uint64_t m_ullSubclientId;
    int64_t m_llJobId;
    uint64_t m_ullLastCatalogJobId;
    uint64_t m_ullBackupLevel;
    std::string m_strStowkeep;
    uint64_t m_ullArchiveFileId;
    std::string m_strResultsFolder;
    mutable std::mutex m_lock;
    std::list<std::string> m_listProtect;
};

typedef std::shared_ptr<CSubclientDirHandler> CSubclientDirHandlerPtr;
