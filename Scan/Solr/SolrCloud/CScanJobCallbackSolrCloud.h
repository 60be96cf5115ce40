#pragma once
#include <list>
#include <memory>
#include <string>

#include "Platform/IndexServer/CSolrCloudApi.h"
#include "Platform/IndexServer/CollectionInfo.h"
#include "Scan/IIndexBackupResults.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

// The scan-job callback of index backups (SolrCloud, and through CScanJobCallbackDeVaru the
// single-node server). Besides the Unix callback's work it starts each role's backup through the
// index-server API (StartCloudBackup, on the job's thread before the workers run), gives every
// worker an output group of its own (GetOutputHandler: numbered collect file, dir-change writer,
// and the group's entries in the collect-files information), and keeps every collect file whole
// (no split, empty files kept).
//
// Threads: GetOutputHandler runs on the workers' threads at once; numbering, the group's files and
// its registration happen under the output-resource lock; the information record locks itself.
class CScanJobCallbackSolrCloud : public CUnixScanJobCallback, public IIndexBackupResults
{
public:
    CScanJobCallbackSolrCloud();
    ~CScanJobCallbackSolrCloud() override;

    std::string AsString() const override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    std::shared_ptr<ISplitCollectFiles> GetSplitCollectFileInterface() override;
    std::shared_ptr<IPostProcessCollectFiles> GetPostProcessCollectFilesInterface() override;

    using CUnixScanJobCallback::GetOutputHandler;
    // The output handler of one worker: a new output group for role, collection and node client.
    virtual CZuError GetOutputHandler(const std::string& strRole, const std::string& strCollection,
                                      const std::string& strClient, std::shared_ptr<COutputHandler>& ptrHandler);
    virtual CZuError GetCollectConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer, int32_t nNumber);

    // Starts the role's backup and fills its node-to-collection map. A start the index server
    // refuses is logged and answered as success with pStartFailure set (when given): the scanner
    // counts the role as a failed unit.
    CZuError StartCloudBackup(const std::string& strRole, MAP_NODE_TO_COLLECTION& mapNodes,
                              CZuError* pStartFailure = nullptr);
    CZuError GetDirChangeAndCollectBySourceVolumeName(const std::string& strRole, const std::string& strCollection,
                                                      const std::string& strClient,
                                                      std::shared_ptr<CItemConsumer>& ptrDirChange,
                                                      std::shared_ptr<CItemConsumer>& ptrCollect);
    std::shared_ptr<CSolrCloudApi> GetSolrApi() const { return m_ptrSolrApi; }
    std::string GetSolrServerUrl() const { return m_strServerUrl; }
    std::shared_ptr<CCollectFilesInfo> GetCollectFilesInfo() const override { return m_ptrCollectFilesInfo; }

private:
    std::shared_ptr<CSolrCloudApi> m_ptrSolrApi;
    std::string m_strServerUrl;
};

typedef std::shared_ptr<CScanJobCallbackSolrCloud> CScanJobCallbackSolrCloudPtr;
