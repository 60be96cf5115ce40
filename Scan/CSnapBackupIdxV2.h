#pragma once
#include <list>
#include <memory>
#include <string>

#include "Platform/Index/CJobInfoMetadataReaderManager.h"
#include "Platform/Index/FsSnapMountData.h"
#include "Scan/CSnapBackupIdx.h"

class CFlatCollectFile;

// Version 2 of the index rebuilder. It takes everything from the snapshot job's metadata: the
// stream count, the backup size and the snapped volumes are metadata keys, the filter file a
// metadata file, and the collect files are made from the snapshot job's index: group 1 for "/"
// (which also gets the "?f?" ancestor lines of every snapped volume), one group per other snapped
// volume, then split for the streams. For a block-level copy (its callback) it only downloads the
// change bitmaps and the block-level catalog files of the snapshot job.
//
// The class holds the run sequence; the platform hooks are those of CUnixSnapBackupIdxV2, which
// instance() makes. The operations live in two files:
//   CSnapBackupIdxV2.cpp          run sequence, application types, block-level download
//   CSnapBackupIdxV2Collects.cpp  collect files from the index, collect download
class CSnapBackupIdxV2 : public CSnapBackupIdx
{
public:
    static CSnapBackupIdxV2* instance();

    CSnapBackupIdxV2();
    ~CSnapBackupIdxV2() override;

    CZuError Run() override;
    virtual CZuError GetJobArguments();
    virtual CZuError PrepareVolumeInfo();
    virtual CZuError CreateJobFiles();
    virtual CZuError FinalizeJobFiles();
    virtual CZuError GetCollectFileWriter(const std::string& strPath, std::shared_ptr<CFlatCollectFile>& ptrWriter);
    virtual CZuError WriteAncestor(const std::shared_ptr<CFlatCollectFile>& ptrWriter, const std::string& strPath);
    virtual CZuError GenerateCollects();
    virtual CZuError DownloadCollectsFromRFC();
    virtual CZuError GenerateCollectsFromIndex();
    virtual CZuError CleanPrevJobResults();

    static bool IsFileSystemApptype(uint32_t uAppType);
    static bool shouldStoreJobInfoInRFC(uint32_t uAppType);
    // The id that makes one output group of a snapped volume: its mount path without trailing
    // delimiters ("/" stays "/"). The volumes are the snapshot's, not this host's, so no device
    // number can tell them apart.
    static std::string SnappedVolumeId(const std::string& strMountPath);
    // No change bitmap of snapshot job llSnapJob was fetched with its index.
    static CZuError NoChangeBitmap(int64_t llSnapJob);

    const std::list<IdxMetadata::FsSnapMountData>& GetVolumeList() const { return m_listVolumes; }

protected:
    // The block-level path: the snapshot job's "BlockLevelBitmaps" and "BlockLevelCatalog"
    // containers into the results folder, 7-Zip archives extracted.
    CZuError DownloadBlockLevelFiles();

    CJobInfoMetadataReaderManagerPtr m_ptrMetadataManager;
    std::list<IdxMetadata::FsSnapMountData> m_listVolumes;
};
