#pragma once
#include <string>

#include "Base/CZuError.h"
#include "Platform/HSM/CHsmStateFile.h"

// The folders (volumes) of a client from which the HSM layer has migrated files, each with the
// path it was migrated under. Stand-in: the state file <home>/HSM/<client>/migrated_trees
// (CHsmStateFile), records "<path>\t<former path>". A client name that cannot name a folder
// (empty, "/", "." or "..") holds none: adding or removing one fails (Win32 87).
class KJHSMMigratedDirTrees
{
public:
    // bLoad is kept for the callers; the list is read at every call.
    KJHSMMigratedDirTrees(bool bLoad, const std::string& clientName);
    ~KJHSMMigratedDirTrees();

    // Whether the path is on the list, with the path it was migrated under in formerPath
    // (untouched when it is not). A list that cannot be read is an error, never "not migrated".
    CZuError wasDirMigrated(const std::string& path, bool& bMigrated, std::string& formerPath);
    // Puts the path on the list (migrated under itself) unless it is on it.
    CZuError addTree(const std::string& path);
    // Takes the path off the list; bRemoved tells whether it was on it.
    CZuError delTree(const std::string& path, bool& bRemoved);

    const std::string& GetPath() const { return m_state.GetPath(); }

private:
    CZuError InvalidClient(const FXCodeLocation& location) const;

    bool m_bValidClient;
    std::string m_strClient;
    CHsmStateFile m_state;
};
