/*
 * Gives the default answer to each question a scan puts to its callback, for derived classes to
 * override where they have something to offer. Getters hand out the shared pointers the base
 * holds, empty or not, with success, so a caller tests the pointer as well as the error. Calls for
 * output the base cannot provide empty their out-pointers and return an error. The abort flag
 * links threads: one call sets it and scan threads poll it; nothing here sets it back to false.
 */
#include "Platform/ScanEngine/CScannerCallback.h"

#include "Base/CLogWriter.h"
#include "Base/FXWin32Error.h"

CScannerCallback::CScannerCallback() : m_bAborted(false) {}

CScannerCallback::~CScannerCallback() {}

bool CScannerCallback::IsAborted()
{
    // Relaxed order is enough for a flag polled on its own: a thread that sees true may not
    // conclude that it also sees other data written before the abort.
    return m_bAborted.load(std::memory_order_relaxed);
}

std::string CScannerCallback::AsString() const
{
    return "CScannerCallback";
}

void CScannerCallback::Abort()
{
    m_bAborted.store(true, std::memory_order_relaxed);
}

std::string CScannerCallback::GetPersistFolderName()
{
    return std::string();
}

CZuError CScannerCallback::GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler)
{
    // Emptied first, so a caller that reuses its pointer from volume to volume is not left with
    // the previous volume's handler after the error.
    ptrHandler.reset();
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "No output handler for volume [%s]", strVolume.c_str());
}

bool CScannerCallback::AreMaintenanceOperationsAllowed()
{
    return true;
}

void CScannerCallback::LogVolumeScanComplete(const std::string& strVolume, const std::string& strFirst,
                                             const std::string& strSecond)
{
    LOG(3, "Volume scan complete [%s] [%s] [%s]", strVolume.c_str(), strFirst.c_str(), strSecond.c_str());
}

CZuError CScannerCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    // Entries the caller already had are dropped; success with an empty list means there is no
    // engine to offer, not a failure.
    listEngines.clear();
    return CZuError::Success();
}

CZuError CScannerCallback::GetPostProcessingOptionsInstance(std::shared_ptr<CPostProcessingOptions>& ptrOptions)
{
    ptrOptions = m_ptrPostProcessingOptions;
    return CZuError::Success();
}

CZuError CScannerCallback::GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions)
{
    ptrOptions = m_ptrScannerOptions;
    return CZuError::Success();
}

bool CScannerCallback::IsBackupFromRemoteVolumes()
{
    return false;
}

CZuError CScannerCallback::GetOutputResources(const std::string& strVolume, std::shared_ptr<CItemConsumer>& ptrDirChange,
                                              std::shared_ptr<CItemConsumer>& ptrCollect,
                                              std::shared_ptr<CItemEvaluator>& ptrEvaluator,
                                              std::shared_ptr<CItemConsumer>& ptrAncestors)
{
    // All four are emptied before the error, so consumers of an earlier volume cannot be mixed
    // with this one's.
    ptrDirChange.reset();
    ptrCollect.reset();
    ptrEvaluator.reset();
    ptrAncestors.reset();
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No output resources for volume [%s]", strVolume.c_str());
}

CZuError CScannerCallback::GetFlatCollectFile(std::shared_ptr<CItemConsumer>& ptrConsumer, ECollectType eType, int nIndex,
                                              const std::string&)
{
    ptrConsumer.reset();
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "No collect file of type %d, index %d", int(eType), nIndex);
}

CZuError CScannerCallback::GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer)
{
    // Success does not promise a consumer: the pointer is empty until SetScanFailureConsumer has
    // been given one.
    ptrConsumer = m_ptrBaseScanFailureConsumer;
    return CZuError::Success();
}

CZuError CScannerCallback::ImpersonateUser()
{
    return CZuError::Success();
}

void CScannerCallback::OnScannerError(CScanEngine*, CZuError& error, bool& bContinue, bool& bReportFailure,
                                      bool& bAbortScan)
{
    LOG(3, "Scanner error: %s", error.AsString().c_str());
    // The three answers are assigned whatever the caller had in them, so an override that calls
    // the base must set its own answers afterwards.
    bContinue = true;
    bReportFailure = true;
    bAbortScan = false;
}

CZuError CScannerCallback::SetScannerConfigurationBag(const CBagPtr& ptrBag)
{
    // The pointer is replaced without a lock and GetParameter reads it without one, so this call
    // has to come before the scan threads start.
    m_ptrConfigurationBag = ptrBag;
    return CZuError::Success();
}

void CScannerCallback::OnWalkRootOpened(int /*fdFolder*/, uid_t /*owner*/)
{
}

void CScannerCallback::OnWalkRootEntry(int /*fdParent*/, const char* /*name*/, const struct stat& /*status*/,
                                       uid_t /*owner*/)
{
}

std::set<std::pair<std::pair<dev_t, ino_t>, uint64_t>> CScannerCallback::GetWalkedRoots(uid_t /*owner*/)
{
    // An empty set makes a walk leave out nothing as already walked.
    return std::set<std::pair<std::pair<dev_t, ino_t>, uint64_t>>();
}

std::set<std::pair<std::pair<dev_t, ino_t>, std::pair<std::pair<dev_t, ino_t>, std::string>>> CScannerCallback::GetWalkedEntries(uid_t /*owner*/)
{
    return std::set<std::pair<std::pair<dev_t, ino_t>, std::pair<std::pair<dev_t, ino_t>, std::string>>>();
}
