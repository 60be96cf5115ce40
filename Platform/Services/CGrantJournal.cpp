/*
 * Keeps a journal of text records, one per line with a checksum in front, in a folder that must be
 * root's alone. Append and Locked open the folder, take the lock and then write; Locked also loads
 * the records and gives its body an appender that works under the lock already held. Load reads
 * without the lock, while Rewrite edits the records under it and replaces the file. Encode and
 * Decode define the line format and must change together.
 */
#include "Platform/Services/CGrantJournal.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/Services/CProcessIdentity.h"

const char* const CGrantJournal::kFolderName = "Grants";
const char* const CGrantJournal::kFileName = "grants.journal";

namespace
{
// The lock has a file of its own, so holding it does not depend on the journal file, which Rewrite
// writes anew.
const char* const kLockName = "grants.lock";
// One kind, eleven numbers, the ACL and three names: 1 + 11 + 1 + 3 = 16.
const size_t kFieldCount = 16;

// One value for the whole process, stamped on each appended record; 0 until SetJobId is called.
std::atomic<int64_t> g_llJobId(0);

// The 64-bit FNV-1a hash; the multiplication is meant to wrap. Bytes are taken as unsigned so that
// values above 127 are not sign-extended. With other constants, records already on disk would no
// longer decode.
uint64_t Fnv1a(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text)
    {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Two digits per byte, high half first, so that binary content cannot bring a field bar or a line
// feed into the record.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes)
    {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// Accepts just what Hex writes: an even number of lower-case digits. Empty text gives empty bytes.
// After a bad digit the output holds the bytes read so far, so it counts only on success.
bool FromHex(const std::string& text, std::string& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2)
    {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j)
        {
            const char c = text[j];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return false;
            // For "1f" the value goes from 1 to 1 * 16 + 15 = 31.
            value = value * 16 + digit;
        }
        bytes.push_back(char(value));
    }
    return true;
}

bool ParseNumber(const std::string& text, uint64_t& value)
{
    // strtoull would take blanks and signs, and turn "-1" into 18446744073709551615, so only
    // digits pass. The largest 64-bit value has 20 of them.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Twenty digits can still overflow, as 99999999999999999999 does. strtoull tells that through
    // errno, which it leaves alone on success, so an old value must be cleared first.
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// A folder or journal of root's alone: owned by root, nothing for group or others, one name.
CZuError CheckPrivate(const struct stat& st, const std::string& path, bool bFolder)
{
    // The callers pass the status of a descriptor they have already opened, so the checks concern
    // the very file that is then used, whatever happens to its path.
    if (bFolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The grant journal's %s [%s] is not a %s", bFolder ? "folder" : "file",
                                       path.c_str(), bFolder ? "folder" : "regular file");
    if (st.st_uid != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "The grant journal's %s [%s] belongs to uid %u, not to root; it is not used",
                                       bFolder ? "folder" : "file", path.c_str(), unsigned(st.st_uid));
    // Mode 0600 leaves 0 under this mask; 0640 leaves 040 and is refused.
    if ((st.st_mode & 077) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                       "The grant journal's %s [%s] is open to group or others (mode %o); it is not used",
                                       bFolder ? "folder" : "file", path.c_str(), unsigned(st.st_mode & 07777));
    // Folders are exempt, as their link count can exceed one through their subfolders.
    if (!bFolder && st.st_nlink != 1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "The grant journal [%s] has %lu names; it is not used", path.c_str(),
                                       (unsigned long)st.st_nlink);
    if (!bFolder && uint64_t(st.st_size) > CGrantJournal::kMaxBytes)
        return FXErrorUtil::ErrorErrNo(FXLOC, EFBIG, "The grant journal [%s] has %llu bytes, more than the %zu allowed",
                                       path.c_str(), (unsigned long long)st.st_size, CGrantJournal::kMaxBytes);
    return CZuError::Success();
}

// The journal's folder, checked; with bCreate made first when missing. Without bCreate a missing
// folder is success with no descriptor.
CZuError OpenFolder(bool bCreate, auto_handle& fd)
{
    const std::string folder = CGrantJournal::Folder();
    if (bCreate)
    {
        CZuError error = CAgentHome::EnsureFolder(CAgentHome::Root());
        if (error.IsError())
            return error.Push(FXLOC, "The grant journal's folder [%s] cannot be made", folder.c_str());
        // A folder that is already there, perhaps made by another process a moment ago, is fine
        // here; it goes through the same checks below.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot make the grant journal's folder [%s]: %s",
                                           folder.c_str(), strerror(errno));
    }
    fd.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.is_valid())
    {
        // Kept at once, because later calls may change errno before the message is built.
        const int err = errno;
        if (err == ENOENT && !bCreate)
            return CZuError::Success();
        if (err == ELOOP || err == ENOTDIR)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The grant journal's folder [%s] is not a folder (links are not followed)",
                                           folder.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot open the grant journal's folder [%s]: %s", folder.c_str(),
                                       strerror(err));
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]: %s", folder.c_str(), strerror(errno));
    // A folder that fails the check is closed, so the caller gets no descriptor along with the
    // error.
    CZuError error = CheckPrivate(st, folder, true);
    if (error.IsError())
        fd.reset();
    return error;
}

// Holds the journal's lock while it lives.
CZuError Lock(int folderFd, auto_handle& lock)
{
    const std::string path = CGrantJournal::Folder() + "/" + kLockName;
    // Opened relative to the checked folder, so its path is not resolved a second time. O_NONBLOCK
    // keeps the open from hanging on a special file such as a FIFO, which the check below then
    // refuses.
    lock.reset(::openat(folderFd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
    if (!lock.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open the grant journal's lock [%s]: %s", path.c_str(),
                                       strerror(errno));
    struct stat st;
    if (::fstat(lock.get(), &st) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]: %s", path.c_str(), strerror(errno));
    CZuError error = CheckPrivate(st, path, false);
    if (error.IsError())
        return error;
    // Waits without a time limit and starts again when a signal interrupts it. The lock belongs to
    // this open file, so it ends when the caller's handle closes, also when the process dies.
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot lock [%s]: %s", path.c_str(), strerror(errno));
    return CZuError::Success();
}

// The records of the journal; bClean false when a line was ignored.
CZuError LoadRecords(std::vector<CGrantJournal::SRecord>& records, bool& bClean)
{
    records.clear();
    bClean = true;
    const std::string path = CGrantJournal::Path();
    auto_handle fd;
    struct stat st;
    CZuError error = FXFile::OpenForReading(path, FXFile::eReadJobFile, fd, st);
    // No journal yet counts as an empty, undamaged one.
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC, "The grant journal cannot be read");
    error = CheckPrivate(st, path, false);
    if (error.IsError())
        return error;
    std::string text;
    error = FXFile::ReadOpenFile(fd.get(), text, CGrantJournal::kMaxBytes);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the grant journal [%s]", path.c_str());
    size_t start = 0;
    size_t number = 0;
    while (start < text.size())
    {
        ++number;
        const size_t end = text.find('\n', start);
        // True for text after the final line feed and for a line whose feed is the last byte of
        // the file; it only selects the log message.
        const bool bLast = end == std::string::npos || end + 1 == text.size();
        // The line keeps its feed, which Decode demands. With "a\nbc" the first pass takes "a\n"
        // and the second "bc", which is refused for its missing feed.
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        start = end == std::string::npos ? text.size() : end + 1;
        CGrantJournal::SRecord record;
        if (CGrantJournal::Decode(line, record))
        {
            records.push_back(record);
            continue;
        }
        // Makes Rewrite write the file even when its edit changes nothing, which drops the ignored
        // lines from it.
        bClean = false;
        if (bLast)
            LOG(1, "The last record of the grant journal [%s] was cut short; it is ignored (its grant was never made)",
                path.c_str());
        else
            LOG(-1, "Record %zu of the grant journal [%s] is damaged; it is ignored", number, path.c_str());
    }
    return CZuError::Success();
}
}  // namespace

std::string CGrantJournal::Folder() { return CAgentHome::Root() + "/" + kFolderName; }

std::string CGrantJournal::Path() { return Folder() + "/" + kFileName; }

// The file-system user id belongs to the thread, so the answer holds for the calling thread: it
// may act on files as root while its effective user is another.
bool CGrantJournal::ActsAsRoot()
{
    // An id the kernel refuses changes nothing; the answer is the current file-system user id.
    return ::geteuid() == 0 || ::setfsuid(uid_t(-1)) == 0;
}

void CGrantJournal::SetJobId(int64_t llJobId) { g_llJobId.store(llJobId); }

int64_t CGrantJournal::GetJobId() { return g_llJobId.load(); }

std::string CGrantJournal::Encode(const SRecord& record)
{
    // Decode reads these by position, so the order is part of the file format. Signed values pass
    // through unsigned: a job id of -1 is written as 18446744073709551615 and cast back on
    // reading.
    const uint64_t numbers[] = {uint64_t(record.ullSet),   uint64_t(record.llJobId),  uint64_t(record.pid),
                                record.ullStart,           uint64_t(record.uid),      record.ullDevice,
                                record.ullInode,           uint64_t(record.mode),     uint64_t(record.perms),
                                uint64_t(record.bFolder),  uint64_t(record.bHadAcl)};
    std::string payload(1, char(record.kind));
    for (uint64_t number : numbers)
        payload += "|" + std::to_string(number);
    payload += "|" + Hex(record.strAcl);
    // Decode splits at each bar, so the format relies on the encoding to keep bars out of the
    // names.
    for (const std::string* text : {&record.strAnchor, &record.strRelative, &record.strAside})
    {
        payload += "|";
        CCollectLineCodec::Escape(*text, payload);
    }
    char hash[24];
    // Sixteen digits and a blank, with leading zeros, so the payload starts at position 17. The
    // hash covers neither the blank nor the line feed.
    std::snprintf(hash, sizeof(hash), "%016" PRIx64 " ", Fnv1a(payload));
    return hash + payload + "\n";
}

// Checks length and hash before it takes the fields apart, and fills the caller's record only at
// the very end, so a refused line leaves that record as it was.
bool CGrantJournal::Decode(const std::string& line, SRecord& record)
{
    // The shortest line has 16 digits, a blank, one payload byte and the feed: 19 bytes, of which
    // the next step takes 19 - 18 = 1 as payload.
    if (line.size() < 19 || line.back() != '\n' || line[16] != ' ')
        return false;
    const std::string payload = line.substr(17, line.size() - 18);
    char hash[24];
    std::snprintf(hash, sizeof(hash), "%016" PRIx64, Fnv1a(payload));
    if (line.compare(0, 16, hash) != 0)
        return false;
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;)
    {
        // Empty fields are kept, so a record with an empty ACL or name still counts sixteen.
        const size_t bar = payload.find('|', start);
        fields.push_back(payload.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    if (fields.size() != kFieldCount || fields[0].size() != 1)
        return false;
    SRecord parsed;
    const char kind = fields[0][0];
    // A kind this code does not know makes the whole record unreadable, even when its hash is
    // right.
    if (kind != eGrant && kind != eRenameAside && kind != eSetDone)
        return false;
    parsed.kind = EKind(kind);
    uint64_t numbers[11];
    for (size_t i = 0; i < 11; ++i)
        if (!ParseNumber(fields[1 + i], numbers[i]))
            return false;
    parsed.ullSet = numbers[0];
    parsed.llJobId = int64_t(numbers[1]);
    parsed.pid = pid_t(numbers[2]);
    parsed.ullStart = numbers[3];
    parsed.uid = uint32_t(numbers[4]);
    parsed.ullDevice = numbers[5];
    parsed.ullInode = numbers[6];
    parsed.mode = uint32_t(numbers[7]);
    parsed.perms = unsigned(numbers[8]);
    parsed.bFolder = numbers[9] != 0;
    parsed.bHadAcl = numbers[10] != 0;
    // No process has an id of 0 or below, so such a record could not be tied to a holder.
    if (parsed.pid <= 0 || !FromHex(fields[12], parsed.strAcl) ||
        !CCollectLineCodec::DecodeExact(fields[13], parsed.strAnchor) ||
        !CCollectLineCodec::DecodeExact(fields[14], parsed.strRelative) ||
        !CCollectLineCodec::DecodeExact(fields[15], parsed.strAside))
        return false;
    record = parsed;
    return true;
}

namespace
{
// Appends one record to the journal in the folder whose lock the caller holds.
CZuError AppendLocked(int folderFd, CGrantJournal::SRecord record)
{
    const std::string path = CGrantJournal::Path();
    // The process's identity and job are stamped here over whatever the caller set, on a copy of
    // the record; the set number stays the caller's. CGrantHolders later compares process id and
    // start time to tell whose grant it is.
    record.llJobId = CGrantJournal::GetJobId();
    record.pid = ::getpid();
    record.ullStart = CProcessIdentity::OwnStartTime();
    auto_handle fd(::openat(folderFd, CGrantJournal::kFileName,
                            O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open the grant journal [%s]: %s", path.c_str(),
                                       strerror(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]: %s", path.c_str(), strerror(errno));
    CZuError error = CheckPrivate(st, path, false);
    if (error.IsError())
        return error;
    // Encoded after the stamping, since the hash must cover the stamped values.
    const std::string line = CGrantJournal::Encode(record);
    // A record cut short by a crash ends without its line feed; its grant was never made. It is
    // cut off, so that no line of its own completes it.
    char last = '\n';
    // For an empty file, or when the byte cannot be read, the preset line feed stands and nothing
    // is cut.
    if (st.st_size > 0 && ::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
    {
        std::string text;
        error = FXFile::ReadOpenFile(fd.get(), text, CGrantJournal::kMaxBytes);
        if (error.IsError())
            return error.Push(FXLOC, "The end of the grant journal [%s] cannot be read", path.c_str());
        const size_t end = text.rfind('\n');
        // Keeps what ends in a line feed: "A\nB" has its last feed at 1, so 2 bytes stay; without
        // any feed the file is cut to 0.
        const off_t whole = end == std::string::npos ? 0 : off_t(end + 1);
        if (::ftruncate(fd.get(), whole) != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The record cut short at the end of the grant journal [%s] "
                                           "cannot be removed: %s", path.c_str(), strerror(errno));
        LOG(1, "The last record of the grant journal [%s] was cut short; it is removed (its grant was never made)",
            path.c_str());
        // The limit check and the test for a new journal below both use this size. A journal cut
        // to 0 is treated as new.
        st.st_size = whole;
    }
    // The same limit that CheckPrivate applies, so an append does not grow the journal to a size
    // that later opens refuse.
    if (uint64_t(st.st_size) + line.size() > CGrantJournal::kMaxBytes)
        return FXErrorUtil::ErrorErrNo(FXLOC, EFBIG, "The grant journal [%s] is full (%zu bytes); no more access is given",
                                       path.c_str(), CGrantJournal::kMaxBytes);
    size_t done = 0;
    // A write may take only part of the line, so the rest follows in further rounds. If one fails
    // part-way, the piece left behind has no line feed and the next append cuts it off.
    while (done < line.size())
    {
        const ssize_t n = ::write(fd.get(), line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written is taken as an I/O error; otherwise the loop could turn forever.
        if (n <= 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, n < 0 ? errno : EIO, "Cannot write to the grant journal [%s]: %s",
                                           path.c_str(), strerror(n < 0 ? errno : EIO));
        done += size_t(n);
    }
    // Success is reported only once the record has been brought to disk, so a caller that appends
    // first and acts afterwards leaves a trace even if the machine stops in between.
    if (::fdatasync(fd.get()) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot bring the grant journal [%s] to disk: %s", path.c_str(),
                                       strerror(errno));
    // A new file's name lives in its folder, which needs a sync of its own; syncing the file alone
    // may not keep the name.
    if (st.st_size == 0)
    {
        CZuError error = CAtomicFileWriter::SyncFolderOf(path);
        if (error.IsError())
            return error.Push(FXLOC, "The new grant journal [%s] may not outlast a crash", path.c_str());
    }
    return CZuError::Success();
}
}  // namespace

namespace
{
// The journal's folder, made when missing, and its lock held.
CZuError OpenLocked(auto_handle& folder, auto_handle& lock)
{
    // Asked before anything is created, so a process without root's rights leaves no folder or
    // lock file behind.
    if (!CGrantJournal::ActsAsRoot())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "Only root keeps the grant journal [%s]; this process runs as uid %u",
                                       CGrantJournal::Path().c_str(), unsigned(::geteuid()));
    CZuError error = OpenFolder(true, folder);
    if (error.IsError())
        return error.Push(FXLOC);
    error = Lock(folder.get(), lock);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
}  // namespace

CZuError CGrantJournal::Append(SRecord record)
{
    auto_handle folder;
    auto_handle lock;
    CZuError error = OpenLocked(folder, lock);
    if (error.IsError())
        return error;
    return AppendLocked(folder.get(), record);
}

// The body must write through the appender it is given. Calling Append, Locked or Rewrite from
// inside it would open the lock file again and wait for the lock this call holds, without end.
CZuError CGrantJournal::Locked(const std::function<CZuError(const std::vector<SRecord>& records, const Appender& append)>& body)
{
    auto_handle folder;
    auto_handle lock;
    CZuError error = OpenLocked(folder, lock);
    if (error.IsError())
        return error;
    std::vector<SRecord> records;
    bool bClean = true;
    error = LoadRecords(records, bClean);
    if (error.IsError())
        return error;
    // The appender holds just the descriptor's number, which is valid until this method returns,
    // so the body must not keep it for later. Records it appends do not show up in the list the
    // body was given.
    const int folderFd = folder.get();
    return body(records, [folderFd](const SRecord& record) { return AppendLocked(folderFd, record); });
}

CZuError CGrantJournal::Load(std::vector<SRecord>& records)
{
    records.clear();
    auto_handle folder;
    CZuError error = OpenFolder(false, folder);
    // A missing folder gives success and an empty list; nothing is created by reading.
    if (error.IsError() || !folder.is_valid())
        return error;
    bool bClean = true;
    return LoadRecords(records, bClean);
}

CZuError CGrantJournal::Rewrite(const std::function<void(std::vector<SRecord>& records)>& edit)
{
    auto_handle folder;
    CZuError error = OpenFolder(false, folder);
    // Without a folder there is nothing to edit, and the edit is not called at all.
    if (error.IsError() || !folder.is_valid())
        return error;
    auto_handle lock;
    // Held from before the load until after the replacement, so that no record appended in between
    // is lost.
    error = Lock(folder.get(), lock);
    if (error.IsError())
        return error.Push(FXLOC);
    std::vector<SRecord> records;
    bool bClean = true;
    error = LoadRecords(records, bClean);
    if (error.IsError())
        return error;
    // The encoded text serves as the comparison, so any change to a stored field, to the order or
    // to the number of records is noticed.
    std::string before;
    for (const SRecord& record : records)
        before += Encode(record);
    edit(records);
    std::string after;
    for (const SRecord& record : records)
        after += Encode(record);
    // Unchanged and whole: nothing to write (a missing journal stays missing).
    if (after == before && bClean)
        return CZuError::Success();
    // Records keep the job, process and start time they were read with, as Encode stamps nothing;
    // only an append does.
    error = CAtomicFileWriter::WriteWholeFile(Path(), after, 0600);
    if (error.IsError())
        return error.Push(FXLOC, "The grant journal [%s] cannot be written anew", Path().c_str());
    return CZuError::Success();
}
