/*
 * Runs one worker's scan in three steps: Run creates a find-first engine, TryScanner hands it the
 * worker's settings, and ProcessEngine starts it and tells an abort from other failures. The
 * setters only store what they are given, so they must be called before Run. An engine error
 * climbs back as far as Run and ends there, so Run's caller gets success even for a scan that
 * failed.
 */
#include "Scan/Solr/SolrCloud/CSolrCloudBasicScannerWorkThread.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"
#include "Platform/ScanEngine/CFindFirstScanEngine.h"

CSolrCloudBasicScannerWorkThread::CSolrCloudBasicScannerWorkThread() : m_llJobId(0), m_nThreadIndex(0) {}

CSolrCloudBasicScannerWorkThread::~CSolrCloudBasicScannerWorkThread() {}

CZuError CSolrCloudBasicScannerWorkThread::InitializeObject(int64_t llJobId, const std::string& strInstance,
                                                            int32_t nThreadIndex, const CScannerCallbackPtr& ptrCallback)
{
    m_llJobId = llJobId;
    m_strInstance = strInstance;
    m_nThreadIndex = nThreadIndex;
    m_ptrScannerCallback = ptrCallback;
    return CZuError::Success();
}

CZuError CSolrCloudBasicScannerWorkThread::SetLogWriter(const std::shared_ptr<CLogWriter>& ptrLogWriter)
{
    m_ptrLogWriter = ptrLogWriter;
    return CZuError::Success();
}

CZuError CSolrCloudBasicScannerWorkThread::SetScannerConfigurationBag(const CBagPtr& ptrBag)
{
    m_ptrConfigurationBag = ptrBag;
    return CZuError::Success();
}

CZuError CSolrCloudBasicScannerWorkThread::SetPhysicalMediaWorkUnit(const CPhysicalMediaWorkUnitPtr& ptrUnit)
{
    m_ptrPhysicalMediaWorkUnit = ptrUnit;
    return CZuError::Success();
}

CZuError CSolrCloudBasicScannerWorkThread::InitializeThread()
{
    return CZuError::Success();
}

CZuError CSolrCloudBasicScannerWorkThread::Run()
{
    QDDebugFunction trace(1, __PRETTY_FUNCTION__);
    CZuError error = InitializeThread();
    if (error.IsError())
        return error.Push(FXLOC, "InitializeThread failed");
    m_ptrScanEngine = MakeNoThrow<CFindFirstScanEngine>();
    // A failed allocation shows up here as an empty pointer. TryScanner and ProcessEngine use the
    // engine without testing it, so this check has to come first.
    if (!m_ptrScanEngine)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    error = TryScanner();
    // ProcessEngine has already logged an abort at level 1, so it is not logged again as a
    // failure. This relies on Push keeping the Win32 code of the error.
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted))
        LOG(-1, "TryScanner(FindFirst) failed, error=%s", error.AsString().c_str());
    return CZuError::Success();
}

CZuError CSolrCloudBasicScannerWorkThread::TryScanner()
{
    m_ptrScanEngine->SetInstance(m_strInstance);
    m_ptrScanEngine->SetPhysicalMediaWorkUnit(m_ptrPhysicalMediaWorkUnit);
    // No attribute bit is set, so items are not left out because of their attributes.
    m_ptrScanEngine->SetExcludedAttributes(0);
    m_ptrScanEngine->SetScannerCallback(m_ptrScannerCallback);
    CZuError error = m_ptrScanEngine->SetScannerConfigurationBag(m_ptrConfigurationBag);
    if (error.IsError())
        return error.Push(FXLOC);
    return ProcessEngine();
}

CZuError CSolrCloudBasicScannerWorkThread::ProcessEngine()
{
    CZuError error = m_ptrScanEngine->Process();
    if (error.IsError() && FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted))
    {
        LOG(1, "Operation was aborted");
        return error.Push(FXLOC, "Operation was aborted");
    }
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
