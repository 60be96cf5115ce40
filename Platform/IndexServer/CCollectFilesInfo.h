#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Base/CZuError.h"
#include "Platform/Config/FileScanCollect.h"

class CNMessageBase;

// Which collect files a scan wrote, for the phase that follows it: collect entries grouped under
// a key (index backups: the role). Entries may be added by many threads at once.
//
// NumberCollectFiles gives every entry the number its file carries ("<base><n>.qdf") and makes
// its path relative to the base's folder; SerializeAndSave writes the record as the XML message
// "FileScan_CollectFilesInfo" (see docs/platform/19-index-backups.md).
class CCollectFilesInfo
{
public:
    CCollectFilesInfo();
    virtual ~CCollectFilesInfo();

    // The entry must name its collect file (field 1); flag is kept with the key.
    CZuError AddCollectEntry(const std::string& strKey, const FileScan::Collect& collect, int nFlag);
    // Numbers every entry from the base path ("<folder>/CollectTot" or "<folder>/CollectInc"):
    // its file must be "<base><n>.qdf" with n >= nStart; nStart becomes the highest n + 1.
    virtual CZuError NumberCollectFiles(const std::string& strBasePath, int32_t& nStart);
    virtual CZuError SerializeAndSave(const std::string& strPath);

    size_t GetCollectEntryCount() const;

protected:
    // Adds the kind's own members to the root message (called under the lock).
    virtual CZuError AddKindMembers(CNMessageBase& root);
    // Number and relative path of a collect file named from the base; false when it is not one.
    static bool ParseCollectFile(const std::string& strBasePath, const std::string& strFile, int32_t& nNumber,
                                 std::string& strRelative);

    mutable std::mutex m_lock;
    bool m_bNumbered;
    std::string m_strBasePath;

private:
    struct SCollectEntry
    {
        std::string key;
        int flag;
        std::string file;
        int32_t number;
    };
    std::list<SCollectEntry> m_entries;
};

typedef std::shared_ptr<CCollectFilesInfo> CCollectFilesInfoPtr;
