/*
 * Serves live-mount requests from image folders on disk: it looks an image up, copies it to a
 * mount folder, and removes that copy again. Each of the three calls is first recorded in the
 * job's journal and fails at once when the recording returns false. No state is kept between
 * calls; the mount folder is worked out anew from the record, so an unmount needs the same job id
 * and archive file id as the mount.
 */
#include "Platform/Storage/QDSnapClientAPI.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXFile.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/Storage/CTreeCopy.h"

namespace
{
// 2^32 bytes, or 4 GiB; the shift is done in 64 bits because it would overflow a 32-bit int.
const uint64_t kMaxImageBytes = uint64_t(1) << 32;

std::string LiveMountRoot() { return CAgentHome::Root() + "/LiveMount"; }

// Job 7 and archive file 12 give "mounts/7_12", so two jobs can hold copies of the same image side
// by side.
std::string MountFolder(const SMVolSnapInfo& info)
{
    return LiveMountRoot() + "/mounts/" + std::to_string(info.getJobId()) + "_" + std::to_string(info.getArchFileId());
}

bool Record(const SMVolSnapInfo& info, const std::string& call, const std::string& fields)
{
    return CJobJournal::RecordCall(info.getJobId(), "QDSnapClientAPI::" + call,
                                   std::to_string(info.getArchFileId()) + (fields.empty() ? "" : " " + fields));
}
}  // namespace

std::string QDSnapClientAPI::ImageFolder(int64_t llArchiveFileId)
{
    return LiveMountRoot() + "/images/" + std::to_string(llArchiveFileId);
}

bool QDSnapClientAPI::getVolumeSnaps(SMVolSnapInfo& info)
{
    info.getVolumeList().clear();
    if (!Record(info, "getVolumeSnaps", std::to_string(info.getRealmsetId())))
        return false;
    const std::string strImage = ImageFolder(info.getArchFileId());
    struct stat status;
    // lstat does not follow links, so a symbolic link in place of the image folder fails the
    // directory test.
    if (::lstat(strImage.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    {
        LOG(-1, "No image of archive file %d at [%s]", info.getArchFileId(), strImage.c_str());
        return false;
    }
    // One volume is assumed unless the "volumes" file can be read. Text without a leading number
    // counts as 0: the list stays empty and the call still succeeds.
    size_t nVolumes = 1;
    std::string strCount;
    if (!FXFile::ReadWholeFile(strImage + "/volumes", strCount, FXFile::eReadJobFile).IsError())
        nVolumes = size_t(std::strtoul(strCount.c_str(), nullptr, 10));
    for (size_t n = 0; n < nVolumes; ++n)
        info.getVolumeList().push_back(SMVolumeInfo(strImage, "", "", 0));
    return true;
}

bool QDSnapClientAPI::mountVolumes(SMVolSnapInfo& info)
{
    info.getVolumeList().clear();
    const std::string strMount = MountFolder(info);
    if (!Record(info, "mountVolumes", CJobJournal::Quote(info.getMountHostName()) + " " + CJobJournal::Quote(strMount)))
        return false;
    const std::string strImage = ImageFolder(info.getArchFileId());
    struct stat status;
    if (::lstat(strImage.c_str(), &status) != 0)
    {
        LOG(-1, "Cannot mount the image [%s]: %s", strImage.c_str(), strerror(errno));
        return false;
    }
    CZuError error = CAgentHome::EnsureFolder(LiveMountRoot() + "/mounts");
    if (error.IsError())
    {
        LOG(-1, "Cannot mount the image [%s]: %s", strImage.c_str(), error.AsString(eErrorOutputText).c_str());
        return false;
    }
    std::error_code ignored;
    // A copy left by an earlier mount of the same job and archive file is cleared first, so that
    // old and new files do not mix.
    std::filesystem::remove_all(strMount, ignored);
    std::string strReason;
    if (!CTreeCopy(status.st_dev, kMaxImageBytes).Copy(strImage, strMount, strReason))
    {
        LOG(-1, "Cannot mount the image [%s]: %s", strImage.c_str(), strReason.c_str());
        std::filesystem::remove_all(strMount, ignored);
        return false;
    }
    // The "volumes" file only steers getVolumeSnaps and is not part of the volume's content, so it
    // is dropped from the copy.
    std::filesystem::remove(strMount + "/volumes", ignored);
    info.getVolumeList().push_back(SMVolumeInfo(strImage, strMount, "", 0));
    return true;
}

int QDSnapClientAPI::unmountVolumes(SMVolSnapInfo& info)
{
    const std::string strMount = MountFolder(info);
    if (!Record(info, "unmountVolumes", CJobJournal::Quote(strMount)))
        return 0;
    std::error_code error;
    // remove_all reports no error for a folder that does not exist, so unmounting twice succeeds
    // both times.
    std::filesystem::remove_all(strMount, error);
    return error ? 0 : 1;
}
