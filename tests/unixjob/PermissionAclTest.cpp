#include <gtest/gtest.h>

#include <map>

#include "Platform/Services/CPosixAcl.h"

namespace
{
typedef CPosixAcl::SEntry E;
const uint32_t U = CPosixAcl::kUndefinedId;

CPosixAcl::Entries Minimal(unsigned user, unsigned group, unsigned other)
{
    return {{CPosixAcl::eUserObj, uint16_t(user), U}, {CPosixAcl::eGroupObj, uint16_t(group), U},
            {CPosixAcl::eOther, uint16_t(other), U}};
}
}  // namespace

TEST(PermissionAclTest, ValuesRoundTripAndMalformedOnesAreRefused)
{
    const CPosixAcl::Entries full = {{CPosixAcl::eUserObj, 7, U}, {CPosixAcl::eUser, 5, 1000}, {CPosixAcl::eUser, 4, 1001},
                                     {CPosixAcl::eGroupObj, 5, U}, {CPosixAcl::eGroup, 1, 20}, {CPosixAcl::eMask, 7, U},
                                     {CPosixAcl::eOther, 0, U}};
    CPosixAcl::Entries back;
    ASSERT_TRUE(CPosixAcl::Decode(CPosixAcl::Encode(full), back));
    EXPECT_EQ(full, back);
    // The kernel's layout: version 2, then tag, permissions and id, little-endian.
    const std::string one = CPosixAcl::Encode(Minimal(6, 4, 0));
    EXPECT_EQ(std::string("\x02\x00\x00\x00\x01\x00\x06\x00\xff\xff\xff\xff", 12), one.substr(0, 12));

    struct Case
    {
        const char* name;
        CPosixAcl::Entries entries;
    } invalid[] = {
        {"no other entry", {{CPosixAcl::eUserObj, 7, U}, {CPosixAcl::eGroupObj, 5, U}}},
        {"named user without mask", {{CPosixAcl::eUserObj, 7, U}, {CPosixAcl::eUser, 5, 9}, {CPosixAcl::eGroupObj, 5, U}, {CPosixAcl::eOther, 0, U}}},
        {"users out of order", {{CPosixAcl::eUserObj, 7, U}, {CPosixAcl::eUser, 5, 9}, {CPosixAcl::eUser, 5, 8}, {CPosixAcl::eGroupObj, 5, U}, {CPosixAcl::eMask, 7, U}, {CPosixAcl::eOther, 0, U}}},
        {"same user twice", {{CPosixAcl::eUserObj, 7, U}, {CPosixAcl::eUser, 5, 9}, {CPosixAcl::eUser, 4, 9}, {CPosixAcl::eGroupObj, 5, U}, {CPosixAcl::eMask, 7, U}, {CPosixAcl::eOther, 0, U}}},
        {"group before owner", {{CPosixAcl::eGroupObj, 5, U}, {CPosixAcl::eUserObj, 7, U}, {CPosixAcl::eOther, 0, U}}},
        {"two owners", {{CPosixAcl::eUserObj, 7, U}, {CPosixAcl::eUserObj, 7, U}, {CPosixAcl::eGroupObj, 5, U}, {CPosixAcl::eOther, 0, U}}},
        {"bits beyond rwx", Minimal(8, 5, 0)},
    };
    for (const Case& c : invalid)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CPosixAcl::IsValid(c.entries));
        EXPECT_FALSE(CPosixAcl::Decode(CPosixAcl::Encode(c.entries), back));
    }
    EXPECT_FALSE(CPosixAcl::Decode(one.substr(0, 11), back));
    EXPECT_FALSE(CPosixAcl::Decode(std::string("\x01\x00\x00\x00", 4) + one.substr(4), back));
}

// Adding the user never changes what anyone else may do: the mask grows for the user only.
TEST(PermissionAclTest, AddedUserGetsAccessAndEveryoneElseKeepsTheirs)
{
    const std::vector<gid_t> none;
    struct Case
    {
        const char* name;
        mode_t mode;
        CPosixAcl::Entries before;
        unsigned perms;
    } cases[] = {
        {"plain 0750 folder, search", 0750, {}, 1},
        {"plain 0640 file, read and write", 0640, {}, 6},
        {"masked named group", 0770, {{CPosixAcl::eUserObj, 7, U}, {CPosixAcl::eGroupObj, 7, U}, {CPosixAcl::eGroup, 7, 30}, {CPosixAcl::eMask, 1, U}, {CPosixAcl::eOther, 0, U}}, 6},
        {"existing entry of the user", 0700, {{CPosixAcl::eUserObj, 7, U}, {CPosixAcl::eUser, 4, 1000}, {CPosixAcl::eGroupObj, 0, U}, {CPosixAcl::eMask, 4, U}, {CPosixAcl::eOther, 0, U}}, 2},
        {"other named users around", 0700, {{CPosixAcl::eUserObj, 7, U}, {CPosixAcl::eUser, 7, 999}, {CPosixAcl::eUser, 7, 1001}, {CPosixAcl::eGroupObj, 0, U}, {CPosixAcl::eMask, 4, U}, {CPosixAcl::eOther, 0, U}}, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CPosixAcl::Entries before = c.before.empty() ? CPosixAcl::FromMode(c.mode) : c.before;
        const CPosixAcl::Entries after = CPosixAcl::WithUser(before, 1000, c.perms);
        ASSERT_TRUE(CPosixAcl::IsValid(after));
        EXPECT_TRUE(CPosixAcl::HasAccess(1000, none, 0, 0, c.mode, after, c.perms));
        // Owner, owning group, the named users and groups and the others: same answers as before.
        const struct
        {
            uint32_t uid;
            std::vector<gid_t> groups;
        } others[] = {{0, {}}, {5, {0}}, {999, {}}, {1001, {}}, {7, {30}}, {8, {}}};
        for (const auto& who : others)
            for (unsigned wanted = 1; wanted <= 7; ++wanted)
                EXPECT_EQ(CPosixAcl::HasAccess(who.uid, who.groups, 0, 0, c.mode, before, wanted),
                          CPosixAcl::HasAccess(who.uid, who.groups, 0, 0, c.mode, after, wanted))
                    << "uid " << who.uid << " wanted " << wanted;
        const CPosixAcl::SEntry& other = after.back();
        EXPECT_EQ(CPosixAcl::eOther, other.tag);
        EXPECT_EQ(before.back().perm, other.perm);
    }
}

TEST(PermissionAclTest, AccessFollowsThePosixOrder)
{
    const CPosixAcl::Entries acl = {{CPosixAcl::eUserObj, 6, U}, {CPosixAcl::eUser, 7, 42}, {CPosixAcl::eGroupObj, 0, U},
                                    {CPosixAcl::eGroup, 4, 50}, {CPosixAcl::eMask, 5, U}, {CPosixAcl::eOther, 4, U}};
    struct Case
    {
        const char* name;
        uint32_t uid;
        std::vector<gid_t> groups;
        unsigned wanted;
        bool allowed;
    } cases[] = {
        {"owner", 10, {}, 6, true},
        {"named user limited by the mask", 42, {}, 2, false},
        {"named user within the mask", 42, {}, 5, true},
        {"owning group member gets nothing though others may read", 11, {20}, 4, false},
        {"named group", 11, {50}, 4, true},
        {"other", 11, {}, 4, true},
        {"other may not write", 11, {}, 2, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.allowed, CPosixAcl::HasAccess(c.uid, c.groups, 10, 20, 0640, acl, c.wanted));
    }
    // Without a list the mode decides.
    EXPECT_TRUE(CPosixAcl::HasAccess(11, {}, 10, 20, 0755, {}, 5));
    EXPECT_FALSE(CPosixAcl::HasAccess(11, {20}, 10, 20, 0705, {}, 5));
}

// Taking a user's grants back undoes exactly what they did to the list, whatever others did to
// it meanwhile: other users' entries, entries added since and the owner's bits stay; the user's
// own entry goes back to what it had before (keeping what running grants still hold); the mask
// loses only the bits the grants added that nobody uses; entries the grant narrowed get back what
// the mask no longer lets through; a list that says no more than the mode becomes the mode.
TEST(PermissionAclTest, TakeBackUndoesOnlyWhatTheUsersGrantsDid)
{
    const uint16_t user = CPosixAcl::eUser, group = CPosixAcl::eGroup, mask = CPosixAcl::eMask;
    const CPosixAcl::Entries folder = Minimal(7, 5, 0);  // a folder 0750 without a list
    const CPosixAcl::Entries closed = Minimal(7, 0, 0);  // 0700
    // A list with a mask narrower than a group's entry, as an administrator left it.
    const CPosixAcl::Entries masked = {{CPosixAcl::eUserObj, 7, U}, {CPosixAcl::eGroupObj, 7, U}, {group, 6, 20},
                                       {mask, 4, U}, {CPosixAcl::eOther, 0, U}};
    // Users named with search that the mask holds back, a group with write that it holds back too.
    const CPosixAcl::Entries namedMasked = {{CPosixAcl::eUserObj, 7, U}, {user, 5, 1001}, {user, 5, 1002},
                                            {CPosixAcl::eGroupObj, 5, U}, {group, 7, 20}, {mask, 4, U},
                                            {CPosixAcl::eOther, 0, U}};
    auto with = [](CPosixAcl::Entries entries, std::initializer_list<std::pair<uint32_t, unsigned>> users) {
        for (const auto& grant : users)
            entries = CPosixAcl::WithUser(entries, grant.first, grant.second);
        return entries;
    };
    struct Case
    {
        const char* name;
        CPosixAcl::Entries current;
        CPosixAcl::Entries before;  // as the user's first grant found it
        uint32_t uid;
        std::map<uint32_t, unsigned> held;  // what running grants of other jobs hold there, per user
        CPosixAcl::Entries expected;
    } cases[] = {
        {"alone: the mode again", with(folder, {{1001, 1}}), folder, 1001, {}, folder},
        {"alone on a closed folder: the mask goes too", with(closed, {{1001, 1}}), closed, 1001, {}, closed},
        {"first of two users ends", with(folder, {{1001, 1}, {1002, 1}}), folder, 1001, {}, with(folder, {{1002, 1}})},
        {"second of two users ends: the first's entry stays though it was there before",
         with(closed, {{1001, 1}, {1002, 1}}), with(closed, {{1001, 1}}), 1002, {}, with(closed, {{1001, 1}})},
        {"three users, the middle one ends", with(closed, {{1001, 1}, {1002, 5}, {1003, 1}}), with(closed, {{1001, 1}}), 1002,
         {}, with(closed, {{1001, 1}, {1003, 1}})},
        {"the mask keeps a bit another user needs", with(closed, {{1001, 4}, {1002, 1}}), closed, 1001, {},
         with(closed, {{1002, 1}})},
        {"same user, a running job holds search", with(closed, {{1001, 5}}), closed, 1001, {{1001, 1}}, with(closed, {{1001, 1}})},
        {"an entry the user had before keeps its bits", with(with(closed, {{1001, 4}}), {{1001, 1}}), with(closed, {{1001, 4}}),
         1001, {}, with(closed, {{1001, 4}})},
        {"a narrowed group entry gets its write back", with(masked, {{1001, 2}}), masked, 1001, {}, masked},
        {"an entry removed meanwhile is not made again", folder, folder, 1001, {{1001, 1}}, folder},
        {"no named entry left: the mode, never the mask as the group's bits", with(closed, {{1002, 1}}),
         with(closed, {{1001, 1}}), 1002, {}, closed},
        {"the user named before beyond a narrower mask: the mask as it was", with(namedMasked, {{1001, 1}}), namedMasked,
         1001, {}, namedMasked},
        {"two users named so, the other's grant still runs: the mask keeps search for it, the user who ended "
         "has none, the group gets back the write the mask holds back",
         with(namedMasked, {{1001, 1}, {1002, 1}}), namedMasked, 1001, {{1002, 1}},
         {{CPosixAcl::eUserObj, 7, U}, {user, 4, 1001}, {user, 5, 1002}, {CPosixAcl::eGroupObj, 4, U}, {group, 6, 20},
          {mask, 5, U}, {CPosixAcl::eOther, 0, U}}},
        {"two users named so, the last grant ends", {{CPosixAcl::eUserObj, 7, U}, {user, 4, 1001}, {user, 5, 1002},
         {CPosixAcl::eGroupObj, 4, U}, {group, 6, 20}, {mask, 5, U}, {CPosixAcl::eOther, 0, U}}, namedMasked, 1002, {},
         namedMasked},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CPosixAcl::Entries back = CPosixAcl::TakeBack(c.current, c.before, c.uid, c.held);
        EXPECT_EQ(c.expected, back);
        EXPECT_TRUE(CPosixAcl::IsValid(back));
        // Nobody gains access by the take-back: every other user and group can do at most what
        // it could before.
        for (uint32_t other : {1002u, 1003u, 77u})
            for (unsigned wanted : {1u, 2u, 4u})
                if (other != c.uid && CPosixAcl::HasAccess(other, {20}, 0, 0, 0750, back, wanted))
                    EXPECT_TRUE(CPosixAcl::HasAccess(other, {20}, 0, 0, 0750, c.current, wanted)) << other << " " << wanted;
    }
    // An entry added meanwhile that needs a bit the grant brought into the mask keeps it.
    CPosixAcl::Entries added = with(closed, {{1001, 1}});
    added.insert(added.begin() + 3, E{group, 1, 30});
    const CPosixAcl::Entries back = CPosixAcl::TakeBack(added, closed, 1001, {});
    EXPECT_TRUE(CPosixAcl::HasAccess(5, {30}, 0, 0, 0700, back, 1));
    EXPECT_FALSE(CPosixAcl::HasAccess(1001, {}, 0, 0, 0700, back, 1));
}
