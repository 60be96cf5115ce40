#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Scan/Unix/CUnixScanJobCallback.h"

// The callback of snapshot catalogs (job type 12) and the base of the other catalog callbacks.
// It is the Unix callback with three changes: the ancestor folders of collected items are
// written as "?f?" lines (CSnapCatalogAncestors), or, for a cache-database backup ("CacheDBBackup"),
// followed by the "??CD" placeholder in the collect file of "/" (CCacheAncestorConsumer); the
// next phase also gets " -hloff" (hard links off, "HL:enable" false) and " -cachedb"; and it
// keeps the snapshot job's archive files (id -> source path) that the job hands it after the
// snapshots are mounted.
//
// Threads: CreateAncestorConsumer is entered by the scan threads (it reads the bag and
// allocates); the archive-file map is set once before the scan and only read afterwards.
class CScanJobSnapCatalogCallback : public CUnixScanJobCallback
{
public:
    typedef std::map<uint64_t, std::string> ArchiveFileMap;

    CScanJobSnapCatalogCallback();
    ~CScanJobSnapCatalogCallback() override;

    std::string AsString() const override;
    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
    CZuError CreateAncestorConsumer(std::shared_ptr<CFlatCollectFileWithAncestors>& ptrConsumer) override;

    // Replaces the archive-file map by a copy of the given one.
    void SetSnapArchFileSourcePathMap(const ArchiveFileMap& mapArchiveFiles);
    const ArchiveFileMap& GetSnapArchFileSourcePathMap() const { return m_mapArchiveFiles; }
    // The smallest archive-file id whose source path is the same path as strSourcePath. Errors:
    // 4306 when the map is empty, 1168 when no entry matches (the id is left unchanged).
    CZuError GetSnapArchFileForSourcePath(const std::string& strSourcePath, uint64_t& ullArchiveFileId) const;

private:
    ArchiveFileMap m_mapArchiveFiles;
};

typedef std::shared_ptr<CScanJobSnapCatalogCallback> CScanJobSnapCatalogCallbackPtr;
