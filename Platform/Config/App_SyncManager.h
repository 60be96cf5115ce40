#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The sync-content service of laptop clients: the sync folders (id and path) a subclient has.
//
// Stand-in: the fixture "<server folder>/sync/<subclient id>.json" with the lists "ids" (decimal)
// and "paths", the i-th path belonging to the i-th id, as the service answers them (the lists
// may differ in length, as a faulty service's could). A missing file answers 1168, an id that is
// not a number 13; "fail" = {"getSyncContent": "<status>"} makes the call answer that status.
class App_SyncManager
{
public:
    static std::string FixtureFile(uint64_t subclientId);
    // 0 on success, with both lists filled (replaced); otherwise the lists are left empty. A file
    // that is there but is not loaded (refused because another account could change it,
    // malformed) answers 13 and, when `problem` is given, why there.
    static int getSyncContent(uint64_t subclientId, std::vector<uint64_t>& ids, std::vector<std::string>& paths,
                              CZuError* problem = nullptr);
};
