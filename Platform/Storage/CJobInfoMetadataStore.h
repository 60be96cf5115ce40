#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"

// The index client's store of job-metadata containers: container files are added one by one and
// uploaded together to the data mover's remote file cache. Stand-in: every call goes to the
// job-manager journal of the job ("AddContent "<container>" "<file>"", then "Upload "<host>" "*"
// <archive file id>"; the job token is never written) and may be made to fail by the job's
// script; a container file must be a readable regular file.
class CJobInfoMetadataStore
{
public:
    CJobInfoMetadataStore(const std::string& strHost, int64_t llJobId);
    virtual ~CJobInfoMetadataStore();

    virtual CZuError AddContent(const std::string& strContainer, const std::string& strFile);
    virtual CZuError Upload(const std::string& strHost, const std::string& strJobToken, uint64_t ullArchiveFileId);

private:
    std::string m_strHost;
    int64_t m_llJobId;
};

// Makes the store of one job. Store type 2 (job metadata) is the only kind; others are none.
class CJobInfoMetadataStoreFactory
{
public:
    CJobInfoMetadataStoreFactory(const std::string& strHost, const std::string& strJobToken, uint32_t uJobId,
                                 uint32_t uRealmsetId, uint32_t uApplicationNumber);

    std::shared_ptr<CJobInfoMetadataStore> GetInstance(int nStoreType);

private:
    std::string m_strHost;
    uint32_t m_uJobId;
};
