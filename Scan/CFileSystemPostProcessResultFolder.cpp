/*
 * Collects what a result-folder step needs to know and then decides whether the step runs. Prepare
 * has to come before Run, since it fills the protected members that a derived class can use in its
 * skip decision and in RunInternal, the two parts left to the platform. Run only ties those two
 * together and turns a skip into success.
 */
#include "Scan/CFileSystemPostProcessResultFolder.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Scan/CBagJobType.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
namespace Id = SXScannerConfigurationBagId;
}  // namespace

const char CFileSystemPostProcessResultFolder::kSubclientFilesMarker[] = "%SCFILES%";

CFileSystemPostProcessResultFolder::CFileSystemPostProcessResultFolder()
    : m_ullRealmsetId(0),
      m_ullApplicationId(0),
      m_ullApplicationType(0),
      m_bSkipBySetting(false),
      m_bDefaultSubclient(false),
      m_bSkipEmptyIncremental(false),
      m_bLaptopClient(false),
      m_uBackupType(0),
      m_llJobId(0),
      m_llItemsToBackUp(0),
      m_bDistributedFSMode(false)
{
}

CFileSystemPostProcessResultFolder::~CFileSystemPostProcessResultFolder() {}

std::string CFileSystemPostProcessResultFolder::AddMetaData(const std::string& strKey, const std::string& strValue) const
{
    // Key "id" with value "42" gives "|<id>42". The leading bar lets several suffixes be appended
    // one after another, as in "|<a>1|<b>2".
    return "|<" + strKey + ">" + strValue;
}

CZuError CFileSystemPostProcessResultFolder::Prepare(std::shared_ptr<CScannerOptions> ptrOptions,
                                                     std::shared_ptr<CScanJobCallback> ptrCallback)
{
    CZuError error = IPostProcessResultFolder::Prepare(ptrOptions, ptrCallback);
    if (error.IsError())
        return error.Push(FXLOC);
    m_ptrOptions = ptrOptions;
    m_ptrCallback = ptrCallback;
    // The callback is optional and so are its statistics: if they cannot be read,
    // m_llItemsToBackUp keeps its earlier value, 0 after construction, and Prepare goes on. The
    // other five figures are fetched only because the call returns them together.
    if (m_ptrCallback)
    {
        int nResources = 0, nCollectFiles = 0;
        long long llItems = 0, llDeleted = 0;
        unsigned long long ullData = 0, ullFolders = 0;
        if (!m_ptrCallback->GetScanStats(nResources, nCollectFiles, llItems, ullData, ullFolders, llDeleted).IsError())
            m_llItemsToBackUp = llItems;
    }
    CBagPtr ptrBag = m_ptrOptions ? m_ptrOptions->GetConfigurationBag() : CBagPtr();
    // Null options and options without a bag end in the same error. The options, the callback and
    // the item count are already set by then.
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    if (Id::idBackupType.Read(*ptrBag, m_uBackupType).IsError())
        m_uBackupType = 0;
    // The results of these reads are not checked, so an entry that cannot be read does not fail
    // Prepare.
    Id::idOptionsRealmsetId.TryRead(*ptrBag, m_ullRealmsetId);
    Id::idAppId.TryRead(*ptrBag, m_ullApplicationId);
    Id::idAppType.TryRead(*ptrBag, m_ullApplicationType);
    Id::idIsDefaultSC.TryRead(*ptrBag, m_bDefaultSubclient);
    Id::idJobID.TryRead(*ptrBag, m_llJobId);
    Id::idInstance.TryRead(*ptrBag, m_strInstance);
    Id::idJobResultsSubclient.TryRead(*ptrBag, m_strSubclientResultFolder);
    Id::idJobResultsClient.TryRead(*ptrBag, m_strJobResultsBasePath);
    Id::idSkipEmptyIncrementalBackup.TryRead(*ptrBag, m_bSkipEmptyIncremental);
    Id::idLaptopClient.TryRead(*ptrBag, m_bLaptopClient);
    Id::idDistributedFSMode.TryRead(*ptrBag, m_bDistributedFSMode);
    m_jobType = CBagJobType::Read(*ptrBag);

    // Cleared first so that a second Prepare does not inherit the flag. It is enough that
    // getString finds the setting; its text is not looked at. Run does not test the flag itself,
    // so honouring it is up to the ShouldSkipSubclientFilesBackup override.
    m_bSkipBySetting = false;
    std::string strSetting;
    QDPlatformInfo settings;
    if (settings.getString("FileSystemAgent", "sSkipSubclientFilesBackup", strSetting))
    {
        m_bSkipBySetting = true;
        LOG(0, "Registry set to skip Subclient Files backup");
    }
    return CZuError::Success();
}

CZuError CFileSystemPostProcessResultFolder::Run()
{
    std::string strReason;
    if (ShouldSkipSubclientFilesBackup(strReason))
    {
        LOG(0, "Subclient files backup is skipped. Reason: %s", strReason.c_str());
        return CZuError::Success();
    }
    CZuError error = RunInternal();
    return error.IsError() ? error.Push(FXLOC) : error;
}
