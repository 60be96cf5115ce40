#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/auto_fileptr.h"
#include "Scan/EScanJobType.h"
#include "Scan/IPostProcessResultFolder.h"

class CFlatCollectFile;

// The result-folder step of file-system jobs: adds the subclient's job-results folder to the
// backup so that the job's work files can be restored with its data. Prepare caches the job's
// settings, Run decides whether to run at all (ShouldSkipSubclientFilesBackup) and otherwise runs
// the platform's RunInternal. The lines it writes are "%SCFILES%" lines (CUnixPostProcessResultFolder).
class CFileSystemPostProcessResultFolder : public IPostProcessResultFolder
{
public:
    CFileSystemPostProcessResultFolder();
    ~CFileSystemPostProcessResultFolder() override;

    // Keeps options and callback and caches the settings; Win32 995 when the options have no bag.
    CZuError Prepare(std::shared_ptr<CScannerOptions> ptrOptions, std::shared_ptr<CScanJobCallback> ptrCallback) override;
    // Logs the reason and succeeds when the step is skipped; otherwise RunInternal.
    CZuError Run() override;
    // A metadata suffix of a collect line: "|<key>value".
    virtual std::string AddMetaData(const std::string& strKey, const std::string& strValue) const;
    virtual bool ShouldSkipSubclientFilesBackup(std::string& strReason) = 0;
    virtual CZuError RunInternal() = 0;

    // The marker in front of the paths this step adds.
    static const char kSubclientFilesMarker[];

protected:
    std::shared_ptr<CFlatCollectFile> m_ptrCollectWriter;
    auto_fileptr m_file;
    std::shared_ptr<CScanJobCallback> m_ptrCallback;
    std::shared_ptr<CScannerOptions> m_ptrOptions;
    uint64_t m_ullRealmsetId;
    uint64_t m_ullApplicationId;
    uint64_t m_ullApplicationType;
    bool m_bSkipBySetting;
    bool m_bDefaultSubclient;
    bool m_bSkipEmptyIncremental;
    bool m_bLaptopClient;
    uint32_t m_uBackupType;
    int64_t m_llJobId;
    int64_t m_llItemsToBackUp;
    std::string m_strInstance;
    std::string m_strSubclientResultFolder;
    std::string m_strJobResultsBasePath;
    bool m_bDistributedFSMode;
    EScanJobType m_jobType;
};
