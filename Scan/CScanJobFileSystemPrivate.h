#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Base/FXFile.h"

class CCommandLineArguments;
class CScanJobFileSystem;
class ContentMapperAPI;

// The platform half of the file-system job: every sub-step that depends on the operating system.
// The job owns it; the half points back to its job and reads the job's members through it.
//
// The order and signatures of the virtual operations are fixed: the job kinds derive their own
// halves from the Unix one and override single operations.
class CScanJobFileSystemPrivate
{
public:
    explicit CScanJobFileSystemPrivate(CScanJobFileSystem* pScanJobFileSystem);
    virtual ~CScanJobFileSystemPrivate();

    virtual std::string AsString() const;
    virtual CZuError FollowMountPoints(std::shared_ptr<CCommandLineArguments> ptrArgs) = 0;
    virtual CZuError ImpersonateUser() = 0;
    virtual CZuError ImpersonateForUserCentricClient(const std::string strUserName) = 0;
    virtual CZuError RevertImpersonation() = 0;
    virtual CZuError Configure_ExtentLevelBackup() = 0;
    virtual CZuError Configure_MigrationAssistant() = 0;
    virtual CZuError Configure_PostConfig() = 0;
    virtual CZuError Configure_TrueUpJob() = 0;
    virtual CZuError Prepare_CommitJobContainerItemsFromDB(const std::string strDirChangeFile, int64_t llCommitJobId,
                                                           bool& bGenerated, std::string& strCollectFile) = 0;
    virtual CZuError Prepare_NativeSnap() = 0;
    virtual CZuError Prepare_FileShareAutoMount() = 0;
    virtual CZuError Mount_FileShareAutoMount(const std::shared_ptr<ContentMapperAPI> ptrContentMapper) = 0;
    virtual CZuError Prepare_TrueUpBrowseIndex() = 0;
    virtual CZuError Prepare_DistributedWEX() = 0;
    virtual CZuError Run() = 0;
    virtual CZuError Cleanup_SaveBackupStatusFile() = 0;
    virtual CZuError Cleanup_ProcessTrueUp() = 0;
    virtual CZuError Cleanup_PostProcessCollectFiles() = 0;
    virtual CZuError Cleanup_RenameDCAndOtherImportantFiles() = 0;
    virtual CZuError Cleanup_IncrementalAfterSynthFull() = 0;
    virtual CZuError Cleanup_NativeSnap() = 0;
    virtual CZuError Cleanup_FileShareAutoMount() = 0;
    virtual CZuError Cleanup_PostCleanup() = 0;
    virtual CZuError Cleanup_MarkTrueUpComplete() = 0;
    virtual CZuError ProcessIPhoto() = 0;
    // The first object is the incremental image, the second the full image.
    virtual CZuError GetDirChangeInfo(std::shared_ptr<FXFile::CFileData>& ptrIncremental,
                                      std::shared_ptr<FXFile::CFileData>& ptrTotal) = 0;
    virtual void PrintStaleMountList() = 0;
    virtual CZuError ProcessScanContent_WriteInformation() = 0;
    // Called when all content failed; nothing to do by default.
    virtual void ProcessSCContentFailedFile();
    // Sees the content's load result first; leaves it unchanged by default.
    virtual void CheckScanContentError(CZuError& error);

    CScanJobFileSystem* GetScanJobFileSystem() const { return m_pScanJobFileSystem; }

protected:
    CScanJobFileSystem* const m_pScanJobFileSystem;

private:
    CScanJobFileSystemPrivate(const CScanJobFileSystemPrivate&) = delete;
    CScanJobFileSystemPrivate& operator=(const CScanJobFileSystemPrivate&) = delete;
};

typedef std::shared_ptr<CScanJobFileSystemPrivate> CScanJobFileSystemPrivatePtr;
