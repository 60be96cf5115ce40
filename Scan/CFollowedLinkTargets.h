#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "Base/auto_handle.h"

// The folders a job's walk has covered, by identity: the roots its walks opened (content folders,
// mounted file systems walked in passes of their own, link targets followed), recorded by the
// walker from the descriptor it walks, never from a name. A followed link whose target lies in one
// of them (a link to "." or "..", to a content folder, onto a mount the job walks, back into a
// target followed before) leads to nothing new; walking it again would collect the same files
// twice and, for a link in its own target, queue it again on every pass until the job gives up.
//
// A folder counts as a root only on the mount the walk read it on (the mount ids agree): a bind
// mount of a content folder shows, below a mount point inside it, the folder that mount hides,
// which the content's walk never read.
//
// Each recorded folder, link and file is held open while the job's walks run: an identity held so cannot be taken by
// another file (an inode is not reused while open; a file system is not replaced at its device
// number while one of its files is open), so a remount in the middle of the job never makes a new
// folder look covered (an unmount of a held folder's file system waits for the walks). Past
// MaxHeld() a folder, link or file is recorded unheld, with its birth time (CBirthTime), and covers only
// what has that same birth time: a folder made in place of a deleted one, even in its inode, was
// born later. Where the file system keeps no birth time nothing is recorded past MaxHeld(): a
// target is then walked again (a file collected more than once, never one missed), and a link to
// "." in it is queued on every pass. The identities live for one job's walks only.
//
// Each folder, link and file is recorded with the user its walk was held to (CLinkChain; 0: none,
// root's links and content). A walk held to a user reads only what that user may read, so it
// covers only a target held to the same user: a target of root's link there, or of another
// user's, is walked again (what the first walk could not read is no failure of the second). A
// walk held to nobody covers every target.
class CFollowedLinkTargets
{
public:
    using SIdentity = std::pair<dev_t, ino_t>;
    // A walked root: its identity and the id of the mount it was read on (0: not told). One folder
    // shown by several mounts (bind mounts) is a root on each mount it was walked on.
    using SRoot = std::pair<SIdentity, uint64_t>;

    // The most folders, and the most links and files, held open for one job: at most 512, and at most a
    // 32nd of the descriptors the process may open (the walker threads share out the rest).
    // Those past it are recorded unheld (see above).
    static size_t MaxHeld();

    // The root folder of a walk, as the walker opened it (any scan thread).
    void RecordWalkedRoot(int fdFolder, uid_t owner = 0);

    // Roots are recorded from Start on, while the job's passes run; Release lets go of every
    // descriptor held once they are over (what the job mounted is unmounted after them). Nothing
    // is covered outside.
    void Start();
    void Release();

    // The walked roots recorded so far and held. Unheld ones are left out: a walk would have to
    // read the birth time of each folder it meets whose identity one has, and its set (copied for
    // each work unit) would no longer be bounded by MaxHeld(). A link target past the limit is still
    // judged by Covered; a walk of a folder above an unheld root collects the root's files again.
    // Only those that cover a walk held to `owner`.
    std::set<SRoot> WalkedRoots(uid_t owner = 0);
    // The same of the files and links walks took as roots (held ones): identity, and folder
    // identity and name.
    std::set<std::pair<SIdentity, std::pair<SIdentity, std::string>>> WalkedEntries(uid_t owner = 0);

    // A file or link a walk took as its root (the walker's folder fdParent, the entry's name and
    // its status as the walk read it; any scan thread).
    void RecordWalkedEntry(int fdParent, const char* name, const struct stat& walked, uid_t owner = 0);

    // Whether the target strTarget of a followed link needs no walk of its own: a folder that lies
    // in a walked root (up through "..", not across a mount point: a walk does not cross one); a
    // file or link whose folder so lies (its walk delivered it, and followed the link); a file or
    // link a walk took as its root, reached by any path (its folder, name and identity agree: a
    // chain of links that comes back to one of its own is walked once, a file that links name by
    // several paths is delivered once; another name of the same file, a hard link, is an entry of
    // its own). Only what the walker recorded from what it read covers a target. The target is
    // reached as the walk reaches it, through the links the owner rule lets the scan follow: one
    // the rule refuses, or a target that cannot be opened, is not covered (the walk takes or
    // reports it).
    // `owner`: the user the target's walk is held to.
    bool Covered(const std::string& strTarget, uid_t owner = 0);

    // The same for a target of the pass being made up: eLater when a target judged before in this
    // pass (eWalk) is the same folder or entry or holds it, by any path; it is judged again in the
    // next pass, against what that walk read (a folder swapped for another before its walk covers
    // nothing). EndPassJudgements forgets the pass's targets. The pass takes folders first.
    enum EJudgement
    {
        eCovered,
        eWalk,
        eLater
    };
    EJudgement Judge(const std::string& strTarget, bool bPass = true, uid_t owner = 0);
    void EndPassJudgements();

private:
    // A birth time: seconds, nanoseconds.
    using SBirth = std::pair<int64_t, long>;

    // The birth time of the open file fd; false where its file system keeps none.
    static bool Born(int fd, SBirth& birth);
    // What a walk held to `walked` covers for a target held to `owner`.
    static bool CoversFor(uid_t walked, uid_t owner) { return walked == 0 || walked == owner; }
    // A descriptor held, and the user the walk that took it was held to.
    struct SHeld
    {
        auto_handle fd;
        uid_t owner = 0;
    };
    // Keeps `own`, a descriptor of what `key` names, or else (the limit reached) records `key`
    // unheld in `unheld` with its birth time pBirth (null: none kept, nothing recorded). One taken
    // again by a walk held to nobody covers every target from then on.
    template <typename Key>
    static void Record(std::map<Key, SHeld>& held, std::map<std::pair<Key, SBirth>, uid_t>& unheld, const Key& key,
                       auto_handle&& own, const SBirth* pBirth, uid_t owner);
    // Whether the folder (identity current) lies in a walked root that covers `owner` (bPending: a
    // folder target of the pass being made up): it or a folder above it, up through "..", not
    // across a mount point.
    bool InRoots(auto_handle&& folder, SIdentity current, bool bPending, uid_t owner) const;
    // Whether the folder fd (identity) is a recorded root that covers `owner`, read on the same mount.
    bool IsRoot(const SIdentity& identity, int fd, uid_t owner) const;
    // The same for the roots recorded unheld: the birth time of fd must be theirs too.
    bool IsUnheldRoot(const SIdentity& identity, int fd, uid_t owner) const;

    std::mutex m_lock;
    bool m_bRecording = false;
    std::map<SRoot, SHeld> m_roots;
    // A file or link: its identity, and its folder's identity and its name in it.
    using SPlace = std::pair<SIdentity, std::string>;
    using SEntry = std::pair<SIdentity, SPlace>;
    std::map<SEntry, SHeld> m_entries;  // files and links walks took as their roots
    // Past MaxHeld(): recorded with their birth time, not held.
    std::map<std::pair<SRoot, SBirth>, uid_t> m_unheldRoots;
    std::map<std::pair<SEntry, SBirth>, uid_t> m_unheldEntries;
    // The targets of the pass being made up, judged eWalk, with the user each walk is held to.
    std::map<SIdentity, uid_t> m_pendingRoots;
    std::map<SEntry, uid_t> m_pendingEntries;
};
