/*
 * Default behaviour that concrete scan engines build on. Process takes the volumes of the
 * physical-media unit one after another through ProcessVolumeWorkUnit, which ends in
 * ProcessWorkUnit and fails unless a derived engine overrides it. Delivering single items needs
 * OpenOutputHandler first, because the item callbacks use the one handler slot it fills and
 * CloseOutputHandler empties. The slot has no lock.
 */
#include "Platform/ScanEngine/CScanEngine.h"

#include "Base/FXCodeLocation.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CScanArbiter.h"

CScanEngine::CScanEngine() : m_uExcludedAttributes(0), m_pArbiter(nullptr) {}

CScanEngine::~CScanEngine() {}

CZuError CScanEngine::SetScannerConfigurationBag(const CBagPtr& ptrBag)
{
    m_ptrConfigurationBag = ptrBag;
    return CZuError::Success();
}

CZuError CScanEngine::ProcessWorkUnit(const CWorkUnitPtr& ptrUnit)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "%s cannot scan work unit [%s]", getDescription().c_str(),
                                   ptrUnit ? ptrUnit->GetName().c_str() : "");
}

CZuError CScanEngine::Process()
{
    // Having no physical-media unit counts as nothing to do, not as a failure. Null volumes are
    // skipped, and the first volume that fails ends the loop, so later ones stay unscanned.
    if (!m_ptrPhysicalMediaWorkUnit)
        return CZuError::Success();
    for (const CWorkUnitPtr& ptrUnit : m_ptrPhysicalMediaWorkUnit->GetVolumeWorkUnits())
    {
        if (!ptrUnit)
            continue;
        CZuError error = ProcessVolumeWorkUnit(ptrUnit);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CScanEngine::ScanQueryCallback(const CItemPtr& ptrItem)
{
    if (!m_ptrOutputHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "No output handler open");
    return m_ptrOutputHandler->OnItem(ptrItem);
}

CZuError CScanEngine::ScanQueryCallbackFiltered(const CItemPtr& ptrItem)
{
    // The base applies no filter, so the item takes the same route as an unfiltered one.
    return ScanQueryCallback(ptrItem);
}

CZuError CScanEngine::OpenOutputHandler(const std::string& strVolume)
{
    if (!m_ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No scanner callback");
    COutputHandlerPtr ptrHandler;
    CZuError error = m_ptrCallback->GetOutputHandler(strVolume, ptrHandler);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!ptrHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No output handler for volume [%s]", strVolume.c_str());
    // The slot changes only once a non-null handler is in hand, so a failed open leaves an earlier
    // handler in place.
    m_ptrOutputHandler = ptrHandler;
    return CZuError::Success();
}

void CScanEngine::CloseOutputHandler()
{
    m_ptrOutputHandler.reset();
}

CZuError CScanEngine::DeletedItemsCallback(const CItemPtr& ptrItem)
{
    if (!m_ptrOutputHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "No output handler open");
    return m_ptrOutputHandler->OnDeletedItem(ptrItem);
}

CZuError CScanEngine::ScanFailureConsumer(CItemConsumerPtr& ptrFailures) const
{
    // An arbiter that holds no consumer also falls through to the callback. Success therefore
    // means ptrFailures is not null.
    ptrFailures = m_pArbiter ? m_pArbiter->GetScanFailureConsumer() : CItemConsumerPtr();
    if (!ptrFailures && m_ptrCallback)
    {
        CZuError error = m_ptrCallback->GetScanFailureConsumer(ptrFailures);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (!ptrFailures)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No scan-failure list");
    return CZuError::Success();
}
