// An incremental or differential whose earlier state cannot be used (missing, empty, not a store
// or image at all) goes on, where its road goes on, with every item counted as new: it backs up
// what is in the content and lists the folders above the content as ancestors only, on the flat
// road and on the SQLite road alike. The content is a folder and a single file, both of them in a
// folder that is not content. An earlier state that someone other than the agent could have
// changed (another owner, writable by its group, a second name) is not used either.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "AcceptanceHome.h"
#include "CCaseTurns.h"

namespace
{
bool Contains(const std::string& text, const std::string& wanted) { return text.find(wanted) != std::string::npos; }

void SetOld(const std::string& path)
{
    const timespec times[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

bool IsAtOrBelow(const std::string& path, const std::string& root)
{
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

TEST(AcceptanceEarlierStateAboveContent, EveryItemNewButNothingAboveTheContent)
{
    enum ELack
    {
        eMissing,        // the earlier state removed
        eEmpty,          // cut to nothing
        eNotAStore,      // bytes that are no store or image
        eDifferential,   // a differential, whose earlier state is the full's, removed
        eDamaged,        // a page in its middle overwritten (a store found damaged only while the
                         // scan runs: the scan selects by time, the comparison counts all as new)
        eOtherOwner,     // whole, but owned by another account
        eGroupWritable,  // whole, but writable by its group
        eSecondName,     // whole, but with a second name beside it
        eFolder,         // a folder in its place
    };
    struct Case
    {
        const char* name;
        ELack lack;
        bool bSQLite;
        // The scan phase goes on (else it fails, naming the earlier state, and collects nothing).
        bool bGoesOn;
    } cases[] = {
        {"flat road, image missing", eMissing, false, true},
        {"SQLite road, store missing", eMissing, true, true},
        {"flat road, image empty", eEmpty, false, false},
        {"SQLite road, store empty", eEmpty, true, true},
        {"flat road, image of other bytes", eNotAStore, false, false},
        {"SQLite road, store of other bytes", eNotAStore, true, true},
        {"flat road, differential, full's image missing", eDifferential, false, true},
        {"SQLite road, differential, full's store missing", eDifferential, true, true},
        {"flat road, image damaged", eDamaged, false, false},
        {"SQLite road, store's pages damaged", eDamaged, true, true},
        {"flat road, image another account owns", eOtherOwner, false, false},
        {"SQLite road, store another account owns", eOtherOwner, true, true},
        {"flat road, image writable by its group", eGroupWritable, false, false},
        {"SQLite road, store writable by its group", eGroupWritable, true, true},
        {"flat road, image of two names", eSecondName, false, false},
        {"SQLite road, store of two names", eSecondName, true, true},
        {"flat road, a folder in the image's place", eFolder, false, true},
        {"SQLite road, a folder in the store's place", eFolder, true, true},
    };
    const passwd* other = ::getpwnam("nobody");
    ASSERT_NE(nullptr, other);
    long long job = 7100;
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const Case& c : cases)
    {
        job += 10;
        turns.Add([&, job] {
            SCOPED_TRACE(c.name);
            AcceptanceHome home;
            const std::string& t = home.Tree();
            const std::string data = t + "/data";
            const std::string lone = t + "/lone.txt";
            ASSERT_EQ(0, ::mkdir(data.c_str(), 0755));
            CTempAgentHome::WriteFile(data + "/a", "a");
            CTempAgentHome::WriteFile(data + "/b", "b");
            CTempAgentHome::WriteFile(lone, "lone");
            for (const std::string& path : {data + "/a", data + "/b", lone})
                SetOld(path);
            // Enough rows for a store of many pages.
            const int many = c.lack == eDamaged ? 600 : 0;
            if (many != 0)
                ASSERT_EQ(0, ::mkdir((data + "/many").c_str(), 0755));
            for (int i = 0; i < many; ++i)
            {
                const std::string file = data + "/many/a-file-with-a-rather-long-name-" + std::to_string(i);
                CTempAgentHome::WriteFile(file, "many");
                SetOld(file);
            }
            ASSERT_TRUE(home.DefineClient()) << home.Err();
            ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", data, "--content",
                                     lone}))
                << home.Err();
            if (c.bSQLite)
                CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
            AcceptanceHome::LetTheSecondPass();
            ASSERT_EQ(0, home.Scan(job + 1, 1)) << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(job + 1, 1)) << home.Err();
            const std::string earlier = home.Results() + (c.bSQLite ? "/DirChangeFull.db" : "/DCTot.qdf");
            ASSERT_TRUE(CTempAgentHome::Exists(earlier));
            if (c.lack == eMissing || c.lack == eDifferential)
                ASSERT_EQ(0, ::unlink(earlier.c_str()));
            else if (c.lack == eDamaged)
            {
                std::string bytes = CTempAgentHome::ReadFile(earlier);
                const size_t page = 4096, middle = (bytes.size() / page / 2) * page;
                ASSERT_GT(bytes.size(), 8 * page);
                std::fill(bytes.begin() + std::ptrdiff_t(middle), bytes.begin() + std::ptrdiff_t(middle + page), '\x5a');
                CTempAgentHome::WriteFile(earlier, bytes);
            }
            else if (c.lack == eOtherOwner)
            {
                if (::geteuid() != 0)
                {
                    AcceptanceHome::Outcome(std::string(c.name) + ": not tried (needs root to give the file away)");
                    return;
                }
                ASSERT_EQ(0, ::chown(earlier.c_str(), other->pw_uid, other->pw_gid));
            }
            else if (c.lack == eGroupWritable)
                ASSERT_EQ(0, ::chmod(earlier.c_str(), 0660));
            else if (c.lack == eFolder)
                ASSERT_TRUE(::unlink(earlier.c_str()) == 0 && ::mkdir(earlier.c_str(), 0700) == 0);
            else if (c.lack == eSecondName)
                ASSERT_EQ(0, ::link(earlier.c_str(), (home.Results() + "/second-name").c_str()));
            else
                CTempAgentHome::WriteFile(earlier, c.lack == eEmpty ? "" : std::string(4096, 'x'));
            const bool bUntrusted = c.lack == eOtherOwner || c.lack == eGroupWritable || c.lack == eSecondName;
            ASSERT_EQ(0, ::unlink((data + "/b").c_str()));
            AcceptanceHome::LetTheSecondPass();

            const int level = c.lack == eDifferential ? 4 : 2;
            const int rc = home.Scan(job + 2, level);
            if (!c.bGoesOn)
            {
                EXPECT_EQ(4, rc) << home.Err();
                EXPECT_TRUE(Contains(home.Err(), earlier)) << home.Err();
                EXPECT_TRUE(home.CollectedPaths(level).empty());
                if (bUntrusted)
                    EXPECT_TRUE(Contains(home.Err(), "an account other than the agent's may have changed it")) << home.Err();
                AcceptanceHome::Outcome(std::string(c.name) + ": the job fails, naming the earlier state");
                return;
            }
            ASSERT_EQ(0, rc) << home.Err();
            if (c.lack == eFolder)
                EXPECT_TRUE(Contains(home.Err(), earlier + "] is a folder, not a file")) << home.Err();
            if (bUntrusted)
                EXPECT_TRUE(Contains(home.Err(), "so an account other than the agent's may have changed it: every item counts as new"))
                    << home.Err();
            std::vector<std::string> markers;
            const std::map<std::string, int> collected = home.CollectedPaths(level, &markers);
            // The old files, which only their being new selects, are backed up once each.
            EXPECT_EQ(1, collected.count(data + "/a") ? collected.at(data + "/a") : 0) << testing::PrintToString(collected);
            EXPECT_EQ(1, collected.count(lone) ? collected.at(lone) : 0) << testing::PrintToString(collected);
            size_t outside = 0;
            for (const auto& item : collected)
                if (!IsAtOrBelow(item.first, data) && item.first != lone &&
                    item.first.compare(0, home.Home().size(), home.Home()) != 0)
                {
                    ADD_FAILURE() << "backed up, yet not in the content: " << item.first;
                    ++outside;
                }
            EXPECT_EQ(0u, outside);
            // The folder that holds the content is listed as an ancestor, and deleted on no road.
            EXPECT_EQ(1, std::count(markers.begin(), markers.end(), "?f?" + t)) << testing::PrintToString(markers);
            for (const std::string& marker : markers)
                EXPECT_FALSE(marker.compare(0, 2, "??") == 0 && !IsAtOrBelow(marker.substr(3), data)) << marker;
            // The folder and the two files, and the folder "many" with its files.
            EXPECT_EQ(std::to_string(3 + (many != 0 ? many + 1 : 0)), SummaryValue(home.Err(), "items to back up"))
                << home.Err();
            AcceptanceHome::Outcome(std::string(c.name) + ": " + std::to_string(collected.size()) +
                                    " items backed up, all of them in the content");
        });
    }
    turns.Run();
}
}  // namespace
