/*
 * Turns path patterns from the settings into faults on one store's open connection. Apply asks
 * IsScripted about each setting, sets up the SQLite faults by statement and hands the close fault
 * back as a flag for the caller to act on. If the trigger cannot be created, the read-only step is
 * skipped and that error is returned.
 */
#include "Platform/Storage/CContentContainerFaults.h"

#include <fnmatch.h>

#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXString.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Storage/CSQLiteDatabase.h"

namespace KJ
{
namespace
{
bool IsScripted(const char* name, const std::string& strPath)
{
    QDPlatformInfo settings;
    std::string text;
    if (!settings.getString(CContentContainerFaults::kSection, name, text))
        return false;
    // One matching pattern is enough; without flags, fnmatch lets * match slashes too, so /a*
    // takes in /a/b/c.
    for (const std::string& pattern : FXString::Split(text, " ", FXString::kSplitSkipEmpty))
        if (fnmatch(pattern.c_str(), strPath.c_str(), 0) == 0)
            return true;
    return false;
}
}  // namespace

CZuError CContentContainerFaults::Apply(const std::string& strPath, CSQLiteDatabase& db, bool& bFailClose)
{
    bFailClose = IsScripted("sFailCloseStores", strPath);
    CZuError error = CZuError::Success();
    if (IsScripted("sRefuseFileStores", strPath))
    {
        LOG(0, "Content container [%s]: new file rows are refused (scripted fault)", strPath.c_str());
        error = db.Execute("CREATE TEMP TRIGGER IF NOT EXISTS ScriptedFileRefusal BEFORE INSERT ON main.Files "
                           "BEGIN SELECT RAISE(ABORT, 'file row refused (scripted fault)'); END");
    }
    // Comes after the trigger, because query_only makes the connection refuse CREATE statements.
    if (!error.IsError() && IsScripted("sReadOnlyStores", strPath))
    {
        LOG(0, "Content container [%s] turns read-only (scripted fault)", strPath.c_str());
        error = db.Execute("PRAGMA query_only=1");
    }
    if (bFailClose)
        LOG(0, "Content container [%s]: its queue fails to be written out (scripted fault)", strPath.c_str());
    return error;
}
}  // namespace KJ
