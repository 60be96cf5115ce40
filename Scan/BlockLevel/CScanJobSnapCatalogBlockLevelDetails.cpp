// What the block-level catalog hands other components before any item: the index configuration
// file and the job details (each volume's used bytes and files) for the job manager.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/QDBkpJobClient.h"
#include "Scan/BlockLevel/CScanJobSnapCatalogBlockLevel.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CSubclientContent.h"
#include "Platform/Storage/SMVolumeInfo.h"

namespace
{
// A raw or block device, or a zfs volume: never read, never measured.
bool IsUnreadVolume(const SMVolumeInfo& volume)
{
    // The same two conditions as in VerifySnapContent; they must stay in step, or a volume skipped
    // by the check would be measured here, or the reverse.
    return (volume.getVolumeFlags() & 0x3) != 0 || volume.getMountOptions().compare(0, 4, "zfs:") == 0;
}
}  // namespace

// Fills a message by field number, serializes it and writes it in one step. The metadata flag goes
// into field 4, so the command line must have been processed before this is called.
CZuError CScanJobSnapCatalogBlockLevel::GenerateBlockLevelConfigXML()
{
    // A missing factory is treated like an empty folder. Without the test the path would begin
    // with "/IdxConfig_" and point to the root directory.
    const std::string strFolder = m_ptrFileNameFactory ? m_ptrFileNameFactory->WorkUnitCollectFolder() : std::string();
    if (strFolder.empty())
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Empty jobResults folder path");
    CNMessageBase config(CNMessageBase::eFamilyWex, CNMessageBase::eTypeFsBlockBackupConfig);
    if (config.Initialize() != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Failed to initialize CNMessageBase");
    config.setstring(1, "Version1");
    config.setint64(2, m_llSnapJobId);
    config.setint64(3, 1);
    config.setint64(4, m_bMetadata ? 1 : 0);
    std::string strXml;
    if (config.serialize(strXml, false) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Failed to serialize Wex::FsBlockBackupConfig");
    // Snapshot job 815 gives "IdxConfig_815.xml". The number is the snapshot job's, the same as in
    // field 2, not that of the running catalog job.
    const std::string strPath = FXErrorUtil::Format("%s/IdxConfig_%llu.xml", strFolder.c_str(), static_cast<unsigned long long>(m_llSnapJobId));
    // Written whole or not at all: a file of an earlier run stays until the new one is complete.
    CZuError error = CAtomicFileWriter::WriteWholeFile(strPath, strXml, 0640);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to create file [%s] to write", strPath.c_str());
    LOG(0, "Config file [%s] created for Index for block level backup", strPath.c_str());
    return CZuError::Success();
}

// Works in two passes: the first measures the volumes into a local list, the second turns the list
// into message entries. Only then is the whole message serialized, stored in the job client and
// sent, so an error on the way leaves the job manager without a partial report.
CZuError CScanJobSnapCatalogBlockLevel::SendAdditionalJobDetails()
{
    std::shared_ptr<CBackupJobClient> ptrJobClient = CBackupJobClient::instance();
    if (!ptrJobClient)
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "failed to initialize the backup jobClient object");
    uint32_t uAppType = 0;
    ApplicationId applicationId(m_strApplicationId);
    // An unreadable type does not stop the report; it is sent as 0.
    if (applicationId.getAppType(uAppType) != 0)
        uAppType = 0;

    CNMessageBase details(CNMessageBase::eFamilyJobManager, CNMessageBase::eTypeBkpJobDetailsXml);
    CNMessageBase job(CNMessageBase::eFamilyJobManager, CNMessageBase::eTypeBlockLvlBkpJob);
    size_t nContent = 0;
    if (m_ptrSubclientContent && m_ptrSubclientContent->GetConfiguration())
        nContent = m_ptrSubclientContent->GetConfiguration()->ScanContent.size();
    // Counts the entries of the subclient's content, whereas the list in field 13 comes from the
    // snapshot manager, so the two numbers can differ.
    job.setint64(1, int64_t(nContent));
    std::vector<SMVolumeInfo> volumes;
    if (m_ptrSnapBackupManager)
        m_ptrSnapBackupManager->GetVolumeInfoList(volumes);
    // Every volume is measured before anything is sent: one failure sends nothing.
    struct SMeasured
    {
        std::string strSource;
        uint64_t ullBytes;
        uint64_t ullFiles;
        bool bMeasured;
    };
    std::vector<SMeasured> measured;
    for (const SMVolumeInfo& volume : volumes)
    {
        LOG(3, "Processing volume=%s", volume.getSourcePath().c_str());
        if (IsUnreadVolume(volume))
        {
            // The volume is still listed, with zeros and the flag off. Field 7 then lets the
            // receiver tell an unmeasured volume from one that really uses nothing.
            measured.push_back({volume.getSourcePath(), 0, 0, false});
            continue;
        }
        // A snapshot that is the volume's image file: its blocks in use are the image's own, not
        // those of the file system that holds it.
        struct stat image;
        // A failed lstat is not reported here; the path goes on to statvfs, whose failure ends the
        // call.
        if (::lstat(volume.getMountPath().c_str(), &image) == 0 && S_ISREG(image.st_mode))
        {
            // st_blocks counts units of 512 bytes whatever the file system's block size: 2048
            // blocks give 1048576 bytes. Holes in a sparse image are not counted, so the result
            // can be far below the file's size.
            measured.push_back({volume.getSourcePath(), uint64_t(image.st_blocks) * 512u, 0, true});
            continue;
        }
        struct statvfs status;
        if (::statvfs(volume.getMountPath().c_str(), &status) != 0)
        {
            // Saved at once, because the calls that build the message may change errno.
            const int nError = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, nError, "statfs failed for volume=%s, error=%s", volume.getMountPath().c_str(),
                                           strerror(nError));
        }
        // With 1000 blocks, 400 of them free, and a fragment size of 4096, the result is 600 *
        // 4096 = 2457600 bytes. f_blocks is counted in f_frsize units, so f_bsize would be the
        // wrong factor. The file number is the inodes in use, which includes folders.
        measured.push_back({volume.getSourcePath(), (uint64_t(status.f_blocks) - uint64_t(status.f_bfree)) * uint64_t(status.f_frsize),
                            uint64_t(status.f_files) - uint64_t(status.f_ffree), true});
    }
    for (const SMeasured& volume : measured)
    {
        CNMessageBasePtr ptrInfo = job.addlistobject(13);
        if (!ptrInfo)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        ptrInfo->setstring(1, volume.strSource);
        ptrInfo->setint64(3, int64_t(volume.ullBytes));
        ptrInfo->setint64(4, int64_t(volume.ullFiles));
        ptrInfo->setint64(7, volume.bMeasured ? 1 : 0);
    }
    job.setint64(3, m_bMetadata ? 1 : 0);
    details.setint64(2, int64_t(int32_t(uAppType)));
    details.setint64(1, 1);
    // Attached only after all its fields and list entries are set, so that the serialized text
    // contains them.
    details.setobject(16, job);
    std::string strXml;
    if (details.serialize(strXml, false) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "failed to serialize backup job info[%s]", strXml.c_str());
    LOG(0, "Updating backup jobinfo [%s]", strXml.c_str());
    // The blob must be stored before updateInfo, which sends the job information. Both calls
    // report success as true, unlike serialize, where 0 is success.
    if (!ptrJobClient->setXmlBlob("BkpJobDetailsXml", strXml))
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "failed to set Backup job info xml blob[%s]", strXml.c_str());
    if (!static_cast<QDBkpJobClient&>(*ptrJobClient).updateInfo(false, nullptr))
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "failed to update backup job info to JM");
    return CZuError::Success();
}
