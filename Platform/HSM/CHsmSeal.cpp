/*
 * Turns the record of a stub into one tab-separated line and back, and keeps that line in a file
 * named after volume and inode. Text writes the fields by position and Parse reads them by index,
 * telling the layouts apart by the number of fields, so the two must change together. Read looks
 * under the volume, then under the device number, and notes in bFiledByDevice where it found the
 * seal; Remove depends on that note. The last methods compare birth time and file handle to tell
 * whether a seal was made for an earlier file of the same inode number.
 */
#include "Platform/HSM/CHsmSeal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CBirthTime.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/CHsmDigest.h"
#include "Platform/HSM/CHsmStateFile.h"
#include "Platform/HSM/CHsmVolume.h"
#include "Platform/Services/CServiceIdentity.h"

namespace
{
// These words stand in seals already on disk; with another spelling Parse would refuse those
// seals.
const char* const kMagic = "KJHSMSEAL";
const char* const kStubbing = "stubbing";
const char* const kComplete = "stub";
// A seal of the fifth layout is below 950 bytes (a handle is at most 128 bytes).
const size_t kMaxBytes = 1024;
// Fields after the magic: the first layout's, the owner, the third layout's, the volume.
const size_t kFirstLayoutFields = 10;
const size_t kSecondLayoutFields = 11;
const size_t kThirdLayoutFields = 18;
const size_t kFourthLayoutFields = 19;
// Parse knows a layout by its count alone, so a new layout needs a count that differs from the
// ones here.
const size_t kFifthLayoutFields = 20;

// A decimal number with an optional "-" and nothing else.
bool ParseNumber(const std::string& text, long long& value)
{
    // The longest valid text has 20 characters: "-9223372036854775808".
    if (text.empty() || text.size() > 20 || text == "-")
        return false;
    // strtoll would also take leading blanks and a "+", so the characters are checked first.
    for (size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // Overflow shows in errno, which strtoll does not reset: "9223372036854775808" passes the
    // checks above and is refused with ERANGE. Text writes an unsigned field of that value as
    // "-9223372036854775808".
    errno = 0;
    char* end = nullptr;
    // Unsigned values (device, inode, references) are written as their signed reading.
    value = strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Sets the time only when both parts read and the nanoseconds are below one second; on failure it
// keeps its old value.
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

// Volume "2049" and inode 77 give "<folder>/2049_77".
std::string CHsmSeal::PathOf(const std::string& volume, uint64_t inode)
{
    std::string path = Folder();
    FXPath::Append(path, volume + "_" + std::to_string((unsigned long long)inode), 0);
    return path;
}

// Does not look at layout: a seal read in an older layout is written in the newest one its handle
// allows.
std::string CHsmSeal::Text() const
{
    // Parse finds the owner at index 11, the state at 12 and the volume at 19. Without a handle
    // the line has 19 fields after the magic, which is the fourth layout; the handle makes it 20.
    std::vector<std::string> fields = {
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
        copySum,
        volume.empty() ? CHsmVolume::OfDevice((unsigned long long)device) : volume};
    if (handle.IsKnown())
        fields.push_back(handle.Text());
    std::string text;
    // The tab depends on the text so far, not on the field, so an empty field keeps its place and
    // the later indexes do not shift.
    for (const std::string& field : fields)
        text += (text.empty() ? "" : "\t") + field;
    return text + "\n";
}

bool CHsmSeal::Parse(const std::string& text, CHsmSeal& seal)
{
    // The newline is written last, so a line cut short is refused instead of being read with a
    // shortened last field.
    if (text.empty() || text.back() != '\n')
        return false;
    const std::vector<std::string> fields = FXString::Split(text.substr(0, text.size() - 1), "\t");
    if (fields.empty() || fields[0] != kMagic)
        return false;
    const size_t count = fields.size() - 1;
    if (count != kFirstLayoutFields && count != kSecondLayoutFields && count != kThirdLayoutFields &&
        count != kFourthLayoutFields && count != kFifthLayoutFields)
        return false;
    seal = CHsmSeal();
    seal.layout = count == kFirstLayoutFields    ? eLayoutNoOwner
                  : count == kSecondLayoutFields ? eLayoutChangeTime
                  : count == kThirdLayoutFields  ? eLayoutContent
                  : count == kFourthLayoutFields ? eLayoutVolume
                                                 : eLayoutHandle;
    long long device = 0, inode = 0, size = 0, ref1 = 0, ref2 = 0, ref3 = 0, owner = 0;
    if (!ParseNumber(fields[1], device) || !ParseNumber(fields[2], inode) || !ParseNumber(fields[3], size) ||
        !ParseTime(fields[4], fields[5], seal.mtime) || !ParseTime(fields[6], fields[7], seal.ctime) ||
        !ParseNumber(fields[8], ref1) || !ParseNumber(fields[9], ref2) || !ParseNumber(fields[10], ref3))
        return false;
    if (count >= kSecondLayoutFields && !ParseNumber(fields[11], owner))
        return false;
    // The signed reading is turned back here: "-1" becomes 18446744073709551615.
    seal.device = uint64_t(device);
    seal.inode = uint64_t(inode);
    seal.size = int64_t(size);
    seal.ref1 = uint64_t(ref1);
    seal.ref2 = uint64_t(ref2);
    seal.ref3 = uint64_t(ref3);
    seal.owner = int64_t(owner);
    // Layouts before the fourth have no volume field and were filed by device number, so that
    // serves as the volume until field 19 replaces it.
    seal.volume = CHsmVolume::OfDevice((unsigned long long)seal.device);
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
    if (count < kFourthLayoutFields)
        return true;
    if (!CHsmVolume::IsIdentity(fields[19]))
        return false;
    seal.volume = fields[19];
    if (count < kFifthLayoutFields)
        return true;
    return CHsmFileHandle::Parse(fields[20], seal.handle);
}

namespace
{
// The seal at the path: bFound false when there is none.
CZuError ReadAt(const std::string& path, CHsmSeal& seal, bool& bFound)
{
    bFound = false;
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
    if (!CHsmSeal::Parse(text, seal))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The seal [%s] does not read", path.c_str());
    bFound = true;
    return CZuError::Success();
}
}  // namespace

// bFound can be true together with an error, when a seal parses but names another file, so the
// error has to be checked first.
CZuError CHsmSeal::Read(const std::string& volume, uint64_t device, uint64_t inode, CHsmSeal& seal, bool& bFound)
{
    const std::string path = PathOf(volume, inode);
    CZuError error = ReadAt(path, seal, bFound);
    if (error.IsError())
        return error.Push(FXLOC);
    // The content must agree with the file name. From the fourth layout on the device number is
    // not compared, because it may change while the volume's identity stays.
    if (bFound)
    {
        // One of an older layout names the device number instead.
        if (seal.inode != inode || (seal.layout >= eLayoutVolume ? seal.volume != volume : seal.device != device))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The seal [%s] does not read", path.c_str());
        seal.volume = volume;
        return CZuError::Success();
    }
    // A seal written before seals were filed under the volume.
    const std::string byDevice = CHsmVolume::OfDevice((unsigned long long)device);
    // The path by device number is then the one just tried.
    if (byDevice == volume)
        return CZuError::Success();
    const std::string old = PathOf(byDevice, inode);
    error = ReadAt(old, seal, bFound);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!bFound)
        return CZuError::Success();
    if (seal.device != device || seal.inode != inode)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The seal [%s] does not read", old.c_str());
    // With the volume set, Write files the seal under its new name. The old file stays there, and
    // the flag lets Remove find it.
    seal.volume = volume;
    seal.bFiledByDevice = true;
    return CZuError::Success();
}

CZuError CHsmSeal::Write() const
{
    // A seal of the first two layouts has no checksums after Parse, so it cannot be written back
    // until they are filled in.
    if (!CHsmDigest::IsHex(markSum) || !CHsmDigest::IsHex(dataSum) || !CHsmDigest::IsHex(copySum))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The seal of inode %llu lacks a checksum",
                                       (unsigned long long)inode);
    CServiceIdentity identity;
    CZuError error = CAgentHome::EnsureFolder(Folder());
    // The file name falls back to the device number just as the volume field in Text does; Read
    // refuses a seal where the two differ.
    if (!error.IsError())
        error = CAtomicFileWriter::WriteWholeFile(PathOf(volume.empty() ? CHsmVolume::OfDevice((unsigned long long)device) : volume, inode),
                                                  Text(), 0600);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot seal the stub of inode %llu", (unsigned long long)inode);
    return CZuError::Success();
}

CZuError CHsmSeal::Remove(const CHsmSeal& seal)
{
    std::vector<std::string> paths = {
        PathOf(seal.volume.empty() ? CHsmVolume::OfDevice((unsigned long long)seal.device) : seal.volume, seal.inode)};
    // Both names may exist once a seal found by device number was written back. If the old one
    // stayed, Read would fall back to it and find the removed seal again.
    if (seal.bFiledByDevice)
        paths.push_back(PathOf(CHsmVolume::OfDevice((unsigned long long)seal.device), seal.inode));
    CServiceIdentity identity;
    for (const std::string& path : paths)
    {
        CZuError error = FXFile::RemoveFile(path);
        // A missing file is passed over, so a removal that stopped half-way can be run again.
        if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
            continue;
        if (!error.IsError())
            error = CAtomicFileWriter::SyncFolderOf(path);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot remove the seal of inode %llu", (unsigned long long)seal.inode);
    }
    return CZuError::Success();
}

struct timespec CHsmSeal::BirthOf(int fd)
{
    struct timespec birth = {0, 0};
    if (!CBirthTime::Of(fd, birth))
        return timespec{0, 0};
    return birth;
}

// A time of {0, 0} means unknown and proves nothing. A seal with birth 100 s 5 ns and a file with
// 100 s 7 ns are different files; a seal with 0 s 0 ns gives false for whatever file it is
// compared with.
bool CHsmSeal::IsOfEarlierFile(const struct timespec& fileBirth) const
{
    const bool bSealKnows = birth.tv_sec != 0 || birth.tv_nsec != 0;
    const bool bFileKnows = fileBirth.tv_sec != 0 || fileBirth.tv_nsec != 0;
    return bSealKnows && bFileKnows && (birth.tv_sec != fileBirth.tv_sec || birth.tv_nsec != fileBirth.tv_nsec);
}

// False means "not shown to differ", not "the same file": a handle that cannot be taken gives
// false too.
bool CHsmSeal::HandleDiffers(int fd) const
{
    if (layout < eLayoutHandle || !handle.IsKnown() || fd < 0)
        return false;
    CHsmFileHandle own;
    const CZuError error = CHsmFileHandle::Of(fd, own);
    if (error.IsError() || !own.IsKnown())
    {
        FXErrorUtil::Ignore(error, FXLOC, "the file's handle cannot be taken: it is judged as by a seal of the fourth layout");
        return false;
    }
    return !own.SameFile(handle);
}

// The handle is taken only when the birth times do not already differ; it also covers file systems
// that keep no birth time.
bool CHsmSeal::IsOfEarlierFileThan(int fd) const { return IsOfEarlierFile(BirthOf(fd)) || HandleDiffers(fd); }
