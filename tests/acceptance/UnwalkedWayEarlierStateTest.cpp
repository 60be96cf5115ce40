// Where jobs follow links, an incremental that cannot walk the way to a link target an earlier
// job reached (its passes run out first, or a folder on the way cannot be read) does not know
// what lies behind it: what the earlier job backed up there is not gone. Nothing of it is named
// deleted (it was: a folder still there, "??D", with no failure naming it, and its real deletions
// were never named after), and since this job did not see it, the next incremental that reaches
// it collects it whatever its times and names what went. What a job did walk is compared as
// before: a file gone from a target it reached is named deleted. Both roads (the flat image and
// the SQLite change store) hold to it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CCaseTurns.h"

namespace
{
const char* const kUser = "skerrotest";

struct SRoad
{
    const char* name;
    const char* setting;  // "" for the flat image
};
const SRoad kRoads[] = {{"flat image", ""}, {"SQLite change store", "nUseSQLiteDirchange=1"}};

// The tree: data/d/L1 -> t1, t1/L2 -> t2, t2/L3 -> t3; the content and each target take a pass.
// data/Lm -> t3/open/deep leads into t3 from the content, in the second pass.
struct SHiding
{
    const char* name;
    bool asUser;  // the jobs run as the user who owns the tree
    // Hides the way for the middle incremental, and opens it again (t: the tree).
    std::function<void(AcceptanceHome&, const std::string&)> hide;
    std::function<void(AcceptanceHome&, const std::string&)> open;
    const char* failing;  // what the middle incremental names as its failure
    bool t1Walked;        // whether it walks t1 (and names t1/gone1 deleted)
    const char* content = "/data";
};

void Setting(AcceptanceHome& home, const std::string& section, const std::string& setting)
{
    ASSERT_EQ(home.Admin({"setting", "set", "--section", section, setting}), 0) << home.Err();
}

// A folder closed to the user the jobs run as, and given back.
void CloseFolder(const std::string& folder)
{
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
}

void OpenFolder(const std::string& folder, const passwd* user)
{
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(::chown(folder.c_str(), user->pw_uid, user->pw_gid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
}

void CloseFolderD(AcceptanceHome&, const std::string& t) { CloseFolder(t + "/data/d"); }

void OpenFolderD(AcceptanceHome&, const std::string& t) { OpenFolder(t + "/data/d", getpwnam(kUser)); }

const std::vector<SHiding>& Hidings()
{
    static const std::vector<SHiding> hidings = {
        {"the passes run out before t2", false,
         [](AcceptanceHome& home, const std::string&) { Setting(home, "FileSystemAgent", "MaxScanRetries=2"); },
         [](AcceptanceHome& home, const std::string&) { Setting(home, "FileSystemAgent", "MaxScanRetries=6"); },
         "/t2", true},
        {"a folder on the way cannot be read", true, CloseFolderD, OpenFolderD, "/data/d", false},
        {"a folder on the way cannot be read, the content a pattern", true, CloseFolderD, OpenFolderD, "/data/d",
         false, "/data/*"},
    };
    return hidings;
}

// The subclient over the contents (relative to the tree), links followed, on the road.
void DefineFollowingLinks(AcceptanceHome& home, const SRoad& road, const std::vector<std::string>& contents)
{
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    Setting(home, "FileSystemAgent", "nBackupSymLinkData=1");
    if (*road.setting)
        Setting(home, "FileSystemAgent", road.setting);
    std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17"};
    for (const std::string& content : contents)
    {
        arguments.push_back("--content");
        arguments.push_back(home.Tree() + content);
    }
    ASSERT_EQ(home.Admin(arguments), 0) << home.Err();
}

std::string Listed(const std::map<std::string, int>& collected, const std::vector<std::string>& markers)
{
    std::string text;
    for (const auto& path : collected)
        text += path.first + "\n";
    return text + AcceptanceHome::Joined(markers);
}

// Whether the markers hold exactly this one ("??d<path>", "??D<path>"): a prefix of another
// path's marker is not it.
bool Names(const std::vector<std::string>& markers, const std::string& marker)
{
    return std::find(markers.begin(), markers.end(), marker) != markers.end();
}

bool NamesDeletedAtOrBelow(const std::vector<std::string>& markers, const std::string& folder)
{
    for (const std::string& marker : markers)
    {
        if (marker.compare(0, 2, "??") != 0 || marker.size() < 4)
            continue;
        const std::string path = marker.substr(3);
        if (path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0)
            return true;
    }
    return false;
}

// From now on the jobs of the home run impersonated as the user, who owns the tree (ScanAs).
void RunJobsAs(AcceptanceHome& home, const passwd* user)
{
    ASSERT_EQ(::chmod(home.Base().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(home.Tree().c_str(), 0755), 0);
    for (const std::string& path : AcceptanceHome::TreePaths(home.Tree()))
        ASSERT_EQ(::lchown(path.c_str(), user->pw_uid, user->pw_gid), 0) << path;
    Setting(home, "GlobalParam", "EnforceImpersonationForBackup=1");
    ASSERT_EQ(::mkdir((home.Home() + "/Server/tasks").c_str(), 0750), 0);
}

// A scan phase of a job that runs as the user.
int ScanAs(AcceptanceHome& home, const passwd* user, long long jobId, int level)
{
    CTempAgentHome::WriteFile(home.Home() + "/Server/tasks/" + std::to_string(jobId) + ".json",
                              "{\"options\":{\"120010\":\"" + std::to_string(user->pw_uid) + "\"}}");
    return home.Scan(jobId, level);
}

// The tree with its links, the subclient and the settings of the road, and the full that reaches
// t3 (the control); then each job of the case.
class CChain
{
public:
    CChain(const SRoad& road, bool bAsUser, const passwd* user, const std::string& content = "/data")
        : m_bAsUser(bAsUser), m_user(user)
    {
        SetUp(road, content);
    }

    AcceptanceHome& Home() { return m_home; }
    const std::string& Tree() const { return m_t; }
    bool Ready() const { return m_bReady; }
    int Scan(long long jobId, int level) { return m_bAsUser ? ScanAs(m_home, m_user, jobId, level) : m_home.Scan(jobId, level); }

private:
    void SetUp(const SRoad& road, const std::string& content)
    {
        const std::string& t = m_t;
        for (const char* folder : {"data", "data/d", "t1", "t2", "t3", "t3/sub", "t3/open", "t3/open/deep"})
            ASSERT_EQ(::mkdir((t + "/" + folder).c_str(), 0755), 0) << folder;
        for (const char* file :
             {"data/f", "data/gone0", "t1/f1", "t1/gone1", "t2/f2", "t3/f3", "t3/sub/changed", "t3/sub/gone", "t3/open/deep/o"})
            std::ofstream(t + "/" + file) << "data\n";
        ASSERT_EQ(::symlink((t + "/t1").c_str(), (t + "/data/d/L1").c_str()), 0);
        ASSERT_EQ(::symlink((t + "/t2").c_str(), (t + "/t1/L2").c_str()), 0);
        ASSERT_EQ(::symlink((t + "/t3").c_str(), (t + "/t2/L3").c_str()), 0);
        ASSERT_EQ(::symlink((t + "/t3/open/deep").c_str(), (t + "/data/Lm").c_str()), 0);
        DefineFollowingLinks(m_home, road, {content});
        if (m_bAsUser)
            RunJobsAs(m_home, m_user);
        ASSERT_EQ(Scan(1001, 1), 0) << m_home.Err();
        std::vector<std::string> markers;
        const std::map<std::string, int> collected = m_home.CollectedPaths(1, &markers);
        ASSERT_EQ(collected.count(t + "/t3/sub/changed"), 1u) << Listed(collected, markers);
        ASSERT_TRUE(m_home.FinishBackupPhase(1001, 1)) << m_home.Err();
        AcceptanceHome::LetTheSecondPass();
        m_bReady = true;
    }

    AcceptanceHome m_home;
    const std::string m_t = m_home.Tree();
    const bool m_bAsUser;
    const passwd* m_user;
    bool m_bReady = false;
};

void RunCase(const SRoad& road, const SHiding& hiding, const passwd* user)
{
    CChain chain(road, hiding.asUser, user, hiding.content);
    ASSERT_TRUE(chain.Ready());
    AcceptanceHome& home = chain.Home();
    const std::string& t = chain.Tree();
    std::ofstream(t + "/t3/sub/changed", std::ios::app) << "changed\n";
    for (const char* file : {"/t1/gone1", "/data/gone0"})
        ASSERT_EQ(::unlink((t + file).c_str()), 0) << file;
    AcceptanceHome::LetTheSecondPass();

    hiding.hide(home, t);
    EXPECT_EQ(chain.Scan(1002, 2), 5) << home.Err();
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.FailureLines(), t + hiding.failing))
        << AcceptanceHome::Joined(home.FailureLines());
    std::vector<std::string> markers;
    std::map<std::string, int> collected = home.CollectedPaths(2, &markers);
    for (const char* folder : {"/t2", "/t3"})
        EXPECT_FALSE(NamesDeletedAtOrBelow(markers, t + folder)) << folder << "\n" << Listed(collected, markers);
    EXPECT_EQ(hiding.t1Walked, Names(markers, "??d" + t + "/t1/gone1"))
        << Listed(collected, markers);
    // The content was walked: what went from it is named.
    EXPECT_TRUE(Names(markers, "??d" + t + "/data/gone0")) << Listed(collected, markers);
    if (!hiding.t1Walked)
        EXPECT_FALSE(NamesDeletedAtOrBelow(markers, t + "/t1")) << Listed(collected, markers);
    ASSERT_TRUE(home.FinishBackupPhase(1002, 2)) << home.Err();
    ASSERT_TRUE(home.RemoveIncrementalCollectFiles());
    AcceptanceHome::LetTheSecondPass();

    // The way is open again: what the last job did not see is collected, what went is named.
    hiding.open(home, t);
    ASSERT_EQ(::unlink((t + "/t3/sub/gone").c_str()), 0);
    EXPECT_EQ(chain.Scan(1003, 2), 0) << home.Err();
    markers.clear();
    collected = home.CollectedPaths(2, &markers);
    EXPECT_EQ(collected.count(t + "/t3/sub/changed"), 1u) << Listed(collected, markers);
    EXPECT_TRUE(Names(markers, "??d" + t + "/t3/sub/gone")) << Listed(collected, markers);
    EXPECT_EQ(!hiding.t1Walked, Names(markers, "??d" + t + "/t1/gone1"))
        << Listed(collected, markers);
}

// A job whose failures hide nothing still names deleted what its links no longer lead to.
struct SGone
{
    const char* name;
    bool asUser;
    std::function<void(const std::string&)> change;
    const char* failing;  // its one failure
};

void RunGoneCase(const SRoad& road, const SGone& gone, const passwd* user)
{
    CChain chain(road, gone.asUser, user);
    ASSERT_TRUE(chain.Ready());
    AcceptanceHome& home = chain.Home();
    const std::string& t = chain.Tree();
    gone.change(t);
    EXPECT_EQ(chain.Scan(1002, 2), 5) << home.Err();
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.FailureLines(), t + gone.failing))
        << AcceptanceHome::Joined(home.FailureLines());
    std::vector<std::string> markers;
    const std::map<std::string, int> collected = home.CollectedPaths(2, &markers);
    for (const char* gone : {"??D/t2", "??D/t3/sub", "??d/t3/f3"})
        EXPECT_TRUE(Names(markers, std::string(gone, 3) + t + (gone + 3)))
            << gone << "\n" << Listed(collected, markers);
    // t3 holds what data/Lm leads to, which is there: neither is named deleted.
    EXPECT_FALSE(Names(markers, "??D" + t + "/t3")) << Listed(collected, markers);
    EXPECT_FALSE(NamesDeletedAtOrBelow(markers, t + "/t3/open")) << Listed(collected, markers);
}
}  // namespace

TEST(AcceptanceUnwalkedWayEarlierState, WhatLiesBehindAWayLeftUnwalkedIsNotNamedDeleted)
{
    const passwd* user = getpwnam(kUser);
    if (geteuid() != 0 || !user || user->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"" << kUser << "\" (scripts/test.sh makes it)";
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const SRoad& road : kRoads)
        for (const SHiding& hiding : Hidings())
            turns.Add([&] {
                SCOPED_TRACE(std::string(road.name) + ": " + hiding.name);
                RunCase(road, hiding, user);
            });
    turns.Run();
    AcceptanceHome::Outcome("on both roads, an incremental that could not walk the way to a link target named nothing "
                            "behind it deleted, and the next one collected what changed there and named what went");
}

TEST(AcceptanceUnwalkedWayEarlierState, WhatALinkNoLongerLeadsToIsNamedDeletedWhenNothingIsHidden)
{
    const passwd* user = getpwnam(kUser);
    if (geteuid() != 0 || !user || user->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"" << kUser << "\" (scripts/test.sh makes it)";
    const std::vector<SGone> cases = {
        {"t2 removed: the link to it leads nowhere", false,
         [](const std::string& t) {
             for (const char* file : {"t2/L3", "t2/f2"})
                 ASSERT_EQ(::unlink((t + "/" + file).c_str()), 0) << file;
             ASSERT_EQ(::rmdir((t + "/t2").c_str()), 0);
         },
         "/t1/L2"},
        {"the link to t2 removed, a file the user may not read", true,
         [](const std::string& t) {
             ASSERT_EQ(::unlink((t + "/t1/L2").c_str()), 0);
             ASSERT_EQ(::chown((t + "/data/f").c_str(), 0, 0), 0);
             ASSERT_EQ(::chmod((t + "/data/f").c_str(), 0600), 0);
         },
         "/data/f"},
    };
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const SRoad& road : kRoads)
        for (const SGone& gone : cases)
            turns.Add([&] {
                SCOPED_TRACE(std::string(road.name) + ": " + gone.name);
                RunGoneCase(road, gone, user);
            });
    turns.Run();
    AcceptanceHome::Outcome("on both roads, a job whose failures hide nothing named deleted what its links no longer "
                            "lead to");
}

// A link's target that is gone is named deleted, and nothing above it: the folders above it, which
// no walk read, exist (the SQLite road named the target's folder deleted, taking its entry from
// the backup).
TEST(AcceptanceUnwalkedWayEarlierState, AGoneTargetIsNamedDeletedAndNotTheFolderAboveIt)
{
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const SRoad& road : kRoads)
    {
        turns.Add([&] {
            SCOPED_TRACE(road.name);
            AcceptanceHome home;
            const std::string t = home.Tree();
            for (const char* folder : {"data", "x", "x/y", "x/y/P"})
                ASSERT_EQ(::mkdir((t + "/" + folder).c_str(), 0755), 0) << folder;
            for (const char* file : {"data/f", "x/y/other", "x/y/P/p"})
                std::ofstream(t + "/" + file) << "data\n";
            ASSERT_EQ(::symlink((t + "/x/y/P").c_str(), (t + "/data/L").c_str()), 0);
            DefineFollowingLinks(home, road, {"/data"});
            ASSERT_EQ(home.Scan(1001, 1), 0) << home.Err();
            std::vector<std::string> markers;
            std::map<std::string, int> collected = home.CollectedPaths(1, &markers);
            ASSERT_EQ(collected.count(t + "/x/y/P/p"), 1u) << Listed(collected, markers);  // the control
            ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
            AcceptanceHome::LetTheSecondPass();
            for (const char* gone : {"x/y/P/p"})
                ASSERT_EQ(::unlink((t + "/" + gone).c_str()), 0) << gone;
            ASSERT_EQ(::rmdir((t + "/x/y/P").c_str()), 0);
            EXPECT_EQ(home.Scan(1002, 2), 5) << home.Err();  // the link leads nowhere: its failure
            markers.clear();
            collected = home.CollectedPaths(2, &markers);
            EXPECT_TRUE(Names(markers, "??D" + t + "/x/y/P")) << Listed(collected, markers);
            for (const char* folder : {"/x", "/x/y"})
                EXPECT_FALSE(Names(markers, "??D" + t + folder)) << folder << "\n" << Listed(collected, markers);
        });
    }
    turns.Run();
}


// The folder of a link's target is no item of the backup (no walk read it): an incremental that
// finds the link new collects the target, not the folders above it (the SQLite road collected
// them, and never named them deleted once they went).
TEST(AcceptanceUnwalkedWayEarlierState, TheFoldersAboveANewLinksTargetAreNotCollected)
{
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const SRoad& road : kRoads)
    {
        turns.Add([&] {
            SCOPED_TRACE(road.name);
            AcceptanceHome home;
            const std::string t = home.Tree();
            for (const char* folder : {"data", "a", "a/b", "a/b/c"})
                ASSERT_EQ(::mkdir((t + "/" + folder).c_str(), 0755), 0) << folder;
            for (const char* file : {"data/f", "a/b/s", "a/b/c/f"})
                std::ofstream(t + "/" + file) << "data\n";
            DefineFollowingLinks(home, road, {"/data"});
            ASSERT_EQ(home.Scan(1001, 1), 0) << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
            AcceptanceHome::LetTheSecondPass();
            ASSERT_EQ(::symlink((t + "/a/b/c").c_str(), (t + "/data/lnk").c_str()), 0);
            EXPECT_EQ(home.Scan(1002, 2), 0) << home.Err();
            std::vector<std::string> markers;
            std::map<std::string, int> collected = home.CollectedPaths(2, &markers);
            EXPECT_EQ(collected.count(t + "/a/b/c/f"), 1u) << Listed(collected, markers);  // the control
            for (const char* folder : {"/a", "/a/b"})
                EXPECT_EQ(collected.count(t + folder), 0u) << folder << "\n" << Listed(collected, markers);
            // A link to a/b: now a walk reads it, and it is collected with what it holds (the SQLite
            // road collected only what it held), but for the earlier target in it, which is as it was
            // (the SQLite road collected it again).
            ASSERT_TRUE(home.FinishBackupPhase(1002, 2)) << home.Err();
            ASSERT_TRUE(home.RemoveIncrementalCollectFiles());
            AcceptanceHome::LetTheSecondPass();
            ASSERT_EQ(::symlink((t + "/a/b").c_str(), (t + "/data/lnkb").c_str()), 0);
            EXPECT_EQ(home.Scan(1003, 2), 0) << home.Err();
            markers.clear();
            collected = home.CollectedPaths(2, &markers);
            for (const char* item : {"/a/b", "/a/b/s"})
                EXPECT_EQ(collected.count(t + item), 1u) << item << "\n" << Listed(collected, markers);
            for (const char* item : {"/a", "/a/b/c", "/a/b/c/f"})
                EXPECT_EQ(collected.count(t + item), 0u) << item << "\n" << Listed(collected, markers);
        });
    }
    turns.Run();
}

// One content path inside another: when the folder that holds the inner one goes, it is named
// deleted, whatever the inner path (missing, a failure) keeps (the SQLite road named nothing while
// the inner path was missing).
TEST(AcceptanceUnwalkedWayEarlierState, AFolderAboveAMissingContentPathIsNamedDeleted)
{
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const SRoad& road : kRoads)
    {
        turns.Add([&] {
            SCOPED_TRACE(road.name);
            AcceptanceHome home;
            const std::string t = home.Tree();
            for (const char* folder : {"nest", "nest/in", "nest/in/deep", "nest/in/sib"})
                ASSERT_EQ(::mkdir((t + "/" + folder).c_str(), 0755), 0) << folder;
            for (const char* file : {"nest/in/deep/f", "nest/in/g", "nest/in/sib/s"})
                std::ofstream(t + "/" + file) << "data\n";
            DefineFollowingLinks(home, road, {"/nest", "/nest/in/deep"});
            ASSERT_EQ(home.Scan(1001, 1), 0) << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
            AcceptanceHome::LetTheSecondPass();
            for (const char* file : {"nest/in/deep/f", "nest/in/g", "nest/in/sib/s"})
                ASSERT_EQ(::unlink((t + "/" + file).c_str()), 0) << file;
            for (const char* folder : {"nest/in/deep", "nest/in/sib", "nest/in"})
                ASSERT_EQ(::rmdir((t + "/" + folder).c_str()), 0) << folder;
            EXPECT_EQ(home.Scan(1002, 2, {"-incimage"}), 5) << home.Err();  // the inner content path is missing
            EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.FailureLines(), t + "/nest/in/deep"))
                << AcceptanceHome::Joined(home.FailureLines());
            std::vector<std::string> markers;
            const std::map<std::string, int> collected = home.CollectedPaths(2, &markers);
            EXPECT_TRUE(Names(markers, "??D" + t + "/nest/in")) << Listed(collected, markers);
        });
    }
    turns.Run();
}

namespace
{
// Makes the folders, files (each holding a line) and links (name -> target) below the tree.
void MakeTree(const std::string& t, const std::vector<const char*>& folders, const std::vector<const char*>& files,
              const std::vector<std::pair<const char*, const char*>>& links)
{
    for (const char* folder : folders)
        ASSERT_EQ(::mkdir((t + "/" + folder).c_str(), 0755), 0) << folder;
    for (const char* file : files)
        std::ofstream(t + "/" + file) << "data\n";
    for (const auto& link : links)
        ASSERT_EQ(::symlink((t + "/" + link.second).c_str(), (t + "/" + link.first).c_str()), 0) << link.first;
}

// The homes of a table's cases, made first so that the cases share one clock wait. The programs
// take the agent home SKERRO_HOME names: Use sets it to the case's. The homes go in the reverse
// order of their making, each putting back the SKERRO_HOME it found.
class CHomesOfATable
{
public:
    ~CHomesOfATable()
    {
        while (!m_homes.empty())
            m_homes.pop_back();
    }
    AcceptanceHome& Add()
    {
        m_homes.emplace_back(new AcceptanceHome);
        return *m_homes.back();
    }
    size_t Count() const { return m_homes.size(); }
    AcceptanceHome& Use(size_t i)
    {
        ::setenv("SKERRO_HOME", m_homes[i]->Home().c_str(), 1);
        return *m_homes[i];
    }

private:
    std::vector<std::unique_ptr<AcceptanceHome>> m_homes;
};
}  // namespace

// A folder outside the content that a link's walk backed up stays while another link leads into
// it, and is named deleted once none does, whether it is still there or not (neither road ever
// named it: a restore brought back folders no link leads to).
TEST(AcceptanceUnwalkedWayEarlierState, AFolderALinkBackedUpIsNamedDeletedOnceNoLinkLeadsIntoIt)
{
    for (const SRoad& road : kRoads)
        for (const bool bRemoved : {false, true})
        {
            SCOPED_TRACE(std::string(road.name) + (bRemoved ? ", out/A removed" : ", out/A still there"));
            AcceptanceHome home;
            const std::string t = home.Tree();
            MakeTree(t, {"data", "out", "out/A", "out/A/B"}, {"data/f", "out/A/g", "out/A/B/f", "out/A/B/h"},
                     {{"data/L1", "out/A"}, {"data/L2", "out/A/B/f"}});
            DefineFollowingLinks(home, road, {"/data"});
            ASSERT_EQ(home.Scan(1001, 1), 0) << home.Err();
            std::vector<std::string> markers;
            std::map<std::string, int> collected = home.CollectedPaths(1, &markers);
            for (const char* item : {"/out/A", "/out/A/B", "/out/A/B/h"})  // the control
                ASSERT_EQ(collected.count(t + item), 1u) << item << "\n" << Listed(collected, markers);
            ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();

            // data/L2 still leads into out/A and out/A/B: they stay; what only data/L1 led to goes.
            ASSERT_EQ(::unlink((t + "/data/L1").c_str()), 0);
            EXPECT_EQ(home.Scan(1002, 2), 0) << home.Err();
            markers.clear();
            collected = home.CollectedPaths(2, &markers);
            for (const char* gone : {"??d/out/A/g", "??d/out/A/B/h"})
                EXPECT_TRUE(Names(markers, std::string(gone, 3) + t + (gone + 3))) << gone << "\n" << Listed(collected, markers);
            for (const char* folder : {"/out/A", "/out/A/B"})
                EXPECT_FALSE(Names(markers, "??D" + t + folder)) << folder << "\n" << Listed(collected, markers);
            ASSERT_TRUE(home.FinishBackupPhase(1002, 2)) << home.Err();
            ASSERT_TRUE(home.RemoveIncrementalCollectFiles());

            ASSERT_EQ(::unlink((t + "/data/L2").c_str()), 0);
            if (bRemoved)
                std::filesystem::remove_all(t + "/out/A");
            EXPECT_EQ(home.Scan(1003, 2), 0) << home.Err();
            markers.clear();
            collected = home.CollectedPaths(2, &markers);
            EXPECT_TRUE(Names(markers, "??D" + t + "/out/A")) << Listed(collected, markers);
            EXPECT_FALSE(Names(markers, "??D" + t + "/out")) << Listed(collected, markers);
        }
}

// A link met as a link's target whose own target does not exist is backed up as the link it is,
// as its failure line says (the SQLite road's incremental collected nothing of it), and the next
// job takes it as seen (the SQLite road collected it again once it led somewhere). A folder that
// became such a link is named deleted (its records were kept as a failed path's).
TEST(AcceptanceUnwalkedWayEarlierState, ALinkThatALinkLeadsToAndThatLeadsNowhereIsCollected)
{
    // Both trees are older than their fulls' reference seconds (one clock wait): the link is not
    // collected for its times.
    CHomesOfATable homes;
    for (const SRoad& road : kRoads)
    {
        AcceptanceHome& home = homes.Add();
        MakeTree(home.Tree(), {"data", "data/D", "out", "out/A"}, {"data/f", "data/D/x", "out/A/a"},
                 {{"data/L", "out/A"}, {"out/chain", "out/gone"}});
        DefineFollowingLinks(home, road, {"/data"});
    }
    AcceptanceHome::LetTheSecondPass();
    for (size_t i = 0; i < homes.Count(); ++i)
    {
        const SRoad& road = kRoads[i];
        SCOPED_TRACE(road.name);
        AcceptanceHome& home = homes.Use(i);
        const std::string t = home.Tree();
        ASSERT_EQ(home.Scan(1001, 1), 0) << home.Err();
        ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
        ASSERT_EQ(::unlink((t + "/data/L").c_str()), 0);
        ASSERT_EQ(::symlink((t + "/out/chain").c_str(), (t + "/data/L").c_str()), 0);
        std::filesystem::remove_all(t + "/data/D");
        ASSERT_EQ(::symlink((t + "/gone").c_str(), (t + "/data/D").c_str()), 0);
        EXPECT_EQ(home.Scan(1002, 2), 5) << home.Err();
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.FailureLines(), "the link itself is backed up"))
            << AcceptanceHome::Joined(home.FailureLines());
        std::vector<std::string> markers;
        std::map<std::string, int> collected = home.CollectedPaths(2, &markers);
        EXPECT_EQ(collected.count(t + "/data/L"), 1u) << Listed(collected, markers);  // the control
        EXPECT_EQ(collected.count(t + "/out/chain"), 1u) << Listed(collected, markers);
        EXPECT_EQ(collected.count(t + "/data/D"), 1u) << Listed(collected, markers);
        EXPECT_TRUE(Names(markers, "??D" + t + "/out/A")) << Listed(collected, markers);
        EXPECT_TRUE(Names(markers, "??d" + t + "/data/D/x") || Names(markers, "??D" + t + "/data/D"))
            << Listed(collected, markers);
        ASSERT_TRUE(home.FinishBackupPhase(1002, 2)) << home.Err();
        ASSERT_TRUE(home.RemoveIncrementalCollectFiles());
        // The link leads somewhere now; it is as it was.
        std::ofstream(t + "/out/gone") << "data\n";
        ::unlink((t + "/data/D").c_str());
        EXPECT_EQ(home.Scan(1003, 2), 0) << home.Err();
        markers.clear();
        collected = home.CollectedPaths(2, &markers);
        EXPECT_EQ(collected.count(t + "/out/gone"), 1u) << Listed(collected, markers);  // the control
        EXPECT_EQ(collected.count(t + "/out/chain"), 0u) << Listed(collected, markers);
    }
}

// After a job could not read a link's target, the next job collects what it did not see there and
// a link still leads to, not the folder itself once no link leads to it any more and it is only
// the folder above another link's target (the SQLite road collected it).
TEST(AcceptanceUnwalkedWayEarlierState, AFolderAJobCouldNotReadIsNotCollectedOnceOnlyAboveATarget)
{
    const passwd* user = getpwnam(kUser);
    if (geteuid() != 0 || !user || user->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"" << kUser << "\" (scripts/test.sh makes it)";
    // out/A given to root (the link to it is refused, out/A/B cannot be reached), or its mode
    // taken by its owner (the link is followed, the walk cannot list it). The trees and fulls come
    // first, then one clock wait: nothing below out/A is new to the jobs after it by its times.
    struct SCase
    {
        const SRoad& road;
        bool bToRoot;
    };
    std::vector<SCase> cases;
    CHomesOfATable homes;
    for (const SRoad& road : kRoads)
        for (const bool bToRoot : {true, false})
        {
            cases.push_back({road, bToRoot});
            AcceptanceHome& home = homes.Add();
            MakeTree(home.Tree(), {"data", "out", "out/A", "out/A/B"}, {"data/f", "out/A/a", "out/A/B/b"},
                     {{"data/L1", "out/A"}, {"data/L2", "out/A/B"}});
            DefineFollowingLinks(home, road, {"/data"});
            RunJobsAs(home, user);
            ASSERT_EQ(ScanAs(home, user, 1001, 1), 0) << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
        }
    AcceptanceHome::LetTheSecondPass();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const bool bToRoot = cases[i].bToRoot;
        SCOPED_TRACE(std::string(cases[i].road.name) + (bToRoot ? ", out/A root's" : ", out/A of mode 0"));
        AcceptanceHome& home = homes.Use(i);
        const std::string t = home.Tree();
        if (bToRoot)
            CloseFolder(t + "/out/A");
        else
            ASSERT_EQ(::chmod((t + "/out/A").c_str(), 0), 0);
        EXPECT_EQ(ScanAs(home, user, 1002, 2), 5) << home.Err();
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.FailureLines(), t + "/out/A")) << AcceptanceHome::Joined(home.FailureLines());
        ASSERT_TRUE(home.FinishBackupPhase(1002, 2)) << home.Err();
        ASSERT_TRUE(home.RemoveIncrementalCollectFiles());

        OpenFolder(t + "/out/A", user);
        ASSERT_EQ(::unlink((t + "/data/L1").c_str()), 0);
        EXPECT_EQ(ScanAs(home, user, 1003, 2), 0) << home.Err();
        std::vector<std::string> markers;
        const std::map<std::string, int> collected = home.CollectedPaths(2, &markers);
        for (const char* item : {"/out/A/B", "/out/A/B/b"})  // not seen by the last job: the control
            EXPECT_EQ(collected.count(t + item), 1u) << item << "\n" << Listed(collected, markers);
        EXPECT_EQ(collected.count(t + "/out/A"), 0u) << Listed(collected, markers);
        EXPECT_TRUE(Names(markers, "??d" + t + "/out/A/a")) << Listed(collected, markers);
    }
}
