#include "Platform/Services/CAutoMountTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CVolumeEmulation.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
const char* const kBind = "bind";
const char* const kRecording = "recording";

std::string Field(const std::string& text)
{
    std::string out;
    CCollectLineCodec::Escape(text, out);
    return out;
}

bool ParseLine(const std::string& line, CAutoMountTable::SMount& mount)
{
    const std::vector<std::string> fields = FXString::Split(line, "\t");
    if (fields.size() != 6 || (fields[5] != kBind && fields[5] != kRecording))
        return false;
    CCollectLineCodec::Decode(fields[0], mount.share);
    CCollectLineCodec::Decode(fields[1], mount.folder);
    CCollectLineCodec::Decode(fields[2], mount.fsType);
    CCollectLineCodec::Decode(fields[3], mount.options);
    mount.nFixMountOption = atoi(fields[4].c_str());
    mount.bBind = fields[5] == kBind;
    return !mount.share.empty() && !mount.folder.empty();
}

CZuError Write(const std::vector<CAutoMountTable::SMount>& vecMounts)
{
    std::string text;
    for (const CAutoMountTable::SMount& mount : vecMounts)
        text += Field(mount.share) + "\t" + Field(mount.folder) + "\t" + Field(mount.fsType) + "\t" + Field(mount.options) +
                "\t" + std::to_string(mount.nFixMountOption) + "\t" + (mount.bBind ? kBind : kRecording) + "\n";
    return CAtomicFileWriter::WriteWholeFile(CAutoMountTable::TableFile(), text, 0600);
}
}  // namespace

std::string CAutoMountTable::TableFile()
{
    std::string path = CVolumeEmulation::Folder();
    FXPath::Append(path, "automounts", 0);
    return path;
}

CZuError CAutoMountTable::Read(std::vector<SMount>& vecMounts)
{
    vecMounts.clear();
    std::string text;
    CZuError error = FXFile::ReadWholeFile(TableFile(), text, FXFile::eReadSmallFile);
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC);
    size_t nLine = 0;
    for (const std::string& line : FXString::Split(text, "\n", FXString::kSplitSkipEmpty))
    {
        ++nLine;
        SMount mount;
        if (!ParseLine(line, mount))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Line %zu of the auto-mount table [%s] does not read", nLine,
                                           TableFile().c_str());
        vecMounts.push_back(mount);
    }
    return CZuError::Success();
}

CZuError CAutoMountTable::Update(const std::function<CZuError(std::vector<SMount>&, bool& bChanged)>& change)
{
    CZuError error = CAgentHome::EnsureFolder(CVolumeEmulation::Folder());
    if (error.IsError())
        return error.Push(FXLOC);
    const std::string lockFile = TableFile() + ".lock";
    auto_handle lock;
    error = FXFile::LockExclusive(lockFile, lock);
    if (error.IsError())
        return error.Push(FXLOC);
    std::vector<SMount> vecMounts;
    error = Read(vecMounts);
    if (error.IsError())
        return error.Push(FXLOC);
    bool bChanged = false;
    CZuError result = change(vecMounts, bChanged);
    if (bChanged)
    {
        error = Write(vecMounts);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot write the auto-mount table");
    }
    return result;
}
