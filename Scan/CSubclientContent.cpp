/*
 * Drives the loading of one subclient's selection into a shared configuration object. Process runs
 * ProcessSteps, which calls Initialize and then walks a table of member functions until one fails.
 * Work that depends on the platform goes to m_ptrPrivate, created in the constructor with a
 * pointer back to this object. Initialize has to precede the configuration load, because it sets
 * the application id and subclient name that the load passes on. Entries a step had to refuse are
 * gathered in a list, which becomes an error once that step is done.
 */
#include "Scan/CSubclientContent.h"

#include <new>

#include "Base/CAutoTimeCounter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/FSSubclientConf.h"
#include "Platform/Config/Subclient.h"
#include "Platform/Content/WellKnownFolderImpl.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CSubclientContentUnix.h"

namespace
{

// A step's failure with this level's location and text; a failure that already says which
// options of the job could not be loaded keeps its words.
CZuError Failed(CZuError error, const FXCodeLocation& location, const char* text)
{
    if (FXErrorUtil::IsWin32(error, FXEventId::kTaskOptions))
        return error.Push(location);
    return error.Push(location, "%s", text);
}
} // namespace

CSubclientContent::CSubclientContent(const std::string& strAppId, const std::string& strClientName,
                                     const CTimeStamp& referenceTime)
    : CSubclientContent(strAppId, 0, std::string(), strClientName, referenceTime)
{
}

CSubclientContent::CSubclientContent(const std::string& strAppId, QDBkpLevel backupLevel,
                                     const std::string& strResultsFolder, const std::string& strClientName,
                                     const CTimeStamp& referenceTime)
    : m_strAppId(strAppId),
      m_bDefaultSubClient(false),
      m_bLoadContentFile(false),
      m_bCacheDBBackup(false),
      m_strClientName(strClientName),
      m_ullSubclientId(0),
      m_iInstanceBaseVersion(0),
      m_backupLevel(backupLevel),
      m_strResultsFolder(strResultsFolder),
      m_jobReferenceTime(referenceTime),
      m_bDisableSkipOverlappingContent(false)
{
    // The derived part of the object does not exist yet, so a derived override of
    // InitializePrivate is not run from here. A constructor returns no error, so a failure is only
    // logged.
    CZuError error = CSubclientContent::InitializePrivate();
    if (error.IsError())
        LOG(-1, "The platform part of the sub-client content could not be made: %s", error.AsString().c_str());
    m_ptrConfiguration = std::make_shared<CScanContentConfiguration>();
}

CSubclientContent::~CSubclientContent()
{
}

CZuError CSubclientContent::InitializePrivate()
{
    // The platform half gets a plain pointer to this object. During construction it must not count
    // on derived overrides through that pointer.
    m_ptrPrivate = std::make_shared<CSubclientContentUnix>(this);
    return CZuError::Success();
}

CZuError CSubclientContent::Process()
{
    return ProcessSteps(false);
}

CZuError CSubclientContent::ProcessSteps(bool bContentAndFiltersOnly)
{
    QDDebugFunction trace(2, __PRETTY_FUNCTION__);
    // A virtual call, so a derived class such as the analytics content adds its own settings here
    // before the first load step.
    CZuError error = Initialize();
    if (error.IsError())
        return Failed(error, FXLOC, "Initialize failed");

    // The loading steps are timed together, whether they succeed or not (Initialize times itself).
    const CScanPerformanceCounterPtr counters = CScanPerformanceCounter::GetInstance();
    CAutoTimeCounter timer(counters ? counters->GetCounter(CScanPerformanceCounter::eSubclientContent) : nullptr);

    struct Step
    {
        // A call through a pointer to a virtual member still reaches the derived override, so the
        // table may name this class and yet run the steps of the actual one.
        CZuError (CSubclientContent::*run)();
        const char* text;
    };
    // The order matters: ReviewScanContent builds filter sets from the path lists and so follows
    // the loaders, and PostProcess judges the content once it is loaded. The shortened run takes
    // the first three entries by position, so a step put in among them changes what it loads. The
    // cast picks the LoadSystemFilters overload without a parameter.
    static const Step kSteps[] = {
        {&CSubclientContent::LoadContent, "Failed to load subclient content"},
        {&CSubclientContent::LoadScanContentExceptions, "GetScanContentNoDirs failed"},
        {&CSubclientContent::LoadFilterContent, "GetNoNamesAndYesNames failed"},
        {&CSubclientContent::LoadSpecialContentFilters, "LoadSpecialContentFilters failed"},
        {&CSubclientContent::LoadSpecialContentFilterExceptions, "LoadSpecialContentFilterExceptions failed"},
        {static_cast<CZuError (CSubclientContent::*)()>(&CSubclientContent::LoadSystemFilters),
         "LoadSystemFilters failed"},
        {&CSubclientContent::LoadAndParseBlackListScanContent, "LoadAndParseBlackListScanContent failed"},
        {&CSubclientContent::ReviewScanContent, "ReviewScanContent failed"},
        {&CSubclientContent::PostProcess, "PostProcess failed"},
    };
    // The first three steps load the content, its exceptions and the filters.
    const size_t nSteps = bContentAndFiltersOnly ? 3 : sizeof(kSteps) / sizeof(kSteps[0]);
    for (size_t i = 0; i < nSteps; ++i)
    {
        const Step& step = kSteps[i];
        error = (this->*step.run)();
        // A step may return success and still have refused entries, so the list is looked at after
        // each step. A failure of the step itself takes precedence and is returned instead.
        if (!error.IsError() && !m_listRefusedSelectionEntries.empty())
            error = RefusedSelectionEntriesError(FXLOC);
        if (error.IsError())
            return Failed(error, FXLOC, step.text);
    }
    return CZuError::Success();
}

void CSubclientContent::RefuseSelectionEntry(const std::string& strKind, const std::string& strEntry,
                                             const CZuError& reason)
{
    LOG(-1, "The %s [%s] of sub-client [%s] cannot be used, the job stops: %s", strKind.c_str(), strEntry.c_str(),
        m_strSubclientName.c_str(), reason.AsString().c_str());
    // The list keeps the kind and the entry for the final error; the reason appears only in the
    // log line above.
    m_listRefusedSelectionEntries.push_back(strKind + " [" + strEntry + "]");
}

CZuError CSubclientContent::RefusedSelectionEntriesError(const FXCodeLocation& location) const
{
    std::string strEntries;
    // The separator goes before each entry but the first, so "A" and "B" become "A, B".
    for (const std::string& strEntry : m_listRefusedSelectionEntries)
        strEntries += (strEntries.empty() ? "" : ", ") + strEntry;
    return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidParameter,
                                   "Sub-client [%s] has exceptions or filters without a canonical path (%s): without "
                                   "them the job would select more or less than configured",
                                   m_strSubclientName.c_str(), strEntries.c_str());
}

CZuError CSubclientContent::Initialize()
{
    // Counted as the scan's first step (counter value 0).
    const CScanPerformanceCounterPtr counters = CScanPerformanceCounter::GetInstance();
    CAutoTimeCounter timer(counters ? counters->GetCounter(CScanPerformanceCounter::eBackupTypeEvaluation) : nullptr);
    if (!m_ptrConfiguration)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate memory for CScanContentConfiguration object");
    m_ptrApplicationId.reset(new (std::nothrow) ApplicationId(m_strAppId));
    if (!m_ptrApplicationId)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate memory for ApplicationId object");
    Subclient* pSubclient = m_ptrApplicationId->getSubclient(nullptr);
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting sub-client");
    m_ullSubclientId = pSubclient->getSubclientId();
    // Until this call succeeds m_strSubclientName is empty, and log lines or errors that quote it
    // show no name.
    int result = pSubclient->getSubclientName(m_strSubclientName, nullptr);
    if (result != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, result, "Error getting the sub-client name");
    // An object set earlier through SetWellKnownFolderImpl is kept; a default one is made only
    // when there is none.
    if (!m_ptrWellKnownFolders)
    {
        m_ptrWellKnownFolders.reset(new (std::nothrow) WellKnownFolderImpl());
        if (!m_ptrWellKnownFolders)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    }
    // Runs last, when the application id, the subclient name and the folder object are already in
    // place on the object the platform half was given.
    CZuError error = m_ptrPrivate->Initialize();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSubclientContent::LoadSubClientConfiguration()
{
    CZuError error = LoadSubClientConfigurationAsOf(0);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSubclientContent::LoadSubClientConfigurationAsOf(int64_t llAsOf)
{
    // Replaces the configuration of an earlier load. After a failed load the new object remains
    // set, so a pointer from GetSubclientConf that is not null does not prove that the load
    // succeeded.
    m_ptrSubclientConf.reset(new (std::nothrow) FSSubclientConf());
    if (!m_ptrSubclientConf)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate memory for FSSubclientConf object");
    m_ptrSubclientConf->setAllowOverlapSCContent(true);
    m_ptrSubclientConf->SetPatternOptimization(true);
    // The name, like the application id passed to load below, comes from Initialize, which must
    // have run before.
    m_ptrSubclientConf->setSCName(m_strSubclientName);
    int result = m_ptrSubclientConf->load(m_ptrApplicationId.get(), time_t(llAsOf));
    // Only a negative result counts as failure; zero and positive results go on.
    if (result < 0)
    {
        // Reporting the event is an extra: without a client it is only logged, and the error below
        // is returned in every case.
        std::shared_ptr<CBackupJobClient> ptrJobClient = CBackupJobClient::instance();
        if (!ptrJobClient)
            LOG(-1, "No job-manager client: the failed sub-client configuration load is not reported as an event");
        else if (m_ptrSubclientConf->getErrCode() == 3)
        {
            *ptrJobClient << m_strSubclientName;
            // Error code 3 gets an event of its own, and the subclient name is streamed into the
            // client before it is raised. Other codes set a pending cause instead.
            ptrJobClient->MajorEvent(FXEventId::kSubclientNotConfigured, 0, 0);
        }
        else
            ptrJobClient->setPendingCauseAndEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kSubclientLoadFailed),
                                                  6, 0, false, 300, false, 0, 0, 0, 0);
        return FXErrorUtil::ErrorQDResult(FXLOC, result, "Sub-client configuration load failed, AppId=%s",
                                          m_strAppId.c_str());
    }
    // The platform half follows only after a load that did not fail, so it can rely on
    // m_ptrSubclientConf being filled.
    CZuError error = m_ptrPrivate->LoadSubClientConfiguration();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSubclientContent::ReviewScanContent()
{
    // Filter sets come before the platform review. Paths added to the lists after this call are
    // not in the sets it built.
    m_ptrConfiguration->BuildFilterSetsFromPathLists();
    return m_ptrPrivate->ReviewScanContent();
}

CZuError CSubclientContent::EventError(const FXCodeLocation& location, uint32_t eventId, const std::string* pArgument)
{
    CZuError event = FXErrorUtil::ErrorEventMessage(location, eventId);
    if (pArgument)
        event << pArgument->c_str();
    return event;
}

void CSubclientContent::SendPendingCauseAndEvent(const CZuError& event)
{
    // A missing sink costs only the report. Nothing is returned, so the caller still has to return
    // the error itself.
    ISendEventInterfacePtr ptrSink = ISendEventInterface::GetInstance();
    if (ptrSink)
        ptrSink->SetPendingCauseAndEvent(event, 6, 0);
    else
        LOG(-1, "No event sink: event [%s] is not reported", event.AsString().c_str());
}

CZuError CSubclientContent::PostProcess()
{
    // An empty selection ends the job unless its kind declared entries optional through
    // SetContentEntriesOptional. The same event is sent as the pending cause and returned as the
    // error, to which ProcessSteps adds its own text.
    if (m_ptrConfiguration->ScanContent.empty() && !m_bContentEntriesOptional)
    {
        CZuError error = EventError(FXLOC, FXEventId::kNoContent);
        SendPendingCauseAndEvent(error);
        return error;
    }
    CZuError error = PostProcessFilterBlock();
    if (error.IsError())
        return error.Push(FXLOC, "PostProcessFilterBlock failed");
    if (m_bDefaultSubClient)
    {
        // The bag holds false before the platform step runs. For a subclient that is not the
        // default one, neither this value nor that step is touched here.
        SXScannerConfigurationBagId::idIsDefaultSCContentRoot.Write(*m_ptrConfiguration->ContentBag, false);
        error = m_ptrPrivate->PostProcess_DefaultSC();
        if (error.IsError())
            return error.Push(FXLOC, "PostProcess for DefaultSC failed");
    }
    return CZuError::Success();
}

CZuError CSubclientContent::PostProcessFilterBlock()
{
    // Does nothing at this level. A derived class can override it, and a failure there ends
    // PostProcess before the part for the default subclient.
    return CZuError::Success();
}

void CSubclientContent::ClearFilterContentList()
{
    // Relies on the platform half made in the constructor and can therefore be called before
    // Process.
    m_ptrPrivate->ClearFilterContentList();
}
