/*
 * Connects the file-system scan job to the object server's document list. GetScanEngineList
 * triggers init, which reads the instance and ids from the options bag, loads the query library
 * and creates the query object that the scan engine then shares. GetOutputHandler builds a
 * numbered group of work files for each request and records it in a list guarded by
 * m_csOutputResources. After the scan that list feeds the collect-file post-processing and
 * Compact, which folds the groups' dir-change files into one.
 */
#include "Scan/Lorestack/LorestackCallback.h"

#include <sys/stat.h>

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_lock.h"
#include "Platform/Config/QDRealmset.h"
#include "Platform/PluginHost/CPluginHost.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"
#include "Platform/ScanEngine/CItemEvaluator.h"
#include "Platform/Services/QDPI_Base.h"
#include "Platform/Services/QDPI_EventManager.h"
#include "Scan/Lorestack/CLorestackCollectFile.h"
#include "Scan/Lorestack/CLorestackDirChangeConsumer.h"
#include "Scan/Lorestack/CLorestackFileNameFactory.h"
#include "Scan/Lorestack/CLorestackPostProcessCollectFiles.h"
#include "Scan/Lorestack/CLorestackScanEngine.h"
#include "Scan/Lorestack/CLorestackScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

LorestackCallback::LorestackCallback() {}

LorestackCallback::~LorestackCallback()
{
    // The query object's code lives in the library, so this reference must go before the library
    // is unloaded; the other way round its destructor would run in unmapped code. Scan engines
    // share the object, so they have to be gone by now as well.
    m_ptrQueries.reset();
    m_library.Free();
}

std::string LorestackCallback::AsString() const { return CScanJobCallback::AsString() + "/LorestackCallback"; }

CZuError LorestackCallback::GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions)
{
    // Made on first use and then kept, so the configuration loaded through one call is what the
    // scan engine and init find through a later one.
    if (!m_ptrScannerOptions)
        m_ptrScannerOptions = std::make_shared<CLorestackScannerOptions>();
    ptrOptions = m_ptrScannerOptions;
    return CZuError();
}

std::shared_ptr<CFileNameFactory> LorestackCallback::GetFileNameFactory(unsigned int uBackupLevel,
                                                                        const std::string& strResultsPath)
{
    // The factory is kept while level and folder stay the same; a change of either one replaces
    // it, since both are fixed in the factory when it is made.
    if (!m_ptrFileNameFactory || uBackupLevel != m_uBackupLevel || strResultsPath != m_strResultsPath)
    {
        m_uBackupLevel = uBackupLevel;
        m_strResultsPath = strResultsPath;
        m_ptrFileNameFactory = std::make_shared<CLorestackFileNameFactory>(uBackupLevel, strResultsPath);
    }
    return m_ptrFileNameFactory;
}

CZuError LorestackCallback::LibraryNotLoaded(CZuError error, const std::string& strPath)
{
    // A library that is not there was never installed: said in those words, with a number of its own.
    struct stat libraryStatus;
    // The test uses lstat, so a link whose target is gone still counts as present and is reported
    // below as not loadable. Other errno values, such as a denied folder, also take the second way
    // with the loader's own error.
    if (::lstat(strPath.c_str(), &libraryStatus) != 0 && errno == ENOENT)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kObjectServerNotInstalled,
                                       "The object-server query library is not installed: [%s] does not exist",
                                       strPath.c_str())
            .Advise(EAdvice::eObjectServerLibraryMissing);
    LOG(0, "Unable load shared library '%s': %s", strPath.c_str(), error.AsString().c_str());
    return error.Push(FXLOC, "The object-server query library cannot be loaded").Advise(EAdvice::eObjectServerLibraryUnloadable);
}

CZuError LorestackCallback::init()
{
    // A missing bag and a missing instance value give the same text, because without the bag there
    // is no instance either.
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Bag don't have 'instance' set");
    std::string strInstance;
    CZuError error = idInstance.Read(*ptrBag, strInstance);
    if (error.IsError())
        return error.Push(FXLOC, "Bag don't have 'instance' set");
    uint32_t uAppId = 0;
    error = idAppId.Read(*ptrBag, uAppId);
    if (error.IsError())
        return error.Push(FXLOC, "Bag don't have 'appId' set");
    uint64_t ullRealmsetId = 0;
    error = idOptionsRealmsetId.Read(*ptrBag, ullRealmsetId);
    if (error.IsError())
        return error.Push(FXLOC, "Bag don't have 'realmsetId' set");
    // The query library takes both as int.
    if (uAppId > uint32_t(INT32_MAX) || ullRealmsetId > uint64_t(INT32_MAX))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] %u or [%s] %llu is out of range", idAppId.Text(), uAppId,
                                       idOptionsRealmsetId.Text(), (unsigned long long)ullRealmsetId);
    // The range check above makes both conversions exact. A realmset id of 3000000000, for
    // example, was refused there instead of turning negative here.
    const int32_t nAppId = int32_t(uAppId);
    const int32_t nRealmsetId = int32_t(ullRealmsetId);

    QDPI_EventManager::setFocus(strInstance);

    QDRealmset realmset{uint32_t(nRealmsetId)};
    // The GUID is asked for only after init of the realmset answered 0; a failure of either ends
    // in the same error.
    std::string strRealmsetGUID;
    if (realmset.init() != 0 || realmset.getRealmsetGUID(strRealmsetGUID) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to get Realmset information for RealmsetId:%d", nRealmsetId);

    std::string strPath = QDPI_Base().getHomeDirectory();
    // The slash is added only when it is missing, so a home directory with or without a trailing
    // slash gives the same path.
    if (!strPath.empty() && strPath.back() != '/')
        strPath += '/';
    strPath += kLibraryName;
    error = m_library.Load(strPath, false);
    // Attaching to the plugin host counts as part of loading. When it fails, the library is freed
    // again and the attach error goes the same way as a load error.
    if (!error.IsError() && (error = CPluginHost::Attach(m_library)).IsError())
        m_library.Free();
    if (error.IsError())
        return LibraryNotLoaded(error, strPath);
    void* pAddress = nullptr;
    error = m_library.GetAddress(kEntryName, pAddress);
    if (error.IsError() || !pAddress)
    {
        // A lookup can fail with an error or succeed with a null address. Only the first has an
        // error text to log; the message below covers both.
        if (error.IsError())
            LOG(0, "Unable find symbol '%s' in [%s]: %s", kEntryName, strPath.c_str(), error.AsString().c_str());
        return FXErrorUtil::ErrorQDResult(FXLOC, 1, "Unable find symbol '%s' in loaded shared library '%s': %s", kEntryName,
                                          strPath.c_str(),
                                          error.IsError() ? error.AsString(eErrorOutputText).c_str() : "null address");
    }

    // The entry takes a 32-bit job id: both values are logged so that a cut id can be traced.
    const int nJobId = int(uint32_t(uint64_t(m_llJobId)));
    LOG(13, "%s:%d - i_appId:%d, m_llJobId:%d, i_realmsetId:%d, RealmsetGUID:%s, QD_OBJSRV_DBREG_PREFIX:%s", __FILE__,
        __LINE__, nAppId, nJobId, nRealmsetId, strRealmsetGUID.c_str(), "OS");
    // Only the low 32 bits are kept: job id 4294967301 becomes 5, which differs from the full id
    // and is logged. The call is made all the same.
    if (int64_t(nJobId) != m_llJobId)
        LOG(0, "The job id %lld is passed to the object server as %d", (long long)m_llJobId, nJobId);
    // The address carries no type, so the compiler cannot check this call.
    // PFN_CreateInstanceOfObjSrvQueries must match the signature of the library's function
    // exactly.
    auto pfnCreate = reinterpret_cast<PFN_CreateInstanceOfObjSrvQueries>(pAddress);
    ObjSrvQueriesInterface* pQueries = pfnCreate(nAppId, nJobId, nRealmsetId, strRealmsetGUID.c_str(), "OS");
    if (!pQueries)
        return FXErrorUtil::ErrorQDResult(FXLOC, 1, "Unable create instance of ObjSrvQueries object.");
    // From here the shared pointer owns the object and deletes it when the last holder, this
    // callback or an engine, lets go.
    m_ptrQueries.reset(pQueries);
    return CZuError();
}

CZuError LorestackCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    listEngines.clear();
    // A query object from an earlier call is reused. After a failed init the next call tries
    // again, and the error is kept for GetOutputHandler.
    if (!m_ptrQueries)
    {
        CZuError error = init();
        if (error.IsError())
        {
            m_initError = error;
            return error.Push(FXLOC);
        }
    }
    if (!m_ptrQueries)
        return FXErrorUtil::ErrorQDResult(FXLOC, 1, "Object Server Query instance is not initialized");
    // Every successful call makes a new engine with its own walked flag, so engines from two calls
    // would each list the documents.
    listEngines.push_back(std::make_shared<CLorestackScanEngine>(m_ptrQueries));
    return CZuError();
}

CZuError LorestackCallback::GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler)
{
    LOG(0, "SourceVolumeName=%s", strVolume.c_str());
    // The remembered error is copied before Push, so m_initError keeps its original form however
    // many groups are refused.
    if (!m_ptrQueries)
        return m_initError.IsError() ? CZuError(m_initError).Push(FXLOC)
                                     : FXErrorUtil::ErrorQDResult(FXLOC, 1, "Object Server Query instance is not initialized");
    int32_t nGroup = 0;
    {
        // The number is taken under the lock, so two groups opened at the same time never share
        // file names. A group that fails further down leaves a gap in the numbering.
        auto_lock guard(m_csOutputResources);
        nGroup = ++m_nOutputResourcesCount;
    }
    std::shared_ptr<CFileNameFactory> ptrNames = GetFileNameFactory();
    if (!ptrNames)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "The job has no work-file names");
    auto ptrEvaluator = std::make_shared<CItemEvaluator>();
    auto ptrDirChange = std::make_shared<CLorestackDirChangeConsumer>(m_llJobId, ptrNames->WorkUnitDirChangeTemp(nGroup),
                                                                      ptrNames->WorkUnitDirChange(nGroup), "w");
    ptrDirChange->SetUseUncMoniker(false);
    auto ptrCollect = std::make_shared<CLorestackCollectFile>(m_llJobId, ptrNames->WorkUnitCollect(nGroup), "w");
    // The constructor cannot return an error, so a failed open is asked for here, before the file
    // is put into a chain.
    CZuError error = ptrCollect->GetOpenError();
    if (error.IsError())
        return error.Push(FXLOC, "Cannot open the collect file of output group %d", nGroup);
    std::shared_ptr<CItemConsumer> ptrFailures;
    error = GetScanFailureConsumer(ptrFailures);
    if (error.IsError())
        return error.Push(FXLOC);
    // The collect file gets the job's failure consumer as well, which is why a group cannot be
    // made when that consumer is not available.
    ptrCollect->SetFailureConsumer(ptrFailures);
    auto ptrChain = std::make_shared<CDirChangeCollectItemConsumer>(m_llJobId, ptrEvaluator, ptrDirChange, ptrEvaluator,
                                                                    ptrCollect);

    // The group is recorded only after every step that can refuse it. Post-processing and Compact
    // therefore meet complete groups only.
    COutputResources resources;
    resources.m_nIndex = nGroup;
    resources.m_strSourceVolume = strVolume;
    FXErrorUtil::Ignore(FXPath::QDGetVolumeUniqueId(strVolume, resources.m_strVolumeId), FXLOC,
                        "a bucket name is no volume; the id stays empty");
    resources.m_ptrDirChangeConsumer = ptrDirChange;
    resources.m_ptrCollectConsumer = ptrCollect;
    {
        auto_lock guard(m_csOutputResources);
        m_listOutputResources.push_back(resources);
    }
    // The handler keeps the chain, while the list above holds its own references to both files, so
    // they outlive the handler and can be closed and merged later.
    ptrHandler = std::make_shared<CConsumerOutputHandler>(ptrChain);
    return CZuError();
}

std::shared_ptr<IPostProcessCollectFiles> LorestackCallback::GetPostProcessCollectFilesInterface()
{
    // The post-processor copies the list, so groups opened after this call are unknown to it. It
    // has to be fetched once the scan has opened its last group.
    auto_lock guard(m_csOutputResources);
    return std::make_shared<CLorestackPostProcessCollectFiles>(m_listOutputResources);
}

std::shared_ptr<ISplitCollectFiles> LorestackCallback::GetSplitCollectFileInterface() { return nullptr; }

// Compacts each group's dir-change file, adds them all to one consolidated file, compacts that and
// finally deletes the group files. An error at any step before the deletion returns early and
// leaves the group files in place.
CZuError LorestackCallback::Compact()
{
    // Only the pointers are gathered under the lock; the slow file work below runs without it.
    std::list<std::shared_ptr<CFlatDirChangeFile>> listGroups;
    {
        auto_lock guard(m_csOutputResources);
        for (const COutputResources& resources : m_listOutputResources)
            if (auto ptrGroup = std::dynamic_pointer_cast<CFlatDirChangeFile>(resources.m_ptrDirChangeConsumer))
                listGroups.push_back(ptrGroup);
    }
    for (const auto& ptrGroup : listGroups)
    {
        // All groups are compacted before the consolidated file is created, so a failure here
        // leaves nothing half merged.
        CZuError error = ptrGroup->Compact(true);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    std::shared_ptr<CFileNameFactory> ptrNames = GetFileNameFactory();
    if (!ptrNames)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "The job has no work-file names");
    CFlatDirChangeFile total(m_llJobId, ptrNames->ConsolidatedDirChangeTemp(), ptrNames->ConsolidatedDirChange(0), "w");
    total.SetUseUncMoniker(true);
    // A group file that cannot be merged fails the compaction and every group file stays: the
    // merged file would miss its records.
    for (const auto& ptrGroup : listGroups)
    {
        CZuError error = total.Add(*ptrGroup);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot merge the dir-change file [%s]", ptrGroup->GetFileName().c_str());
    }
    CZuError error = total.Compact(true);
    if (error.IsError())
        return error.Push(FXLOC);
    // Deletion waits until the consolidated file is complete. A file that cannot be deleted does
    // not fail the job, since its records are already merged.
    for (const auto& ptrGroup : listGroups)
        FXErrorUtil::Ignore(FXFile::RemoveFile(ptrGroup->GetFileName()), FXLOC, "merged into the consolidated file");
    return CZuError();
}

// This scan keeps no status file; both status methods report success without doing anything.
CZuError LorestackCallback::CreateStatusFile(const std::string& /*strResultsPath*/) { return CZuError(); }

CZuError LorestackCallback::SaveStatus() { return CZuError(); }
