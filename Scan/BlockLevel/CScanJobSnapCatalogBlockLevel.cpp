/*
 * Runs the catalog phase of a block-level snapshot job: it prepares the index configuration,
 * checks the snapshots, reports the job details and then passes the volumes to the output side.
 * The metadata flag steers the whole run. ProcessCommandLine reads it and Configure stores it in
 * the options bag, so the two must run in that order and before Run. Run fills the raw device list
 * that HandOnVolume consults, and the two found counters carry the result of a directory walk from
 * the static callback back to VerifySnapContent.
 */
#include "Scan/BlockLevel/CScanJobSnapCatalogBlockLevel.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXEventMessage.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/CZuDirectory.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/BackupContent.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/Subclient.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Platform/ScanEngine/CRawDeviceItem.h"
#include "Platform/Services/QDPI_Focus.h"
#include "Platform/Services/QDPI_Keyclient.h"
#include "Scan/BlockLevel/CScanJobSnapCatalogCallbackBlockLevel.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContent.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

bool isDBAppType(uint64_t ullAppType)
{
    // Run passes 0 when the application type cannot be read; 0 is not in this list, so such a job
    // takes the plain volume loop.
    return ullAppType == 5 || ullAppType == 104 || ullAppType == 125;
}

CScanJobSnapCatalogBlockLevel::CScanJobSnapCatalogBlockLevel() : m_bMetadata(false), m_ullFilesFound(0), m_ullFoldersFound(0) {}

CScanJobSnapCatalogBlockLevel::~CScanJobSnapCatalogBlockLevel() {}

std::string CScanJobSnapCatalogBlockLevel::AsString() const
{
    return "BlockLevelCatalog";
}

CZuError CScanJobSnapCatalogBlockLevel::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = CScanJobSnapCatalog::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    error = CArguments::GetBlockLevelMetaInfo(ptrArgs, m_bMetadata);
    if (error.IsError())
        return error.Push(FXLOC, "GetBlockLevelMetaInfo failed");
    // The option is not required: when it is missing, only a log line is written. The value is
    // kept only if the callback is the block-level one, which adds it to the next phase's
    // arguments.
    std::string strAttrEx;
    if (ptrArgs->GetOption("attrEx", strAttrEx).IsError())
        LOG(-1, "attrEx param not passed by JM");
    else if (auto ptrCallback = std::dynamic_pointer_cast<CScanJobSnapCatalogCallbackBlockLevel>(m_ptrScanJobCallback))
        ptrCallback->setAttrExtended(strAttrEx);
    return CZuError::Success();
}

CZuError CScanJobSnapCatalogBlockLevel::Configure()
{
    CZuError error = CScanJobSnapCatalog::Configure();
    if (error.IsError())
        return error.Push(FXLOC);
    if (m_ptrScannerOptions && m_ptrScannerOptions->GetConfigurationBag())
    {
        // The block-level mark is stored as the text "true", while the metadata flag is stored as
        // a bool; readers of the bag must use the matching type.
        idBlockLevel.Write(*m_ptrScannerOptions->GetConfigurationBag(), std::string("true"));
        idMetaDataEnabled.Write(*m_ptrScannerOptions->GetConfigurationBag(), m_bMetadata);
    }
    return CZuError::Success();
}

CZuError CScanJobSnapCatalogBlockLevel::Run()
{
    CZuError error = GenerateBlockLevelConfigXML();
    if (error.IsError())
        return error.Push(FXLOC);
    std::string strSkipCheck;
    QDPlatformInfo settings;
    // Only a nonzero result together with the exact text "true" skips the check; "TRUE" or "1"
    // still runs it.
    if (settings.getString("FileSystemAgent", "sBlockLevelEnableEmptyMountBackup", strSkipCheck) != 0 && strSkipCheck == "true")
        LOG(0, "User have regkey [%s] set to skip verify snap contents", "sBlockLevelEnableEmptyMountBackup");
    else if ((error = VerifySnapContent()).IsError())
        return error.Push(FXLOC);
    // Emptied first so that devices of an earlier run do not remain. This must happen before any
    // HandOnVolume call, which decides the item type from this list.
    m_listRawDevices.clear();
    if (m_ptrSnapBackupManager)
        m_ptrSnapBackupManager->GetRawDeviceList(m_listRawDevices);
    LOG(0, "BlockLevel Backup Create File level MetaData option is %s", m_bMetadata ? "ON" : "OFF");
    error = SendAdditionalJobDetails();
    if (error.IsError())
        return error.Push(FXLOC);

    std::list<std::string> listContent;
    if (m_ptrSubclientContent && m_ptrSubclientContent->GetConfiguration())
        listContent = m_ptrSubclientContent->GetConfiguration()->ScanContent;
    // With metadata on, the loop only logs the volumes; the base class does the scan and
    // HandOnVolume is not used.
    if (m_bMetadata)
    {
        for (const std::string& strVolume : listContent)
            LOG(0, "BlockLevel Volume [%s]", strVolume.c_str());
        error = CScanJobSnapCatalog::Run();
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }

    // One bag is shared by the items of all volumes handed on in this run.
    CBagPtr ptrItemBag = std::make_shared<CBag>();
    ApplicationId applicationId(m_strApplicationId);
    uint64_t ullAppType = 0;
    if (applicationId.getAppType(ullAppType) != 0)
        ullAppType = 0;
    QDPI_Keyclient keyclient;
    // For realmset 2 and job 1234 the path becomes
    // "<results>/QD_JobResults/2/0/1234/DBSNAPCONTENT_1234". A null results directory is replaced
    // by an empty string, because a null pointer must not reach %s.
    const char* pszResults = keyclient.getJobResultsDirectory(QDPI_Focus::getFocusClientName(true));
    const std::string strContentFile =
        FXErrorUtil::Format("%s/QD_JobResults/%lu/0/%lld/DBSNAPCONTENT_%lld", pszResults ? pszResults : "",
                            static_cast<unsigned long>(m_uRealmsetId), static_cast<long long>(m_llJobId), static_cast<long long>(m_llJobId));
    // The content file is used only when the type is a database type and the file exists. A
    // database job without the file therefore falls back to the subclient's configured content.
    if (!isDBAppType(ullAppType) || !FXFile::DoesFileExist(strContentFile))
    {
        for (const std::string& strVolume : listContent)
        {
            LOG(0, "BlockLevel Volume [%s]", strVolume.c_str());
            error = HandOnVolume(strVolume, ptrItemBag);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        return CZuError::Success();
    }

    LOG(0, "Content File %s", strContentFile.c_str());
    std::list<std::string> listVolumes;
    error = ReadDatabaseVolumes(strContentFile, listVolumes);
    if (error.IsError())
        return error.Push(FXLOC);
    // The subclient is updated once, after the loop. If any volume fails to be handed on, Run
    // returns before the update and the configured content stays as it was.
    BackupContent root, volumes;
    root.addToContent("/");
    for (const std::string& strVolume : listVolumes)
    {
        LOG(0, "BlockLevel Volume [%s]", strVolume.c_str());
        error = HandOnVolume(strVolume, ptrItemBag);
        if (error.IsError())
            return error.Push(FXLOC);
        // Only a volume that was handed on leaves the subclient's content.
        volumes.addToContent(strVolume);
    }
    Subclient* pSubclient = applicationId.getSubclient();
    // A missing subclient counts as a failed update: -1 is reported as ffffffff. The run then
    // fails even though the volumes were already handed on.
    const int status = pSubclient ? pSubclient->updateContent(1, root, volumes, false) : -1;
    if (status != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, " Failed to  delete the source mount points from subclient contents = [%x]", unsigned(status));
    return CZuError::Success();
}

// Stops at the first line that is not an absolute path. Volumes read before it remain in the list,
// so a caller must not use the list after an error, and Run returns at once in that case.
CZuError CScanJobSnapCatalogBlockLevel::ReadDatabaseVolumes(const std::string& strFile, std::list<std::string>& listVolumes)
{
    std::string text;
    CZuError error = FXFile::ReadWholeFile(strFile, text, FXFile::eReadSmallFile);
    if (error.IsError())
        return error.Push(FXLOC);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        // getline has already cut the line feed, so this mainly removes the carriage return of
        // files with Windows line ends: "/data/db1\r" becomes "/data/db1".
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty())
            continue;
        // Empty lines were skipped above, so a first character exists. A leading blank, as in "
        // /data", is refused too.
        if (line[0] != '/')
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The content file [%s] names a volume [%s] that is no absolute path", strFile.c_str(),
                                           line.c_str());
        listVolumes.push_back(line);
    }
    return CZuError::Success();
}

// Asks the callback for an output handler for this volume and gives it exactly one item. A missing
// callback or a null handler is an error, because the volume would otherwise drop out of the
// backup unnoticed.
CZuError CScanJobSnapCatalogBlockLevel::HandOnVolume(const std::string& strVolume, const CBagPtr& ptrItemBag)
{
    std::shared_ptr<COutputHandler> ptrHandler;
    CZuError error = m_ptrScanJobCallback ? m_ptrScanJobCallback->GetOutputHandler(strVolume, ptrHandler)
                                          : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No callback");
    if (error.IsError())
        return error.Push(FXLOC);
    if (!ptrHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No output handler for volume [%s]", strVolume.c_str());
    // Zeroed first because a failed lstat is only logged: the item is then still built, with all
    // its attributes zero.
    struct stat status = {};
    if (::lstat(strVolume.c_str(), &status) != 0)
        LOG(-1, "Volume [%s] cannot be examined: %s", strVolume.c_str(), strerror(errno));
    CItemPtr ptrItem;
    bool bRawDevice = false;
    // The comparison is on the exact text, so "/dev/sdb/" would not match a listed "/dev/sdb" and
    // would be treated as an ordinary path.
    for (const std::string& strDevice : m_listRawDevices)
        bRawDevice = bRawDevice || strDevice == strVolume;
    if (bRawDevice)
    {
        LOG(0, "[%s] block or char device as backup content", strVolume.c_str());
        ptrItem = std::make_shared<CRawDeviceItem>(ptrItemBag, strVolume, status);
    }
    else
        ptrItem = std::make_shared<CFindFirstItem>(ptrItemBag, strVolume, status);
    error = ptrHandler->OnItem(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Takes the volumes one by one: each accepted or skipped volume leaves its pass by continue, and
// the first one that reaches the end of the loop body fails the job. Without a snapshot manager
// the list is empty and the check succeeds.
CZuError CScanJobSnapCatalogBlockLevel::VerifySnapContent()
{
    std::vector<SMVolumeInfo> volumes;
    if (m_ptrSnapBackupManager)
        m_ptrSnapBackupManager->GetVolumeInfoList(volumes);
    for (const SMVolumeInfo& volume : volumes)
    {
        // Reset for each volume, otherwise content found in one snapshot would vouch for an empty
        // one after it.
        m_ullFilesFound = 0;
        m_ullFoldersFound = 0;
        // Either of the two lowest flag bits is enough: flags 2 or 5 skip the volume, flags 4 do
        // not.
        if (volume.getVolumeFlags() & 0x3)
        {
            LOG(2, "Will skip read data contents for raw/block device[%s]", volume.getSourcePath().c_str());
            continue;
        }
        // Only a prefix counts, so "zfs:pool" matches and "rw,zfs:pool" does not. Options shorter
        // than four characters, even empty ones, simply compare unequal.
        if (volume.getMountOptions().compare(0, 4, "zfs:") == 0)
        {
            LOG(2, "skip read data contents for zfs volumes[%s]", volume.getSourcePath().c_str());
            continue;
        }
        std::string strMount = volume.getMountPath();
        // "/mnt/s1//" becomes "/mnt/s1", while "/" alone is kept. The trimming matters for image
        // files, since lstat on a regular file's path with a trailing slash fails with ENOTDIR.
        while (strMount.size() > 1 && strMount.back() == '/')
            strMount.pop_back();
        // A volume's snapshot is either mounted (a folder) or its image file; an image holds data
        // when it is not empty. Anything else is no snapshot of a volume.
        struct stat status = {};
        CZuError error;
        // lstat does not follow links, so a symbolic link ends up in the branch for neither a
        // folder nor an image.
        if (::lstat(strMount.c_str(), &status) != 0)
            error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "The snapshot [%s] of volume [%s] cannot be examined", strMount.c_str(),
                                            volume.getSourcePath().c_str());
        else if (S_ISREG(status.st_mode))
        {
            LOG(2, "Will check the size of the snapshot's image file=%s", strMount.c_str());
            // A zero size falls through with error still unset, and the general "VerifySnap
            // failed" error is then created below.
            if (status.st_size > 0)
                continue;
        }
        else if (!S_ISDIR(status.st_mode))
            error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The snapshot [%s] of volume [%s] is neither a mounted folder nor an image file",
                                            strMount.c_str(), volume.getSourcePath().c_str());
        else
        {
            LOG(2, "Will read data contents within mounted snapshot=%s", strMount.c_str());
            // ENOTEMPTY is the good result here: the counter returns it for the first real entry,
            // so one entry is enough. The counts decide only if the walk itself reports success;
            // any other walk error fails the volume even when something was counted.
            error = CZuDirectory::Walk(strMount, this, 0, true, &CScanJobSnapCatalogBlockLevel::VerifySnapItemCounter);
            if (FXErrorUtil::IsErrNo(error, ENOTEMPTY) || (!error.IsError() && (m_ullFilesFound > 0 || m_ullFoldersFound > 0)))
                continue;
        }
        // Reached only by a failing volume. The job is failed and the pending cause is set before
        // the error is returned; a missing event sink only moves the cause to the log.
        FailJob();
        const char* pszEmpty = S_ISREG(status.st_mode) ? "empty image file" : "empty mountpoint";
        const std::string strCause = "VerifySnap failed for snap path[" + strMount + "] as " + pszEmpty;
        ISendEventInterfacePtr ptrEvents = ISendEventInterface::GetInstance();
        if (ptrEvents)
            ptrEvents->SetPendingCause(FXEventMessage::Make(FXLOC, FXEventId::kEmptyMount, {strCause}), m_llJobId);
        else
            LOG(-1, "No event sink: %s", strCause.c_str());
        // No error so far means that the snapshot could be examined but was empty; otherwise the
        // original error is kept and extended.
        if (!error.IsError())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "VerifySnap failed for snap path[%s] as %s", strMount.c_str(), pszEmpty);
        return error.Push(FXLOC, "VerifySnap failed for snap path[%s], error=%s", strMount.c_str(), error.AsString(eErrorOutputText).c_str());
    }
    return CZuError::Success();
}

// Plain function form needed by the directory walk. The context is the catalog object that
// VerifySnapContent passed as this, and null names become empty strings before the member overload
// is called.
CZuError CScanJobSnapCatalogBlockLevel::VerifySnapItemCounter(const char* folder, const char* name, bool isFolder, void* context)
{
    CZuError error = static_cast<CScanJobSnapCatalogBlockLevel*>(context)->VerifySnapItemCounter(folder ? folder : "", name ? name : "",
                                                                                                 isFolder);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Counts an entry and answers ENOTEMPTY as a signal that content was found, not as a real failure.
// Success means that the entry proves nothing and the search goes on.
CZuError CScanJobSnapCatalogBlockLevel::VerifySnapItemCounter(const std::string& strFolder, const std::string& strName, bool bIsFolder)
{
    std::string strPath = strFolder;
    FXPath::Append(strPath, strName);
    if (!bIsFolder)
    {
        LOG(7, "File=%s", strPath.c_str());
        ++m_ullFilesFound;
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOTEMPTY, "Directory [%s] is not empty", strFolder.c_str());
    }
    LOG(7, "Directory=%s", strPath.c_str());
    // File systems of the ext family create this folder when they are made, so it does not show
    // that there is any data. Files are handled above, so a regular file of this name does count
    // as content.
    if (strName == "lost+found")
        return CZuError::Success();
    ++m_ullFoldersFound;
    return FXErrorUtil::ErrorErrNo(FXLOC, ENOTEMPTY, "Directory [%s] is not empty", strFolder.c_str());
}

CZuError CScanJobSnapCatalogBlockLevel::Cleanup()
{
    CZuError error = CScanJobSnapCatalog::Cleanup();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
