/*
 * Keeps one process-wide table from job type number to a pair of maker functions, with a second
 * map for the SQLite dir-change pairs. Registration goes through Put and creation through Find,
 * both under the table's single lock. Find returns a copy of the entry, so a maker runs after the
 * lock is released and may itself use the table.
 */
#include "Scan/CScanJobTypeTable.h"

#include <map>
#include <mutex>

namespace
{
struct SEntry
{
    CScanJobTypeTable::JobMaker jobMaker = nullptr;
    CScanJobTypeTable::CallbackMaker callbackMaker = nullptr;
};

struct STable
{
    std::mutex lock;
    std::map<int, SEntry> entries;
    std::map<int, SEntry> sqliteEntries;
    CScanJobTypeTable::SSnapDiffChecks snapDiffChecks;
};

STable& Table()
{
    // Built on first use, so a registration made during static initialisation still finds a
    // constructed table; C++ makes that first construction thread-safe.
    static STable table;
    return table;
}

SEntry Find(EScanJobType type, bool bUseSQLiteDirchange)
{
    STable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const int nType = int(EScanJobType::ENUM(type));
    if (bUseSQLiteDirchange)
    {
        // A SQLite entry is taken whole: if one of its makers is null, the result is an empty
        // pointer, not the ordinary class. Only a type with no SQLite entry falls through to the
        // ordinary map.
        auto it = table.sqliteEntries.find(nType);
        if (it != table.sqliteEntries.end())
            return it->second;
    }
    auto it = table.entries.find(nType);
    return it != table.entries.end() ? it->second : SEntry();
}
}  // namespace

namespace
{
void Put(std::map<int, SEntry> STable::*which, EScanJobType type, CScanJobTypeTable::JobMaker jobMaker,
         CScanJobTypeTable::CallbackMaker callbackMaker)
{
    STable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    // Creates the entry for a new type or reuses the existing one. Both makers are overwritten, so
    // a null maker clears an earlier one.
    SEntry& entry = (table.*which)[int(EScanJobType::ENUM(type))];
    entry.jobMaker = jobMaker;
    entry.callbackMaker = callbackMaker;
}
}  // namespace

void CScanJobTypeTable::Register(EScanJobType type, JobMaker jobMaker, CallbackMaker callbackMaker)
{
    Put(&STable::entries, type, jobMaker, callbackMaker);
}

void CScanJobTypeTable::RegisterSQLiteDirchange(EScanJobType type, JobMaker jobMaker, CallbackMaker callbackMaker)
{
    Put(&STable::sqliteEntries, type, jobMaker, callbackMaker);
}

CScanJobPtr CScanJobTypeTable::CreateJob(EScanJobType type, bool bUseSQLiteDirchange)
{
    const SEntry entry = Find(type, bUseSQLiteDirchange);
    return entry.jobMaker ? entry.jobMaker() : CScanJobPtr();
}

CScanJobCallbackPtr CScanJobTypeTable::CreateCallback(EScanJobType type, bool bUseSQLiteDirchange)
{
    const SEntry entry = Find(type, bUseSQLiteDirchange);
    return entry.callbackMaker ? entry.callbackMaker() : CScanJobCallbackPtr();
}

void CScanJobTypeTable::RegisterSnapDiffChecks(const SSnapDiffChecks& checks)
{
    STable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.snapDiffChecks = checks;
}

CScanJobTypeTable::SSnapDiffChecks CScanJobTypeTable::GetSnapDiffChecks()
{
    STable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.snapDiffChecks;
}
