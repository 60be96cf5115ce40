#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CLineWriter.h"
#include "Base/CLogWriter.h"
#include "Base/CZuError.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Scan/Solr/SolrCloud/CSolrCloudBasicScannerPrivate.h"

// A small scanner that runs a list of workers, each as one job of its own thread pool, and waits
// for all of them. On its own it plans one worker per physical-media work unit of its content;
// the index scanners derive from it, build their own worker lists and use its pool and wait.
//
// Everything but the workers' runs happens on the caller's thread; the workers share the
// callback, the bag and the log writer.
class CSolrCloudBasicScanner
{
public:
    CSolrCloudBasicScanner(int64_t llJobId, const std::string& strInstance, const CScannerCallbackPtr& ptrCallback);
    virtual ~CSolrCloudBasicScanner();

    CZuError SetLogWriter(const std::shared_ptr<CLogWriter>& ptrLogWriter);
    CZuError SetDiagnosticWriter(const std::shared_ptr<CLineWriter>& ptrWriter);
    CZuError SetConfigurationBag(const CBagPtr& ptrBag);
    CZuError SetFollowMountPaths(bool bFollow);
    CZuError SetAutoExcludeMountPoints(bool bExclude);
    CZuError SetContentMapper(const std::shared_ptr<ContentMapperAPI>& ptrMapper);
    CZuError SetExcludedAttributes(uint32_t uAttributes);

    virtual CZuError AddLocalContentItem(const std::string& strPath);
    CZuError AddSourceContentItem(const std::string& strPath);
    CZuError AddContentItem(const std::string& strLocalPath, const std::string& strSourcePath);
    CZuError AddScanContentExceptionItem(const std::string& strItem);
    CZuError AddFilterItem(const std::string& strItem);
    CZuError AddFilterExceptionItem(const std::string& strItem);
    CZuError AddSystemFilterItem(const std::string& strItem);
    CZuError AddSystemFilterExceptionItem(const std::string& strItem);
    // The lists item by item; the first error ends the list.
    CZuError AddScanContentExceptionItems(const std::list<std::string>& listItems);
    CZuError AddFilterItems(const std::list<std::string>& listItems);
    CZuError AddFilterExceptionItems(const std::list<std::string>& listItems);

    virtual CZuError Initialize();
    virtual CZuError Start();
    CZuError StartWorkThreads();
    virtual CZuError WaitForScanToComplete();
    CZuError DumpDiagnosticData();

    CWorkUnitManagerPtr GetWorkUnitManager() const;
    CSolrCloudBasicScannerPrivatePtr GetPrivate() const { return m_ptrPrivate; }
    // Whether the path is inside the content (under a scan path of the unit) and neither excepted
    // nor filtered; only the first work unit (in case-insensitive key order) decides. Before the
    // work units are finalised: always true.
    bool IsItemValidContent(const std::string& strPath) const;

private:
    CSolrCloudBasicScanner(const CSolrCloudBasicScanner&) = delete;
    CSolrCloudBasicScanner& operator=(const CSolrCloudBasicScanner&) = delete;

    CSolrCloudBasicScannerPrivatePtr m_ptrPrivate;
};

typedef std::shared_ptr<CSolrCloudBasicScanner> CSolrCloudBasicScannerPtr;
