#pragma once
#include <string>

#include "Platform/HSM/CHsmStateFile.h"

// The folders (volumes) of a client from which the HSM layer has migrated files, each with the
// path it was migrated under. Stand-in: the state file <home>/HSM/<client>/migrated_trees
// (CHsmStateFile), records "<path>\t<former path>". A client name that cannot name a folder
// (empty, "/", "." or "..") makes every operation fail.
class KJHSMMigratedDirTrees
{
public:
    // bLoad is kept for the callers; the list is read at every call.
    KJHSMMigratedDirTrees(bool bLoad, const std::string& clientName);
    ~KJHSMMigratedDirTrees();

    // Non-zero when the path is on the list, with the path it was migrated under in formerPath;
    // 0 when it is not (formerPath untouched) or the list cannot be read.
    int wasDirMigrated(const std::string& path, std::string& formerPath);
    // 0 when the path is on the list afterwards (migrated under itself when it was not on it);
    // negative on failure.
    int addTree(const std::string& path);
    // 0 when the path was on the list and is no more; negative otherwise.
    int delTree(const std::string& path);

    const std::string& GetPath() const { return m_state.GetPath(); }

private:
    bool m_bValidClient;
    CHsmStateFile m_state;
};
