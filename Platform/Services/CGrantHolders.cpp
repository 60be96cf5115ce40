/*
 * Answers who holds what by walking the journal's records in their order. The constructor notes
 * the sets whose end is recorded, and the lookups pass over grants and renames of those sets.
 * Queries about other holders also ask whether a set's process still runs, and keep the answer in
 * a map that is shared without a lock.
 */
#include "Platform/Services/CGrantHolders.h"

#include <unistd.h>

#include "Platform/Services/CProcessIdentity.h"

namespace
{
// An entry is known by device and inode, not by path, so a grant still matches after the entry is
// renamed.
bool SameGrant(const CGrantJournal::SRecord& record, uint64_t ullDevice, uint64_t ullInode, uint32_t uid)
{
    return record.kind == CGrantJournal::eGrant && record.ullDevice == ullDevice && record.ullInode == ullInode &&
           record.uid == uid;
}
}  // namespace

CGrantHolders::SetKey CGrantHolders::KeyOf(const CGrantJournal::SRecord& record)
{
    return SetKey(record.pid, record.ullStart, record.ullSet);
}

// Uses the same process id and start time that the journal stamps on appended records, so the key
// equals KeyOf of this process's own records.
CGrantHolders::SetKey CGrantHolders::OwnSet(uint64_t ullSet)
{
    return SetKey(::getpid(), CProcessIdentity::OwnStartTime(), ullSet);
}

CGrantHolders::CGrantHolders(const std::vector<CGrantJournal::SRecord>& records) : m_records(records)
{
    // Ends are gathered before any lookup, since a set's end may stand after its grants in the
    // journal.
    for (const CGrantJournal::SRecord& record : records)
        if (record.kind == CGrantJournal::eSetDone)
            m_done.insert(KeyOf(record));
}

bool CGrantHolders::IsLive(const SetKey& set)
{
    // The first answer stays for the object's life, even if the process ends meanwhile, so later
    // queries agree with earlier ones.
    auto found = m_live.find(set);
    if (found == m_live.end())
        found = m_live.emplace(set, CProcessIdentity::IsRunning(std::get<0>(set), std::get<1>(set))).first;
    return found->second;
}

const CGrantJournal::SRecord* CGrantHolders::FirstGrant(uint64_t ullDevice, uint64_t ullInode, uint32_t uid) const
{
    // Only the recorded end counts here, not whether the process runs: a grant left by an ended
    // process is still found.
    for (const CGrantJournal::SRecord& record : m_records)
        if (SameGrant(record, ullDevice, ullInode, uid) && IsOpen(KeyOf(record)))
            return &record;
    return nullptr;
}

const CGrantJournal::SRecord* CGrantHolders::FirstGrantOn(uint64_t ullDevice, uint64_t ullInode) const
{
    for (const CGrantJournal::SRecord& record : m_records)
        if (record.kind == CGrantJournal::eGrant && record.ullDevice == ullDevice && record.ullInode == ullInode &&
            IsOpen(KeyOf(record)))
            return &record;
    return nullptr;
}

bool CGrantHolders::HeldBy(const SetKey& set, uint64_t ullDevice, uint64_t ullInode, uint32_t uid,
                           unsigned& perms) const
{
    bool held = false;
    perms = 0;
    if (!IsOpen(set))
        return false;
    for (const CGrantJournal::SRecord& record : m_records)
        if (SameGrant(record, ullDevice, ullInode, uid) && KeyOf(record) == set)
        {
            // Kept apart from the permissions, so a grant with none of the three bits still counts
            // as held.
            held = true;
            // Grants add up: one of 4 and one of 1 give 5.
            perms |= record.perms & 7u;
        }
    return held;
}

bool CGrantHolders::HeldByOthers(const SetKey& self, uint64_t ullDevice, uint64_t ullInode, uint32_t uid,
                                 unsigned& perms)
{
    bool held = false;
    perms = 0;
    for (const CGrantJournal::SRecord& record : m_records)
    {
        const SetKey set = KeyOf(record);
        // The process is asked about last, once the tests on the records alone have passed.
        if (set == self || !SameGrant(record, ullDevice, ullInode, uid) || !IsOpen(set) || !IsLive(set))
            continue;
        held = true;
        perms |= record.perms & 7u;
    }
    return held;
}

std::map<uint32_t, unsigned> CGrantHolders::HeldPerUser(const SetKey& self, uint64_t ullDevice, uint64_t ullInode)
{
    // A user without a matching grant has no entry, which differs from an entry of 0.
    std::map<uint32_t, unsigned> held;
    for (const CGrantJournal::SRecord& record : m_records)
    {
        const SetKey set = KeyOf(record);
        if (record.kind == CGrantJournal::eGrant && record.ullDevice == ullDevice && record.ullInode == ullInode &&
            set != self && IsOpen(set) && IsLive(set))
            held[record.uid] |= record.perms & 7u;
    }
    return held;
}

const CGrantJournal::SRecord* CGrantHolders::RenameByOthers(const SetKey& self, const std::string& folder,
                                                            const std::string& from, const std::string& to,
                                                            bool bLiveOnly)
{
    // With bLiveOnly false the process is not asked about, so a rename left open by an ended
    // process is found too.
    for (const CGrantJournal::SRecord& record : m_records)
    {
        const SetKey set = KeyOf(record);
        if (record.kind == CGrantJournal::eRenameAside && set != self && record.strAnchor == folder &&
            record.strRelative == from && record.strAside == to && IsOpen(set) && (!bLiveOnly || IsLive(set)))
            return &record;
    }
    return nullptr;
}
