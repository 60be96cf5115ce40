// The block-level library stand-in, built as "libQdBlkLvl.so" and loaded by name at run time. A
// block-level volume is an image file; its snapshot is a copy of that file. The change bitmaps
// (CBlockBitmap, "*.bmp" in the job results folder) say which blocks changed since the previous
// snapshot; the collect generation turns them into extent collect files:
//
//   BlkExtentCollect<n>.qdf, n = 1.. (one per stream, times the starvation factor when several
//   readers may share a volume), lines:
//     V <source path>           the volume the following extents belong to
//     S <snapshot path>         where its data is read
//     E <offset> <length>       one run of changed blocks, in bytes
//
// A full copy and a copy after a reset take every block of the image; the true-up flag is only
// journaled. Every call
// is journaled for the process's job as "QdBlkLvl::<entry>"; an entry that the job's script names
// fails with the scripted number as an errno error (61: nothing written). The library reaches the
// agent (journal, bitmap files, atomic writes) only through the host table of
// Platform/Loadable/Interface.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

#include "Base/FXWin32Error.h"
#include "Platform/Loadable/Interface/PluginSide.h"
#include "Platform/Loadable/Interface/QdBlkLvl.h"

using PluginSide::Host;

SKERRO_PLUGIN_DEFINE_INIT()

namespace
{
SPluginError Journal(const char* entry, const std::string& fields)
{
    const int64_t jobId = Host().CurrentJobId();
    uint32_t number = 0;
    std::string text;
    if (jobId > 0 && !Host().RecordCall(jobId, std::string("QdBlkLvl::") + entry, fields, &number, &text))
        return SPluginError::ErrNo(number ? int(number) : EIO, std::string(entry) + " failed: " + text);
    return SPluginError::Success();
}

// Backup level 1 on the job's command line ("-f 1" or "-t 1").
bool IsFullLevel(const std::vector<std::string>& args)
{
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if ((args[i] == "-f" || args[i] == "-t") && args[i + 1] == "1")
            return true;
    return false;
}

// Every bitmap of the folder, merged per volume.
SPluginError LoadBitmaps(const std::string& strFolder, std::map<std::string, SPluginBlockBitmap>& byVolume)
{
    std::vector<std::string> files;
    SPluginError error = Host().MatchingFiles(strFolder, "*.bmp", files);
    if (error.IsError())
        return error;
    for (const std::string& file : files)
    {
        SPluginBlockBitmap bitmap;
        error = Host().LoadBlockBitmap(file, bitmap);
        if (error.IsError())
            return error;
        auto found = byVolume.find(bitmap.strVolume);
        if (found == byVolume.end())
            byVolume.emplace(bitmap.strVolume, bitmap);
        else if ((error = Host().OrBlockBitmap(found->second, bitmap)).IsError())
            return error.Push("Bitmap [" + file + "]");
    }
    return SPluginError::Success();
}

bool HasLineFeed(const std::string& text) { return text.find('\n') != std::string::npos; }
}  // namespace

SKERRO_PLUGIN_EXPORT SPluginError CreateBlkLevelCollectFiles(const std::vector<std::string>& args, int nSnapClientId,
                                                             const std::list<ScanObjects_t>& listPairs, int nStreams,
                                                             int nEngineType, const std::string& strJobResults,
                                                             bool bAllowMultipleReaders, int nStarvationFactor, bool bTrueUpJob,
                                                             unsigned int& uExtentCount)
{
    SPluginError error = Journal(QdBlkLvl::kCreateCollects,
                                 std::to_string(nSnapClientId) + " " + std::to_string(listPairs.size()) + " " + std::to_string(nStreams) +
                                     " " + std::to_string(nEngineType) + " " + (bAllowMultipleReaders ? "1" : "0") + " " +
                                     std::to_string(nStarvationFactor) + " " + (bTrueUpJob ? "1" : "0"));
    if (error.IsError())
        return error;
    const bool bEveryBlock = IsFullLevel(args) || Host().FileExists(strJobResults + "/" + QdBlkLvl::kResetMarker);
    std::map<std::string, SPluginBlockBitmap> byVolume;
    if (!bEveryBlock && (error = LoadBitmaps(strJobResults, byVolume)).IsError())
        return error;

    const int nFiles = std::max(1, nStreams) * (bAllowMultipleReaders && nStarvationFactor > 1 ? nStarvationFactor : 1);
    std::vector<std::string> texts(static_cast<size_t>(nFiles));
    std::vector<std::string> lastVolume(texts.size());
    uint64_t ullExtents = 0;
    for (const ScanObjects_t& pair : listPairs)
    {
        if (HasLineFeed(pair.first) || HasLineFeed(pair.second))
            return SPluginError::ErrNo(EINVAL, "A volume path holds a line feed");
        struct stat status;
        if (::lstat(pair.second.c_str(), &status) != 0)
        {
            const int err = errno;
            return SPluginError::ErrNo(err, "Snapshot [" + pair.second + "] of [" + pair.first + "]");
        }
        if (!S_ISREG(status.st_mode))
            return SPluginError::Win32(FXWin32::kInvalidData, "Snapshot [" + pair.second + "] of [" + pair.first + "] is no image file");
        const uint64_t ullBytes = uint64_t(status.st_size);
        SPluginBlockBitmap bitmap;
        if (bEveryBlock)
            bitmap = Host().FullBlockBitmap(pair.first, ullBytes);
        else
        {
            auto found = byVolume.find(pair.first);
            if (found == byVolume.end())
                return SPluginError::ErrNo(ENOENT, "No change bitmap of volume [" + pair.first + "] in [" + strJobResults + "]");
            bitmap = found->second;
        }
        for (const auto& run : Host().BlockBitmapRuns(bitmap, ullBytes))
        {
            const size_t n = size_t(ullExtents % texts.size());
            if (lastVolume[n] != pair.first)
            {
                texts[n] += "V " + pair.first + "\nS " + pair.second + "\n";
                lastVolume[n] = pair.first;
            }
            texts[n] += "E " + std::to_string(run.first) + " " + std::to_string(run.second) + "\n";
            ++ullExtents;
        }
    }
    if (ullExtents > UINT32_MAX)
        return SPluginError::ErrNo(EOVERFLOW, "Too many extents");
    error = Host().DeleteMatchingFiles(strJobResults, std::string(QdBlkLvl::kExtentCollectPrefix) + "*.qdf");
    if (error.IsError())
        return error;
    if (ullExtents == 0)
        return SPluginError::ErrNo(ENODATA, "No changed blocks: nothing was written to any collect file");
    for (size_t n = 0; n < texts.size(); ++n)
    {
        if (texts[n].empty())
            continue;
        error = Host().WriteWholeFile(strJobResults + "/" + QdBlkLvl::kExtentCollectPrefix + std::to_string(n + 1) + ".qdf",
                                      texts[n], 0640);
        if (error.IsError())
            return error;
    }
    uExtentCount = static_cast<unsigned int>(ullExtents);
    return SPluginError::Success();
}

SKERRO_PLUGIN_EXPORT SPluginError MergeBitmapForBlockLevelSnap(uint32_t uAppNumber, uint32_t uRealmsetId,
                                                               const std::string& strJobResults,
                                                               const std::list<std::string>& listBitmaps)
{
    std::string fields = std::to_string(uAppNumber) + " " + std::to_string(uRealmsetId) + " " + Host().Quote(strJobResults);
    for (const std::string& path : listBitmaps)
        fields += " " + Host().Quote(path);
    SPluginError error = Journal(QdBlkLvl::kMerge, fields);
    if (error.IsError())
        return error;
    if (listBitmaps.empty())
        return SPluginError::ErrNo(EINVAL, "No bitmap to merge");
    // Volumes in the order of their first bitmap; every bitmap is read before anything is written.
    std::vector<SPluginBlockBitmap> merged;
    for (const std::string& path : listBitmaps)
    {
        SPluginBlockBitmap bitmap;
        error = Host().LoadBlockBitmap(path, bitmap);
        if (error.IsError())
            return error;
        auto found = std::find_if(merged.begin(), merged.end(),
                                  [&](const SPluginBlockBitmap& m) { return m.strVolume == bitmap.strVolume; });
        if (found == merged.end())
            merged.push_back(bitmap);
        else if ((error = Host().OrBlockBitmap(*found, bitmap)).IsError())
            return error.Push("Bitmap [" + path + "]");
    }
    std::vector<std::string> written;
    for (size_t i = 0; i < merged.size(); ++i)
    {
        written.push_back(strJobResults + "/" + QdBlkLvl::kMergedPrefix + std::to_string(i + 1) + ".bmp");
        error = Host().SaveBlockBitmap(written.back(), merged[i]);
        if (error.IsError())
            return error;
    }
    for (const std::string& path : listBitmaps)
        if (std::none_of(written.begin(), written.end(), [&path](const std::string& w) { return Host().IsSamePath(w, path); }))
        {
            error = Host().RemoveFile(path);
            if (error.IsError() && !(error.kind == SPluginError::eWin32 && error.number == FXWin32::kFileNotFound))
                return error;
        }
    return SPluginError::Success();
}

SKERRO_PLUGIN_EXPORT SPluginError ResetBitmapsForFull(const std::string& strJobResults)
{
    SPluginError error = Journal(QdBlkLvl::kReset, Host().Quote(strJobResults));
    if (error.IsError())
        return error;
    error = Host().DeleteMatchingFiles(strJobResults, "*.bmp");
    if (error.IsError())
        return error;
    error = Host().WriteWholeFile(strJobResults + "/" + QdBlkLvl::kResetMarker, "", 0640);
    if (error.IsError())
        return error;
    return SPluginError::Success();
}
