#pragma once
#include <list>
#include <string>

#include "Base/CZuError.h"
#include "Platform/Mount/QdMntTab.h"

// Finds stale mounts (typically network file systems whose server went away) at or below a
// content path. A mount is stale when its mount point's status fails with ESTALE or EIO, or
// cannot be read within the time limit.
class CStaleFilesystemCheck
{
public:
    // The mount table to read (the kernel's when empty) and the time one status read may take.
    explicit CStaleFilesystemCheck(const std::string& mountInfoFile = std::string(), unsigned timeLimitMs = 5000);

    // Appends the stale mounts at or below the path to staleList; sets bStale when it met one and
    // bUsable when the path itself is not on a stale mount (it may become a work unit).
    CZuError ProcessContentForStaleMounts(const std::string& strPath, bool& bStale, bool& bUsable,
                                          std::list<QdMntTab::Entry>& staleList);

    // The status read of one folder, bounded in time: true when it is stale.
    static bool IsStale(const std::string& strFolder, unsigned timeLimitMs);

private:
    std::string m_mountInfoFile;
    unsigned m_timeLimitMs;
};
