#include "Platform/HSM/KJHSMMigratedDirTrees.h"

#include <algorithm>

#include "Base/CLogWriter.h"
#include "Platform/Config/CServerFixtures.h"

namespace
{
bool IsPath(const CHsmStateFile::Record& record, const std::string& path) { return record[0] == path; }
}  // namespace

KJHSMMigratedDirTrees::KJHSMMigratedDirTrees(bool, const std::string& clientName)
    : m_bValidClient(CServerFixtures::IsValidName(clientName)),
      m_state((m_bValidClient ? clientName : std::string("_")) + "/migrated_trees")
{
}

KJHSMMigratedDirTrees::~KJHSMMigratedDirTrees() {}

int KJHSMMigratedDirTrees::wasDirMigrated(const std::string& path, std::string& formerPath)
{
    if (!m_bValidClient)
        return 0;
    std::vector<CHsmStateFile::Record> records;
    CZuError error = m_state.Read(records);
    if (error.IsError())
    {
        LOG(-1, "Cannot read the migrated folders: %s", error.AsString().c_str());
        return 0;
    }
    for (const CHsmStateFile::Record& record : records)
    {
        if (IsPath(record, path))
        {
            formerPath = record.size() > 1 && !record[1].empty() ? record[1] : record[0];
            return 1;
        }
    }
    return 0;
}

int KJHSMMigratedDirTrees::addTree(const std::string& path)
{
    if (!m_bValidClient || path.empty())
        return -1;
    CZuError error = m_state.Update([&path](std::vector<CHsmStateFile::Record>& records, bool& bChanged) {
        if (std::none_of(records.begin(), records.end(), [&path](const CHsmStateFile::Record& r) { return IsPath(r, path); }))
        {
            records.push_back(CHsmStateFile::Record{path, path});
            bChanged = true;
        }
        return CZuError::Success();
    });
    if (error.IsError())
    {
        LOG(-1, "Cannot add [%s] to the migrated folders: %s", path.c_str(), error.AsString().c_str());
        return -1;
    }
    return 0;
}

int KJHSMMigratedDirTrees::delTree(const std::string& path)
{
    if (!m_bValidClient)
        return -1;
    bool bRemoved = false;
    CZuError error = m_state.Update([&](std::vector<CHsmStateFile::Record>& records, bool& bChanged) {
        const size_t before = records.size();
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&path](const CHsmStateFile::Record& r) { return IsPath(r, path); }),
                      records.end());
        bRemoved = bChanged = records.size() != before;
        return CZuError::Success();
    });
    if (error.IsError())
    {
        LOG(-1, "Cannot remove [%s] from the migrated folders: %s", path.c_str(), error.AsString().c_str());
        return -1;
    }
    return bRemoved ? 0 : -1;
}
