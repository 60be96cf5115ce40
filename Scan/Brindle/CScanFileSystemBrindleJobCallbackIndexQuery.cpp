// CScanFileSystemBrindleJobCallback: the backup-only archive candidates. After the scan, the
// candidates of every volume's StubCollect file are looked up in the backup index; the lookup
// writes "IndexResults.qdf" (the candidates the index does not hold yet, which must be backed up
// before they are stubbed), and each of those that the dir change holds but no collect file does
// is handed to its volume's archive item consumer, which collects it. Runs on the job's thread
// during cleanup, after the scan threads have ended.
#include <cerrno>

#include "Base/CAtomicFileWriter.h"
#include "Base/CAutoTimeCounter.h"
#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/CTimeCounter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Index/CArchiveItemsDiscovery.h"
#include "Platform/Index/CComponentCollectMap.h"
#include "Platform/JobManager/EvDebug.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/Services/GetObjectGuid.h"
#include "Scan/Brindle/CArchiveItemConsumer.h"
#include "Scan/Brindle/CScanFileSystemBrindleJobCallback.h"
#include "Scan/Brindle/CStubCandidateConsumer.h"
#include "Scan/Brindle/DummyCItemBrindle.h"
#include "Scan/CContentFileReAdd.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/Brindle/CUnixScanJobFileSystemBrindle.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kIndexResults = "IndexResults.qdf";
// Counts non-empty result lines between two logs of the time counters. A result file with 250000
// such lines logs after 100000, after 200000 and once more at the end.
const uint64_t kLinesPerCounterLog = 100000;

// Whether the lookup's answer means "the index cannot be asked now": maintenance (Win32 50),
// interrupted (Win32 995), nothing to ask (errno 2).
bool IsLookupSkipped(const CZuError& error)
{
    // ENOENT is also what QueryIndex returns for an empty component list, so that case is treated
    // as a skip and not as a failure.
    return FXErrorUtil::IsWin32(error, FXWin32::kNotSupported) || FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted) || FXErrorUtil::IsErrNo(error, ENOENT);
}
}  // namespace

// Collects one component per volume that has candidates, asks the index about them in a single
// lookup and then works through the result file. A full job, a job without candidates and a lookup
// that cannot be made now all end in success. In the last case the candidate files are emptied
// first, so that nothing unverified is stubbed.
CZuError CScanFileSystemBrindleJobCallback::ProcessStubCollectForBackupOnlyArchiveCandidate()
{
    if (GetBackupLevel() == 1)
    {
        LOG(0, "Skipping index query in FULL job");
        return CZuError::Success();
    }
    EvDebug::debugBreak("/tmp/BeforeIndexLookup.debug", nullptr, 0, 0, true);
    std::list<CComponentCollectMap> listComponents;
    int nResource = 0;
    // The list is walked in place, without the output-resources lock. That relies on the scan
    // threads having ended; a call made during the scan would need a copy taken under the lock, as
    // CreateMountConfigFile does.
    for (const COutputResources& resource : m_listOutputResources)
    {
        LOG(5, "Output resource [%d] SourceVolumePath=[%s], VolumeID=[%s], ptrCollect=[%p], ptrDirChange=[%p]", nResource++,
            resource.m_strSourceVolume.c_str(), resource.m_strVolumeId.c_str(),
            static_cast<void*>(resource.m_ptrCollectConsumer.get()), static_cast<void*>(resource.m_ptrDirChangeConsumer.get()));
        std::shared_ptr<CArchiveItemConsumer> ptrHead =
            getItemConsumerInstanceOf<CArchiveItemConsumer>(resource.m_ptrCollectConsumer);
        // A volume whose chain has no archive item consumer is skipped. A chain that has one but
        // whose archive consumer is of another type is treated as a broken set-up and fails the
        // whole call further down.
        if (!ptrHead)
        {
            LOG(0, "Skipping Archive Consumer for volume=[%s], CArchiveItemConsumer could not be derived",
                resource.m_strSourceVolume.c_str());
            continue;
        }
        std::shared_ptr<CStubCandidateConsumer> ptrStubCollect =
            std::dynamic_pointer_cast<CStubCandidateConsumer>(ptrHead->GetArchiveConsumer());
        if (!ptrStubCollect)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed for CStubCandidateConsumerPtr");
        // A volume without candidates is kept out of the component list, so its file is neither
        // looked up nor touched by DropStubbingCandidates.
        if (ptrStubCollect->getProcessedItemsCount() == 0)
        {
            LOG(0, "Skipping Archive Consumer for volume=[%s], no archive candidates found", resource.m_strSourceVolume.c_str());
            continue;
        }
        std::string strVolume = resource.m_strSourceVolume;
        // Trailing slashes are removed for the GUID lookup, so "/data//" becomes "/data". The size
        // check keeps the root volume "/" from turning into an empty string.
        while (strVolume.size() > 1 && strVolume.back() == '/')
            strVolume.pop_back();
        LOG(0, "StubCollect [%s] for volume [%s] has %lld files to archive", ptrStubCollect->GetFileName().c_str(),
            strVolume.c_str(), (long long)ptrStubCollect->getProcessedItemsCount());
        // The lookup opens the file by name, so the consumer must have finished writing before the
        // query starts. A failed close does not stop the job.
        FXErrorUtil::Ignore(ptrStubCollect->Close(), FXLOC, "the lookup reads what reached the file");
        // Declared inside the loop so that it starts empty for each volume. If GetObjectGuid
        // fails, the GUID of the previous volume cannot be attached to this one.
        std::string strGuid;
        FXErrorUtil::Ignore(GetObjectGuid(strVolume, 0, '/', strGuid), FXLOC, "a volume without a GUID is listed all the same");
        listComponents.emplace_back(strGuid, ptrStubCollect->GetFileName());
    }
    if (listComponents.empty())
    {
        LOG(0, "No stub collects found, no need to query index");
        return CZuError::Success();
    }

    CZuError error = QueryIndex(listComponents);
    if (error.IsError())
    {
        // Just the three codes known to IsLookupSkipped are tolerated; anything else fails the
        // call and leaves the candidate files as they are.
        if (!IsLookupSkipped(error))
            return error.Push(FXLOC, "QueryIndex failed");
        if (FXErrorUtil::IsWin32(error, FXWin32::kNotSupported))
            LOG(0, "Index query failed with maintenance error, will skip process stubbing candidates");
        else if (FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted))
            LOG(0, "Will skip stubbing, Interrupted...");
        else
            LOG(0, "%s", error.AsString(eErrorOutputText).c_str());
        // Must run before success is returned. The caller cannot tell a skipped lookup from a
        // completed one, so the emptied files are what keeps these candidates from being stubbed.
        DropStubbingCandidates(listComponents, error);
        return CZuError::Success();
    }
    EvDebug::debugBreak("/tmp/AfterIndexingQuery.debug", nullptr, 0, 0, true);
    error = ProcessIndexingResults();
    if (error.IsError())
        return error.Push(FXLOC, "ProcessIndexingResults failed");
    return CZuError::Success();
}

// Empties the StubCollect file of each component and then reports the cause in one event for the
// whole job. A file that cannot be emptied is logged and the loop goes on, so one failure does not
// leave the remaining volumes with their candidates.
void CScanFileSystemBrindleJobCallback::DropStubbingCandidates(const std::list<CComponentCollectMap>& listComponents,
                                                               const CZuError& cause)
{
    // Candidates the index was not asked about must not go on to stubbing: they may not be backed up.
    for (const CComponentCollectMap& component : listComponents)
    {
        // Opening and committing with no write in between leaves an empty file under the same
        // name, so a phase that opens it by name still finds it. The commit is attempted only if
        // the open succeeded.
        CAtomicFileWriter empty(component.GetStubCollectFile(), 0600);
        CZuError error = empty.Open();
        if (!error.IsError())
            error = empty.Commit();
        if (error.IsError())
            LOG(-1, "Cannot empty %s: %s", component.GetStubCollectFile().c_str(), error.AsString(eErrorOutputText).c_str());
    }
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kArchiveIndexQueryFailed);
    const std::string text = "Failed to query index for backup only archive candidate, no file is stubbed in this job: " +
                             cause.AsString(eErrorOutputText);
    event << text.c_str();
    std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
    // The sender may be null; the text is then logged so that the reason for the missing stubs can
    // still be found.
    if (ptrEvents)
        ptrEvents->SendMajorEvent(event, GetJobId(), 0);
    else
        LOG(-1, "No event sender; %s", text.c_str());
}

// Gathers the input files, the output formatter and the job's identity, removes an earlier result
// file and runs the lookup synchronously. The answer is not returned to the caller but lands in
// the result file, which ProcessIndexingResults reads afterwards.
CZuError CScanFileSystemBrindleJobCallback::QueryIndex(std::list<CComponentCollectMap>& listComponents)
{
    if (listComponents.empty())
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOENT, "No Stub collects found, no need of Stubbing");
    EvDebug::debugBreak("/tmp/BeforeIndexingQuery.debug", nullptr, 0, 0, true);
    QDPlatformInfo platform;
    std::string strHost;
    if (!platform.getClientHostNameMangled(platform.getPhysicalMachine(), strHost))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to form mangled client hostname");

    std::shared_ptr<CClientInputReaderFactoryUnixFS> ptrFactory = MakeNoThrow<CClientInputReaderFactoryUnixFS>();
    if (!ptrFactory)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CClientInputReaderUnixFS");
    std::shared_ptr<CClientInputFiles> ptrInput = MakeNoThrow<CClientInputFiles>(listComponents, ptrFactory);
    if (!ptrInput)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CClientInputFiles");
    std::shared_ptr<CClientOutputFormatterUnixFS_BackupOnly> ptrFormatter = MakeNoThrow<CClientOutputFormatterUnixFS_BackupOnly>();
    if (!ptrFormatter)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CClientOutputFormatterUnixFS");

    // The lookup gets a small bag of its own instead of the job's options, so an option it should
    // see has to be written here explicitly.
    CBagPtr ptrOptions = std::make_shared<CBag>();
    ptrOptions->Write("adhoc", IsAdHocBackupJob());
    // The stand-in index finds the subclient's list by realmset as well.
    uint64_t ullRealmset = 2;
    idOptionsRealmsetId.TryRead(GetOptionsBag(), ullRealmset);
    idOptionsRealmsetId.Write(*ptrOptions, ullRealmset);

    // ProcessIndexingResults builds the same path again from the same two parts. The two places
    // must change together, or the results would be written to one file and looked for in another.
    const std::string strResults = GetResultsPath() + "/" + kIndexResults;
    // The values given here are defaults that apply when the options bag has no entry.
    int64_t llJobId = 0;
    uint64_t ullAppType = 29;
    uint32_t uAppId = 0;
    idJobID.TryRead(GetOptionsBag(), llJobId);
    idAppType.TryRead(GetOptionsBag(), ullAppType);
    idAppId.TryRead(GetOptionsBag(), uAppId);
    // A result file of an earlier job must never add files: it goes before the lookup writes anew.
    CZuError error = FXFile::RemoveFile(strResults);
    // A file that is already absent is the normal case and may be reported as a Win32 code or as
    // an errno, so both are accepted. Any other failure stops the query, since the old results
    // could still be in place.
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound) && !FXErrorUtil::IsErrNo(error, ENOENT))
        return error.Push(FXLOC, "Cannot remove the earlier %s", strResults.c_str());

    std::shared_ptr<CArchiveItemsDiscovery> ptrLookup =
        MakeNoThrow<CArchiveItemsDiscovery>(ptrInput, ptrFormatter, strResults, llJobId, strHost, GetResultsPath(),
                                            int32_t(uAppId), int32_t(ullAppType), nullptr, std::shared_ptr<void>(), ptrOptions);
    if (!ptrLookup)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CArchiveItemsDiscovery");
    LOG(0, "Starting index lookup");
    // The completion line below is logged before the result is tested, so it marks the end of the
    // call and not its success.
    error = ptrLookup->Lookup();
    LOG(0, "Indexing query is complete");
    if (error.IsError())
        return error.Push(FXLOC, "CArchiveItemsDiscovery::Lookup failed");
    return CZuError::Success();
}

// Feeds the result file line by line to ProcessLineForIndexingResults. The first line that fails
// ends the run with an error, and the lines after it are not processed.
CZuError CScanFileSystemBrindleJobCallback::ProcessIndexingResults()
{
    const std::string strResults = GetResultsPath() + "/" + kIndexResults;
    // No result file means there is no candidate to add, so this is a success. QueryIndex removed
    // any earlier file, which is what makes its absence meaningful.
    if (!FXFile::DoesFileExist(strResults))
        return CZuError::Success();
    LOG(2, "Entering ProcessIndexingResults");
    CFileLineReader reader;
    CZuError error = reader.Open(strResults, FXFile::eReadCollectFile);
    if (error.IsError())
        return error.Push(FXLOC, "open(%s) failed", strResults.c_str());
    // Declared outside the loop and passed by reference, so the output handler acquired for one
    // line is still at hand when the next line is processed.
    std::shared_ptr<COutputHandler> ptrHandler;
    std::shared_ptr<CItemConsumer> ptrExtent;
    error = CreateAndAddExtentLevelBackupConsumer(ptrExtent);
    if (error.IsError())
        return error.Push(FXLOC);
    // The buffer is flushed before the first line is checked, because each check asks the dir
    // change what it holds.
    FXErrorUtil::Ignore(FlushBuffer(), FXLOC, "the dir change reports its own failures");
    // The setting belongs to the class and is not passed with each check, so it has to be made
    // before the loop starts.
    IncrementalDirChange::SetIncludeFiles(true);

    std::string strLine;
    uint64_t ullLines = 0;
    while (reader.Next(strLine))
    {
        if (strLine.empty())
            continue;
        error = ProcessLineForIndexingResults(strLine, ptrHandler, ptrExtent);
        if (error.IsError())
            return error.Push(FXLOC, "ProcessLine failed");
        // Empty lines were skipped above and do not count towards the interval.
        if (++ullLines >= kLinesPerCounterLog)
        {
            ullLines = 0;
            LogAllStubbingQueryPerfCounters();
        }
    }
    // Next returns false both at the end of the file and on a read error. Without this test a
    // result file that was only partly read would pass as complete.
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "read(%s)", strResults.c_str());
    LogAllStubbingQueryPerfCounters();
    LOG(2, "Leaving ProcessIndexingResults");
    return CZuError::Success();
}

// Takes one candidate through a cheap check by name, then a stat, then the output handler of its
// collect file, and finally hands it to that volume's archive item consumer. A file that needs no
// adding or no longer exists returns success, so the caller goes on with the next line.
CZuError CScanFileSystemBrindleJobCallback::ProcessLineForIndexingResults(const std::string& strLine,
                                                                          std::shared_ptr<COutputHandler>& ptrHandler,
                                                                          std::shared_ptr<CItemConsumer>& ptrExtent)
{
    // Static so that it outlasts the call: AcquireHandler gets the collect file id of the previous
    // line next to the current one. It is shared state without a lock, so lines must be processed
    // by one thread at a time.
    static int32_t iPreviousFileCollectFileId = 0;
    const std::string strLocal = CContentFileReAdd::LocalPathOf(*this, strLine);
    // This item carries just the two names, which is enough for the dir change check. The real
    // item is looked up later, so files that are filtered out here cost no stat.
    CItemPtr ptrDummy = MakeNoThrow<DummyCItemBrindle>(strLocal, strLine, false);
    if (!ptrDummy)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    LOG(5, " Source[%s], LocalFully[%s]", ptrDummy->GetSourceFullyQualifiedItemName().c_str(),
        ptrDummy->GetLocalFullyQualifiedItemName().c_str());

    bool bFound = true;
    int nCollectId = 0;
    {
        CAutoTimeCounter timer(m_ptrCheckIfAddedToCollectCounter.get());
        // Success means a collect file already has the item, so there is nothing to do. An error
        // with bFound false means the dir change does not hold it, and it is skipped too. An error
        // with bFound still true is the one combination that goes on.
        CZuError check = IncrementalDirChange::CheckIfAddedToCollect(ptrDummy, bFound, nCollectId, nullptr);
        // Only a file the dir change holds but no collect file does is added.
        if (!check.IsError() || !bFound)
            return CZuError::Success();
    }

    CItemPtr ptrItem;
    {
        // The inner block limits the timer to the lookup. Without it the time spent on handlers
        // and consumers would be added to the stat counter.
        CAutoTimeCounter timer(m_ptrStatCounter.get());
        CZuError error = CContentFileReAdd::LookUp(*this, strLocal, strLine, ptrItem);
        // The file may have disappeared between the scan and this point, so a missing file is
        // logged and passed over.
        if (CContentFileReAdd::IsMissing(ptrItem, error))
        {
            LOG(3, "File '%s' not found.", strLine.c_str());
            return CZuError::Success();
        }
    }

    CZuError error = CContentFileReAdd::AcquireHandler(*this, strLine, nCollectId, iPreviousFileCollectFileId, ptrHandler);
    if (error.IsError())
        return error.Push(FXLOC);
    // Updated after the handler was acquired, so that the stored id matches the handler held in
    // ptrHandler.
    iPreviousFileCollectFileId = nCollectId;
    // The mark is set before the extent consumer and the archive consumer see the item, so both
    // work on the same state.
    ptrItem->setNewInImage();

    // From here each step unwraps one layer: output handler, item consumer chain, archive item
    // consumer. A missing layer is an error, unlike in the collecting loop, because the file has
    // already been found to need backup and dropping it silently would lose it.
    std::shared_ptr<CConsumerOutputHandler> ptrConsumerHandler = std::dynamic_pointer_cast<CConsumerOutputHandler>(ptrHandler);
    if (!ptrConsumerHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Unable to get consumer handler form output handler");
    CItemConsumerPtr ptrChain = ptrConsumerHandler->GetItemConsumer();
    if (!ptrChain)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Unable to get item consumer from OutputHandler");
    std::shared_ptr<CArchiveItemConsumer> ptrHead = getItemConsumerInstanceOf<CArchiveItemConsumer>(ptrChain);
    if (!ptrHead)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Unable to get Archive Consumer from item consumer");
    // The extent consumer is optional, and its failure does not keep the item from the archive
    // consumer below.
    if (ptrExtent)
        FXErrorUtil::Ignore(ptrExtent->Process(ptrItem), FXLOC, "the extent consumer reports its own failures");

    // Runs until the function returns, so it covers the archive consumer's work but not the extent
    // consumer's.
    CAutoTimeCounter timer(m_ptrProcessFileCounter.get());
    error = ptrHead->ProcessBackupOnlyArchiveIndexingResult(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Logs the counters that exist and have gathered more than 0.001 seconds; one at 0.0005 seconds is
// left out. Nothing here resets them, so the periodic lines show running totals and not the time
// since the last log.
void CScanFileSystemBrindleJobCallback::LogAllStubbingQueryPerfCounters()
{
    // The second member of each pair is used directly as a LOG format, so it must contain exactly
    // one %s for the counter's text.
    const std::pair<CTimeCounter*, const char*> counters[] = {
        {m_ptrCheckIfAddedToCollectCounter.get(), "TIME_CHECK_IFADDTOCOLLECT_STUBBINGQUERY : %s"},
        {m_ptrStatCounter.get(), "TIME_STAT_STUBBINGQUERY : %s"},
        {m_ptrProcessFileCounter.get(), "TIME_PROCESS_FILE_STUBBINGQUERY : %s"}};
    for (const auto& counter : counters)
        if (counter.first && counter.first->GetTotalTime().AsSeconds() > 0.001)
            LOG(0, counter.second, counter.first->AsString().c_str());
}
