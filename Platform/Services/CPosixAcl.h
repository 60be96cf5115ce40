#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// POSIX access control lists as the kernel stores them in the extended attribute
// "system.posix_acl_access": a 4-byte little-endian version (2), then one 8-byte record per
// entry (16-bit tag, 16-bit permissions, 32-bit id), entries ordered by tag and, for named
// users and groups, by id. No library is needed to read or write them.
class CPosixAcl
{
public:
    static constexpr const char* kAccessAttribute = "system.posix_acl_access";

    enum ETag : uint16_t
    {
        eUserObj = 0x01,
        eUser = 0x02,
        eGroupObj = 0x04,
        eGroup = 0x08,
        eMask = 0x10,
        eOther = 0x20
    };
    enum : uint32_t
    {
        kUndefinedId = 0xFFFFFFFFu
    };
    // Permission bits of an entry.
    enum : unsigned
    {
        eRead = 4,
        eWrite = 2,
        eExecute = 1
    };

    struct SEntry
    {
        uint16_t tag;
        uint16_t perm;
        uint32_t id;
        bool operator==(const SEntry& other) const { return tag == other.tag && perm == other.perm && id == other.id; }
    };
    typedef std::vector<SEntry> Entries;

    // The attribute value of these entries; Decode answers false for a value that is no valid
    // list (wrong size or version, entries out of order, a required entry missing).
    static std::string Encode(const Entries& entries);
    static bool Decode(const std::string& value, Entries& entries);
    static bool IsValid(const Entries& entries);

    // The three entries that the permission bits of a mode stand for.
    static Entries FromMode(mode_t mode);

    // The list with a named entry for uid holding at least perms. The mask grows to let those
    // permissions through; every other entry keeps exactly the access it had (entries the
    // larger mask would widen are narrowed to what the old mask let through).
    static Entries WithUser(const Entries& entries, uint32_t uid, unsigned perms);

    // The list `current` with what grants to uid made since `before` (the list as it was before
    // the first of them) taken back, and nothing else; `held` says per user what open grants of
    // running jobs other than this one hold there:
    // - the user's named entry keeps only what it had before, together with what `held` gives
    //   that user; it goes when it had none before and nothing is held. It is never widened, nor
    //   made again when someone removed it;
    // - mask bits that were not in the mask before (the group entry's bits for a list made from a
    //   mode) are taken away unless `held` has them or an entry of the group class has them
    //   beyond what it had before (one added or widened meanwhile);
    // - entries that were there before and that only grants changed get what they had, less what
    //   the mask now lets through and did not before (unless `held` gives it their user), so that
    //   nobody does more than before, and once the mask is back they are exactly as before;
    // - with no named entry left, the list becomes the plain mode (the group keeping what the
    //   mask let it do);
    // - everything else (entries added or changed meanwhile, other users' entries) stays.
    static Entries TakeBack(const Entries& current, const Entries& before, uint32_t uid,
                            const std::map<uint32_t, unsigned>& held);

    // Whether a process with this user id and these groups gets all of the wanted permissions
    // on a file of this owner, group and mode with this list (empty: the mode alone), following
    // the POSIX access check (owner, named user, groups, others; root is not special here).
    static bool HasAccess(uint32_t uid, const std::vector<gid_t>& groups, uid_t owner, gid_t group, mode_t mode,
                          const Entries& entries, unsigned wanted);
};
