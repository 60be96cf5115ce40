/*
 * Gives a user temporary ACL access to files and folders and moves names aside, then undoes both.
 * Grant and RenameAside work under the grant journal's lock and append a record before they change
 * the file system, so that TakeBackAbandoned can undo the sets of processes that have ended.
 * Revoke and TakeBackAbandoned share RevokeAll, which takes access away, removes what the user
 * left and then restores names. Before an undo, entries are checked by device and inode, and the
 * records of other sets decide how much is taken back.
 */
#include "Platform/Services/CUserAccessGrants.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/auto_handle.h"
#include "Platform/Services/CGrantHolders.h"
#include "Platform/Services/CGrantJournal.h"
#include "Platform/Services/CPosixAcl.h"
#include "Platform/Services/CProcessIdentity.h"
#include "Platform/Services/CUserLeftovers.h"

namespace
{
// Opens the entry (O_PATH) reached from the anchor by the relative path, following no symbolic
// link below the anchor; -1 with errno otherwise.
int OpenBelow(const std::string& anchor, const std::string& relative)
{
    // Without O_NOFOLLOW, links in the anchor's own path are followed; the strict walk starts
    // below it.
    auto_handle fd(::open(anchor.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_valid())
        return -1;
    std::vector<std::string> parts;
    size_t start = 0;
    // The path is split before anything below the anchor is opened. Empty parts are dropped, so
    // "a//b/" gives "a" and "b", and an empty path gives no parts, which returns the anchor
    // itself.
    while (start <= relative.size())
    {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(start, end - start);
        if (part == "." || part == "..")
        {
            // ".." could climb out of the anchor, so a path with such a part is refused as a
            // whole.
            errno = EINVAL;
            return -1;
        }
        if (!part.empty())
            parts.push_back(part);
        start = end + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i)
    {
        // With O_PATH and O_NOFOLLOW a link is opened as the link itself. In the middle of the
        // path O_DIRECTORY makes that fail; as the last part it succeeds, and the caller has to
        // look at the file type, as Grant does.
        const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | (i + 1 < parts.size() ? O_DIRECTORY : 0);
        auto_handle next(::openat(fd.get(), parts[i].c_str(), flags));
        if (!next.is_valid())
            return -1;
        // The next part is looked up from this descriptor, so renaming a folder already passed
        // cannot redirect the walk.
        fd = std::move(next);
    }
    return fd.release();
}

// The descriptor-based xattr calls do not take an O_PATH descriptor; this path leads to the same
// inode without resolving its name again. It is valid only while the descriptor stays open.
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The access ACL of the open entry: true with the value, false without one; -1 on failure.
int ReadAcl(const std::string& procPath, std::string& value)
{
    value.clear();
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        // Asks for the size first. The list may grow before the second call, which then fails with
        // ERANGE, and both are tried again, four times at most.
        const ssize_t size = ::getxattr(procPath.c_str(), CPosixAcl::kAccessAttribute, nullptr, 0);
        // ENODATA means that the entry has no access list and its mode bits alone apply; that is
        // an answer, not a failure.
        if (size < 0)
            return errno == ENODATA ? 0 : -1;
        value.resize(size_t(size));
        const ssize_t got = ::getxattr(procPath.c_str(), CPosixAcl::kAccessAttribute, &value[0], value.size());
        if (got >= 0)
        {
            value.resize(size_t(got));
            return 1;
        }
        if (errno != ERANGE)
            return -1;
    }
    errno = EAGAIN;
    return -1;
}

// Tells a file system without access lists, which Grant reports as an error, from other failures,
// which it logs and skips.
bool IsAclRefusal(int error) { return error == EOPNOTSUPP || error == ENOTSUP; }

// The grant sets of this process, numbered.
std::atomic<uint64_t> g_ullNextSet(1);
}  // namespace

CUserAccessGrants::CUserAccessGrants(uint32_t uid, uint32_t gid, const std::string& userName)
    : m_uid(uid), m_ullSet(g_ullNextSet.fetch_add(1)), m_bJournaled(false)
{
    int count = 32;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        m_groups.assign(size_t(count), 0);
        int got = count;
        // When the buffer is too small, getgrouplist puts the needed count in got: a user with 40
        // groups fails with 32 slots and fits on the second try. If got did not grow, the size is
        // doubled. After four failures only the primary group is used.
        if (getgrouplist(userName.c_str(), gid_t(gid), m_groups.data(), &got) >= 0)
        {
            m_groups.resize(size_t(got));
            return;
        }
        count = got > count ? got : count * 2;
    }
    m_groups.assign(1, gid_t(gid));
}

CUserAccessGrants::~CUserAccessGrants()
{
    // Catches a set that was not revoked explicitly; the number of failures is dropped here.
    if (Count() != 0)
        Revoke();
}

CZuError CUserAccessGrants::GrantPath(const std::string& path, unsigned filePerms, unsigned folderPerms)
{
    std::string parent, name;
    // The parent folder becomes the anchor, so links in it are followed and only the last name is
    // held to the no-link rule. A path without a last name is a success that grants nothing.
    if (path.empty() || FXPath::SplitParentPath(path, parent, name).IsError() || name.empty())
        return CZuError::Success();
    return Grant(parent.empty() ? std::string(".") : parent, name, filePerms, folderPerms);
}

CZuError CUserAccessGrants::Grant(const std::string& anchor, const std::string& relative, unsigned filePerms,
                                  unsigned folderPerms)
{
    // Success does not mean that access was given: a missing entry, a link, a file with several
    // names or a list that cannot be read is skipped. An error comes back only when the file
    // system takes no access lists or the journal cannot be used.
    const std::string shown = relative.empty() ? anchor : anchor + "/" + relative;
    if (anchor.empty())
        return CZuError::Success();
    auto_handle fd(OpenBelow(anchor, relative));
    if (!fd.is_valid())
    {
        if (errno != ENOENT)
            LOG(1, "Access for uid [%u] not granted on [%s]: %s", m_uid, shown.c_str(), strerror(errno));
        return CZuError::Success();
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return CZuError::Success();
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    {
        LOG(1, "Access for uid [%u] not granted on [%s]: not a regular file or folder (links are not followed)",
            m_uid, shown.c_str());
        return CZuError::Success();
    }
    // An access list belongs to the inode, so the grant would open the file under its other names
    // too, wherever they are. Folders are exempt because their subfolders raise the link count.
    if (S_ISREG(st.st_mode) && st.st_nlink > 1)
    {
        LOG(1, "Access for uid [%u] not granted on [%s]: the file has %lu names", m_uid, shown.c_str(),
            (unsigned long)st.st_nlink);
        return CZuError::Success();
    }
    // The usual permission bits: 4 read, 2 write, 1 execute or search. Anything above them is cut
    // off, and 0 asks for nothing.
    const unsigned perms = (S_ISDIR(st.st_mode) ? folderPerms : filePerms) & 7u;
    if (perms == 0)
        return CZuError::Success();
    const std::string proc = ProcPath(fd.get());

    // Under the journal's lock: no other process changes the list, or takes its grant back,
    // between what is read here and what is written.
    bool bLocked = false;
    CZuError error = CGrantJournal::Locked([&](const std::vector<CGrantJournal::SRecord>& records,
                                               const CGrantJournal::Appender& append) -> CZuError {
        // Tells the two kinds of error apart after the call: one from inside this function has its
        // message already, while one from before it ran still needs the path and user added below.
        bLocked = true;
        std::string value;
        const int read = ReadAcl(proc, value);
        if (read < 0)
        {
            if (IsAclRefusal(errno))
                return FXErrorUtil::ErrorErrNo(FXLOC, EOPNOTSUPP,
                                               "The file system of [%s] does not take access control lists; it is not "
                                               "opened to uid %u",
                                               shown.c_str(), m_uid);
            LOG(-1, "Cannot read the access list of [%s]: %s", shown.c_str(), strerror(errno));
            return CZuError::Success();
        }
        CPosixAcl::Entries entries;
        if (read == 1 && !CPosixAcl::Decode(value, entries))
        {
            LOG(-1, "The access list of [%s] is not understood; it is left as it is", shown.c_str());
            return CZuError::Success();
        }
        CGrantHolders holders(records);
        unsigned own = 0;
        // This set has every wanted bit on the inode already: holding 7, a request for 5 needs
        // nothing, but holding 4, a request for 6 goes on.
        if (holders.HeldBy(CGrantHolders::OwnSet(m_ullSet), st.st_dev, st.st_ino, m_uid, own) && (own & perms) == perms)
            return CZuError::Success();
        // A grant of another job for this user that is still open: this job holds what it
        // needs even when the user has it already. The entry as it was before the agent's first
        // open grant there (of any user) is this grant's too.
        const bool has = CPosixAcl::HasAccess(m_uid, m_groups, st.st_uid, st.st_gid, st.st_mode, entries, perms);
        // Access the user has without any open grant will not go away, so nothing is recorded.
        // Access that rests on another set's grant would end with that set, so this one records a
        // claim of its own.
        if (has && !holders.FirstGrant(st.st_dev, st.st_ino, m_uid))
            return CZuError::Success();
        // Say a file has no list and job A grants user 1001, then job B grants user 1002. B reads
        // a list that already names 1001; recorded as the earlier state, it would make A's grant
        // look original. Copying the state from the first open grant keeps "no list" for both.
        const CGrantJournal::SRecord* first = holders.FirstGrantOn(st.st_dev, st.st_ino);

        // On disk before it is made: a process killed from here on leaves it to the next start.
        CGrantJournal::SRecord record;
        record.kind = CGrantJournal::eGrant;
        record.ullSet = m_ullSet;
        record.uid = m_uid;
        record.strAnchor = anchor;
        record.strRelative = relative;
        record.ullDevice = st.st_dev;
        record.ullInode = st.st_ino;
        record.bHadAcl = first ? first->bHadAcl : read == 1;
        record.strAcl = first ? first->strAcl : value;
        // Needed when there was no list: RevokeOne rebuilds the earlier entries from this mode.
        record.mode = first ? first->mode : st.st_mode & 07777;
        record.perms = perms;
        record.bFolder = S_ISDIR(st.st_mode);
        CZuError journalError = append(record);
        if (journalError.IsError())
            return journalError.Push(FXLOC, "Access to [%s] is not given to uid %u: the grant cannot be recorded",
                                     shown.c_str(), m_uid);
        // From here on the journal knows the set, so Revoke has to record its end, even if the
        // change below fails.
        m_bJournaled = true;
        if (!has)
        {
            // An entry without a list starts from its mode bits, since an access list needs the
            // owner, group and other entries besides the user's.
            const std::string encoded = CPosixAcl::Encode(
                CPosixAcl::WithUser(entries.empty() ? CPosixAcl::FromMode(st.st_mode) : entries, m_uid, perms));
            if (::setxattr(proc.c_str(), CPosixAcl::kAccessAttribute, encoded.data(), encoded.size(), 0) != 0)
            {
                const int error = errno;
                if (IsAclRefusal(error))
                    return FXErrorUtil::ErrorErrNo(FXLOC, EOPNOTSUPP,
                                                   "The file system of [%s] refuses access control lists; it is not "
                                                   "opened to uid %u",
                                                   shown.c_str(), m_uid);
                LOG(-1, "Cannot grant uid [%u] access to [%s]: %s", m_uid, shown.c_str(), strerror(error));
                return CZuError::Success();
            }
        }
        // Listed even when the user had access already and no list was written: if the job that
        // gave it ends first, this set is the one left to take it away.
        m_grants.push_back(FromRecord(record));
        if (has)
            LOG(10, "Holding [%o] of uid [%u] on [%s] with the job that gave it", perms, m_uid, shown.c_str());
        else
            LOG(10, "Granted [%o] to uid [%u] on [%s]", perms, m_uid, shown.c_str());
        return CZuError::Success();
    });
    if (error.IsError() && !bLocked)
        return error.Push(FXLOC, "Access to [%s] is not given to uid %u: the grant cannot be recorded", shown.c_str(),
                          m_uid);
    return error;
}

CZuError CUserAccessGrants::RenameAside(const std::string& folder, const std::string& name, const std::string& suffix)
{
    // An empty relative path opens the folder itself. Both names are then resolved from this one
    // descriptor, so the entry stays in the same folder even if the path is replaced meanwhile.
    auto_handle fd(OpenBelow(folder, ""));
    if (!fd.is_valid())
        return CZuError::Success();
    // With the suffix ".aside", "a.cfg" becomes "a.cfg.aside". As in Grant, success may also mean
    // that nothing was moved, for instance because the name does not exist.
    const std::string aside = name + suffix;
    bool bLocked = false;
    CZuError error = CGrantJournal::Locked([&](const std::vector<CGrantJournal::SRecord>& records,
                                               const CGrantJournal::Appender& append) -> CZuError {
        bLocked = true;
        CGrantHolders holders(records);
        CGrantJournal::SRecord record;
        record.kind = CGrantJournal::eRenameAside;
        record.ullSet = m_ullSet;
        record.uid = m_uid;
        record.strAnchor = folder;
        record.strRelative = name;
        record.strAside = aside;
        // Another job keeps the name aside already: this one holds that, and never moves
        // something else over what lies aside.
        const CGrantJournal::SRecord* other =
            holders.RenameByOthers(CGrantHolders::OwnSet(m_ullSet), folder, name, aside, false);
        struct stat st;
        if (other)
        {
            // Another set's rename can be shared only while the entry lying aside is still the
            // inode which that set recorded; otherwise nothing is recorded or moved.
            if (::fstatat(fd.get(), aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != other->ullDevice ||
                st.st_ino != other->ullInode)
                return CZuError::Success();
        }
        else if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return CZuError::Success();
        // A rename keeps the inode, so the numbers read before it still identify the entry when
        // RenameBack looks for it under the new name.
        record.ullDevice = st.st_dev;
        record.ullInode = st.st_ino;
        CZuError journalError = append(record);
        if (journalError.IsError())
            return journalError.Push(FXLOC, "[%s/%s] is not renamed: the rename cannot be recorded", folder.c_str(),
                                     name.c_str());
        m_bJournaled = true;
        // When another set has moved the name already, only the record and the list entry below
        // are added.
        if (!other && ::renameat(fd.get(), name.c_str(), fd.get(), aside.c_str()) != 0)
        {
            if (errno != ENOENT)
                LOG(1, "Cannot rename [%s/%s] to [%s]: %s", folder.c_str(), name.c_str(), aside.c_str(),
                    strerror(errno));
            return CZuError::Success();
        }
        m_renames.push_back(SRename{folder, name, aside, st.st_dev, st.st_ino});
        return CZuError::Success();
    });
    if (error.IsError() && !bLocked)
        return error.Push(FXLOC, "[%s/%s] is not renamed: the rename cannot be recorded", folder.c_str(), name.c_str());
    return error;
}

CUserAccessGrants::SGrant CUserAccessGrants::FromRecord(const CGrantJournal::SRecord& record)
{
    // The last field is true only for a folder granted with the write bit: 7 or 3 sets it, 5 does
    // not. RemoveLeftovers skips a grant without it, as the user could not create anything there
    // through it.
    return SGrant{record.strAnchor,
                  record.strRelative,
                  dev_t(record.ullDevice),
                  ino_t(record.ullInode),
                  record.bHadAcl,
                  record.strAcl,
                  mode_t(record.mode),
                  record.perms & 7u,
                  record.bFolder && (record.perms & 2u) != 0};
}

// Returns true when nothing is left to do for this grant, including when its entry is gone, and
// false when the user may still have access. A false keeps the whole set in the journal for a
// later start.
bool CUserAccessGrants::RevokeOne(uint32_t uid, const SGrant& grant, CGrantHolders& holders, const SetKey& self)
{
    const std::string shown = grant.relative.empty() ? grant.anchor : grant.anchor + "/" + grant.relative;
    auto_handle fd(OpenBelow(grant.anchor, grant.relative));
    struct stat st;
    // The path may lead to something else by now. Device and inode must match, or the list of an
    // entry that was never granted would be changed.
    if (!fd.is_valid() || ::fstat(fd.get(), &st) != 0 || st.st_dev != grant.device || st.st_ino != grant.inode)
    {
        // Gone or replaced: the entry that was granted no longer exists under this name.
        LOG(1, "Access of uid [%u] on [%s]: the entry is gone or replaced; nothing to take back", uid, shown.c_str());
        return true;
    }
    const std::string proc = ProcPath(fd.get());
    std::string value;
    const int read = ReadAcl(proc, value);
    CPosixAcl::Entries current;
    CPosixAcl::Entries before;
    // Both lists must be understood before anything is written, as the new one is worked out from
    // the current and the earlier one.
    if (read < 0 || (read == 1 && !CPosixAcl::Decode(value, current)) ||
        (grant.hadAcl && !CPosixAcl::Decode(grant.acl, before)))
    {
        LOG(-1, "Cannot take back the access of uid [%u] on [%s]: its access list cannot be read or is not understood",
            uid, shown.c_str());
        return false;
    }
    if (read == 0)
        return true;  // no list: no entry of the user
    if (!grant.hadAcl)
        before = CPosixAcl::FromMode(grant.mode);
    // What other sets hold on this inode, per user, has to survive. If this set gave 7 and a
    // running job holds 5 for the same user, the user is left with 5.
    const std::map<uint32_t, unsigned> held = holders.HeldPerUser(self, grant.device, grant.inode);
    const CPosixAcl::Entries next = CPosixAcl::TakeBack(current, before, uid, held);
    if (next == current)
        return true;
    const std::string encoded = CPosixAcl::Encode(next);
    if (::setxattr(proc.c_str(), CPosixAcl::kAccessAttribute, encoded.data(), encoded.size(), 0) != 0)
    {
        LOG(-1, "Cannot take back the access of uid [%u] on [%s]: %s", uid, shown.c_str(), strerror(errno));
        return false;
    }
    if (held.count(uid))
        LOG(10, "Access of uid [%u] on [%s] taken back down to [%o], which a running job holds", uid, shown.c_str(),
            held.at(uid));
    return true;
}

bool CUserAccessGrants::RemoveLeftovers(uint32_t uid, const SGrant& grant, CGrantHolders& holders, const SetKey& self)
{
    if (!grant.writableFolder)
        return true;
    // A running job of the user still writes there: the last one to end removes it all.
    unsigned held = 0;
    // Only a held write bit postpones the cleanup; another job that merely reads the folder does
    // not.
    if (holders.HeldByOthers(self, grant.device, grant.inode, uid, held) && (held & 2u) != 0)
        return true;
    const std::string shown = grant.relative.empty() ? grant.anchor : grant.anchor + "/" + grant.relative;
    auto_handle fd(OpenBelow(grant.anchor, grant.relative));
    struct stat st;
    // A folder that is gone or replaced is not the one the user could write to, so it is left
    // alone and counts as done.
    if (!fd.is_valid() || ::fstat(fd.get(), &st) != 0 || st.st_dev != grant.device || st.st_ino != grant.inode ||
        !S_ISDIR(st.st_mode))
        return true;
    return CUserLeftovers::Remove(fd.get(), shown, uid) == 0;
}

bool CUserAccessGrants::RenameBack(const SRename& rename, CGrantHolders& holders, const SetKey& self)
{
    // Another running job keeps the name aside: it puts it back when it ends.
    if (holders.RenameByOthers(self, rename.folder, rename.from, rename.to, true))
        return true;
    auto_handle fd(OpenBelow(rename.folder, ""));
    struct stat st;
    int error = 0;
    // errno comes from whichever of the two calls failed; fd.is_valid() tells them apart further
    // down.
    if (!fd.is_valid() || ::fstatat(fd.get(), rename.to.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        error = errno;
    else if (st.st_dev != rename.device || st.st_ino != rename.inode)
    {
        LOG(1, "[%s/%s] is not what was moved aside from [%s]; it is not renamed back", rename.folder.c_str(),
            rename.to.c_str(), rename.from.c_str());
        return true;
    }
    else if (::renameat2(fd.get(), rename.to.c_str(), fd.get(), rename.from.c_str(), RENAME_NOREPLACE) != 0)
        error = errno;
    // With the folder open, ENOENT means that nothing lies aside any more, so there is nothing to
    // restore. If the folder itself cannot be opened, ENOENT still counts as a failure.
    if (error == 0 || (fd.is_valid() && error == ENOENT))
        return true;
    LOG(-1, "Cannot rename [%s/%s] back to [%s]: %s", rename.folder.c_str(), rename.to.c_str(), rename.from.c_str(),
        strerror(error));
    return false;
}

size_t CUserAccessGrants::RevokeAll(uint32_t uid, const std::vector<SGrant>& grants,
                                    const std::vector<SRename>& renames, CGrantHolders& holders, const SetKey& self)
{
    // One failure does not stop the rest. The result counts failed steps, not grants: a folder
    // whose access and leftovers both fail adds 2.
    size_t failed = 0;
    // Undone in the reverse order of granting, as the renames are below.
    for (auto it = grants.rbegin(); it != grants.rend(); ++it)
        if (!RevokeOne(uid, *it, holders, self))
            ++failed;
    // The user can no longer add anything: what it made while it could is removed before the
    // names moved aside come back (one of them may be what it planted).
    for (const SGrant& grant : grants)
        if (!RemoveLeftovers(uid, grant, holders, self))
            ++failed;
    for (auto it = renames.rbegin(); it != renames.rend(); ++it)
        if (!RenameBack(*it, holders, self))
            ++failed;
    return failed;
}

size_t CUserAccessGrants::Revoke()
{
    const SetKey self = CGrantHolders::OwnSet(m_ullSet);
    size_t failed = 0;
    bool bDone = false;
    CZuError error = CGrantJournal::Locked([&](const std::vector<CGrantJournal::SRecord>& records,
                                               const CGrantJournal::Appender& append) -> CZuError {
        CGrantHolders holders(records);
        failed = RevokeAll(m_uid, m_grants, m_renames, holders, self);
        bDone = true;
        // A set that never reached the journal needs no end record, and one with failures must not
        // get one, or the next start would drop it without trying again.
        if (!m_bJournaled || failed != 0)
            return CZuError::Success();
        // Everything is back: the set needs nothing from a later start. (Otherwise the journal
        // keeps it, and the start after this process tries again.)
        CGrantJournal::SRecord record;
        record.kind = CGrantJournal::eSetDone;
        record.ullSet = m_ullSet;
        record.uid = m_uid;
        CZuError appended = append(record);
        if (appended.IsError())
            LOG(1, "The end of the grants of uid [%u] is not recorded; the next start takes them back again: %s",
                m_uid, appended.AsString().c_str());
        else
            m_bJournaled = false;
        return CZuError::Success();
    });
    // bDone decides, not the error: if the journal fails only after the function ran, everything
    // has been undone already and must not be undone twice.
    if (!bDone)
    {
        // Without the journal nobody can tell what other jobs hold: everything of this set is
        // taken back all the same (a job that loses access fails; a grant that stays is worse).
        LOG(-1, "The grant journal cannot be used; the grants of uid [%u] are taken back without it: %s", m_uid,
            error.AsString().c_str());
        // With no records, no other set appears to hold anything, so nothing is spared.
        const std::vector<CGrantJournal::SRecord> none;
        CGrantHolders holders(none);
        failed = RevokeAll(m_uid, m_grants, m_renames, holders, self);
    }
    // Cleared even after failures, so a second Revoke has nothing to do; what failed is left to
    // the journal and TakeBackAbandoned.
    m_grants.clear();
    m_renames.clear();
    return failed;
}

CZuError CUserAccessGrants::TakeBackAbandoned()
{
    if (!CGrantJournal::ActsAsRoot())
        return CZuError::Success();
    // The function edits the list in place; the records it leaves there are the ones the journal
    // keeps.
    CZuError error = CGrantJournal::Rewrite([](std::vector<CGrantJournal::SRecord>& records) {
        CGrantHolders holders(records);
        std::map<SetKey, bool> keep;  // per set: whether its records stay
        // Finished sets are marked in a pass of their own. A set's end record comes after its
        // grants, so a single pass would meet the grants first and take them back again.
        for (const CGrantJournal::SRecord& record : records)
            if (record.kind == CGrantJournal::eSetDone)
                keep[CGrantHolders::KeyOf(record)] = false;
        for (const CGrantJournal::SRecord& record : records)
        {
            const SetKey key = CGrantHolders::KeyOf(record);
            // The first record of a set settles the whole set; its later records are skipped here.
            if (keep.count(key))
                continue;
            // The process of this set still runs and will revoke it itself, so its records stay
            // untouched.
            if (holders.IsLive(key))
            {
                keep[key] = true;
                continue;
            }
            // A process that has ended: its set is taken back as its Revoke would have.
            std::vector<SGrant> grants;
            std::vector<SRename> renames;
            for (const CGrantJournal::SRecord& entry : records)
            {
                // Collected in journal order, which is the order they were made in, so the reverse
                // walk in RevokeAll fits here too.
                if (CGrantHolders::KeyOf(entry) != key)
                    continue;
                if (entry.kind == CGrantJournal::eGrant)
                    grants.push_back(FromRecord(entry));
                else if (entry.kind == CGrantJournal::eRenameAside)
                    renames.push_back(SRename{entry.strAnchor, entry.strRelative, entry.strAside,
                                              dev_t(entry.ullDevice), ino_t(entry.ullInode)});
            }
            LOG(0, "Taking back what job %lld (process %d, which has ended) gave uid [%u]: %zu grants, %zu renames",
                (long long)record.llJobId, int(record.pid), record.uid, grants.size(), renames.size());
            // The set's own key is passed as self, so that its records do not count as another
            // job's hold on the same entries.
            const size_t failed = RevokeAll(record.uid, grants, renames, holders, key);
            if (failed != 0)
                LOG(-1, "%zu of them could not be taken back; the next start tries again", failed);
            // A single failure keeps all records of the set, including those already undone;
            // repeating these is harmless, as an entry that is already back counts as done.
            keep[key] = failed != 0;
        }
        std::vector<CGrantJournal::SRecord> kept;
        for (const CGrantJournal::SRecord& record : records)
            if (keep[CGrantHolders::KeyOf(record)])
                kept.push_back(record);
        records.swap(kept);
    });
    if (error.IsError())
        return error.Push(FXLOC, "What ended jobs gave users cannot be taken back");
    return CZuError::Success();
}
