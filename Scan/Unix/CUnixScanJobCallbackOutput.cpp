// CUnixScanJobCallback: the per-volume output handler. Every request gets a fresh evaluator and
// a fresh chain of item links; the chain ends in the volume's output group (collect file,
// dir-change writer, ancestor writer), which is created once per volume identity.

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CATimePreserver.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Platform/Mount/QdMntTab.h"
#include "Platform/Storage/Gpfs.h"
#include "Scan/CAdHocAncestorConsumer.h"
#include "Scan/CAppleDoubleConsumer.h"
#include "Scan/CBackupJobTypeEvaluator.h"
#include "Scan/CDirChangeFile.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

// Turns a volume name into an output handler through which scanned items reach that volume's
// files. The volume's identity selects a shared output group, a new evaluator is made to choose
// items, and the chain is built from its end link outwards before the handler takes its head.
// Groups live in m_listOutputResources under m_csOutputResources, so requests with the same
// identity write to the same consumers. ptrHandler is set only when all steps succeed, except on
// the thread-handler path, which passes it straight on.
CZuError CUnixScanJobCallback::GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler)
{
    LOG(0, "SourceVolumeName=%s referenceTime=%lld", strVolume.c_str(), (long long)m_llReferenceTime);
    if (ShouldUseThreadOutputHandler())
        return GetThreadOutputHandler(strVolume, ptrHandler);

    const std::string strLocalPath = GetLocalVolumePath(strVolume);
    std::string strVolumeId = GetVolumeId(strLocalPath);
    LOG(2, "Volume ID is '%s' for local path '%s'", strVolumeId.c_str(), strLocalPath.c_str());
    bool bGpfsSnap = false;
    SXScannerConfigurationBagId::idGpfsSnap.TryRead(GetOptionsBag(), bGpfsSnap);
    if (bGpfsSnap)
    {
        // The fileset's own identity takes over from the volume's, so output is grouped by
        // fileset. Not found is no failure, as a GPFS job may also scan volumes of other kinds;
        // other errors end the request.
        CZuError error = Gpfs::GetFilesetUniqueId(strVolume, strVolumeId);
        if (error.IsError())
        {
            if (FXErrorUtil::GetNumber(error) != FXWin32::kNotFound)
                return error;
            LOG(0, "SourceVolumeName = %s is not GPFS volume", strVolume.c_str());
        }
        LOG(2, "Volume ID is '%s' for gpfs local path '%s'", strVolumeId.c_str(), strLocalPath.c_str());
    }

    SVolumeResources resources;
    CZuError error = FindOrCreateOutputResources(strVolume, strVolumeId, resources);
    if (error.IsError())
        return error.Push(FXLOC);

    std::shared_ptr<CBackupJobTypeEvaluator> ptrEvaluator;
    // The evaluator gets the same identity that selected the output group, after the GPFS step may
    // have replaced it.
    error = CreateBackupTypeEvaluator(strVolumeId, ptrEvaluator);
    if (error.IsError())
        return error.Push(FXLOC);
    AttachChangeTimePreserver(strVolume, *ptrEvaluator);

    // The end link must exist first, because the links added next are built over the current head.
    std::shared_ptr<CItemConsumer> ptrChain =
        CreateEndLink(resources.ptrDirChange, ptrEvaluator, resources.ptrCollect, resources.ptrAncestors);
    error = AddVolumeChainLinks(strVolume, strLocalPath, resources.nIndex, ptrChain);
    if (error.IsError())
        return error.Push(FXLOC);

    std::shared_ptr<CConsumerOutputHandler> ptrNew = std::make_shared<CConsumerOutputHandler>();
    ptrNew->SetItemConsumer(ptrChain);
    ptrHandler = ptrNew;
    return CZuError::Success();
}

// Optional step: a database that cannot be opened is logged, and the evaluator then works without
// it rather than failing the volume.
void CUnixScanJobCallback::AttachChangeTimePreserver(const std::string& strVolume, CBackupJobTypeEvaluator& evaluator)
{
    bool bChangeTimeDB = false;
    SXScannerConfigurationBagId::idPreserveATimeThroughRegKey.TryRead(GetOptionsBag(), bChangeTimeDB);
    if (!bChangeTimeDB)
        return;
    // Only a preserver whose database opened may decide which changed files are selected.
    std::shared_ptr<CATimePreserver> ptrPreserver = std::make_shared<CATimePreserver>();
    CZuError error = ptrPreserver->OpenSourceVolumeCTimeDB(strVolume);
    if (error.IsError())
        LOG(-1, "Cannot initialize ATimePreserver for source volume %s: %s", strVolume.c_str(),
            error.AsString(eErrorOutputText).c_str());
    else
        evaluator.SetDBCTimeEvaluator(ptrPreserver);
}

// The lock is also held while the files are created, so a first request for one volume makes
// requests for others wait. An error leaves the list as it was, and a later request tries again.
CZuError CUnixScanJobCallback::FindOrCreateOutputResources(const std::string& strVolume, const std::string& strVolumeId,
                                                           SVolumeResources& resources)
{
    // One hold of the lock from the look-up to the append: concurrent first requests for a
    // volume get one group and one number.
    auto_lock guard(m_csOutputResources);
    const COutputResources* pFound = FindOutputResourcesLocked(strVolumeId, false);
    if (pFound)
    {
        // Everything needed is copied while the lock is held, so the caller never uses the list
        // entry itself. A cast that does not fit yields null.
        resources.nIndex = pFound->m_nIndex;
        resources.ptrDirChange = pFound->m_ptrDirChangeConsumer;
        resources.ptrCollect = std::dynamic_pointer_cast<CFlatCollectFile>(pFound->m_ptrCollectConsumer);
        resources.ptrAncestors = std::dynamic_pointer_cast<CFlatCollectFileWithAncestors>(pFound->m_ptrAncestorConsumer);
        LOG(3, "Will reuse previously created resources for source volume '%s' volumeID '%s' with index %d", strVolume.c_str(),
            strVolumeId.c_str(), resources.nIndex);
    }
    // One of the two consumers is enough for reuse. An entry that has lost both counts as absent
    // and gets a new group with a new number.
    if (resources.ptrDirChange || resources.ptrCollect)
        return CZuError::Success();

    // Clears what the look-up may have left, such as an ancestor consumer of the old entry, so
    // that old and new groups do not mix.
    resources = SVolumeResources();
    // The number is taken before anything is created and is not given back on failure, so numbers
    // can have gaps but do not repeat. If the count is 4, this group gets 5.
    const int32_t nIndex = ++m_nOutputResourcesCount;
    LOG(3, "Will allocate new resources for source volume '%s' volumeID '%s' with index %d", strVolume.c_str(),
        strVolumeId.c_str(), nIndex);
    std::shared_ptr<CItemConsumer> ptrCollect;
    CZuError error = GetFlatCollectFile(ptrCollect, eCollectTypeWorkUnit, nIndex, "w");
    if (error.IsError())
        return error.Push(FXLOC);

    bool bIncrImageMode = false;
    uint64_t ullIndexLogWriter = 0;
    SXScannerConfigurationBagId::idIncrImageMode.TryRead(GetOptionsBag(), bIncrImageMode);
    SXScannerConfigurationBagId::idUseIdxLogWriterBasedCataloging.TryRead(GetOptionsBag(), ullIndexLogWriter);
    std::shared_ptr<CItemConsumer> ptrDirChange;
    // Criteria-based ad-hoc jobs with failed-file processing disabled get a plain consumer here.
    // The pointer still has to be non-null, as the check below treats null as an error.
    if (IsCriteriaBasedAdHocBackupJob() && IsDisableFailedFileProcessingForAdHocBackupJob())
        ptrDirChange = MakeNoThrow<CItemConsumer>();
    else
        ptrDirChange = CreateDirChangeConsumer(nIndex, bIncrImageMode, ullIndexLogWriter != 0);
    if (!ptrDirChange)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "No dir-change consumer for volume [%s]", strVolume.c_str());

    std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors;
    error = CreateAncestorConsumer(ptrAncestors);
    if (error.IsError())
        return error.Push(FXLOC);

    // The record is added only once all three consumers exist, so other threads cannot find a
    // half-built group.
    COutputResources record;
    record.m_nIndex = nIndex;
    record.m_strSourceVolume = strVolume;
    record.m_strVolumeId = strVolumeId;
    record.m_ptrDirChangeConsumer = ptrDirChange;
    record.m_ptrCollectConsumer = ptrCollect;
    record.m_ptrAncestorConsumer = ptrAncestors;
    LOG(5, "Adding output resource at index[%d] for volume[%s] ID[%s]", nIndex, strVolume.c_str(), strVolumeId.c_str());
    m_listOutputResources.push_back(record);

    resources.nIndex = nIndex;
    resources.ptrDirChange = ptrDirChange;
    resources.ptrCollect = ptrCollect;
    resources.ptrAncestors = ptrAncestors;
    return CZuError::Success();
}

// Without a file name factory both names stay empty and are passed on that way. The result may be
// null, which the caller must check.
std::shared_ptr<CItemConsumer> CUnixScanJobCallback::CreateDirChangeConsumer(int32_t nIndex, bool bIncrImageMode, bool bSecondVersion)
{
    std::string strWorkUnitName;
    std::string strConsolidatedName;
    if (m_ptrFileNameFactory)
    {
        strWorkUnitName = m_ptrFileNameFactory->WorkUnitDirChangeTemp(nIndex);
        strConsolidatedName = m_ptrFileNameFactory->ConsolidatedDirChangeTemp();
    }
    std::shared_ptr<CItemConsumer> ptrDirChange = CDirChangeFile::GetDirChange(
        0, bIncrImageMode, strWorkUnitName, strConsolidatedName, "w", nIndex, m_bTrueUp, bSecondVersion);
    // File identity is recorded only when items are not selected by change time. Consumers of
    // another type, and null, fail the cast and pass through unchanged.
    if (auto ptrWriter = std::dynamic_pointer_cast<IncrementalDirChange>(ptrDirChange))
        ptrWriter->SetRecordsFileIdentity(!SelectsByChangeTime());
    return ptrDirChange;
}

bool CUnixScanJobCallback::SelectsByChangeTime()
{
    // Change time is the default, so only an explicit false in the options switches to recording
    // identities.
    bool bUseCTime = true;
    SXScannerConfigurationBagId::idUseCTime.TryRead(GetOptionsBag(), bUseCTime);
    return bUseCTime;
}

// Joins the group's shared consumers with the evaluator of this one request. Two requests for a
// volume therefore get separate end links that write to the same files.
std::shared_ptr<CItemConsumer> CUnixScanJobCallback::CreateEndLink(const std::shared_ptr<CItemConsumer>& ptrDirChange,
                                                                   const std::shared_ptr<CItemEvaluator>& ptrEvaluator,
                                                                   const std::shared_ptr<CItemConsumer>& ptrCollect,
                                                                   const std::shared_ptr<CFlatCollectFileWithAncestors>& ptrAncestors)
{
    std::shared_ptr<CDirChangeCollectItemConsumer> ptrEnd =
        std::make_shared<CDirChangeCollectItemConsumer>(0, std::make_shared<CItemEvaluator>(), ptrDirChange, ptrEvaluator, ptrCollect);
    // The ancestor consumer is not a constructor argument, so it must be set before the link is
    // handed out.
    ptrEnd->SetAncestorConsumer(ptrAncestors);
    return ptrEnd;
}

CZuError CUnixScanJobCallback::CreateAncestorConsumer(std::shared_ptr<CFlatCollectFileWithAncestors>& ptrConsumer)
{
    // Ad-hoc jobs name their ad-hoc ancestors in their own way.
    std::shared_ptr<CFlatCollectFileWithAncestors> ptrNew;
    // Criteria-based ad-hoc jobs are excluded here and use the ordinary ancestor consumer, as do
    // jobs that are not ad-hoc. The ad-hoc one needs the job's filters and content list.
    if (IsAdHocBackupJob() && !IsCriteriaBasedAdHocBackupJob())
        ptrNew = MakeNoThrow<CAdHocAncestorConsumer>(m_ptrAdHocContentFilter, m_ptrAdHocFilter, m_listAdHocContent);
    else
        ptrNew = MakeNoThrow<CFlatCollectFileWithAncestors>();
    if (!ptrNew)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "Failed to create instance of CFlatCollectFileWithAncestors");
    ptrConsumer = ptrNew;
    return CZuError::Success();
}

// Adds the link only if the volume's file system type is known and is not of the hfs family. Each
// other outcome is returned as an error with ptrChain unchanged, so a caller can carry on with the
// chain it had.
CZuError CUnixScanJobCallback::CreateAndAddAppleDoubleConsumer(const std::string& strVolume, std::shared_ptr<CItemConsumer>& ptrChain)
{
    QdMntTab mountTable;
    std::list<QdMntTab::Entry> listMounts;
    CZuError error = mountTable.getAll(listMounts);
    if (error.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(
            FXLOC, FXWin32::kFunctionFailed, error, "Failed to find mounted file system list, Apple double support cannot not be enabled for this job.");
    QdMntTab::Entry entry;
    if (!mountTable.find(strVolume, entry))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed,
                                       "Failed to find current file system type in mounted file system list, Apple double support "
                                       "cannot be enabled for this job.");
    // Only the first three characters are compared, so hfs and hfsplus both match. A shorter type
    // name simply differs, since compare stops at the end of the string.
    if (entry.fsType.compare(0, 3, "hfs") == 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed,
                                       "Apple double consumer not needed for %s filesystem. Apple double details will be collected in "
                                       "backup phase",
                                       entry.fsType.c_str());
    // The old head is handed to the new link before the assignment replaces it, so the existing
    // chain stays alive behind it.
    ptrChain = std::make_shared<CAppleDoubleConsumer>(ptrChain, 0);
    return CZuError::Success();
}
