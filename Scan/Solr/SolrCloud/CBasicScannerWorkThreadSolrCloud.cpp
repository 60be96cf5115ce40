/*
 * Runs one index scan on a worker thread and keeps its outcome for the scanner. Run guards against
 * exceptions, while RunLocal prepares the thread, makes the engine, passes it the worker's
 * settings and starts it. Derived workers change only the kind of engine and its values through
 * two hooks.
 */
#include "Scan/Solr/SolrCloud/CBasicScannerWorkThreadSolrCloud.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"
#include "Platform/ScanEngine/CScanThreads.h"
#include "Scan/Solr/SolrCloud/CSolrCloudScanEngine.h"

CBasicScannerWorkThreadSolrCloud::CBasicScannerWorkThreadSolrCloud() {}

CBasicScannerWorkThreadSolrCloud::~CBasicScannerWorkThreadSolrCloud() {}

CZuError CBasicScannerWorkThreadSolrCloud::Run()
{
    // Whatever the run throws is its failure too, never a success left standing.
    CZuError result;
    // A start failure takes the place of the scan, so no engine is made for it.
    CZuError thrown =
        CScanThreads::Guard([this, &result]() { result = m_startFailure.IsError() ? m_startFailure : RunLocal(); });
    // The exception is looked at first: when RunLocal throws, result is never assigned and would
    // still read as success.
    m_status = thrown.IsError() ? thrown : result;
    if (m_status.IsError())
    {
        CZuError error = m_status;
        return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CBasicScannerWorkThreadSolrCloud::RunLocal()
{
    QDDebugFunction trace(1, __PRETTY_FUNCTION__);
    CZuError error = InitializeThread();
    if (error.IsError())
        return error.Push(FXLOC, "InitializeThread failed");
    LOG(0, "Creating SolrCloudScanEngine");
    std::shared_ptr<CSolrCloudScanEngine> ptrEngine = NewEngine();
    m_ptrScanEngine = ptrEngine;
    if (!ptrEngine)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrEngine->SetInstance(m_strInstance);
    ptrEngine->SetScannerCallback(m_ptrScannerCallback);
    error = ptrEngine->SetScannerConfigurationBag(m_ptrConfigurationBag);
    if (error.IsError())
        return error.Push(FXLOC);
    SetEngineValues(*ptrEngine);
    return ProcessEngine();
}

std::shared_ptr<CSolrCloudScanEngine> CBasicScannerWorkThreadSolrCloud::NewEngine()
{
    return MakeNoThrow<CSolrCloudScanEngine>();
}

void CBasicScannerWorkThreadSolrCloud::SetEngineValues(CSolrCloudScanEngine& engine)
{
    // Copies the whole target part of the worker in one assignment, so a field added to
    // CSolrCloudTarget travels along.
    static_cast<CSolrCloudTarget&>(engine) = *this;
}
