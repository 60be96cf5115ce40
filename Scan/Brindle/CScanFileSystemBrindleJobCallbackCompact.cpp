// CScanFileSystemBrindleJobCallback: the end of an archiving scan. The volumes' StubCollect files
// are merged into "StubCollect.qdf", the job decides whether it completes in the scan phase, the
// next phase gets the archiving switches; and the per-volume set-up asks whether job-based stub
// pruning has to wait.
#include <cerrno>
#include <cstdlib>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_lock.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/Brindle/CArchiveItemConsumer.h"
#include "Scan/Brindle/CScanFileSystemBrindleJobCallback.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/Brindle/CUnixFileNameFactoryBrindle.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Closes the scan by merging each volume's stubbing candidates into one file and working out what
// the next phase has to do. Compact copies the resource list under the lock, merges and then
// removes the volume files, asks ShouldCompleteInScan whether any work remains, and finishes with
// the base class. The candidate counts come from the chain heads, so the resource list must still
// hold its chains at that point. The interval check at the end is used earlier, during volume
// set-up, and compares a stored time with a configurable number of days.
const char* const kSection = "FileSystemAgent";
const char* const kPruningInterval = "nJobBasedStubPruningIntervalInDays";
// Applies when the setting cannot be read, since getNumber then leaves this starting value in use.
const uint32_t kDefaultPruningIntervalDays = 30;
const int64_t kSecondsPerDay = 86400;
}  // namespace

// Merges first, decides second and calls the base class last. An error at any step returns at
// once, so the base compaction does not run after a failed merge.
CZuError CScanFileSystemBrindleJobCallback::Compact()
{
    bool bIndexV2 = false;
    idIndexV2.TryRead(GetOptionsBag(), bIndexV2);
    std::list<COutputResources> listResources;
    {
        // The lock is held just for the copy, so the file work below does not block it. The copied
        // entries share the same chains through their pointers.
        auto_lock guard(m_csOutputResources);
        listResources = m_listOutputResources;
    }
    if (bIndexV2)
    {
        LOG(3, "StubCollect files will not be consolidated for IndexV2");
    }
    else
    {
        std::string strPath = m_strResultsPath;
        FXPath::Append(strPath, kConsolidatedStubCollect);
        // Written whole under a temporary name: the volume files are removed only once every
        // line is safely in the merged file, so a failed merge loses no candidate.
        CAtomicFileWriter writer(strPath, 0640);
        CZuError error = writer.Open();
        if (error.IsError())
            return error.Push(FXLOC, "open(%s)", strPath.c_str());
        std::list<std::shared_ptr<CArchiveItemConsumer>> listMerged;
        for (const COutputResources& resource : listResources)
        {
            std::shared_ptr<CArchiveItemConsumer> ptrHead =
                getItemConsumerInstanceOf<CArchiveItemConsumer>(resource.m_ptrCollectConsumer);
            // A chain without an archiving head is skipped and stays out of listMerged, so no
            // removal is attempted for it.
            if (!ptrHead)
            {
                LOG(-1, "Dynamic cast failed CItemConsumer->CArchiveItemConsumer");
                continue;
            }
            error = ptrHead->CompactStubCollectFile(writer);
            if (error.IsError())
            {
                // Gives up the temporary file. No volume file has been removed yet, since removal
                // waits for the commit.
                writer.Abort();
                return error.Push(FXLOC);
            }
            listMerged.push_back(ptrHead);
        }
        error = writer.Commit();
        if (error.IsError())
            return error.Push(FXLOC, "open(%s)", strPath.c_str());
        // Only heads whose lines went into the committed file are in this list. Removing inside
        // the merge loop instead would lose the earlier volumes' candidates if a later volume
        // failed.
        for (const std::shared_ptr<CArchiveItemConsumer>& ptrHead : listMerged)
            ptrHead->RemoveStubCollectFile();
        m_bStubCollectConsolidated = true;
    }

    bool bComplete = false;
    CZuError error = ShouldCompleteInScan(bComplete);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!bComplete)
    {
        // The ancestors are written even when no collect file holds an item: the next phase
        // archives the candidates below them.
        CBagPtr ptrBag = GetOptionsBag();
        // Must be written before the base class compacts below, so that the option is already off
        // by then.
        if (ptrBag)
            idSkipEmptyIncrementalBackup.Write(*ptrBag, false);
        if (!m_ptrAncestorConsumer)
            GetAncestorConsumer();
    }
    return CUnixScanJobCallback::Compact();
}

// The job may end in the scan phase only if there are no items, no deleted items and no stubbing
// candidates. bComplete is meaningful only when the call succeeds.
CZuError CScanFileSystemBrindleJobCallback::ShouldCompleteInScan(bool& bComplete)
{
    ScanStats stats;
    CZuError error = CollectScanStats(stats);
    if (error.IsError())
        return error.Push(FXLOC);
    // Any item or deletion already settles the answer, so the candidates need not be counted.
    if (stats.llItems != 0 || stats.llDeletedItems != 0)
    {
        bComplete = false;
        return CZuError::Success();
    }
    long long llCandidates = 0;
    std::list<COutputResources> listResources;
    {
        auto_lock guard(m_csOutputResources);
        listResources = m_listOutputResources;
    }
    for (const COutputResources& resource : listResources)
    {
        std::shared_ptr<CArchiveItemConsumer> ptrHead = getItemConsumerInstanceOf<CArchiveItemConsumer>(resource.m_ptrCollectConsumer);
        if (!ptrHead)
        {
            LOG(-1, "Dynamic cast failed CItemConsumer->CArchiveItemConsumer");
            continue;
        }
        // Adds up over all volumes: counts of 0, 0 and 3 give 3, so the next phase must run; only
        // a total of 0 completes the job here.
        llCandidates += (long long)ptrHead->GetStubbingCandidateCount();
    }
    LOG(0, "Number of files qualified for archiving=[%lld]", llCandidates);
    bComplete = llCandidates == 0;
    return CZuError::Success();
}

CZuError CScanFileSystemBrindleJobCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    // The same engines, in the same order and on the same condition, as the Unix scan.
    return CUnixScanJobCallback::GetScanEngineList(listEngines);
}

// Appends the archiving switches to what the base class produced. The base error is kept aside and
// returned only after the switches have been added.
CZuError CScanFileSystemBrindleJobCallback::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    CZuError error = CUnixScanJobCallback::GetNextPhaseArguments(strText, action);
    bool bNativeSnap = false;
    bool bContentAware = false;
    bool bHardLinks = false;
    idUseNativeSnap.TryRead(GetOptionsBag(), bNativeSnap);
    idContentAwareArchiving.TryRead(GetOptionsBag(), bContentAware);
    idHardLinkEnable.TryRead(GetOptionsBag(), bHardLinks);
    if (bNativeSnap)
        strText += " -nsnap ";
    // Carries the archiving reference time as Unix seconds; a time of 1700000000 adds " -caa
    // 1700000000".
    if (bContentAware)
        strText += FXErrorUtil::Format(" -caa %lld", (long long)m_tsArchivingRefTime.AsUnixTime());
    // This switch is the negative one: it is added when hard links are off, which includes the
    // option not being set at all.
    if (!bHardLinks)
        strText += " -hloff ";
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Sets bDisable when the last pruning is too recent. A missing file or an empty first line means
// no earlier time is known, so pruning is not held back; a file that exists but cannot be read is
// an error.
CZuError CScanFileSystemBrindleJobCallback::ShouldDisableStubPruningForJobBasedRetention(bool& bDisable)
{
    bDisable = false;
    std::shared_ptr<CUnixFileNameFactoryBrindle> ptrFactory =
        std::dynamic_pointer_cast<CUnixFileNameFactoryBrindle>(m_ptrFileNameFactory);
    if (!ptrFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed CFileNameFactory->CFileNameFactoryBrindle");
    const std::string strPath = ptrFactory->StubPruningInfo();
    if (!FXPath::DoesPathExist(strPath))
    {
        LOG(0, "The File %s doesn't exists.", strPath.c_str());
        return CZuError::Success();
    }
    std::string strText;
    CZuError readError = FXFile::ReadWholeFile(strPath, strText, FXFile::eReadSmallFile);
    if (readError.IsError())
        return readError.Push(FXLOC, "Cannot open file %s for reading", strPath.c_str());
    // Only the first line counts. Without a line break find returns npos, and substr then takes
    // the whole text.
    const std::string strLine = strText.substr(0, strText.find('\n'));
    if (strLine.empty())
        return CZuError::Success();
    // Base 0 lets the text choose the number format, so a leading 0x is read as hexadecimal and a
    // leading 0 as octal. Text that does not start with a number gives 0, which makes the last
    // pruning look decades old.
    const int64_t llLast = strtoll(strLine.c_str(), nullptr, 0);
    const int64_t llNow = CTimeStamp::Now().AsUnixTime();
    // Whole days, with the remainder dropped: 2591999 seconds is 29 days, 2592000 is 30.
    const int64_t llElapsedDays = (llNow - llLast) / kSecondsPerDay;

    uint32_t uInterval = kDefaultPruningIntervalDays;
    QDPlatformInfo settings;
    if (settings.getNumber(kSection, kPruningInterval, uInterval))
        LOG(0, "The Registry key %s=[%d] is configured in FileSystemAgent section", kPruningInterval, int(uInterval));
    LOG(0, " Last Stub Pruning Time Stamp %s : Current Time Stamp %s : Stub Pruning Interval : %d days : Days Elapsed : %lld "
           "days  ",
        CTimeStamp::FromUnixTime(llLast).AsLocalDateTimeString().c_str(), CTimeStamp::FromUnixTime(llNow).AsLocalDateTimeString().c_str(),
        int(uInterval), (long long)llElapsedDays);
    // The comparison is strict: with an interval of 30, 29 elapsed days still disable pruning and
    // 30 allow it. The cast keeps it signed, so a stored time days in the future gives a negative
    // count and disables pruning too.
    bDisable = llElapsedDays < int64_t(uInterval);
    return CZuError::Success();
}
