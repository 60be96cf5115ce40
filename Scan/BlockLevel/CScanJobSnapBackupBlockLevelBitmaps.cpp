// Whether the change bitmaps in the results folder belong to the copy: each one's volume must be
// one of the volumes being copied and its block size the block size the copy reads them in. A
// bitmap of another volume would give the extents of the wrong map (the changed blocks of the
// copied volume missed, the copy a success), so it is refused as a damaged bitmap is.
#include <list>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/CBlockBitmap.h"
#include "Scan/BlockLevel/CScanJobSnapBackupBlockLevel.h"

CZuError CScanJobSnapBackupBlockLevel::CheckBitmapsBelongToVolumes()
{
    std::list<std::string> listFiles;
    CZuError error = FXFile::GetMatchingFiles(m_strResultFolderForJob, "*.bmp", listFiles);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& strFile : listFiles)
    {
        CBlockBitmap bitmap;
        error = CBlockBitmap::Load(strFile, bitmap);
        if (error.IsError())
            return error.Push(FXLOC);
        if (m_mapSourceToSnap.find(bitmap.GetVolume()) == m_mapSourceToSnap.end())
        {
            std::string strCopied;
            for (const auto& entry : m_mapSourceToSnap)
                strCopied += (strCopied.empty() ? "[" : ", [") + entry.first + "]";
            LOG(-1, "The change bitmap [%s] is of volume [%s], not of the volume(s) being copied %s: refused", strFile.c_str(),
                bitmap.GetVolume().c_str(), strCopied.empty() ? "(none)" : strCopied.c_str());
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The change bitmap [%s] is of volume [%s], not of the volume(s) being copied %s",
                                           strFile.c_str(), bitmap.GetVolume().c_str(), strCopied.empty() ? "(none)" : strCopied.c_str());
        }
        if (bitmap.GetBlockSize() != CBlockBitmap::kDefaultBlockSize)
        {
            LOG(-1, "The change bitmap [%s] of volume [%s] has blocks of %llu bytes, the copy reads blocks of %llu: refused",
                strFile.c_str(), bitmap.GetVolume().c_str(), (unsigned long long)bitmap.GetBlockSize(),
                (unsigned long long)CBlockBitmap::kDefaultBlockSize);
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The change bitmap [%s] of volume [%s] has blocks of %llu bytes, not %llu",
                                           strFile.c_str(), bitmap.GetVolume().c_str(), (unsigned long long)bitmap.GetBlockSize(),
                                           (unsigned long long)CBlockBitmap::kDefaultBlockSize);
        }
    }
    return CZuError::Success();
}
