#include "Platform/Services/CPosixAcl.h"

#include <map>

#include <algorithm>

namespace
{
const uint32_t kVersion = 2;
const size_t kHeaderBytes = 4;
const size_t kEntryBytes = 8;

void PutLittle(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

uint32_t GetLittle(const std::string& in, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint32_t(uint8_t(in[at + size_t(i)])) << (8 * i);
    return value;
}

bool IsNamed(uint16_t tag) { return tag == CPosixAcl::eUser || tag == CPosixAcl::eGroup; }

const CPosixAcl::SEntry* Find(const CPosixAcl::Entries& entries, uint16_t tag)
{
    for (const CPosixAcl::SEntry& entry : entries)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}
}  // namespace

std::string CPosixAcl::Encode(const Entries& entries)
{
    std::string value;
    value.reserve(kHeaderBytes + kEntryBytes * entries.size());
    PutLittle(value, kVersion, 4);
    for (const SEntry& entry : entries)
    {
        PutLittle(value, entry.tag, 2);
        PutLittle(value, entry.perm, 2);
        PutLittle(value, IsNamed(entry.tag) ? entry.id : kUndefinedId, 4);
    }
    return value;
}

bool CPosixAcl::Decode(const std::string& value, Entries& entries)
{
    entries.clear();
    if (value.size() < kHeaderBytes || (value.size() - kHeaderBytes) % kEntryBytes != 0 ||
        GetLittle(value, 0, 4) != kVersion)
        return false;
    for (size_t at = kHeaderBytes; at < value.size(); at += kEntryBytes)
        entries.push_back(SEntry{uint16_t(GetLittle(value, at, 2)), uint16_t(GetLittle(value, at + 2, 2)),
                                 GetLittle(value, at + 4, 4)});
    if (!IsValid(entries))
    {
        entries.clear();
        return false;
    }
    return true;
}

bool CPosixAcl::IsValid(const Entries& entries)
{
    // The order the kernel requires: owner, named users by id, owning group, named groups by id,
    // mask (required with named entries), others.
    static const uint16_t order[] = {eUserObj, eUser, eGroupObj, eGroup, eMask, eOther};
    size_t stage = 0;
    bool named = false;
    bool seen[6] = {false, false, false, false, false, false};
    uint32_t lastId = 0;
    bool haveLast = false;
    for (const SEntry& entry : entries)
    {
        if ((entry.perm & ~7u) != 0)
            return false;
        size_t slot = 0;
        while (slot < 6 && order[slot] != entry.tag)
            ++slot;
        if (slot == 6 || slot < stage)
            return false;
        if (slot != stage)
            haveLast = false;
        stage = slot;
        if (IsNamed(entry.tag))
        {
            if (haveLast && entry.id <= lastId)
                return false;
            lastId = entry.id;
            haveLast = true;
            named = true;
        }
        else if (seen[slot])
            return false;
        seen[slot] = true;
    }
    return seen[0] && seen[2] && seen[5] && (seen[4] || !named);
}

CPosixAcl::Entries CPosixAcl::FromMode(mode_t mode)
{
    return Entries{{eUserObj, uint16_t((mode >> 6) & 7), kUndefinedId},
                   {eGroupObj, uint16_t((mode >> 3) & 7), kUndefinedId},
                   {eOther, uint16_t(mode & 7), kUndefinedId}};
}

CPosixAcl::Entries CPosixAcl::WithUser(const Entries& entries, uint32_t uid, unsigned perms)
{
    const SEntry* mask = Find(entries, eMask);
    const SEntry* groupObj = Find(entries, eGroupObj);
    const unsigned oldMask = mask ? mask->perm : 7u;
    unsigned userPerms = perms & 7u;
    for (const SEntry& entry : entries)
        if (entry.tag == eUser && entry.id == uid)
            userPerms |= entry.perm;
    const unsigned newMask = (mask ? mask->perm : (groupObj ? groupObj->perm : 0u)) | userPerms;

    Entries result;
    bool added = false;
    auto addUser = [&]() {
        if (!added)
            result.push_back(SEntry{eUser, uint16_t(userPerms), uid});
        added = true;
    };
    for (const SEntry& entry : entries)
    {
        if (entry.tag == eUser && entry.id == uid)
            continue;
        if (!added && (entry.tag > eUser || (entry.tag == eUser && entry.id > uid)))
            addUser();
        SEntry copy = entry;
        // Entries the mask limits keep the access they had under the old mask.
        if (entry.tag == eUser || entry.tag == eGroup || (entry.tag == eGroupObj && mask))
            copy.perm = uint16_t(entry.perm & oldMask);
        if (entry.tag == eOther && !Find(entries, eMask))
            result.push_back(SEntry{eMask, uint16_t(newMask), kUndefinedId});
        if (entry.tag == eMask)
            copy.perm = uint16_t(newMask);
        result.push_back(copy);
    }
    addUser();
    return result;
}

CPosixAcl::Entries CPosixAcl::TakeBack(const Entries& current, const Entries& before, uint32_t uid,
                                       const std::map<uint32_t, unsigned>& held)
{
    auto heldBy = [&held](uint32_t user) {
        const auto found = held.find(user);
        return found == held.end() ? 0u : found->second & 7u;
    };
    unsigned needed = 0;
    for (const auto& entry : held)
        needed |= entry.second & 7u;
    const SEntry* beforeMask = Find(before, eMask);
    const SEntry* beforeGroup = Find(before, eGroupObj);
    const unsigned oldMask = beforeMask ? beforeMask->perm : (beforeGroup ? beforeGroup->perm : 0u);
    auto wasOf = [&before](const SEntry& entry) -> const SEntry* {
        for (const SEntry& old : before)
            if (old.tag == entry.tag && (!IsNamed(entry.tag) || old.id == entry.id))
                return &old;
        return nullptr;
    };
    const SEntry* beforeUser = nullptr;
    for (const SEntry& entry : before)
        if (entry.tag == eUser && entry.id == uid)
            beforeUser = &entry;
    const bool bKeepUser = beforeUser || held.count(uid) != 0;
    const unsigned userLimit = (beforeUser ? beforeUser->perm : 0u) | heldBy(uid);

    Entries result;
    for (const SEntry& entry : current)
    {
        if (entry.tag == eUser && entry.id == uid)
        {
            if (bKeepUser)
                result.push_back(SEntry{eUser, uint16_t(entry.perm & userLimit), uid});
            continue;
        }
        result.push_back(entry);
    }
    SEntry* mask = nullptr;
    for (SEntry& entry : result)
        if (entry.tag == eMask)
            mask = &entry;
    if (!mask)
        return result;
    // Mask bits the grants added that nobody needs any more: not the grants that stay, nor an
    // entry of the group class for bits it did not have before (one added or widened meanwhile).
    // Bits an entry had before under a narrower mask are no need: the mask made for a grant must
    // not let them through once the grant is gone.
    unsigned used = needed;
    bool named = false;
    for (const SEntry& entry : result)
    {
        if (entry.tag == eUser || entry.tag == eGroup || entry.tag == eGroupObj)
        {
            const SEntry* was = wasOf(entry);
            used |= entry.perm & ~(was ? was->perm : 0u);
        }
        named = named || entry.tag == eUser || entry.tag == eGroup;
    }
    mask->perm = uint16_t(mask->perm & ~(mask->perm & ~oldMask & ~used));
    const unsigned newMask = mask->perm;
    // Entries that were there before and that nobody but the grants changed (they lie between
    // what the old mask let through and what they had) have what they had, less what the mask
    // lets through now and did not before, unless a running grant of their user holds it: nobody
    // does more than before, and once the mask is back, every such entry is as it was.
    if (beforeMask)
    {
        const unsigned extra = newMask & ~oldMask;
        for (SEntry& entry : result)
        {
            if (!(entry.tag == eUser || entry.tag == eGroup || entry.tag == eGroupObj))
                continue;
            const SEntry* was = wasOf(entry);
            if (!was || (entry.perm & ~was->perm) != 0 || (entry.perm & was->perm & oldMask) != (was->perm & oldMask))
                continue;
            const unsigned keep = entry.tag == eUser ? heldBy(entry.id) : 0u;
            entry.perm = uint16_t((was->perm & ~extra) | (was->perm & keep));
        }
    }
    // No named entry left: the plain mode, the group with what the mask let it do (the kernel
    // would otherwise take the mask for the group's bits).
    if (!named)
    {
        Entries plain;
        for (const SEntry& entry : result)
            if (entry.tag == eGroupObj)
                plain.push_back(SEntry{eGroupObj, uint16_t(entry.perm & newMask), kUndefinedId});
            else if (entry.tag != eMask)
                plain.push_back(entry);
        result.swap(plain);
    }
    return result;
}

bool CPosixAcl::HasAccess(uint32_t uid, const std::vector<gid_t>& groups, uid_t owner, gid_t group, mode_t mode,
                          const Entries& entries, unsigned wanted)
{
    wanted &= 7u;
    const Entries acl = entries.empty() ? FromMode(mode) : entries;
    const SEntry* mask = Find(acl, eMask);
    const unsigned limit = mask ? mask->perm : 7u;
    if (uid == owner)
    {
        const SEntry* entry = Find(acl, eUserObj);
        return entry && (entry->perm & wanted) == wanted;
    }
    for (const SEntry& entry : acl)
        if (entry.tag == eUser && entry.id == uid)
            return (entry.perm & limit & wanted) == wanted;
    auto member = [&](gid_t id) { return std::find(groups.begin(), groups.end(), id) != groups.end(); };
    bool matched = false;
    for (const SEntry& entry : acl)
    {
        const bool matches = (entry.tag == eGroupObj && member(group)) || (entry.tag == eGroup && member(entry.id));
        if (!matches)
            continue;
        matched = true;
        if ((entry.perm & limit & wanted) == wanted)
            return true;
    }
    if (matched)
        return false;
    const SEntry* other = Find(acl, eOther);
    return other && (other->perm & wanted) == wanted;
}
