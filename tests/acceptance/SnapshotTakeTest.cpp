// skerro-admin snapshot take when a take does not end well: an earlier take that stopped before its
// copy was whole, and a take that fails for want of space.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "AcceptanceHome.h"
#include "MountedRun.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The names in a folder, sorted, one a line ("" when it is not there).
std::string Listing(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code code;
    for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
        names.insert(it->path().filename().string());
    std::string listing;
    for (const std::string& name : names)
        listing += name + "\n";
    return listing;
}
}  // namespace

// A take that stopped while it copied (interrupted, the machine stopped) left its copy under its
// temporary name. The next take of the job removes such copies and names each on standard error,
// but only those it can prove are its own unfinished ones: a take's temporary name, made by the
// agent's account, recorded nowhere. Everything else in the job's folder is left alone.
TEST(AcceptanceSnapshotTake, TheNextTakeRemovesOnlyTheUnfinishedCopiesOfEarlierTakes)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    const std::string t = home.Tree();
    CTempAgentHome::WriteFile(t + "/f", "data\n");
    const std::string other = home.Base() + "/other";
    ASSERT_EQ(0, ::mkdir(other.c_str(), 0755));
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", t})) << home.Err();
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", other})) << home.Err();
    const std::string job = home.Home() + "/Snapshots/7001";
    // The second source's copy is recorded under a take's temporary name: it is the job's.
    const std::string recorded = job + "/8.tmp.Rec0rd";
    ASSERT_EQ(0, ::rename((job + "/2").c_str(), recorded.c_str()));
    std::string fixture = CTempAgentHome::ReadFile(job + "/snapjob.json");
    const size_t at = fixture.find(job + "/2\"");
    ASSERT_NE(std::string::npos, at) << fixture;
    fixture.replace(at, job.size() + 2, recorded);
    CTempAgentHome::WriteFile(job + "/snapjob.json", fixture);

    const struct passwd* user = ::getpwnam("skerrotest");
    ASSERT_NE(nullptr, user);
    const struct
    {
        const char* name;
        bool bFolder;
        bool bOthers;  // owned by another account than the agent's
        bool bRemoved;
    } cases[] = {
        {"3.tmp.aB3xYz", true, false, true},     // a folder copy cut short
        {"5.tmp.Q9wErt", false, false, true},    // an image file's copy cut short
        {"4.tmp.zZ1122", true, true, false},     // another account's
        {"keep.tmp.aB3xYz", true, false, false}, // not a take's name
        {"6", true, false, false},               // a numbered folder, not under a temporary name
        {"7.tmp.short", true, false, false},     // not a temporary name
    };
    for (const auto& c : cases)
    {
        const std::string path = job + "/" + c.name;
        if (c.bFolder)
        {
            ASSERT_EQ(0, ::mkdir(path.c_str(), 0700)) << path;
            CTempAgentHome::WriteFile(path + "/part", "par");
        }
        else
            CTempAgentHome::WriteFile(path, "par");
        if (c.bOthers)
            ASSERT_EQ(0, ::lchown(path.c_str(), user->pw_uid, user->pw_gid));
    }

    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", t})) << home.Err();
    size_t nRemoved = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!c.bRemoved, CTempAgentHome::Exists(job + "/" + c.name));
        if (!c.bRemoved)
            continue;
        ++nRemoved;
        EXPECT_TRUE(Contains(home.Err(), "skerro-admin: removed " + job + "/" + c.name +
                                             ", the unfinished copy of an earlier take of job 7001 that stopped before it was whole\n"))
            << home.Err();
    }
    // Each removed copy is named once, on a line of its own, and nothing else is said.
    EXPECT_EQ(nRemoved, static_cast<size_t>(std::count(home.Err().begin(), home.Err().end(), '\n'))) << home.Err();
    // The recorded copy stays; the new copy got its number and replaced the first.
    EXPECT_TRUE(CTempAgentHome::Exists(recorded + "/"));
    EXPECT_EQ("snapshot of " + t + " for job 7001 in " + job + "/2\n  it replaces the job's earlier snapshot of [" + t + "] (copy [" +
                  job + "/1], now removed)\n",
              home.Out());
    EXPECT_EQ("2\n4.tmp.zZ1122\n6\n7.tmp.short\n8.tmp.Rec0rd\nkeep.tmp.aB3xYz\nsnapjob.json\n", Listing(job));
}

// A take that fails for want of space removes what it made (its copy under the temporary name, the
// job's folder when it made it) and says where to free space; a take that found the job's folder
// keeps it with the earlier snapshot.
TEST(AcceptanceSnapshotTake, ATakeOnAFullDiskRemovesWhatItMadeAndSaysWhereToFreeSpace)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    const std::string small = home.Base() + "/small";
    ASSERT_EQ(0, ::mkdir(small.c_str(), 0755));
    CTempAgentHome::WriteFile(small + "/f", "data\n");
    const std::string big = home.Tree();
    CTempAgentHome::WriteFile(big + "/a", "a\n");
    CTempAgentHome::WriteFile(big + "/big", std::string(512 * 1024, 'x'));
    const std::string snapshots = home.Home() + "/Snapshots";
    ASSERT_EQ(0, ::mkdir(snapshots.c_str(), 0755));
    const struct
    {
        const char* name;
        bool bEarlier;            // the job has a snapshot already
        std::string freeIn;       // the folder named in what to do
        std::string after;        // the snapshots folder's job folder afterwards
    } cases[] = {
        {"the job's first take", false, snapshots, ""},
        {"a take of a job with a snapshot", true, snapshots + "/7001", "1\nsnapjob.json\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SMountedRun run = RunWithMounts(
            [&]() -> std::string {
                if (::mount("tmpfs", snapshots.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
                    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
                return std::string();
            },
            [&](std::string& out, std::string& err) {
                std::string firstOut, firstErr;
                if (c.bEarlier &&
                    RunProgram({SKERRO_ADMIN_PROGRAM, "snapshot", "take", "--job", "7001", "--source", small}, firstOut, firstErr) != 0)
                {
                    err = "the earlier take failed: " + firstErr;
                    return -1;
                }
                const int code = RunProgram({SKERRO_ADMIN_PROGRAM, "snapshot", "take", "--job", "7001", "--source", big}, out, err);
                // What is left, seen from inside the mount.
                out += "left:\n" + Listing(snapshots + "/7001");
                return code;
            });
        if (run.skipped)
            GTEST_SKIP() << run.why;
        ASSERT_TRUE(run.why.empty()) << run.why;
        EXPECT_EQ(1, run.code) << run.err;
        const std::string headline = "skerro-admin: no snapshot of " + big + " was taken for job 7001; nothing of it was kept\n";
        EXPECT_EQ(0u, run.err.find(headline + "  cause: Cannot write [" + snapshots + "/7001/")) << run.err;
        EXPECT_TRUE(Contains(run.err, "]: No space left on device\n  what to do: Free space on the file system of " + c.freeIn +
                                          " and run the command again.\n"))
            << run.err;
        EXPECT_EQ(3u, static_cast<size_t>(std::count(run.err.begin(), run.err.end(), '\n'))) << run.err;
        EXPECT_EQ("left:\n" + c.after, run.out);
        AcceptanceHome::Outcome(run.err.substr(0, run.err.find('\n')));
    }
}
