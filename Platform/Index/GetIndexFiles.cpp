/*
 * Copies a job's stored index files into a local folder, pattern by pattern, and turns the outcome
 * into one of four answer codes. The call is journaled first, then the arguments and the store
 * folder are checked, and only then are files copied. The first listing or copy error ends the
 * call, and files copied before it stay in the target folder.
 */
#include "Platform/Index/GetIndexFiles.h"

#include <sys/stat.h>

#include "Base/CLogWriter.h"
#include "Base/FXFile.h"
#include "Platform/Index/CIndexFileStore.h"
#include "Platform/JobManager/CJobJournal.h"

int GetIndexFiles(const std::string& strClientName, uint32_t realmsetId, uint32_t appNumber, uint32_t backupTime,
                  int64_t jobId, int selector, int flag, const std::string& strTargetFolder,
                  const std::list<std::string>* pPatterns, void* /*pReserved*/)
{
    std::string fields = CJobJournal::Quote(strClientName) + " " + std::to_string(realmsetId) + " " + std::to_string(appNumber) +
                         " " + std::to_string(backupTime) + " " + std::to_string(jobId) + " " + std::to_string(selector) +
                         " " + std::to_string(flag) + " " + CJobJournal::Quote(strTargetFolder);
    if (pPatterns)
        for (const std::string& pattern : *pPatterns)
            fields += " " + CJobJournal::Quote(pattern);
    // Journaling comes before the argument check, so a refused call leaves its record too, and a
    // call the journal fails answers -2 even when its arguments are invalid.
    if (!CJobJournal::RecordCall(CJobJournal::GetCurrentJobId(), "GetIndexFiles", fields))
        return -2;
    if (strClientName.empty() || jobId <= 0 || strTargetFolder.empty() || !pPatterns)
        return -1;

    const std::string strStore = CIndexFileStore::FolderOf(realmsetId, appNumber, jobId);
    struct stat status;
    // lstat does not follow links, so a symbolic link in place of the store folder counts as no
    // store.
    if (lstat(strStore.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    {
        LOG(-1, "The data mover keeps no index files of job %lld [%s]", static_cast<long long>(jobId), strStore.c_str());
        return -2;
    }
    int fetched = 0;
    for (const std::string& pattern : *pPatterns)
    {
        std::list<std::string> files;
        CZuError error = FXFile::GetMatchingFiles(strStore, pattern, files);
        if (error.IsError())
        {
            LOG(-1, "Cannot list the index files of job %lld: %s", static_cast<long long>(jobId), error.AsString().c_str());
            return -2;
        }
        for (const std::string& path : files)
        {
            const std::string target = strTargetFolder + "/" + path.substr(path.rfind('/') + 1);
            error = FXFile::QDCopyFile(path, target);
            if (error.IsError())
            {
                LOG(-1, "Cannot fetch [%s]: %s", path.c_str(), error.AsString().c_str());
                return -2;
            }
            // Counts copies, not distinct files: a file matching two patterns is copied twice onto
            // the same target and adds 2.
            ++fetched;
        }
    }
    return fetched > 0 ? 0 : 1;
}
