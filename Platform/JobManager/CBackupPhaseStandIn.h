#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// What the backup phase that follows a scan does to the subclient's work files, for runs without a
// real backup phase (tests, the demo, `skerro-admin backup-phase`): the dir-change image the scan
// wrote ("DCTmp.qdf") becomes the previous image the next scan compares against, "DCTot.qdf" after
// a full backup (level 1) and "DCInc.qdf" after any other level. The rename replaces the old image
// in one step, so a crash leaves either the old or the new one. A SQLite change store the scan
// filled ("DirChangePending.db") is copied to "DirChangeFull.db" or "DirChangeIncremental.db" in
// the same way (the copy is renamed into place once whole).
class CBackupPhaseStandIn
{
public:
    // Promotes the image of the subclient "<realmset>:<app>". `strDone` says what was done. Neither
    // "DCTmp.qdf" nor "DirChangePending.db" (the scan completed in its own phase, or failed) is
    // Win32 2.
    static CZuError Finish(uint32_t uRealmset, uint32_t uApp, uint32_t uBackupLevel, std::string& strDone);
};
