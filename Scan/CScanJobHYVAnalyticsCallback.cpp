/*
 * Supplies the scan of a mounted virtual machine with its inputs and parts: the mount document,
 * the content-indexing policy, the scan engine, the output handler, the job control client and the
 * evaluator of the backup type. ProcessHYVCIOptions comes first, since it fills the path list, the
 * local-to-guest map, the VM's identity and the policy id; GetContentIndexFileFilters then asks
 * for the policy by that id. The mode flag separates log-writer from transmitter behaviour in the
 * output handler and the evaluator.
 */
#include "Scan/CScanJobHYVAnalyticsCallback.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/CRootFileAccess.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/ConfigurationPolicy.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFindFirstScanEngine.h"
#include "Platform/ScanEngine/CStubbingFilterInterface.h"
#include "Platform/Services/KJJob.h"
#include "Platform/Config/VMIndexingDocuments.h"
#include "Scan/CAnalyticsItemConsumer.h"
#include "Scan/CBackupJobTypeEvaluatorV2.h"
#include "Scan/CHYVTransmitterCallback.h"
#include "Scan/CItemsProcessedConsumer.h"
#include "Scan/IPostProcessResultFolder.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

namespace
{
using namespace VMMountDocument;
using namespace IndexingPolicyDocument;

// A member that is absent or cannot be read counts as 0, so callers cannot tell it from a stored
// 0. For the link flags this means that a missing flag is the same as "no".
int64_t Int64Member(const CNMessageBase& record, int member)
{
    int64_t value = 0;
    if (record.getint64(member, value) != CNMessageBase::eOk)
        value = 0;
    return value;
}

// Text counterpart of Int64Member: a failed read gives an empty string, even if the call had
// already written part of a value.
std::string StringMember(const CNMessageBase& record, int member)
{
    std::string value;
    if (record.getstring(member, value) != CNMessageBase::eOk)
        value.clear();
    return value;
}
}  // namespace

// Until a policy has been read, the callback assumes that only metadata is pushed and uses policy
// id 0. The mount document gets its family and type here, before readXmlFromFile fills it.
CScanJobHYVAnalyticsCallback::CScanJobHYVAnalyticsCallback()
    : m_bPolicyPushOnlyMetaData(true), m_nPolicyId(0),
      m_mountDocument(CNMessageBase::eFamilyVirtualServer, CNMessageBase::eTypeVMCatalogOptions), m_bLogWriterMode(false)
{
}

CScanJobHYVAnalyticsCallback::~CScanJobHYVAnalyticsCallback() {}

std::string CScanJobHYVAnalyticsCallback::AsString() const
{
    return CScanJobAnalyticsCallback::AsString() + "/HYV";
}

// Tells a missing document from one that exists but cannot be examined, because the two carry
// different advice. The job calls it before it hands the path over, and ProcessHYVCIOptions calls
// it again just before reading.
CZuError CScanJobHYVAnalyticsCallback::CheckMountDocument(const std::string& strPath)
{
    CRootFileAccess rootAccess;
    struct stat status;
    // An empty path is caught before stat is called, so errno holds nothing of use in that case.
    if (strPath.empty() || ::stat(strPath.c_str(), &status) != 0)
    {
        // errno is copied at once because later calls may change it. An empty path is given ENOENT
        // and so is reported as a missing document.
        const int nError = strPath.empty() ? ENOENT : errno;
        // ENOTDIR means that a parent in the path is not a folder, as in /tmp/file/vm.xml where
        // /tmp/file is a plain file, so the document cannot exist there either. Other errors, such
        // as EACCES, keep their own code.
        if (nError == ENOENT || nError == ENOTDIR)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound, "The VM mount document [%s] does not exist",
                                           strPath.c_str())
                .Advise(EAdvice::eVMMountDocumentMissing);
        return FXErrorUtil::ErrorErrNo(FXLOC, nError, "The VM mount document [%s] cannot be examined", strPath.c_str())
            .Advise(EAdvice::eItemRead, {strPath});
    }
    // stat follows symbolic links, so a link to a folder is refused as well, while a link to a
    // file is accepted.
    if (S_ISDIR(status.st_mode))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound, "[%s] is a folder, not a VM mount document",
                                       strPath.c_str())
            .Advise(EAdvice::eVMMountDocumentMissing);
    return CZuError::Success();
}

// Parses the mount document into the paths to crawl, the policy id and the VM's identity. It needs
// the path from setMountXMLFile. The GUID is stored as it stands; the job's own
// ProcessHYVCIOptions checks it afterwards.
CZuError CScanJobHYVAnalyticsCallback::ProcessHYVCIOptions()
{
    CZuError checked = CheckMountDocument(m_strMountXMLFile);
    if (checked.IsError())
        return checked.Push(FXLOC);
    const int result = m_mountDocument.readXmlFromFile(m_strMountXMLFile);
    // A read error is reported as access denied, and any other failure, such as content that does
    // not parse, as a general error. The text comes from the document object in both cases.
    if (result == CNMessageBase::eIoError)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "%s", m_mountDocument.GetLastErrorText().c_str());
    if (result != CNMessageBase::eOk)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "%s", m_mountDocument.GetLastErrorText().c_str())
            .Push(FXLOC, "Unable to read VM mount XML");

    // Emptied first so that a second call replaces the earlier paths instead of adding to them.
    m_listLocalPaths.clear();
    m_mapMountPaths.clear();
    CNMessageBasePtr ptrVM = m_mountDocument.getobject(eRootVM, true);
    for (const CNMessageBasePtr& ptrLink : ptrVM->getlistobject(eVMSymbolicLinks))
    {
        const std::string strDisplay = StringMember(*ptrLink, eLinkDisplayPath);
        const std::string strUnderRoot = StringMember(*ptrLink, eLinkPathUnderRoot);
        // The root test comes first, so a link with both flags set is kept. Only a non-root link
        // that is marked as mounted under the root is skipped: with / as the root and /home marked
        // that way, /home gets no entry of its own. A link with neither flag is crawled
        // separately.
        if (Int64Member(*ptrLink, eLinkIsRoot) != 0)
            LOG(0, "Processing root directory display Path: [%s] Path under root:[%s]", strDisplay.c_str(),
                strUnderRoot.c_str());
        else if (Int64Member(*ptrLink, eLinkIsMountedUnderRoot) != 0)
        {
            LOG(0, "Skipping directory display Path: [%s] Path under root:[%s] as it is mounted under root",
                strDisplay.c_str(), strUnderRoot.c_str());
            continue;
        }
        else
            LOG(0, "Processing directory display guest path: [%s] is not mounted under root Path:[%s] ",
                strDisplay.c_str(), strUnderRoot.c_str());
        std::string strLocal;
        // The crawl uses the resolved path, so a display path that is a symbolic link is replaced
        // by its target. A path that cannot be resolved does not end the job.
        CZuError resolved = FXPath::MakeRealPath(strDisplay, strLocal);
        if (resolved.IsError())
        {
            FXErrorUtil::Ignore(resolved, FXLOC, "the display path is crawled as it stands");
            strLocal = strDisplay;
        }
        m_listLocalPaths.push_back(strLocal);
        // The key is the local path and the value the guest path. The job relies on this direction
        // when it turns the map round for the content mapper and when it picks the scan content.
        m_mapMountPaths.insert(std::make_pair(strLocal, strUnderRoot));
        LOG(0, "Guest Path: [%s] Local Path to crawl:[%s]", strUnderRoot.c_str(), strLocal.c_str());
    }
    // A document without a policy id gives 0, which is then sent to the server like any other id.
    m_nPolicyId = int32_t(Int64Member(m_mountDocument, eRootPolicyId));
    m_strVMGUID = StringMember(*ptrVM, eVMGuid);
    m_strVMName = StringMember(*ptrVM, eVMName);
    return CZuError::Success();
}

// Only builds the error; the caller returns it. The id is also passed as an advice parameter, so
// the advice can name the policy.
CZuError CScanJobHYVAnalyticsCallback::PolicyUnknown(int nPolicyId)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered,
                                   "The management server knows no policy %d: it sent no content-indexing policy for the VM", nPolicyId)
        .Advise(EAdvice::ePolicyUnknown, {std::to_string(nPolicyId)});
}

// Asks the management server for the VM's policy and takes two things from it: whether only
// metadata is pushed, and the file filters. A policy without filters is an error, not an empty
// filter set.
CZuError CScanJobHYVAnalyticsCallback::GetContentIndexFileFilters(CNMessageBasePtr& ptrFilters)
{
    CNMessageBase request(CNMessageBase::eFamilyWex, CNMessageBase::eTypeConfigurationPolicy);
    request.getobject(ePolicyEntity, true)->setint64(eEntityPolicyId, m_nPolicyId);
    std::list<CNMessageBase> reply;
    std::string strErrorText;
    ConfigurationPolicy adapter;
    const int result = adapter.getConfigurationPolicy(request, ConfigurationPolicy::kListPropertyLevels, reply, strErrorText);
    if (result != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "getConfigurationPolicy failed with error [%d]. Error string [%s]",
                                       result, strErrorText.c_str());
    // An empty reply to a call that succeeded means that the server does not know the id, which is
    // reported differently from a failed call.
    if (reply.empty())
        return PolicyUnknown(int(m_nPolicyId));
    if (reply.size() > 1)
        LOG(0, "Received %d content index policy configurations", int(reply.size()));
    LOG(0, "Received content indexing config");
    // With several policies in the reply the first one is used and the others are only counted in
    // the log.
    CNMessageBasePtr ptrPolicy = MakeNoThrow<CNMessageBase>(reply.front());
    if (!ptrPolicy)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CNMessageBasePtr ptrDetail = ptrPolicy->getobject(ePolicyDetail, false);
    if (!ptrDetail)
        return FXErrorUtil::ErrorWin32(
            FXLOC, FXWin32::kErrorsEncountered, "Unable to get the ConfigurationPolicyDetail object from content indexing policy configuration");
    CNMessageBasePtr ptrSettings = ptrDetail->getobject(eDetailContentIndexing, false);
    // Only indexing mode 1 turns the flag on. Missing settings or a missing mode give false, which
    // replaces the true set by the constructor. The flag is updated even if the filters turn out
    // to be missing below.
    m_bPolicyPushOnlyMetaData = ptrSettings && Int64Member(*ptrSettings, eSettingsIndexingMode) == 1;
    // Each level is looked up only if the one above it exists, so a gap anywhere between the
    // settings and the filters ends in the single error below.
    CNMessageBasePtr ptrFilterSet = ptrSettings ? ptrSettings->getobject(eSettingsFilterSet, false) : CNMessageBasePtr();
    CNMessageBasePtr ptrFound = ptrFilterSet ? ptrFilterSet->getobject(eFilterSetFileFilters, false) : CNMessageBasePtr();
    if (!ptrFound)
        return FXErrorUtil::ErrorWin32(
            FXLOC, FXWin32::kErrorsEncountered, "Unable to get the ContentIndexFileFilters object from content indexing policy configuration");
    ptrFilters = MakeNoThrow<CNMessageBase>(*ptrFound);
    if (!ptrFilters)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The callback and the caller now share one object, so a change made through either pointer is
    // seen by both. The member is set only after every check has passed.
    m_ptrPolicyFilters = ptrFilters;
    return CZuError::Success();
}

// Verifies that the handler feeds a CItemsProcessedConsumer whose next consumer is a
// CAnalyticsItemConsumer. A dynamic cast of a null pointer gives null, so a missing link and one
// of the wrong type end in the same error.
CZuError CScanJobHYVAnalyticsCallback::CheckChain(const std::shared_ptr<COutputHandler>& ptrHandler) const
{
    std::shared_ptr<CConsumerOutputHandler> ptrConsumerHandler = std::dynamic_pointer_cast<CConsumerOutputHandler>(ptrHandler);
    if (!ptrConsumerHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Output handler not found");
    std::shared_ptr<CItemsProcessedConsumer> ptrCounter =
        std::dynamic_pointer_cast<CItemsProcessedConsumer>(ptrConsumerHandler->GetItemConsumer());
    if (!ptrCounter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Process consumer not found");
    if (!std::dynamic_pointer_cast<CAnalyticsItemConsumer>(ptrCounter->GetNextConsumer()))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Analytics consumer not found");
    return CZuError::Success();
}

CZuError CScanJobHYVAnalyticsCallback::GetOutputHandler(const std::string& strVolume,
                                                        std::shared_ptr<COutputHandler>& ptrHandler)
{
    // The transmitter instance is set up before the base class builds the handler, and this
    // happens in both modes.
    CZuError error = InitSolrTransmitterInstance();
    if (error.IsError())
        return error.Push(FXLOC);
    error = CScanJobAnalyticsCallback::GetOutputHandler(strVolume, ptrHandler);
    if (error.IsError())
        return error.Push(FXLOC);
    error = CheckChain(ptrHandler);
    if (error.IsError())
        return error.Push(FXLOC);
    // Everything below serves only the log, so log-writer mode can leave here with the checked
    // handler.
    if (m_bLogWriterMode)
        return CZuError::Success();

    // The walker hands over every scanned folder, the mounted guest folders included, so the
    // root of a guest is one document already; it is not pushed a second time.
    LOG(1, "Source volume to process: [%s]", strVolume.c_str());
    std::string strTrimmed = strVolume;
    // Strips trailing slashes but stops at one character, so "/mnt/vm1//" becomes "/mnt/vm1" and
    // "/" stays "/".
    while (strTrimmed.size() > 1 && strTrimmed.back() == '/')
        strTrimmed.pop_back();
    for (const std::string& strPath : m_listLocalPaths)
        LOG(2, "Path [%s]", strPath.c_str());
    // Both spellings are tried because the volume may end in a slash that the listed path lacks.
    // The result only selects the log line; the handler is the same either way.
    const bool bListed = std::find(m_listLocalPaths.begin(), m_listLocalPaths.end(), strVolume) != m_listLocalPaths.end() ||
                         std::find(m_listLocalPaths.begin(), m_listLocalPaths.end(), strTrimmed) != m_listLocalPaths.end();
    if (bListed)
        LOG(0, "%s exists in source volume lists as parent", strVolume.c_str());
    else
        LOG(0, "%s and %s does not exist in source volume lists as parent ", strVolume.c_str(), strTrimmed.c_str());
    return CZuError::Success();
}

// Offers one engine, CFindFirstScanEngine, so there is no other to fall back on. The list is
// emptied first, which means that a failed allocation leaves it empty rather than with old
// entries.
CZuError CScanJobHYVAnalyticsCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    listEngines.clear();
    std::shared_ptr<CScanEngine> ptrEngine = MakeNoThrow<CFindFirstScanEngine>();
    if (!ptrEngine)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    listEngines.push_back(ptrEngine);
    return CZuError::Success();
}

// Connects the job to job control. The job id must have been set through SetJobId beforehand,
// since it is passed to Init.
CZuError CScanJobHYVAnalyticsCallback::initJobControl(const std::string& strJobToken)
{
    // An asterisk is logged in place of the token, which keeps the token out of this log line.
    LOG(2, "Initializing Job Manager interface using token '%s'", "*");
    std::shared_ptr<QDJobCtrlClient> ptrClient = MakeNoThrow<QDJobCtrlClient>(0);
    if (!ptrClient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // Stored before Init is called, so after a failure the member still points to a client that
    // was not initialised. The returned error is what tells the caller, not a null member.
    m_ptrJobCtrlClient = ptrClient;
    std::string strServer;
    CZuError error = KJJob::GetServerName(strServer);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!ptrClient->Init(m_llJobId, strServer, 7, 4, false, false, strJobToken, nullptr, false))
        return FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kJobControlInitFailed);
    return CZuError::Success();
}

// Returns null, which means that this kind of scan has no post-processing of the results folder.
std::shared_ptr<IPostProcessResultFolder> CScanJobHYVAnalyticsCallback::GetPostProcessResultFolderInterface()
{
    LOG(0, "We don't backup JobResults folder for troubleshooting in this type of scan");
    return std::shared_ptr<IPostProcessResultFolder>();
}

std::shared_ptr<IDirChange> CScanJobHYVAnalyticsCallback::GetPreviousDirChangeInterface()
{
    return IncrementalDirChange::GetDirChangeInterface();
}

// No stubbing filter applies to this scan, whatever name is asked for, so callers get null.
std::shared_ptr<CStubbingFilterInterface> CScanJobHYVAnalyticsCallback::GetStubbingFilterInterface(std::string /*strName*/)
{
    return std::shared_ptr<CStubbingFilterInterface>();
}

// Transmitter mode leaves the choice to the base class. Log-writer mode uses the V2 evaluator and
// gives it the catalog backup type from the options bag.
CZuError CScanJobHYVAnalyticsCallback::GetBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus,
                                                                 std::shared_ptr<CBackupJobTypeEvaluator>& ptrEvaluator)
{
    if (!m_bLogWriterMode)
    {
        CZuError error = CScanJobAnalyticsCallback::GetBackupJobTypeEvaluator(ptrStatus, ptrEvaluator);
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }
    // The default of 1 stands only when the bag has no value. The job's Configure writes
    // idAnalyticsBackupType, so after it has run the job's own type is used.
    uint64_t ullCatType = 1;
    Id::idAnalyticsBackupType.TryRead(GetOptionsBag(), ullCatType);
    LOG(3, "Catalog backup job type %lu", (unsigned long)ullCatType);
    std::shared_ptr<CBackupJobTypeEvaluatorV2> ptrV2 = MakeNoThrow<CBackupJobTypeEvaluatorV2>(ptrStatus);
    if (!ptrV2)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrV2->SetCatBackupType(ullCatType);
    // Assigned last, so the caller receives an evaluator whose backup type is already set; on a
    // failed allocation the caller's pointer is left as it was.
    ptrEvaluator = ptrV2;
    return CZuError::Success();
}
