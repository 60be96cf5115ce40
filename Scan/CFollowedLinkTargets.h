#pragma once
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
    void RecordWalkedRoot(int fdFolder);

    // Roots are recorded from Start on, while the job's passes run; Release lets go of every
    // descriptor held once they are over (what the job mounted is unmounted after them). Nothing
    // is covered outside.
    void Start();
    void Release();

    // The walked roots recorded so far and held. Unheld ones are left out: a walk would have to
    // read the birth time of each folder it meets whose identity one has, and its set (copied for
    // each work unit) would no longer be bounded by MaxHeld(). A link target past the limit is still
    // judged by Covered; a walk of a folder above an unheld root collects the root's files again.
    std::set<SRoot> WalkedRoots();

    // Whether the target strTarget of a followed link needs no walk of its own: a folder that lies
    // in a walked root (up through "..", not across a mount point: a walk does not cross one); a
    // file whose folder so lies; a link or file met as a target before, under any name (a chain of
    // links that comes back to one of its own is walked once, a file that links name by several
    // paths is delivered once; one met for the first time is recorded). The target is reached as
    // the walk reaches it, through the links the owner rule lets the scan follow: one the rule
    // refuses, or a target that cannot be opened, is not covered (the walk takes or reports it).
    // bClaim: the target is walked next when not covered; a folder is then a root from now on (a
    // file in it that a later target of the same pass names is left to its walk).
    bool Covered(const std::string& strTarget, bool bClaim = false);

private:
    // A birth time: seconds, nanoseconds.
    using SBirth = std::pair<int64_t, long>;

    // The birth time of the open file fd; false where its file system keeps none.
    static bool Born(int fd, SBirth& birth);
    // Keeps `own`, a descriptor of what `key` names, or else (the limit reached) records `key`
    // unheld in `unheld` with its birth time pBirth (null: none kept, nothing recorded).
    template <typename Key>
    static void Record(std::map<Key, auto_handle>& held, std::set<std::pair<Key, SBirth>>& unheld, const Key& key,
                       auto_handle&& own, const SBirth* pBirth);
    // Whether the folder (identity current) lies in a walked root: it or a folder above it, up
    // through "..", not across a mount point.
    bool InWalkedRoot(auto_handle&& folder, SIdentity current) const;
    // Whether the folder fd (identity) is a recorded root, read on the same mount.
    bool IsRoot(const SIdentity& identity, int fd) const;
    // The same for the roots recorded unheld: the birth time of fd must be theirs too.
    bool IsUnheldRoot(const SIdentity& identity, int fd) const;

    std::mutex m_lock;
    bool m_bRecording = false;
    std::map<SRoot, auto_handle> m_roots;
    std::map<SIdentity, auto_handle> m_entries;  // links and files met as targets of links
    // Past MaxHeld(): recorded with their birth time, not held.
    std::set<std::pair<SRoot, SBirth>> m_unheldRoots;
    std::set<std::pair<SIdentity, SBirth>> m_unheldEntries;
};
