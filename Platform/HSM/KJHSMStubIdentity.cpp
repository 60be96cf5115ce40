#include "Platform/HSM/KJHSMStubIdentity.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/CHsmStateFile.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/Services/CServiceIdentity.h"

namespace
{
// A seal: one line, "KJHSMSEAL" and the numbers below, separated by tabs. Seals of the first
// layout end before the owner.
const char* const kSealMagic = "KJHSMSEAL";
const size_t kSealMaxBytes = 512;

enum ESealField
{
    eDevice,
    eInode,
    eSize,
    eMTimeSec,
    eMTimeNsec,
    eCTimeSec,
    eCTimeNsec,
    eRef1,
    eRef2,
    eRef3,
    eOwner,
    eSealFieldCount
};

// The numbers of a seal for this status and mark (unsigned values as their two's complement).
std::vector<long long> SealNumbers(const ReparseData& data, const struct stat& status)
{
    std::vector<long long> numbers(eSealFieldCount);
    numbers[eDevice] = (long long)status.st_dev;
    numbers[eInode] = (long long)status.st_ino;
    numbers[eSize] = (long long)status.st_size;
    numbers[eMTimeSec] = (long long)status.st_mtim.tv_sec;
    numbers[eMTimeNsec] = (long long)status.st_mtim.tv_nsec;
    numbers[eCTimeSec] = (long long)status.st_ctim.tv_sec;
    numbers[eCTimeNsec] = (long long)status.st_ctim.tv_nsec;
    numbers[eRef1] = (long long)data.archiveRef1;
    numbers[eRef2] = (long long)data.archiveRef2;
    numbers[eRef3] = (long long)data.archiveRef3;
    numbers[eOwner] = (long long)status.st_uid;
    return numbers;
}

// A decimal number with an optional "-" and nothing else.
bool ParseNumber(const std::string& text, long long& value)
{
    if (text.empty() || text.size() > 20)
        return false;
    for (size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    if (text == "-")
        return false;
    errno = 0;
    char* end = nullptr;
    // Unsigned values (device, inode, references) are written as their signed reading.
    value = strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// The seal's numbers; false with why when it is missing or does not read.
bool ReadSeal(const struct stat& status, std::vector<long long>& numbers, std::string& why)
{
    const std::string path = KJHSMStubIdentity::SealOf(status);
    std::string text;
    CZuError error;
    {
        CServiceIdentity identity;
        error = FXFile::ReadWholeFile(path, text, kSealMaxBytes);
    }
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
    {
        why = "there is no record of it becoming a stub (no seal [" + path + "])";
        return false;
    }
    if (error.IsError())
    {
        why = "its seal cannot be read: " + error.AsString(eErrorOutputText);
        return false;
    }
    std::vector<std::string> fields;
    if (!text.empty() && text.back() == '\n')
        fields = FXString::Split(text.substr(0, text.size() - 1), "\t");
    numbers.assign(eSealFieldCount, 0);
    bool bRead = (fields.size() == size_t(eSealFieldCount) + 1 || fields.size() == size_t(eOwner) + 1) &&
                 fields[0] == kSealMagic;
    for (size_t i = 0; bRead && i + 1 < fields.size(); ++i)
        bRead = ParseNumber(fields[i + 1], numbers[i]);
    if (!bRead)
    {
        why = "its seal [" + path + "] does not read";
        return false;
    }
    // Whose file was stubbed is known only from the seal: without it, the file's owner now could
    // be anyone's who got hold of the inode.
    if (fields.size() == size_t(eOwner) + 1)
    {
        why = "its seal [" + path + "] is of an older layout that does not record the file's owner; only a person "
              "can tell whose data it is";
        return false;
    }
    return true;
}
}  // namespace

std::string KJHSMStubIdentity::SealFolder()
{
    std::string path = CHsmStateFile::Folder();
    FXPath::Append(path, "seals", 0);
    return path;
}

std::string KJHSMStubIdentity::SealOf(const struct stat& status)
{
    std::string path = SealFolder();
    FXPath::Append(path,
                   FXErrorUtil::Format("%llu_%llu", (unsigned long long)status.st_dev, (unsigned long long)status.st_ino),
                   0);
    return path;
}

void KJHSMStubIdentity::Record(const struct stat& status, ReparseData& data)
{
    data.hasIdentity = true;
    data.device = uint64_t(status.st_dev);
    data.inode = uint64_t(status.st_ino);
    data.originalSize = int64_t(status.st_size);
    data.originalMTime = int64_t(status.st_mtim.tv_sec);
    data.mtimeNsec = int64_t(status.st_mtim.tv_nsec);
}

CZuError KJHSMStubIdentity::Seal(const ReparseData& data, const struct stat& status)
{
    std::string text = kSealMagic;
    for (long long number : SealNumbers(data, status))
        text += "\t" + std::to_string(number);
    text += "\n";
    CServiceIdentity identity;
    CZuError error = CAgentHome::EnsureFolder(SealFolder());
    if (!error.IsError())
        error = CAtomicFileWriter::WriteWholeFile(SealOf(status), text, 0600);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot seal the stub of inode %llu", (unsigned long long)status.st_ino);
    return CZuError::Success();
}

CZuError KJHSMStubIdentity::Unseal(const struct stat& status)
{
    CServiceIdentity identity;
    CZuError error = FXFile::RemoveFile(SealOf(status));
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError KJHSMStubIdentity::HasSeal(const struct stat& status, bool& bSealed)
{
    bSealed = false;
    const std::string path = SealOf(status);
    struct stat seal;
    int nErr = 0;
    {
        CServiceIdentity identity;
        if (lstat(path.c_str(), &seal) != 0)
            nErr = errno;
    }
    if (nErr == ENOENT)
        return CZuError::Success();
    if (nErr != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "Whether inode %llu was stubbed cannot be told ([%s])",
                                       (unsigned long long)status.st_ino, path.c_str());
    // Anything at the seal's name counts: only the agent writes in the seal folder.
    bSealed = true;
    return CZuError::Success();
}

std::string KJHSMStubIdentity::NamesFile(const ReparseData& data, const struct stat& status)
{
    if (!data.hasIdentity)
        return "its stub data names no file (it was written before stubs named the file they were made of)";
    if (data.device != uint64_t(status.st_dev) || data.inode != uint64_t(status.st_ino))
        return FXErrorUtil::Format("it is not the file that was stubbed (it is inode %llu of device %llu, the stub was "
                                   "made of inode %llu of device %llu): a copy or a move of a stub",
                                   (unsigned long long)status.st_ino, (unsigned long long)status.st_dev,
                                   (unsigned long long)data.inode, (unsigned long long)data.device);
    if (data.originalSize != int64_t(status.st_size))
        return FXErrorUtil::Format("its size is %lld bytes, the stub's was %lld: it was written to since it was stubbed",
                                   (long long)status.st_size, (long long)data.originalSize);
    if (data.originalMTime != int64_t(status.st_mtim.tv_sec) || data.mtimeNsec != int64_t(status.st_mtim.tv_nsec))
        return "its modification time is not the stub's: it was written to since it was stubbed";
    return std::string();
}

KJHSMStubIdentity::EState KJHSMStubIdentity::Check(const ReparseData& data, const struct stat& status, std::string& why)
{
    why = NamesFile(data, status);
    if (!why.empty())
        return eDiffers;
    std::vector<long long> sealed;
    if (!ReadSeal(status, sealed, why))
        return eDiffers;
    const std::vector<long long> now = SealNumbers(data, status);
    for (int n : {eDevice, eInode, eSize, eMTimeSec, eMTimeNsec, eRef1, eRef2, eRef3})
    {
        if (sealed[n] != now[n])
        {
            why = "its stub data names an archive copy that was not made of this file";
            return eDiffers;
        }
    }
    if (sealed[eOwner] != now[eOwner])
    {
        why = FXErrorUtil::Format("it belongs to uid %llu, and the file that was stubbed belonged to uid %lld",
                                  (unsigned long long)status.st_uid, sealed[eOwner]);
        return eDiffers;
    }
    if (sealed[eCTimeSec] != now[eCTimeSec] || sealed[eCTimeNsec] != now[eCTimeNsec])
    {
        why = "its status changed since it became a stub (written to with its size and times put back, or its mode, "
              "owner, links or name changed)";
        return eDiffers;
    }
    return eMatches;
}

CZuError KJHSMStubIdentity::OfPath(const std::string& path, struct stat& status, EState& state, std::string& blob,
                                   ReparseData& data, std::string& why)
{
    if (lstat(path.c_str(), &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", path.c_str());
    state = eNoMark;
    why.clear();
    if (!S_ISREG(status.st_mode))
        return CZuError::Success();
    int errnum = 0;
    if (!KJHSMStubData::ReadAttribute(path, blob, data, errnum))
    {
        if (errnum != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errnum, "Cannot read the stub data of [%s]", path.c_str());
        return CZuError::Success();
    }
    state = Check(data, status, why);
    return CZuError::Success();
}

CZuError KJHSMStubIdentity::OfOpenFile(int fd, const struct stat& status, EState& state, std::string& blob,
                                       ReparseData& data, std::string& why)
{
    state = eNoMark;
    why.clear();
    if (!S_ISREG(status.st_mode))
        return CZuError::Success();
    int errnum = 0;
    if (!KJHSMStubData::ReadAttribute(fd, blob, data, errnum))
    {
        if (errnum != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errnum, "Cannot read the stub data of inode %llu",
                                           (unsigned long long)status.st_ino);
        return CZuError::Success();
    }
    state = Check(data, status, why);
    return CZuError::Success();
}
