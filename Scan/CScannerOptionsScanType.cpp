// Scan type, file-extent options, failed files from the index and subclient dir cleanup of
// CScannerOptions.
#include "Scan/CScannerOptions.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/App_MiscOptions.h"
#include "Platform/Config/CFSJobResultCleanup.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/Subclient.h"
#include "Scan/CBagJobType.h"
#include "Scan/FileExtentOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kSection = "FileSystemAgent";
// Misc option of a job: whether it recorded its failed files in the index.
const int kMiscOptionFailedFilesInIndex = 39;
} // namespace

// Returns success on each path: a failing query of the subclient only turns data classification
// off and is logged. The cloud laptop return leaves idDataClassificationScanner unwritten, so the
// bag keeps what it held for that id.
CZuError CScannerOptions::LoadScanType(unsigned long appType, SubclientConf* subclientConf)
{
    (void)appType;
    bool cloudLaptop = false;
    idCloudLaptopBackup.TryRead(*m_bag, cloudLaptop);
    if (cloudLaptop)
    {
        LOG(0, "This is a cloud laptop backup, defaulting to recursive scan.");
        return CZuError::Success();
    }

    bool useDataClassification = false;
    if (subclientConf != nullptr)
    {
        int status = subclientConf->isUseDCforBackup(useDataClassification);
        if (status != 0)
        {
            LOG(-1, "isUseDCforBackup failed, error=%d", status);
            // Puts the flag back to false whatever the failed call left in it, since the value is
            // written to the bag below.
            useDataClassification = false;
        }
    }
    idDataClassificationScanner.Write(*m_bag, useDataClassification);
    LOG(0, "UseDataClassification=%d", useDataClassification ? 1 : 0);
    return CZuError::Success();
}

CZuError CScannerOptions::ConfigureFileExtent(Subclient* subclient, CBagPtr& bag)
{
    if (subclient == nullptr)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "SubClient is null");
    CZuError error = FileExtentOptions::ConfigFileExtentOptions(bag, subclient);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Needs two things for true: a non-zero nSendFailedFilesToIndex, and a misc option of the last job
// that can be fetched. The setting is tested first, so with it at zero the job is never looked up.
bool CScannerOptions::ShouldUseIndexForFailedFiles(int64_t lastJobId, unsigned long realmsetId)
{
    QDPlatformInfo settings;
    uint64_t sendFailedFiles = 0;
    settings.getNumber(kSection, "nSendFailedFilesToIndex", sendFailedFiles);
    if (sendFailedFiles == 0)
        return false;

    App_MiscOptions miscOptions;
    int value1 = 0;
    int value2 = 0;
    std::string text;
    uint32_t realmset = uint32_t(realmsetId);
    int ret = miscOptions.getMiscOption(lastJobId, kMiscOptionFailedFilesInIndex, value1, value2, text, realmset,
                                        nullptr);
    // The return code alone decides; value1, value2 and text are fetched but not looked at. A
    // non-zero code, whatever its reason, counts as no failed files in the index.
    if (ret == 0)
        return true;
    LOG(-1, "Failed to determine if JobID=[%lld] saved failed files in index, ret=[%d]", (long long)lastJobId, ret);
    return false;
}

// The laptop and ad hoc flags each rule the job out before its type is tested, so no job type can
// override them.
bool CScannerOptions::IsScanJobQualifiedForCleanup()
{
    bool laptop = false;
    idLaptopClient.TryRead(*m_bag, laptop);
    if (laptop)
        return false;
    bool adHoc = false;
    idOnDemandAdHocBackup.TryRead(*m_bag, adHoc);
    if (adHoc)
        return false;
    return CFSJobResultCleanup::IsScanJobTypeQualifiedForCleanup(CBagJobType::ReadNumber(*m_bag));
}

// A job that does not qualify returns before the write, and its bag entry stays as it was. A
// qualifying job gets an explicit value: false when the setting cannot be read or is 0, true for
// any other number, such as 1 or 2.
void CScannerOptions::ConfigureSubclientDirCleanup()
{
    if (!IsScanJobQualifiedForCleanup())
        return;
    QDPlatformInfo settings;
    uint64_t value = 0;
    bool enabled = false;
    if (settings.getNumber(kSection, "bEnableAutoSubclientDirCleanup", value))
    {
        enabled = value != 0;
        LOG(0, "Registry Key bEnableAutoSubclientDirCleanup is set to [%lu]", (unsigned long)value);
    }
    idEnableAutoSubclientDirCleanup.Write(*m_bag, enabled);
}
