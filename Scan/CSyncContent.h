#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Scan/CSyncFolder.h"

class WellKnownFolderImpl;

// The sync folders of a laptop subclient (id and path) as the sync-content service gives them,
// expanded into absolute paths (a moniker path into the path of every user that has it) and
// written to the sync-content work file. Used once, in this order: Process, ExpandSyncContent,
// SaveToFile, GetExpandedSyncFolderList.
class CSyncContent
{
public:
    explicit CSyncContent(const std::string& strApplicationId);
    virtual ~CSyncContent();

    // Appends the subclient's sync folders. A service that fails or gives no folder is no error
    // (no folders). When the service gives lists of unequal length, the shorter one counts and
    // the mismatch is logged.
    virtual CZuError Process();
    // Fills the expanded map (id -> absolute paths) from the users' moniker mapping; a folder
    // whose path is no moniker keeps its own path. Always success.
    virtual CZuError ExpandSyncContent(std::shared_ptr<WellKnownFolderImpl> ptrWellKnownFolder);
    // Writes "#<number>\n" and one line per sync folder (its path as received) to the file,
    // replacing it whole. A path holding a line break cannot be written as one line: it is
    // logged and left out.
    virtual CZuError SaveToFile(uint64_t ullNumber, const std::string& strPath);

    std::map<uint64_t, std::list<std::string>> GetExpandedSyncFolderList() const { return m_mapExpanded; }
    const std::list<CSyncFolder>& GetSyncFolders() const { return m_listFolders; }
    const std::string& GetApplicationId() const { return m_strApplicationId; }

protected:
    std::list<CSyncFolder> m_listFolders;
    std::string m_strApplicationId;
    std::map<uint64_t, std::list<std::string>> m_mapExpanded;
};
