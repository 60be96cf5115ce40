/*
 * Decides whether a job backs files up as extents and records the answer in the configuration bag.
 * The cluster type is tested first, then the job type, and only jobs that pass both have the
 * subclient's stored configuration read. While reading, the reader can report a raised file size
 * through the callback, which turns it into a pending cause for the job. Jobs that don't qualify
 * return success with none of these keys added.
 */
#include "Scan/FileExtentOptions.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/Subclient.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/Storage/CFileExtentBackupConfigReader.h"
#include "Scan/CBagJobType.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Job types that back files up as extents: snapshot fallback, file system, archiving and the
// two snapshot backup copies with a scan.
bool UsesExtents(uint32_t jobType)
{
    return jobType == 3 || jobType == 5 || jobType == 42 || jobType == 48 || jobType == 54;
}

const uint32_t kArchivingJob = 42;
} // namespace

CZuError FileExtentOptions::ConfigFileExtentOptions(CBagPtr& bag, Subclient* subclient)
{
    if (!bag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No configuration bag");

    int32_t clusterType = 0;
    idDistributedAppType.TryRead(*bag, clusterType);
    if (clusterType == CScannerOptions::eClusterHadoop)
    {
        QDPlatformInfo settings;
        // Set to 1 before the read, so extent backup for Hadoop is on unless the setting says 0.
        uint64_t multiStream = 1;
        settings.getNumber("FileSystemAgent", "nMultiStreamExtentBackup", multiStream);
        if (multiStream != 0)
        {
            idMultiStreamExtentBackup.Write(*bag, true);
            LOG(0, "Extent backup is enabled for Hadoop");
        }
        // Hadoop is settled by the setting alone: the job type and the subclient are not looked
        // at, so a null subclient is no error here.
        return CZuError::Success();
    }
    if (clusterType == CScannerOptions::eClusterGPFS || CScannerOptions::IsGlusterOrLustre(clusterType))
        return CZuError::Success();

    const uint32_t jobType = CBagJobType::ReadNumber(*bag);
    bool snapWithoutCatalog = false;
    idSnapBackupWithoutSnapCatalog.TryRead(*bag, snapWithoutCatalog);
    // The snapshot flag lets any job type through: type 11 goes on with the flag set and ends here
    // without it.
    if (!UsesExtents(jobType) && !snapWithoutCatalog)
        return CZuError::Success();
    // Type 42 passes UsesExtents but stops here, whatever the snapshot flag says.
    if (jobType == kArchivingJob)
        return CZuError::Success();

    // Checked only after the early exits, so a null subclient is an error just for jobs that need
    // its configuration.
    if (subclient == nullptr)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "SubClient is null");
    FILEASEXTENTSAPI::CFileExtentConfiguration configuration;
    FILEASEXTENTSAPI::CFileExtentBackupConfigReader::Callback callback = &OnFileExtentBackupConfigEventCallback;
    CZuError error = FILEASEXTENTSAPI::CFileExtentBackupConfigReader::GetFileExtentBackupConfiguration(
        *subclient, configuration, &callback);
    if (error.IsError())
        return error.Push(FXLOC);

    const bool extent = configuration.m_bExtentBackupEnabled;
    const bool aclOnly = configuration.m_bACLOnlyBackup;
    LOG(0, "Extent backup [%d]. ACL Only Backup [%d]. FileSize [%llu]", extent ? 1 : 0, aclOnly ? 1 : 0,
        (unsigned long long)configuration.m_ullFileSize);
    if (aclOnly)
        idACLOnlyBackup.Write(*bag, true);
    // ACL-only backup uses the same multi-stream path, so either option writes the keys below.
    if (extent || aclOnly)
    {
        if (jobType == 48 || jobType == 54)
            LOG(0, "Snap with scan");
        QDPlatformInfo settings;
        std::string slabs;
        settings.getString("FileSystemAgent", "mszFileExtentSlabs", slabs);
        if (!slabs.empty())
        {
            idExtentBackupFileExtentSlabs.Write(*bag, slabs);
            LOG(0, "Extent slabs reg key set [%s]", slabs.c_str());
        }
        idMultiStreamExtentBackup.Write(*bag, true);
        idExtentBackupFileSize.Write(*bag, configuration.m_ullFileSize);
        // Written with its value even when false, since this key tells the two cases apart: with
        // ACL-only on and extent off, the multi-stream key is true and this one is false.
        idExtentFeatureEnabledExplicitly.Write(*bag, extent);
    }
    return CZuError::Success();
}

CZuError FileExtentOptions::OnFileExtentBackupConfigEventCallback(FILEASEXTENTSAPI::CFileExtentBackupConfigEventArgs& args)
{
    // The kind must be tested before the cast below, because it is what tells which structure
    // m_pRecord points to.
    if (args.m_nKind != FILEASEXTENTSAPI::CFileExtentBackupConfigEventArgs::eFileSizeRaised || !args.m_pRecord)
        return CZuError::Success();
    const auto* pRecord =
        static_cast<const FILEASEXTENTSAPI::CFileExtentBackupConfigEventArgs::SFileSizeRaised*>(args.m_pRecord);
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kExtentConfiguration);
    // The order of this array is the order of the arguments in the event message.
    const uint64_t counts[] = {pRecord->ullConfiguredFileSize, pRecord->ullMinimumFileSize,
                               pRecord->ullAppliedFileSize, pRecord->ullExtentSize};
    // Shifting by 20 bits divides by 1,048,576 and drops the rest: 10,000,000 bytes become 9, and
    // anything below one megabyte becomes 0.
    for (uint64_t count : counts)
        event << std::to_string(count >> 20).c_str();
    std::shared_ptr<ISendEventInterface> ptrSink = ISendEventInterface::GetInstance();
    // The event only informs, so a missing sink is logged and the callback still returns success.
    if (ptrSink)
        ptrSink->SetPendingCause(event, 0);
    else
        LOG(-1, "No event sink: pending cause 0x%08x of the extent configuration not sent", FXEventId::kExtentConfiguration);
    return CZuError::Success();
}
