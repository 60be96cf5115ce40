#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CScanJobAnalytics.h"

class CCommandLineArguments;
class CScanJobHYVAnalyticsCallback;
class CSubclientDirHandler;

// The VM indexing job (types 34 "vmCI" and 35 "vmCatalog"): indexes or catalogues the files of one
// virtual machine whose disks the virtual-server agent mounted on this host and described in the
// VM mount document ("-vmMountXML"). It scans the mounted folders like a file-analytics job, one
// scan thread and one worker, and sends what it finds to the index transmitter (transmitter
// mode) or to the index log writer (log-writer mode: "-CatType" non-zero or the agent setting
// "nUseIdxLogWriterBasedCataloging"; the scan content is then the guest paths, read through a
// content mapper, and the image of the guest tree is kept as "DirChange.qdf" and handed to the
// subclient dir handler). Its work files live in the subclient's results folder + the VM GUID.
// At the end it writes its status into the mount document: 0, or 31 with a reason when the
// transmitter aborted or the job failed.
//
// Everything runs on the job's thread. The operations live in CScanJobHYVAnalytics.cpp (command
// line and configuration) and CScanJobHYVAnalyticsCleanup.cpp (prepare, run, cleanup).
class CScanJobHYVAnalytics : public CScanJobAnalytics
{
public:
    CScanJobHYVAnalytics();
    ~CScanJobHYVAnalytics() override;

    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Prepare() override;
    CZuError Run() override;
    CZuError Cleanup() override;
    CZuError Configure_ArchiveBit() override;
    CZuError Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime) override;
    CZuError Configure_SubclientContentParameters() override;
    CZuError Configure_PostConfig() override;
    CZuError Cleanup_PostProcessCollectFiles() override;
    CZuError Cleanup_RenameDCAndOtherImportantFiles() override;
    // The guest folders of the mount document are the guest's volumes: a guest path is never a
    // path of this machine, so its volume is the guest folder that holds it, read where the
    // document mounts it, wherever on this machine that is.
    CZuError GetWorkUnitManager(std::shared_ptr<CWorkUnitManager>& ptrManager) override;

    virtual CZuError InitializeCatalogingType(std::shared_ptr<CCommandLineArguments> ptrArgs);
    virtual CZuError InitializeContentMapper();
    virtual CZuError ProcessLogWriterCatalogingCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs);
    // Writes the end status into the mount document; `failure` is the job's failure, if any.
    virtual CZuError Cleanup_HYVPostCleanup(const CZuError& failure);
    CZuError ProcessHYVCIOptions();
    CZuError Configure_RootIsMountPoint();

    bool IsLogWriterMode() const { return m_bLogWriterCataloging; }
    const std::string& GetVMGUID() const { return m_strVMGUID; }
    const std::string& GetVMName() const { return m_strVMName; }
    const std::string& GetMountXMLPath() const { return m_strMountXMLPath; }
    uint64_t GetLastCatalogJobId() const { return m_ullLastCatalogJobId; }
    uint64_t GetSnapJobId() const { return m_ullSnapJobId; }
    std::shared_ptr<CSubclientDirHandler> GetSubclientDirHandler() const { return m_ptrDirHandler; }
    // A VM GUID usable as a folder name: hex digits, dashes and braces only, not empty.
    static bool IsValidGuid(const std::string& strGuid);

protected:
    std::shared_ptr<CScanJobHYVAnalyticsCallback> HYVCallback() const;
    std::string DirChangeFile() const;

    std::string m_strMountXMLPath;
    std::string m_strVMGUID;
    std::string m_strBackupSetGUID;
    bool m_bLogWriterCataloging;
    std::string m_strVMName;
    uint64_t m_ullLastCatalogJobId;
    std::shared_ptr<CSubclientDirHandler> m_ptrDirHandler;
    uint64_t m_ullSnapJobId;
    // The first failure of Configure, Prepare or Run (the end status names it).
    CZuError m_stepError;
    bool m_bImageKept;
};

typedef std::shared_ptr<CScanJobHYVAnalytics> CScanJobHYVAnalyticsPtr;
