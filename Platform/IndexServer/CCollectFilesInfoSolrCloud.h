#pragma once
#include <list>
#include <memory>
#include <string>

#include "Platform/Config/FileScanSolrCloudEntity.h"
#include "Platform/IndexServer/CCollectFilesInfo.h"

// The collect-files record of index backups: besides the collect entries, one entity per collect
// file naming its node client, role and collection.
class CCollectFilesInfoSolrCloud : public CCollectFilesInfo
{
public:
    CCollectFilesInfoSolrCloud();
    ~CCollectFilesInfoSolrCloud() override;

    static CZuError CreateCollectFileInfo(std::shared_ptr<CCollectFilesInfo>& ptrInfo);

    // The entity must name its collect file; the other fields may be empty.
    CZuError AddSolrCloudEntity(const FileScan::SolrCloudEntity& entity);
    CZuError NumberCollectFiles(const std::string& strBasePath, int32_t& nStart) override;

protected:
    CZuError AddKindMembers(CNMessageBase& root) override;

private:
    struct SEntity
    {
        std::string file;
        std::string client;
        std::string role;
        std::string collection;
        int32_t number;
    };
    std::list<SEntity> m_entities;
};
