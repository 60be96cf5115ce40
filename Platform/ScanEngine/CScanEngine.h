#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Platform/ScanEngine/CPhysicalMediaWorkUnit.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CWorkUnit.h"

class CScanArbiter;

// A scan engine enumerates work units and delivers their items to the callback's output
// handlers. The arbiter gives each engine the callback, itself and the job's bag, then hands it
// the work units it accepts (CanProcessWorkUnit), possibly from several threads at once: engines
// keep no per-walk state in the object.
//
// The engine also has one output-handler slot for engines driven item by item from one thread
// (OpenOutputHandler, ScanQueryCallback, CloseOutputHandler).
class CScanEngine
{
public:
    CScanEngine();
    virtual ~CScanEngine();

    virtual void SetInstance(const std::string& strInstance) { m_strInstance = strInstance; }
    virtual void SetPhysicalMediaWorkUnit(const CPhysicalMediaWorkUnitPtr& ptrUnit) { m_ptrPhysicalMediaWorkUnit = ptrUnit; }
    virtual void SetExcludedAttributes(uint32_t uAttributes) { m_uExcludedAttributes = uAttributes; }
    virtual void SetScannerCallback(const CScannerCallbackPtr& ptrCallback) { m_ptrCallback = ptrCallback; }
    virtual void SetScanArbiter(CScanArbiter* pArbiter) { m_pArbiter = pArbiter; }
    virtual CZuError SetScannerConfigurationBag(const CBagPtr& ptrBag);
    // Scans one work unit; the base cannot (Win32 50).
    virtual CZuError ProcessWorkUnit(const CWorkUnitPtr& ptrUnit);
    // Scans the physical-media unit set with SetPhysicalMediaWorkUnit, unit by unit.
    virtual CZuError Process();
    virtual std::string getDescription() const { return "CScanEngine"; }
    // Delivers one item to the handler of the slot (Win32 50 when no handler is open).
    virtual CZuError ScanQueryCallback(const CItemPtr& ptrItem);
    virtual CZuError ScanQueryCallbackFiltered(const CItemPtr& ptrItem);
    virtual CZuError ProcessVolumeWorkUnit(const CWorkUnitPtr& ptrUnit) { return ProcessWorkUnit(ptrUnit); }
    // Asks the callback for the volume's handler and keeps it in the slot.
    virtual CZuError OpenOutputHandler(const std::string& strVolume);
    // Empties the slot; safe when nothing is open.
    virtual void CloseOutputHandler();
    virtual CZuError DeletedItemsCallback(const CItemPtr& ptrItem);
    // Whether the engine scans this kind of work unit; the base scans none.
    virtual bool CanProcessWorkUnit(const CWorkUnitPtr&) const { return false; }

    CScannerCallbackPtr GetScannerCallback() const { return m_ptrCallback; }
    CScanArbiter* GetScanArbiter() const { return m_pArbiter; }
    CBagPtr GetScannerConfigurationBag() const { return m_ptrConfigurationBag; }
    COutputHandlerPtr GetOutputHandler() const { return m_ptrOutputHandler; }

protected:
    // The list a walk's items that cannot be backed up go to: the arbiter's, else the callback's;
    // an error when there is none (such an item is never dropped).
    CZuError ScanFailureConsumer(CItemConsumerPtr& ptrFailures) const;

    std::string m_strInstance;
    CPhysicalMediaWorkUnitPtr m_ptrPhysicalMediaWorkUnit;
    uint32_t m_uExcludedAttributes;
    CScannerCallbackPtr m_ptrCallback;
    CScanArbiter* m_pArbiter;
    CBagPtr m_ptrConfigurationBag;
    COutputHandlerPtr m_ptrOutputHandler;

private:
    CScanEngine(const CScanEngine&) = delete;
    CScanEngine& operator=(const CScanEngine&) = delete;
};

typedef std::shared_ptr<CScanEngine> CScanEnginePtr;
