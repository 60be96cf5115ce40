#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/CItemEvaluator.h"
#include "Platform/ScanEngine/COutputHandler.h"

class CScanEngine;
class CPostProcessingOptions;
class CScannerOptions;

// Kinds of collect file a scan engine may ask the callback for.
enum ECollectType
{
    eCollectTypeWorkUnit = 1,     // the numbered collect file of one output group
    eCollectTypeScanFailures = 2  // the job's scan-failures file
};

// What the scan machinery calls back into while it scans: the abort test, the output handler of
// each source volume, the scan engines to use, the failure consumer and the job's settings.
// The scan threads call it concurrently; the base keeps only the aborted flag (atomic), the
// configuration bag (set before the scan starts) and the two option pointers.
class CScannerCallback
{
public:
    CScannerCallback();
    virtual ~CScannerCallback();

    // The aborted flag, set by Abort.
    virtual bool IsAborted();
    virtual std::string AsString() const;
    virtual void Abort();
    virtual std::string GetPersistFolderName();
    // The handler that receives the items of the source volume; the base has none (Win32 50).
    virtual CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler);
    virtual bool AreMaintenanceOperationsAllowed();
    virtual void LogVolumeScanComplete(const std::string& strVolume, const std::string& strFirst,
                                       const std::string& strSecond);
    // The engines the scan may use; the base lists none (the arbiter then uses its own walker).
    virtual CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines);
    virtual CZuError GetPostProcessingOptionsInstance(std::shared_ptr<CPostProcessingOptions>& ptrOptions);
    virtual CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions);
    virtual bool IsBackupFromRemoteVolumes();
    // The consumers of a volume that already has an output group; the base knows none (1168).
    virtual CZuError GetOutputResources(const std::string& strVolume, std::shared_ptr<CItemConsumer>& ptrDirChange,
                                        std::shared_ptr<CItemConsumer>& ptrCollect,
                                        std::shared_ptr<CItemEvaluator>& ptrEvaluator,
                                        std::shared_ptr<CItemConsumer>& ptrAncestors);
    // A collect writer of the given kind; the base has none (Win32 50).
    virtual CZuError GetFlatCollectFile(std::shared_ptr<CItemConsumer>& ptrConsumer, ECollectType eType, int nIndex,
                                        const std::string& strMode);
    // The consumer of failed items (may hand out an empty pointer: failures are then logged only).
    virtual CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer);
    virtual CZuError ImpersonateUser();
    // A scan engine met an error. On return: bContinue false stops the current work unit,
    // bReportFailure false keeps the failure out of the failure consumer, bAbortScan true stops
    // the whole pass. The base logs the error and answers continue, report, do not abort.
    virtual void OnScannerError(CScanEngine* pEngine, CZuError& error, bool& bContinue, bool& bReportFailure,
                                bool& bAbortScan);
    // A walk opened its root folder (fdFolder, a scan thread's, valid for the call only); owner: the
    // user the walk is held to (CLinkChain; 0: none). The base keeps nothing.
    virtual void OnWalkRootOpened(int fdFolder, uid_t owner);
    // A walk delivered its root, an entry that is no folder (a file, a link ...): name in the
    // folder fdParent, with the status the walk read (valid for the call only). The base keeps
    // nothing.
    virtual void OnWalkRootEntry(int fdParent, const char* name, const struct stat& status, uid_t owner);
    // Folders ((device, inode), id of the mount it was read on, 0: not told) the walks of the job
    // have walked as roots and still hold, of those that cover a walk held to `owner` (a walk held
    // to a user covers only that user's): a walk that meets one on that mount leaves it (it is
    // walked). The base has none.
    virtual std::set<std::pair<std::pair<dev_t, ino_t>, uint64_t>> GetWalkedRoots(uid_t owner);
    // Files and links ((device, inode), and their folder's (device, inode) and their name in it)
    // the walks of the job took as roots and still hold (as GetWalkedRoots): a walk that meets one
    // leaves it (it was delivered). The base has none.
    virtual std::set<std::pair<std::pair<dev_t, ino_t>, std::pair<std::pair<dev_t, ino_t>, std::string>>>
    GetWalkedEntries(uid_t owner);

    CZuError SetScannerConfigurationBag(const CBagPtr& ptrBag);
    CBagPtr GetScannerConfigurationBag() const { return m_ptrConfigurationBag; }
    void SetScanFailureConsumer(const std::shared_ptr<CItemConsumer>& ptrConsumer) { m_ptrBaseScanFailureConsumer = ptrConsumer; }

    // One setting of the job from the configuration bag. The output changes only when the bag
    // holds the key with a value of the asked kind. No bag: error 13 when mandatory, else
    // success. A value of another kind: error 13 "PropertyName=[key], error=[...]". A missing
    // key: success unless mandatory; any other failure is the bag's error.
    template <typename T>
    CZuError GetParameter(const std::string& strKey, T& value, bool bMandatory) const
    {
        if (!m_ptrConfigurationBag)
        {
            if (bMandatory)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData);
            return CZuError::Success();
        }
        CZuError error = m_ptrConfigurationBag->Read(strKey, value);
        if (!error.IsError())
            return error;
        if (FXErrorUtil::IsWin32(error, FXWin32::kInvalidData))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "PropertyName=[%s], error=[%s]", strKey.c_str(),
                                           error.AsString(eErrorOutputText).c_str());
        if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound) && !bMandatory)
            return CZuError::Success();
        return error.Push(FXLOC);
    }

protected:
    std::atomic<bool> m_bAborted;
    CBagPtr m_ptrConfigurationBag;
    std::shared_ptr<CPostProcessingOptions> m_ptrPostProcessingOptions;
    std::shared_ptr<CScannerOptions> m_ptrScannerOptions;
    std::shared_ptr<CItemConsumer> m_ptrBaseScanFailureConsumer;

private:
    CScannerCallback(const CScannerCallback&) = delete;
    CScannerCallback& operator=(const CScannerCallback&) = delete;
};

typedef std::shared_ptr<CScannerCallback> CScannerCallbackPtr;
