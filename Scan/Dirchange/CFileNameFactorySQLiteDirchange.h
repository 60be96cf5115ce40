#pragma once
#include <cstdint>
#include <string>

#include "Scan/Unix/CUnixFileNameFactory.h"

// Work-file names of the job with the SQLite change store: the Unix names, with the dir-change
// images as change-store databases: "DirChangeFull.db" (full), "DirChangeIncremental.db" (every
// other backup type) and "DirChangePending.db" (the store the running job fills).
class CFileNameFactorySQLiteDirchange : public CUnixFileNameFactory
{
public:
    CFileNameFactorySQLiteDirchange(uint64_t ullBackupType, const std::string& strResultsFolder);
    ~CFileNameFactorySQLiteDirchange() override;

    std::string ConsolidatedDirChange(uint32_t uBackupType) const override;
    std::string ConsolidatedDirChangeTemp() const override;
    // The Unix factory's: the databases are not deleted by it.
    CZuError DeleteSubclientFiles() override;
};
