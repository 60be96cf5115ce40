#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CPhysicalMediaWorkUnit.h"
#include "Platform/ScanEngine/CScanEngine.h"
#include "Platform/ScanEngine/CScannerCallback.h"

// One worker of the basic scanner: run once on a thread of the scanner's pool, it walks its
// physical-media work unit with the find-first engine and reports every item to the scanner
// callback. The index workers derive from it and replace Run. Everything is set before the pool
// starts; Run and its results belong to the worker's thread until the scanner's wait returns.
class CSolrCloudBasicScannerWorkThread
{
public:
    CSolrCloudBasicScannerWorkThread();
    virtual ~CSolrCloudBasicScannerWorkThread();

    CZuError InitializeObject(int64_t llJobId, const std::string& strInstance, int32_t nThreadIndex,
                              const CScannerCallbackPtr& ptrCallback);
    CZuError SetLogWriter(const std::shared_ptr<CLogWriter>& ptrLogWriter);
    CZuError SetScannerConfigurationBag(const CBagPtr& ptrBag);
    CZuError SetPhysicalMediaWorkUnit(const CPhysicalMediaWorkUnitPtr& ptrUnit);
    CZuError InitializeThread();

    // The worker's whole job. A scan failure is logged, never returned.
    virtual CZuError Run();
    // Configures the engine and runs it.
    CZuError TryScanner();
    // Runs the worker's engine once: an abort (Win32 995) is logged and returned with "Operation
    // was aborted", any other failure as the engine gave it.
    CZuError ProcessEngine();

    int32_t GetThreadIndex() const { return m_nThreadIndex; }
    const CPhysicalMediaWorkUnitPtr& GetPhysicalMediaWorkUnit() const { return m_ptrPhysicalMediaWorkUnit; }

protected:
    std::shared_ptr<CLogWriter> m_ptrLogWriter;
    int64_t m_llJobId;
    std::string m_strInstance;
    int32_t m_nThreadIndex;
    CScannerCallbackPtr m_ptrScannerCallback;
    CBagPtr m_ptrConfigurationBag;
    CPhysicalMediaWorkUnitPtr m_ptrPhysicalMediaWorkUnit;
    CScanEnginePtr m_ptrScanEngine;

private:
    CSolrCloudBasicScannerWorkThread(const CSolrCloudBasicScannerWorkThread&) = delete;
    CSolrCloudBasicScannerWorkThread& operator=(const CSolrCloudBasicScannerWorkThread&) = delete;
};

typedef std::shared_ptr<CSolrCloudBasicScannerWorkThread> CSolrCloudBasicScannerWorkThreadPtr;
