#pragma once
#include <string>

#include "Base/CZuError.h"

class CSQLiteDatabase;

namespace KJ
{
// Test hook of the content-container stand-in: faults scripted in the agent settings section
// "ContentContainer" (kSection) for the stores whose full path matches one of a setting's
// blank-separated fnmatch patterns. The settings are read each time a store is opened for
// writing; the faults are SQLite's own wherever SQLite can give them:
//   "sReadOnlyStores"    the store turns read-only once it is open: every later write fails as
//                        on a file system remounted read-only ("attempt to write a readonly
//                        database");
//   "sRefuseFileStores"  every new file row is refused by SQLite (a temporary trigger raises),
//                        so the batch that carries one fails and is rolled back;
//   "sFailCloseStores"   writing out the store's queue (FlushQueue, a buffer's last step when it
//                        closes) fails with Win32 1359.
class CContentContainerFaults
{
public:
    static constexpr const char* kSection = "ContentContainer";

    // Applies the faults scripted for the store at strPath to its open connection; bFailClose
    // tells whether its queue is to fail. An error when a fault cannot be set up.
    static CZuError Apply(const std::string& strPath, CSQLiteDatabase& db, bool& bFailClose);
};
}  // namespace KJ
