#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Scan/CSubclientContent.h"

class CScannerOptions;
class CScanJobCallback;
class CFilterSet;
class CProcessCriteriaBasedCollect;
namespace TMMsg
{
class JobOption;
}

// The content of an ad-hoc job: paths named for this one job instead of the subclient's content.
// The subclient's own content, filters and filter exceptions are kept aside (they decide which
// items count as ad hoc, and, if so configured, filter the scan); the scan content comes from
// exactly one source, tried in this order:
//   1. a directive file: the Keyhub DR list file (application type 1000), else the override file
//      "/tmp/overRideDirectiveFile" (only when "nAllowSharedTempAdHocHooks" allows it), else the
//      directive file the scheduler stores with the job's task;
//   2. the task options' path list ("adHocBkpContents");
//   3. an index query of the task options: its items go to "SolrAdhocItems.qdf" and are loaded in
//      the job's run step (LoadCriteriaContent; "OnDemandAdHoc::CriteriaBased").
// Directive files are read only when CDirectiveFile accepts them; a directive path longer than
// the scheduler's buffer is refused, never cut.
class CSubclientContentAdHoc : public CSubclientContent
{
public:
    static const char* const kOverrideDirectiveFile;
    static const char* const kHoldHook;
    static const char* const kCriteriaFile;
    // The scheduler's directive-path buffer (1,024 bytes with the terminator).
    static constexpr size_t kDirectivePathBuffer = 1024;

    CSubclientContentAdHoc(const std::string& strAppId, int64_t llJobId, std::shared_ptr<CScannerOptions> ptrOptions,
                           const std::string& strResultsFolder);
    ~CSubclientContentAdHoc() override;

    CZuError LoadScanContent() override;
    CZuError LoadSystemFilters() override;
    using CSubclientContent::LoadSystemFilters;
    CZuError PostProcess() override;
    CZuError ParseCriteriaContent(const std::string& entry) override;

    virtual CZuError FinalizeADHocConfiguration();
    CZuError LoadCriteriaContent();

    CZuError GetAdHocDirectiveFile();
    CZuError InitKeyhubDRDirectiveFile();
    CZuError LoadTaskOptions(TMMsg::JobOption& jobOption);
    CZuError CheckAndLoadContentsFromTaskOptions(TMMsg::JobOption& jobOption);
    CZuError CheckAndGenerateContentsUsingSolrCriteria(TMMsg::JobOption& jobOption, std::string& strItemFile,
                                                       bool& bCriteria);

    std::shared_ptr<CFilterSet> GetSubclientContentFilter() const { return m_ptrContentFilter; }
    std::shared_ptr<CFilterSet> GetFilter() const { return m_ptrFilter; }
    std::list<std::string>& GetSubclientContentList() { return m_listContent; }
    void SetScanJobCallback(std::shared_ptr<CScanJobCallback> ptrCallback) { m_ptrCallback = ptrCallback; }

    int64_t GetJobId() const { return m_llJobId; }
    const std::string& GetDirectivePath() const { return m_strDirectivePath; }
    uint64_t GetProcessedCount() const { return m_ullProcessed; }
    uint64_t GetSkippedCount() const { return m_ullSkipped; }
    uint64_t GetFailedCount() const { return m_ullFailed; }

private:
    // The job's configuration bag (empty without options).
    CBagPtr GetOptionsBag() const;
    // Reads the directive file (checked, see CDirectiveFile) and parses its lines as scan content.
    CZuError LoadDirectiveFile(bool& bLoaded);
    // Adds the entries to a filter set with the node state (plain path or pattern term).
    static CZuError AddFilterEntries(CFilterSet& set, const std::list<std::string>& entries, int nodeState,
                                     const char* logText);
    void LogCriteriaCounts() const;

    std::string m_strDirectivePath;
    int64_t m_llJobId;
    std::shared_ptr<CScannerOptions> m_ptrOptions;
    std::shared_ptr<CFilterSet> m_ptrContentFilter;
    std::shared_ptr<CFilterSet> m_ptrFilter;
    std::list<std::string> m_listContent;
    std::list<std::string> m_listFilters;
    std::list<std::string> m_listFilterExceptions;
    std::shared_ptr<CScanJobCallback> m_ptrCallback;
    std::shared_ptr<CProcessCriteriaBasedCollect> m_ptrCriteriaCollect;
    uint64_t m_ullProcessed;
    uint64_t m_ullSkipped;
    uint64_t m_ullFailed;
};

// Splits one criteria line into its comma-separated fields (CSV): a field in double quotes may
// hold commas, and a doubled double quote inside quotes stands for one double quote. The list is
// cleared first.
void generateTokens(const std::string& line, std::vector<std::string>& tokens);
