#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/Services/CGrantJournal.h"

// Who holds what of the access the agent gives users, as the grant journal tells it: several jobs
// (of one user or of several) may hold grants on the same entry at once, each set in its own
// process. A set is open until its end is recorded; an open set of a process that still runs
// holds its grants, one of a process that has ended holds nothing (what it left is taken back).
//
// The first grant of an open set on an entry records the entry as it was before the agent gave
// anybody anything there; every later grant there, for any user, while any such set stays open,
// carries the same record, so that each take-back knows what the agent added (a mask bit one
// user's grant brought in stays agent-made when another user's grant needs it too) and the last
// one to end puts back exactly that.
class CGrantHolders
{
public:
    // One set: its process, that process's start time and its number there.
    typedef std::tuple<pid_t, uint64_t, uint64_t> SetKey;
    static SetKey KeyOf(const CGrantJournal::SRecord& record);
    // The set of this process with this number.
    static SetKey OwnSet(uint64_t ullSet);

    // The records must outlive the object.
    explicit CGrantHolders(const std::vector<CGrantJournal::SRecord>& records);

    bool IsOpen(const SetKey& set) const { return m_done.count(set) == 0; }
    // Whether the set's process still runs (asked once per set).
    bool IsLive(const SetKey& set);

    // The first grant of an open set on the entry for the user, or null.
    const CGrantJournal::SRecord* FirstGrant(uint64_t ullDevice, uint64_t ullInode, uint32_t uid) const;
    // The first grant of an open set on the entry for any user, or null.
    const CGrantJournal::SRecord* FirstGrantOn(uint64_t ullDevice, uint64_t ullInode) const;
    // What the set's open grants on the entry for the user hold (false: none).
    bool HeldBy(const SetKey& set, uint64_t ullDevice, uint64_t ullInode, uint32_t uid, unsigned& perms) const;
    // What open sets of running processes other than `self` hold on the entry for the user (false:
    // nobody): the union of their permissions.
    bool HeldByOthers(const SetKey& self, uint64_t ullDevice, uint64_t ullInode, uint32_t uid, unsigned& perms);
    // What open sets of running processes other than `self` hold on the entry, per user.
    std::map<uint32_t, unsigned> HeldPerUser(const SetKey& self, uint64_t ullDevice, uint64_t ullInode);
    // An open rename of the folder's entry "from" to "to" by a set other than self (null: none);
    // with bLiveOnly only one of a running process.
    const CGrantJournal::SRecord* RenameByOthers(const SetKey& self, const std::string& folder, const std::string& from,
                                                 const std::string& to, bool bLiveOnly);

private:
    const std::vector<CGrantJournal::SRecord>& m_records;
    std::set<SetKey> m_done;
    std::map<SetKey, bool> m_live;
};
