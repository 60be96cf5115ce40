#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Scan/CSubclientContent.h"

class CScannerOptions;
class CScanJobCallback;
class CFilterSet;

// The content of an ad-hoc job (directive file, task-option content or search criteria). Not
// built yet: Process, FinalizeADHocConfiguration and LoadCriteriaContent answer the not-built
// error (subsystem 17); the filter sets are empty and the content list stays empty.
class CSubclientContentAdHoc : public CSubclientContent
{
public:
    CSubclientContentAdHoc(const std::string& strAppId, int64_t llJobId, std::shared_ptr<CScannerOptions> ptrOptions,
                           const std::string& strResultsFolder);
    ~CSubclientContentAdHoc() override;

    CZuError Process() override;
    virtual CZuError FinalizeADHocConfiguration();
    CZuError LoadCriteriaContent();
    std::shared_ptr<CFilterSet> GetSubclientContentFilter() const { return m_ptrContentFilter; }
    std::shared_ptr<CFilterSet> GetFilter() const { return m_ptrFilter; }
    std::list<std::string>& GetSubclientContentList() { return m_listContent; }
    void SetScanJobCallback(std::shared_ptr<CScanJobCallback> ptrCallback) { m_ptrCallback = ptrCallback; }

    int64_t GetJobId() const { return m_llJobId; }

private:
    int64_t m_llJobId;
    std::shared_ptr<CScannerOptions> m_ptrOptions;
    std::shared_ptr<CScanJobCallback> m_ptrCallback;
    std::shared_ptr<CFilterSet> m_ptrContentFilter;
    std::shared_ptr<CFilterSet> m_ptrFilter;
    std::list<std::string> m_listContent;
};
