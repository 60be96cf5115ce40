/*
 * Keeps a client's list of migrated folders in a state file, one record per folder with its path
 * and former path. Lookups read the whole file and stop at the first match, while additions and
 * removals edit the records inside a callback given to the state file's Update. Paths are compared
 * as exact text, so "/a" and "/a/" are different folders. The client name is judged once, at
 * construction, and each operation tests that result before it touches the file.
 */
#include "Platform/HSM/KJHSMMigratedDirTrees.h"

#include <algorithm>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"

namespace
{
bool IsPath(const CHsmStateFile::Record& record, const std::string& path) { return record[0] == path; }
}  // namespace

// m_bValidClient must stay declared before m_state, whose path depends on it. An invalid name is
// replaced by "_", so it never becomes part of the path.
KJHSMMigratedDirTrees::KJHSMMigratedDirTrees(bool, const std::string& clientName)
    : m_bValidClient(CServerFixtures::IsValidName(clientName)),
      m_strClient(clientName),
      m_state((m_bValidClient ? clientName : std::string("_")) + "/migrated_trees")
{
}

KJHSMMigratedDirTrees::~KJHSMMigratedDirTrees() {}

// Takes the caller's location, so the error points at the operation that was refused.
CZuError KJHSMMigratedDirTrees::InvalidClient(const FXCodeLocation& location) const
{
    return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidParameter,
                                   "The client name [%s] cannot name the folder of its migrated folders",
                                   m_strClient.c_str());
}

CZuError KJHSMMigratedDirTrees::wasDirMigrated(const std::string& path, bool& bMigrated, std::string& formerPath)
{
    bMigrated = false;
    // An invalid client has no list, so the answer is "not migrated" without an error, unlike in
    // addTree and delTree.
    if (!m_bValidClient)
        return CZuError::Success();
    std::vector<CHsmStateFile::Record> records;
    CZuError error = m_state.Read(records);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the migrated folders");
    for (const CHsmStateFile::Record& record : records)
    {
        if (IsPath(record, path))
        {
            // A record without a former path, or with an empty one, counts as migrated under its
            // own path.
            formerPath = record.size() > 1 && !record[1].empty() ? record[1] : record[0];
            bMigrated = true;
            break;
        }
    }
    return CZuError::Success();
}

CZuError KJHSMMigratedDirTrees::addTree(const std::string& path)
{
    if (!m_bValidClient)
        return InvalidClient(FXLOC);
    if (path.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No folder to add to the migrated folders");
    // Test and insertion work on the same records within one callback, so adding a listed path
    // again changes nothing and still succeeds.
    CZuError error = m_state.Update([&path](std::vector<CHsmStateFile::Record>& records, bool& bChanged) {
        if (std::none_of(records.begin(), records.end(), [&path](const CHsmStateFile::Record& r) { return IsPath(r, path); }))
        {
            records.push_back(CHsmStateFile::Record{path, path});
            bChanged = true;
        }
        return CZuError::Success();
    });
    if (error.IsError())
        return error.Push(FXLOC, "Cannot add [%s] to the migrated folders", path.c_str());
    return CZuError::Success();
}

CZuError KJHSMMigratedDirTrees::delTree(const std::string& path, bool& bRemoved)
{
    bRemoved = false;
    if (!m_bValidClient)
        return InvalidClient(FXLOC);
    CZuError error = m_state.Update([&](std::vector<CHsmStateFile::Record>& records, bool& bChanged) {
        const size_t before = records.size();
        // Removes every record of the path, should the file hold duplicates.
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&path](const CHsmStateFile::Record& r) { return IsPath(r, path); }),
                      records.end());
        bRemoved = bChanged = records.size() != before;
        return CZuError::Success();
    });
    if (error.IsError())
    {
        // The callback may have set it to true before Update failed.
        bRemoved = false;
        return error.Push(FXLOC, "Cannot remove [%s] from the migrated folders", path.c_str());
    }
    return CZuError::Success();
}
