#include "Scan/Unix/CScanJobFileSystemUnix.h"

#include <unistd.h>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/ScanEngine/CStaleFilesystemCheck.h"
#include "Scan/CNotBuiltError.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Distributed application types whose preparation after a synthetic full copies scan databases.
const int32_t kDistributedGluster = 11;
const int32_t kDistributedLustre = 13;
const int32_t kDistributedGpfs = 3;
}  // namespace

CScanJobFileSystemUnix::CScanJobFileSystemUnix(CScanJobFileSystem* pScanJobFileSystem)
    : CScanJobFileSystemPrivate(pScanJobFileSystem), m_nImpersonateUid(0), m_nImpersonateGid(0), m_nOriginalMask(0)
{
}

CScanJobFileSystemUnix::~CScanJobFileSystemUnix()
{
    m_staleMounts.clear();
    m_ptrNativeSnapManager.reset();
}

CZuError CScanJobFileSystemUnix::NotBuilt(const FXCodeLocation& location, const char* step)
{
    const std::string name = std::string("CScanJobFileSystemUnix::") + step;
    return CNotBuiltError::Make(location, name.c_str(), 4);
}

bool CScanJobFileSystemUnix::ReadBagFlag(const char* key) const
{
    bool value = false;
    std::shared_ptr<CScannerOptions> ptrOptions = m_pScanJobFileSystem->GetScannerOptions();
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    if (ptrBag)
        ptrBag->Read(key, value);
    return value;
}

int32_t CScanJobFileSystemUnix::ReadBagInt(const char* key) const
{
    int32_t value = 0;
    std::shared_ptr<CScannerOptions> ptrOptions = m_pScanJobFileSystem->GetScannerOptions();
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    if (ptrBag)
        ptrBag->Read(key, value);
    return value;
}

std::string CScanJobFileSystemUnix::AsString() const
{
    return CScanJobFileSystemPrivate::AsString() + "/FileSystemUnix";
}

CZuError CScanJobFileSystemUnix::FollowMountPoints(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    m_pScanJobFileSystem->SetFollowMountPoints(true);
    if (ptrArgs && !ptrArgs->GetOption("skipMountPath").IsError())
        m_pScanJobFileSystem->SetFollowMountPoints(false);
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::ImpersonateForUserCentricClient(const std::string)
{
    return NotBuilt(FXLOC, "ImpersonateForUserCentricClient");
}

CZuError CScanJobFileSystemUnix::Configure_ExtentLevelBackup()
{
    if (ReadBagFlag(idMultiStreamExtentBackup) || ReadBagFlag(idACLOnlyBackup))
        return NotBuilt(FXLOC, "Configure_ExtentLevelBackup");
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Configure_MigrationAssistant()
{
    return NotBuilt(FXLOC, "Configure_MigrationAssistant");
}

CZuError CScanJobFileSystemUnix::Configure_PostConfig()
{
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Configure_TrueUpJob()
{
    return NotBuilt(FXLOC, "Configure_TrueUpJob");
}

CZuError CScanJobFileSystemUnix::Prepare_CommitJobContainerItemsFromDB(const std::string, int64_t, bool& bGenerated,
                                                                       std::string&)
{
    bGenerated = false;
    return NotBuilt(FXLOC, "Prepare_CommitJobContainerItemsFromDB");
}




CZuError CScanJobFileSystemUnix::Prepare_TrueUpBrowseIndex()
{
    if (m_pScanJobFileSystem->GetTrueUpJobHandle())
        return NotBuilt(FXLOC, "Prepare_TrueUpBrowseIndex");
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Prepare_DistributedWEX()
{
    const int32_t type = ReadBagInt(idDistributedAppType);
    if (m_pScanJobFileSystem->IsAfterSynthFull() && (type == kDistributedGluster || type == kDistributedLustre))
        return NotBuilt(FXLOC, "Prepare_DistributedWEX");
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Run()
{
    if (ReadBagFlag(idPreserveATimeThroughRegKey))
    {
        LOG(0, "Preserve ATime for Filesystems is enabled through Registry key");
        // The access-time preserver is not on this platform yet; its failure never stops the run.
        CZuError error = NotBuilt(FXLOC, "FindAndApplyCTimeMetaFiles");
        LOG(-1, "FindAndApplyCTimeMetaFiles() function Failed due to %s", error.AsString().c_str());
    }
    return m_pScanJobFileSystem->Run1();
}

CZuError CScanJobFileSystemUnix::Cleanup_SaveBackupStatusFile()
{
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Cleanup_ProcessTrueUp()
{
    if (m_pScanJobFileSystem->GetTrueUpJobHandle())
        return NotBuilt(FXLOC, "Cleanup_ProcessTrueUp");
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Cleanup_PostProcessCollectFiles()
{
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Cleanup_RenameDCAndOtherImportantFiles()
{
    if (ReadBagInt(idDistributedAppType) == kDistributedGpfs)
        return NotBuilt(FXLOC, "Cleanup_RenameDCAndOtherImportantFiles");
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Cleanup_IncrementalAfterSynthFull()
{
    return CZuError::Success();
}



CZuError CScanJobFileSystemUnix::Cleanup_PostCleanup()
{
    PrintStaleMountList();
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Cleanup_MarkTrueUpComplete()
{
    if (m_pScanJobFileSystem->GetTrueUpJobHandle())
        return NotBuilt(FXLOC, "Cleanup_MarkTrueUpComplete");
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::ProcessIPhoto()
{
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::GetDirChangeInfo(std::shared_ptr<FXFile::CFileData>&,
                                                  std::shared_ptr<FXFile::CFileData>&)
{
    return NotBuilt(FXLOC, "GetDirChangeInfo");
}

void CScanJobFileSystemUnix::PrintStaleMountList()
{
    if (m_staleMounts.empty())
        return;
    LOG(0, "Stale Mount points");
    for (const QdMntTab::Entry& entry : m_staleMounts)
        LOG(0, "Mount point [ %s ]", entry.mountPoint.c_str());
}

CZuError CScanJobFileSystemUnix::ProcessScanContent_WriteInformation()
{
    CZuError error = WritePreScanFile();
    if (error.IsError())
        return error.Push(FXLOC);
    error = WriteScanViewFile();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::Configure_ACLOnlyBackup()
{
    if (ReadBagFlag(idACLOnlyBackup))
        return NotBuilt(FXLOC, "Configure_ACLOnlyBackup");
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::WritePreScanFile()
{
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::WriteScanViewFile()
{
    // Only the FSI scan engine keeps a scan view file.
    if (ReadBagFlag(idFSIScanEngine))
        return NotBuilt(FXLOC, "WriteScanViewFile");
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::ProcessScanContentForStalePoints(const std::string strPath, bool& bStale,
                                                                  bool& bUsable)
{
    CStaleFilesystemCheck check;
    return check.ProcessContentForStaleMounts(strPath, bStale, bUsable, m_staleMounts);
}
