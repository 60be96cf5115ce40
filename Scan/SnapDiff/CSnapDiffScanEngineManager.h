#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/Loadable/Interface/SnapDiffEngine.h"
#include "Platform/ScanEngine/CScanEngine.h"
#include "Scan/SnapDiff/NetAppSecondarySnapInfo.h"
#include "Scan/SnapDiff/sNasFsBkpPathInfo.h"

// The scan engine of SnapDiff catalogs as this library sees it. The engine itself lives in the
// library "QdWEXSnapDiffScanEngine" (lib<name>.so, found by CZuLibrary, Platform/Loadable/
// Interface/SnapDiffEngine.h), whose entry "GetSnapDiffScanEngine" makes a new engine of the
// library on every call; getInstance hands it out inside a CSnapDiffPluginEngine. The library is
// loaded once per process and stays loaded; only its entry point is kept.
//
// The engine walks the array's list of changed files of each SnapDiff work unit and feeds the
// items through a CSnapDiffConsumer; the two operations below are the engine's answers to the
// SnapDiff catalog job, which this class answers with success and unchanged outputs.
class CSnapDiffScanEngineManager : public CScanEngine
{
public:
    CSnapDiffScanEngineManager();
    ~CSnapDiffScanEngineManager() override;

    // Whether SnapDiff can be used for the job's snapshots and whether the snapshots named in the
    // metadata are present.
    virtual CZuError ValidateSnapDiffSnapInfo(bool& bSupported, bool& bSnapshotsPresent, uint64_t& ullEngineId);
    // May complete the records of the map from the paths' secondary copies.
    virtual CZuError GetSecondarySnapInfo(SnapDiffMetadataMap& mapMetadata, NetAppSecondarySnapInfo& secondary, int64_t llJobId);

    // A new engine of the library; the library is loaded by the first successful call. Errors:
    // the loader's error; Win32 6 "GetAddress return SUCCESS but function handle is NULL"; Win32 8
    // when the entry makes no engine. A failed call leaves nothing loaded for the next one.
    static CZuError getInstance(std::shared_ptr<CScanEngine>& ptrEngine);
    // The same from a given library file (tests).
    static CZuError getInstanceFrom(const std::string& strLibraryFile, std::shared_ptr<CScanEngine>& ptrEngine);
    // How many times the process loaded an engine library (tests and the job's log).
    static unsigned GetLoadCount();

    static constexpr const char* kLibraryName = "QdWEXSnapDiffScanEngine";
    static constexpr const char* kEntry = "GetSnapDiffScanEngine";

private:
    static PFN_GetSnapDiffScanEngine m_pfnGetSnapDiffEngine;
};

typedef std::shared_ptr<CSnapDiffScanEngineManager> CSnapDiffScanEngineManagerPtr;
