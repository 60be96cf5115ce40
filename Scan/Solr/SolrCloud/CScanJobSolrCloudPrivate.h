#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CScannerCallback.h"
#include "Scan/Solr/SolrCloud/CSolrCloudBasicScanner.h"
#include "Scan/Solr/SolrCloud/CSolrCloudScannerStatus.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"

class CScanJobSolrCloud;

// The platform half of index-backup jobs: its Run replaces the file-system scan by the index
// scanner (roles from the content, one worker per role, node and collection) and turns worker
// failures into the job's outcome; its collect-file step writes "CollectFilesInfo.qdf".
// Everything runs on the job's thread; the workers run only between Start and the wait.
class CScanJobSolrCloudPrivate : public CScanJobFileSystemUnix
{
public:
    static constexpr const char* kCollectFilesInfoFile = "CollectFilesInfo.qdf";

    explicit CScanJobSolrCloudPrivate(CScanJobFileSystem* pJob);
    ~CScanJobSolrCloudPrivate() override;

    CZuError Run() override;
    CZuError Cleanup_PostProcessCollectFiles() override;
    virtual CZuError InitializeScanner(int64_t llJobId, const std::string& strInstance,
                                       const CScannerCallbackPtr& ptrCallback);
    virtual CZuError FinalizeScanner();
    virtual CZuError HandleScannerStatus(const CSolrCloudScannerStatus& status);
    // True when the scanner plans roles of its own before the content's, so that a job whose
    // content adds no role still has something to back up.
    virtual bool HasOwnRoles() const { return false; }

    std::shared_ptr<CSolrCloudBasicScanner> GetScanner() const { return m_ptrScanner; }

protected:
    std::shared_ptr<CSolrCloudBasicScanner> m_ptrScanner;
};
