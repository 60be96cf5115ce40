#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Base/CZuError.h"
#include "Scan/CVolumeBackupStatusData.h"

// Per-volume backup status of a job. On this platform the status lives in memory only: every
// record handed out is blank, and the status file "cjInfoTot.qdf" of the results folder is never
// created, read or written. GetBackupStatusData and Copy may run on several scan threads at once;
// the saved records are guarded by a lock.
class CBackupStatusFile
{
public:
    explicit CBackupStatusFile(const std::string& strResultsFolder);
    ~CBackupStatusFile();

    CZuError Initialize();
    CZuError MigrateOldFile();
    // Forgets the saved records when the file exists; reads nothing from it.
    CZuError ReadFile(const std::string& strPath);
    CZuError WriteOutputFile();

    // A new blank record, whatever the volume name and whatever was saved before.
    CVolumeBackupStatusDataPtr GetBackupStatusData(const std::string& strVolumeName);
    static CVolumeBackupStatusDataPtr Copy(const CVolumeBackupStatusData& record);
    // Keeps a copy under its volume name (names equal without regard to case are one entry).
    CZuError SaveUpdatedStatusData(const CVolumeBackupStatusData& record);

    // Saved records (for inspection); 0 when none.
    size_t GetSavedCount();

private:
    struct LessNoCase
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    typedef std::map<std::string, CVolumeBackupStatusDataPtr, LessNoCase> StatusMap;

    std::recursive_mutex m_lock;
    StatusMap m_saved;
    StatusMap m_second;
    std::string m_strResultsFolder;
};
