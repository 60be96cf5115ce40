#include "Platform/HSM/CHsmSeal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/CHsmDigest.h"
#include "Platform/HSM/CHsmStateFile.h"
#include "Platform/Services/CServiceIdentity.h"

namespace
{
const char* const kMagic = "KJHSMSEAL";
const char* const kStubbing = "stubbing";
const char* const kComplete = "stub";
// A seal of the third layout is below 600 bytes.
const size_t kMaxBytes = 1024;
// Fields after the magic: the first layout's, the owner, the third layout's.
const size_t kFirstLayoutFields = 10;
const size_t kSecondLayoutFields = 11;
const size_t kThirdLayoutFields = 18;

// A decimal number with an optional "-" and nothing else.
bool ParseNumber(const std::string& text, long long& value)
{
    if (text.empty() || text.size() > 20 || text == "-")
        return false;
    for (size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    errno = 0;
    char* end = nullptr;
    // Unsigned values (device, inode, references) are written as their signed reading.
    value = strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool ParseTime(const std::string& seconds, const std::string& nanoseconds, struct timespec& time)
{
    long long s = 0, ns = 0;
    if (!ParseNumber(seconds, s) || !ParseNumber(nanoseconds, ns) || ns < 0 || ns > 999999999)
        return false;
    time.tv_sec = time_t(s);
    time.tv_nsec = long(ns);
    return true;
}

std::string Number(long long value) { return std::to_string(value); }
}  // namespace

std::string CHsmSeal::Folder()
{
    std::string path = CHsmStateFile::Folder();
    FXPath::Append(path, "seals", 0);
    return path;
}

std::string CHsmSeal::PathOf(uint64_t device, uint64_t inode)
{
    std::string path = Folder();
    FXPath::Append(path, FXErrorUtil::Format("%llu_%llu", (unsigned long long)device, (unsigned long long)inode), 0);
    return path;
}

std::string CHsmSeal::Text() const
{
    const std::vector<std::string> fields = {
        kMagic,
        Number((long long)device),
        Number((long long)inode),
        Number((long long)size),
        Number((long long)mtime.tv_sec),
        Number((long long)mtime.tv_nsec),
        Number((long long)ctime.tv_sec),
        Number((long long)ctime.tv_nsec),
        Number((long long)ref1),
        Number((long long)ref2),
        Number((long long)ref3),
        Number((long long)owner),
        state == eStubbing ? kStubbing : kComplete,
        Number((long long)birth.tv_sec),
        Number((long long)birth.tv_nsec),
        markSum,
        dataSum,
        Number((long long)dataBytes),
        copySum};
    std::string text;
    for (const std::string& field : fields)
        text += (text.empty() ? "" : "\t") + field;
    return text + "\n";
}

bool CHsmSeal::Parse(const std::string& text, CHsmSeal& seal)
{
    if (text.empty() || text.back() != '\n')
        return false;
    const std::vector<std::string> fields = FXString::Split(text.substr(0, text.size() - 1), "\t");
    if (fields.empty() || fields[0] != kMagic)
        return false;
    const size_t count = fields.size() - 1;
    if (count != kFirstLayoutFields && count != kSecondLayoutFields && count != kThirdLayoutFields)
        return false;
    seal = CHsmSeal();
    seal.layout = count == kFirstLayoutFields ? eLayoutNoOwner : count == kSecondLayoutFields ? eLayoutChangeTime : eLayoutContent;
    long long device = 0, inode = 0, size = 0, ref1 = 0, ref2 = 0, ref3 = 0, owner = 0;
    if (!ParseNumber(fields[1], device) || !ParseNumber(fields[2], inode) || !ParseNumber(fields[3], size) ||
        !ParseTime(fields[4], fields[5], seal.mtime) || !ParseTime(fields[6], fields[7], seal.ctime) ||
        !ParseNumber(fields[8], ref1) || !ParseNumber(fields[9], ref2) || !ParseNumber(fields[10], ref3))
        return false;
    if (count >= kSecondLayoutFields && !ParseNumber(fields[11], owner))
        return false;
    seal.device = uint64_t(device);
    seal.inode = uint64_t(inode);
    seal.size = int64_t(size);
    seal.ref1 = uint64_t(ref1);
    seal.ref2 = uint64_t(ref2);
    seal.ref3 = uint64_t(ref3);
    seal.owner = int64_t(owner);
    if (count < kThirdLayoutFields)
        return true;
    long long dataBytes = 0;
    if ((fields[12] != kStubbing && fields[12] != kComplete) || !ParseTime(fields[13], fields[14], seal.birth) ||
        !CHsmDigest::IsHex(fields[15]) || !CHsmDigest::IsHex(fields[16]) || !ParseNumber(fields[17], dataBytes) ||
        dataBytes < 0 || !CHsmDigest::IsHex(fields[18]))
        return false;
    seal.state = fields[12] == kStubbing ? eStubbing : eComplete;
    seal.markSum = fields[15];
    seal.dataSum = fields[16];
    seal.dataBytes = uint64_t(dataBytes);
    seal.copySum = fields[18];
    return true;
}

CZuError CHsmSeal::Read(uint64_t device, uint64_t inode, CHsmSeal& seal, bool& bFound)
{
    bFound = false;
    const std::string path = PathOf(device, inode);
    std::string text;
    CZuError error;
    {
        CServiceIdentity identity;
        error = FXFile::ReadWholeFile(path, text, kMaxBytes);
    }
    // No seal folder (or a file in its place) holds no seal either.
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound) || FXErrorUtil::GetErrNo(error) == ENOTDIR)
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC, "The seal [%s] cannot be read", path.c_str());
    if (!Parse(text, seal) || seal.device != device || seal.inode != inode)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The seal [%s] does not read", path.c_str());
    bFound = true;
    return CZuError::Success();
}

CZuError CHsmSeal::Write() const
{
    if (!CHsmDigest::IsHex(markSum) || !CHsmDigest::IsHex(dataSum) || !CHsmDigest::IsHex(copySum))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The seal of inode %llu lacks a checksum",
                                       (unsigned long long)inode);
    CServiceIdentity identity;
    CZuError error = CAgentHome::EnsureFolder(Folder());
    if (!error.IsError())
        error = CAtomicFileWriter::WriteWholeFile(PathOf(device, inode), Text(), 0600);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot seal the stub of inode %llu", (unsigned long long)inode);
    return CZuError::Success();
}

CZuError CHsmSeal::Remove(uint64_t device, uint64_t inode)
{
    const std::string path = PathOf(device, inode);
    CServiceIdentity identity;
    CZuError error = FXFile::RemoveFile(path);
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return CZuError::Success();
    if (!error.IsError())
        error = CAtomicFileWriter::SyncFolderOf(path);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot remove the seal of inode %llu", (unsigned long long)inode);
    return CZuError::Success();
}

struct timespec CHsmSeal::BirthOf(int fd)
{
    struct statx status;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &status) != 0 || !(status.stx_mask & STATX_BTIME))
        return timespec{0, 0};
    return timespec{time_t(status.stx_btime.tv_sec), long(status.stx_btime.tv_nsec)};
}

bool CHsmSeal::IsOfEarlierFile(const struct timespec& fileBirth) const
{
    const bool bSealKnows = birth.tv_sec != 0 || birth.tv_nsec != 0;
    const bool bFileKnows = fileBirth.tv_sec != 0 || fileBirth.tv_nsec != 0;
    return bSealKnows && bFileKnows && (birth.tv_sec != fileBirth.tv_sec || birth.tv_nsec != fileBirth.tv_nsec);
}
