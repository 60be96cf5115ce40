#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/Services/CGrantHolders.h"

// Access to files and folders for one user, granted through a named-user entry of the POSIX
// access ACL ("system.posix_acl_access") and taken back afterwards. Nothing is opened to other
// accounts: owners, groups and others keep exactly the access they had.
//
// Paths are given as an anchor folder (a folder of the agent that only root can change; it is
// opened as named) and a path below it, each of whose components is opened without following a
// symbolic link, so that nothing a user plants below the anchor redirects a grant. Only regular
// files and folders get grants; links, devices, FIFOs and files with more than one name are left
// alone.
//
// Taking back takes back exactly what was given, on the same file only, newest first, and
// nothing else: the user's own named entry goes back to what it was before the agent gave that
// user anything there, the mask loses only the bits the grant added that no entry uses any more,
// and every other entry, the mode and the entries other jobs gave other users stay as they are.
// Jobs may hold grants on the same entry at once (CGrantHolders): the grant of a job of the same
// user that finds the entry given already is recorded as held too, and the user's entry keeps
// what any running job still holds; the last one to end takes it back. Grants, take-backs and
// renames happen under the grant journal's lock, so that two processes never work on one
// access list at once.
//
// Every grant and rename is first written to the root-only grant journal (CGrantJournal), and a
// complete Revoke records its end there, so that what a process that ended without its Revoke
// (killed, crashed) left standing is taken back by the next job or agent start
// (TakeBackAbandoned). A grant that cannot be recorded is not made. Whatever the user created in
// a folder it was given write access to is removed when the grant is taken back
// (CUserLeftovers), before any root step reads the folder again.
//
// Must run as root. Not thread-safe: one job thread uses it.
class CUserAccessGrants
{
public:
    CUserAccessGrants(uint32_t uid, uint32_t gid, const std::string& userName);
    // Takes back what is still granted (when the process can).
    ~CUserAccessGrants();
    CUserAccessGrants(const CUserAccessGrants&) = delete;
    CUserAccessGrants& operator=(const CUserAccessGrants&) = delete;

    // Grants the permission bits (4 read, 2 write, 1 execute/search) on the entry: filePerms
    // when it is a regular file, folderPerms when it is a folder (0: nothing). A missing
    // entry, one the user can already use that way, and one that is no regular file or folder
    // are passed over (success). A file system that refuses ACLs is errno EOPNOTSUPP with the
    // path: the caller must then not let the user work there.
    CZuError Grant(const std::string& anchor, const std::string& relative, unsigned filePerms, unsigned folderPerms);
    // Grant on a path given whole: its parent is the anchor.
    CZuError GrantPath(const std::string& path, unsigned filePerms, unsigned folderPerms);

    // Renames the folder's entry "name" to "name"+suffix (replacing); Revoke renames it back
    // unless something took its name meanwhile or what lies aside is not what was moved. A missing
    // entry is success. While another running job keeps the same name aside, it is held as its
    // own and put back by the last of them.
    CZuError RenameAside(const std::string& folder, const std::string& name, const std::string& suffix);

    // Takes back every grant and rename, newest first; answers how many could not be.
    size_t Revoke();

    size_t Count() const { return m_grants.size() + m_renames.size(); }
    uint32_t Uid() const { return m_uid; }

    // Takes back, from the grant journal, what processes that have ended (their id gone, or used
    // by a process that started at another time) gave and did not take back themselves, as their
    // Revoke would have (what running jobs still hold stays): the users' entries taken back on
    // the same entries, what the user left in folders it could write to removed, renamed names
    // put back. The journal then keeps only the grants of processes that
    // still run (and any that could not be taken back, for the next time). Does nothing unless
    // root. A journal that cannot be used is an error; failures of single entries are logged.
    static CZuError TakeBackAbandoned();

private:
    struct SGrant
    {
        std::string anchor;
        std::string relative;
        dev_t device;
        ino_t inode;
        // The entry before the agent gave the user anything there (its access list, when it had
        // one, and its mode).
        bool hadAcl;
        std::string acl;
        mode_t mode;
        // What this grant holds (4 read, 2 write, 1 search).
        unsigned perms;
        // Write access to a folder: what the user makes there is removed with the grant.
        bool writableFolder;
    };
    struct SRename
    {
        std::string folder;
        std::string from;
        std::string to;
        dev_t device;
        ino_t inode;
    };

    typedef CGrantHolders::SetKey SetKey;
    // Each puts one thing of the set `self` back and answers whether it could (an entry that is
    // gone or replaced counts as done); what other running sets still hold stays.
    static bool RevokeOne(uint32_t uid, const SGrant& grant, CGrantHolders& holders, const SetKey& self);
    static bool RemoveLeftovers(uint32_t uid, const SGrant& grant, CGrantHolders& holders, const SetKey& self);
    static bool RenameBack(const SRename& rename, CGrantHolders& holders, const SetKey& self);
    // Grants newest first, then what the user left in folders it could write to, then renames.
    static size_t RevokeAll(uint32_t uid, const std::vector<SGrant>& grants, const std::vector<SRename>& renames,
                            CGrantHolders& holders, const SetKey& self);
    // The grant of one record.
    static SGrant FromRecord(const CGrantJournal::SRecord& record);

    uint32_t m_uid;
    // This object's grants in the journal (with the process's id and start time).
    uint64_t m_ullSet;
    bool m_bJournaled;
    std::vector<gid_t> m_groups;
    std::vector<SGrant> m_grants;
    std::vector<SRename> m_renames;
};
