#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// A state file of the HSM stand-in, kept in the agent home so that every process sees it:
// <home>/HSM/<name>, one record a line, the fields of a record separated by tabs and each written
// in the work-file name encoding (CCollectLineCodec), so that any path fits. Changes are made
// under an exclusive lock of "<file>.lock" (flock) and written atomically (0600); a missing file
// holds no record. The files are the agent's own: they are reached as the service
// (CServiceIdentity) whatever identity the job took.
class CHsmStateFile
{
public:
    typedef std::vector<std::string> Record;

    // <home>/HSM
    static std::string Folder();

    // name: a path below the state folder ("watched_volumes", "<client>/migrated_trees").
    explicit CHsmStateFile(const std::string& name);

    const std::string& GetPath() const { return m_path; }

    // The records; a line that does not decode is Win32 13 naming the file and the line.
    CZuError Read(std::vector<Record>& records) const;
    // Runs the change on the records under the lock; they are written back when the change sets
    // bChanged, also when it answers an error.
    CZuError Update(const std::function<CZuError(std::vector<Record>& records, bool& bChanged)>& change);

private:
    CZuError ReadUnlocked(std::vector<Record>& records) const;

    std::string m_path;
};
