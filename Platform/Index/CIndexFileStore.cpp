/*
 * Copies a finished job's work files into a folder of its own under the server directory. The
 * folder path is built from realmset, application and job, so storing and fetching must use the
 * same three numbers to meet.
 */
#include "Platform/Index/CIndexFileStore.h"

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"

std::string CIndexFileStore::FolderOf(uint32_t realmsetId, uint32_t appNumber, int64_t jobId)
{
    return CAgentHome::ServerDirectory() + "/index/store/" + std::to_string(realmsetId) + "_" + std::to_string(appNumber) +
           "/" + std::to_string(jobId);
}

CZuError CIndexFileStore::StoreJobFiles(uint32_t realmsetId, uint32_t appNumber, int64_t jobId, const std::string& strFolder,
                                        std::list<std::string>& listStored)
{
    const std::string strStore = FolderOf(realmsetId, appNumber, jobId);
    CZuError error = CAgentHome::EnsureFolder(strStore);
    if (error.IsError())
        return error.Push(FXLOC);
    std::list<std::string> files;
    for (const char* pattern : {"*.qdf", "ListOfCollect.txt"})
    {
        error = FXFile::GetMatchingFiles(strFolder, pattern, files);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot list [%s]", strFolder.c_str());
        for (const std::string& path : files)
        {
            // The text after the last slash is the file's own name: for job 12, "/jr/Scan.qdf" is
            // stored as "12_Scan.qdf".
            const std::string name = std::to_string(jobId) + "_" + path.substr(path.rfind('/') + 1);
            error = FXFile::QDCopyFile(path, strStore + "/" + name);
            if (error.IsError())
                return error.Push(FXLOC, "Cannot store [%s]", path.c_str());
            // Added after the copy succeeded, so on an error the list still names what was stored.
            // Names are appended to what the caller's list already holds.
            listStored.push_back(name);
        }
    }
    return CZuError::Success();
}
