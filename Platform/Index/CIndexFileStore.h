#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "Base/CZuError.h"

// The files a data mover keeps with a job's index, as the index fetch (GetIndexFiles) serves
// them. Stand-in: one folder per job, "<server folder>/index/store/<realmset>_<application>/<job>",
// holding the files under the names the index gives them.
class CIndexFileStore
{
public:
    static std::string FolderOf(uint32_t realmsetId, uint32_t appNumber, int64_t jobId);

    // Stores a finished catalog's work files as the index holds them: every regular file of
    // strFolder whose name ends ".qdf", and "ListOfCollect.txt", copied under "<job>_<name>"
    // (replacing an earlier copy). listStored gets the stored names. A folder that cannot be read
    // or a copy that fails is an error (files stored before it stay).
    static CZuError StoreJobFiles(uint32_t realmsetId, uint32_t appNumber, int64_t jobId, const std::string& strFolder,
                                  std::list<std::string>& listStored);
};
