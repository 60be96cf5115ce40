#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/CZuLibrary.h"
#include "Scan/CScanJobSnapBackup.h"

// The backup copy of a block-level snapshot job (job type 37). It walks no file system: the
// snapshot backup copy's index rebuilder brings the snapshot job's change bitmaps into the
// results folder, the subclient's stream, reader, engine and true-up settings are read, the
// bitmaps of earlier snapshot jobs that were never copied are merged in (an incremental copy
// only), and the block-level library "QdBlkLvl" writes the extent collect files of every volume.
// The extent count, the scan phase id (from the job token) and the true-up option go to the bag
// for the callback; "CollectCreateDone.qdf" marks a completed collect generation. A true-up job
// asks the job manager for the post-operation phase; when that request cannot be sent the job
// is no true-up job (the phase would not run).
//
// The operations live in three files:
//   CScanJobSnapBackupBlockLevel.cpp         life cycle, settings, library, collect generation
//   CScanJobSnapBackupBlockLevelMerge.cpp    merging the bitmaps of unmaterialised snapshot jobs
//   CScanJobSnapBackupBlockLevelBitmaps.cpp  whether the bitmaps belong to the volumes copied
class CScanJobSnapBackupBlockLevel : public CScanJobSnapBackup
{
public:
    CScanJobSnapBackupBlockLevel();
    ~CScanJobSnapBackupBlockLevel() override;

    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Prepare() override;
    CZuError Run() override;
    CZuError Cleanup() override;

    virtual CZuError DownloadAndMergeUnmaterialzedBitmaps();
    virtual CZuError GetStowkeepNameAndBackupTimeForSnapJob(const uint64_t& ullSnapJobId, const uint64_t& ullRealmsetId,
                                                            std::string& strName, uint64_t& ullFromTime, uint64_t& ullToTime);
    virtual CZuError GenerateCollectFileFromBitMap();
    // Win32 13 naming the file and both volumes when a bitmap of the results folder is of a
    // volume that is not being copied, or of another block size; read errors of a bitmap as they are.
    CZuError CheckBitmapsBelongToVolumes();
    // Empty when the results folder is no path with a "/": no hook file is then written.
    virtual const std::string& GetCollectsCreatedHookFileName();
    virtual CZuError LoadSubClientConfiguration();
    virtual CZuError LoadBackupLib();
    virtual void CreateCollectComplete();
    virtual CZuError CheckIfTrueUpEnabled();
    bool IsIndexV2Enabled();

    // Accessors (tests).
    bool IsTrueUpJob() const { return m_bTrueUpJob; }
    bool IsBitmapsReset() const { return m_bBitmapsReset; }
    int GetStreamCount() const { return m_nStreams; }
    int GetStarvationFactor() const { return m_nStarvationFactor; }
    unsigned int GetExtentCount() const { return m_uExtentCount; }
    const std::vector<std::string>& GetArguments() const { return m_vecArguments; }
    uint64_t GetLastTrueUpTime() const { return m_ullLastTrueUpTime; }

protected:
    // Fails the job with the event as its critical pending cause and returns the error.
    CZuError FailWithEvent(const CZuError& error, uint32_t uEvent);
    // The job's own folder for unpacking downloads (made empty), under the results folder.
    CZuError MakeUnpackFolder(std::string& strFolder);
    CZuError FetchBitmapsV1(uint64_t ullSnapJobId, uint64_t ullRealmsetId, const std::string& strClient, uint64_t ullToTime);
    CZuError FetchBitmapsV2(uint64_t ullSnapJobId, uint64_t ullRealmsetId, const std::string& strClient, uint64_t ullFromTime,
                            const std::string& strUnpackFolder);

    std::shared_ptr<CZuLibrary> m_ptrLibrary;
    std::string m_strHookFileName;
    bool m_bHookFileNameSet;
    unsigned int m_uExtentCount;
    int m_nStreams;
    int m_nEngineType;
    bool m_bAllowMultipleReaders;
    int m_nStarvationFactor;
    int m_nSnapClientId;
    int m_nClientId;
    std::vector<std::string> m_vecArguments;
    std::map<std::string, std::string> m_mapSourceToSnap;
    bool m_bTrueUpOption;
    bool m_bTrueUpJob;
    bool m_bAfterSynthFull;
    bool m_bBitmapsReset;
    int m_nTrueUpDays;
    int m_nTrueUpJobs;
    uint64_t m_ullLastTrueUpTime;
};

typedef std::shared_ptr<CScanJobSnapBackupBlockLevel> CScanJobSnapBackupBlockLevelPtr;
