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
// fails with the scripted number as an errno error (61: nothing written). The library works
// through the symbols of the program that loads it.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/Loadable/QdBlkLvl/QdBlkLvlEntries.h"
#include "Platform/Storage/CBlockBitmap.h"

namespace
{
CZuError Journal(const char* entry, const std::string& fields)
{
    const int64_t jobId = CJobJournal::GetCurrentJobId();
    uint32_t number = 0;
    std::string text;
    if (jobId > 0 && !CJobJournal::RecordCall(jobId, std::string("QdBlkLvl::") + entry, fields, &number, &text))
        return FXErrorUtil::ErrorErrNo(FXLOC, number ? int(number) : EIO, "%s failed: %s", entry, text.c_str());
    return CZuError::Success();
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
CZuError LoadBitmaps(const std::string& strFolder, std::map<std::string, CBlockBitmap>& byVolume)
{
    std::list<std::string> files;
    CZuError error = FXFile::GetMatchingFiles(strFolder, "*.bmp", files);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& file : files)
    {
        CBlockBitmap bitmap;
        error = CBlockBitmap::Load(file, bitmap);
        if (error.IsError())
            return error.Push(FXLOC);
        auto found = byVolume.find(bitmap.GetVolume());
        if (found == byVolume.end())
            byVolume.emplace(bitmap.GetVolume(), bitmap);
        else if ((error = found->second.Or(bitmap)).IsError())
            return error.Push(FXLOC, "Bitmap [%s]", file.c_str());
    }
    return CZuError::Success();
}

bool HasLineFeed(const std::string& text) { return text.find('\n') != std::string::npos; }
}  // namespace

extern "C" __attribute__((visibility("default"))) CZuError CreateBlkLevelCollectFiles(
    std::vector<std::string>& args, int nSnapClientId, std::list<ScanObjects_t>& listPairs, int& nStreams, int nEngineType,
    std::string strJobResults, bool bAllowMultipleReaders, int nStarvationFactor, bool bTrueUpJob, unsigned int& uExtentCount,
    std::shared_ptr<QDJobCtrlClient> /*ptrJobCtrl*/)
{
    CZuError error = Journal(QdBlkLvl::kCreateCollects,
                             std::to_string(nSnapClientId) + " " + std::to_string(listPairs.size()) + " " + std::to_string(nStreams) +
                                 " " + std::to_string(nEngineType) + " " + (bAllowMultipleReaders ? "1" : "0") + " " +
                                 std::to_string(nStarvationFactor) + " " + (bTrueUpJob ? "1" : "0"));
    if (error.IsError())
        return error;
    const bool bEveryBlock = IsFullLevel(args) ||
                             FXFile::DoesFileExist(strJobResults + "/" + QdBlkLvl::kResetMarker);
    std::map<std::string, CBlockBitmap> byVolume;
    if (!bEveryBlock && (error = LoadBitmaps(strJobResults, byVolume)).IsError())
        return error.Push(FXLOC);

    const int nFiles = std::max(1, nStreams) * (bAllowMultipleReaders && nStarvationFactor > 1 ? nStarvationFactor : 1);
    std::vector<std::string> texts(static_cast<size_t>(nFiles));
    std::vector<std::string> lastVolume(texts.size());
    uint64_t ullExtents = 0;
    for (const ScanObjects_t& pair : listPairs)
    {
        if (HasLineFeed(pair.first) || HasLineFeed(pair.second))
            return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "A volume path holds a line feed");
        struct stat status;
        if (::lstat(pair.second.c_str(), &status) != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Snapshot [%s] of [%s]", pair.second.c_str(), pair.first.c_str());
        if (!S_ISREG(status.st_mode))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Snapshot [%s] of [%s] is no image file", pair.second.c_str(), pair.first.c_str());
        const uint64_t ullBytes = uint64_t(status.st_size);
        CBlockBitmap bitmap;
        if (bEveryBlock)
        {
            bitmap = CBlockBitmap(pair.first, CBlockBitmap::kDefaultBlockSize,
                                  (ullBytes + CBlockBitmap::kDefaultBlockSize - 1) / CBlockBitmap::kDefaultBlockSize);
            bitmap.SetAll();
        }
        else
        {
            auto found = byVolume.find(pair.first);
            if (found == byVolume.end())
                return FXErrorUtil::ErrorErrNo(FXLOC, ENOENT, "No change bitmap of volume [%s] in [%s]", pair.first.c_str(),
                                               strJobResults.c_str());
            bitmap = found->second;
        }
        for (const auto& run : bitmap.Runs(ullBytes))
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
        return FXErrorUtil::ErrorErrNo(FXLOC, EOVERFLOW, "Too many extents");
    error = FXFile::DeleteMatchingFiles(strJobResults, std::string(QdBlkLvl::kExtentCollectPrefix) + "*.qdf");
    if (error.IsError())
        return error.Push(FXLOC);
    if (ullExtents == 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENODATA, "No changed blocks: nothing was written to any collect file");
    for (size_t n = 0; n < texts.size(); ++n)
    {
        if (texts[n].empty())
            continue;
        error = CAtomicFileWriter::WriteWholeFile(strJobResults + "/" + QdBlkLvl::kExtentCollectPrefix + std::to_string(n + 1) + ".qdf",
                                                  texts[n], 0640);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    uExtentCount = static_cast<unsigned int>(ullExtents);
    return CZuError::Success();
}

extern "C" __attribute__((visibility("default"))) CZuError MergeBitmapForBlockLevelSnap(uint32_t uAppNumber, uint32_t uRealmsetId,
                                                                                        std::string strJobResults,
                                                                                        std::list<std::string>& listBitmaps)
{
    std::string fields = std::to_string(uAppNumber) + " " + std::to_string(uRealmsetId) + " " + CJobJournal::Quote(strJobResults);
    for (const std::string& path : listBitmaps)
        fields += " " + CJobJournal::Quote(path);
    CZuError error = Journal(QdBlkLvl::kMerge, fields);
    if (error.IsError())
        return error;
    if (listBitmaps.empty())
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "No bitmap to merge");
    // Volumes in the order of their first bitmap; every bitmap is read before anything is written.
    std::vector<CBlockBitmap> merged;
    for (const std::string& path : listBitmaps)
    {
        CBlockBitmap bitmap;
        error = CBlockBitmap::Load(path, bitmap);
        if (error.IsError())
            return error.Push(FXLOC);
        auto found = std::find_if(merged.begin(), merged.end(), [&](const CBlockBitmap& m) { return m.GetVolume() == bitmap.GetVolume(); });
        if (found == merged.end())
            merged.push_back(bitmap);
        else if ((error = found->Or(bitmap)).IsError())
            return error.Push(FXLOC, "Bitmap [%s]", path.c_str());
    }
    std::vector<std::string> written;
    for (size_t i = 0; i < merged.size(); ++i)
    {
        written.push_back(strJobResults + "/" + QdBlkLvl::kMergedPrefix + std::to_string(i + 1) + ".bmp");
        error = merged[i].Save(written.back());
        if (error.IsError())
            return error.Push(FXLOC);
    }
    for (const std::string& path : listBitmaps)
        if (std::find(written.begin(), written.end(), path) == written.end())
        {
            error = FXFile::RemoveFile(path);
            if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
                return error.Push(FXLOC);
        }
    return CZuError::Success();
}

extern "C" __attribute__((visibility("default"))) CZuError ResetBitmapsForFull(std::string strJobResults)
{
    CZuError error = Journal(QdBlkLvl::kReset, CJobJournal::Quote(strJobResults));
    if (error.IsError())
        return error;
    error = FXFile::DeleteMatchingFiles(strJobResults, "*.bmp");
    if (error.IsError())
        return error.Push(FXLOC);
    error = CAtomicFileWriter::WriteWholeFile(strJobResults + "/" + QdBlkLvl::kResetMarker, "", 0640);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
