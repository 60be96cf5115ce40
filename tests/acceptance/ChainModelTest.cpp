// A model-based check of the incremental chain, through skerro and skerro-admin backup-phase, on
// both roads (the flat dir-change image and the SQLite change store), for a subclient that selects
// by the change time (the default) and one that selects without it (unixCtime=false). Each seed makes a random
// tree (folders, files, empty files, symbolic links, hard links; names with blanks, line feeds,
// bytes that are not UTF-8, "%" and "|", and names of 255 bytes), runs a full scan and then
// incrementals, each after random changes of the kinds of EChainChange (CChainChanges.h). Some
// incrementals are killed (SIGKILL) at a log line the seed chooses, the tree may change again,
// and the job runs again with the same id.
//
// What the product must do, checked after every scan against the tree at that scan:
//  1. The full collects every item at and below the content.
//  2. An incremental collects every item (file, folder, symbolic link) at a path the last scan did
//     not hold, and every item whose kind, bytes or link target, permissions, owner, group or
//     modification time differ from the last scan's item at its path; whatever its times say.
//     A folder named by an ancestor line ("?f?") counts as collected: the backup keeps it as it
//     is at the scan.
//  3. An incremental names every path the last scan held and the tree does not: a "??d" or "??D"
//     line for it, or a "??D" line for a folder above it.
//  4. No item is collected twice in one job, and every collected path is in the tree.
//  5. An item the same as at the last scan (the same file, the same values), whose status changed
//     before the reference second and with no folder above it new or replaced since, is not
//     collected again: a chain that collects everything passes no other rule.
//  6. The tree of the last scan, with the job's deletions applied (each takes its subtree) and
//     then what it collected, as it was at the scan, is the tree. At the end, replaying every
//     job from the full on gives the final tree.
//  7. A run killed anywhere and run again with the same job id is held to the same rules.
// Without the change time the seed makes no change of the kinds that only the change time tells
// (CChainChanges::GivenUpWithoutChangeTime: permissions, owner, a modification time set back, new
// bytes of the same size with the times put back): that is what the option gives up. New bytes of
// another size with the times put back, on the same inode (and so on every name of a hard-linked
// file), and a link made again with another target and its times put back, stay.
// An item whose status changed in the reference second may be collected again (the safe side).
// The tree is made a second before the full, so the items that changes move about without
// touching them (the files of a swapped folder) are older than every reference time. Whether an
// item made or changed during the chain is older than a later scan's reference time goes with
// the clock: a seed run again makes the same changes, and may find more or fewer such items
// collected again.
//
// The subclients that follow links (nBackupSymLinkData=1, with the change time) make a second
// tree outside the content ("targets") that links of the content lead into: links to folders and
// files there are added, pointed elsewhere and removed, the targets change as the content does
// (and are removed), and the content's own links are followed too (a link that leads nowhere is a
// failure of the job, exit code 5). Odd seeds run the jobs as root; even seeds as an unprivileged
// user who owns both trees, whose jobs run impersonated ("skerrotest"; they are left out where the
// test does not run as root or there is no such account), and who makes every change; now and
// then an item of the targets is closed to its owner for one job. The tree the rules above are
// held to is then what the links reach (CChainLinkReach states which links are followed and what
// they lead to): the restore may also keep the folders above the links' targets, and what a job
// could not read (neither collected nor named deleted by it; the next job collects it).
//
// CI runs the seeds below (kCiLinkSeeds for the subclients that follow links);
// SKERRO_CHAIN_SEEDS=200 (or "17", "1-50", "3,9") runs others (see scripts/chain-seeds.sh),
// SKERRO_CHAIN_ITEMS=5000 makes first trees of up to that many items (400 by default),
// SKERRO_CHAIN_CTIME=on or off runs only the subclients with or without the change time (both by
// default), and SKERRO_CHAIN_LINKS=on or off only those that follow links or those that do not
// (both by default). A failing step prints its reproduction: seed, road, step, the changes.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "AcceptanceHome.h"
#include "CChainChanges.h"
#include "CChainLinkReach.h"
#include "CChainModel.h"

namespace
{
const int kCiSeeds[] = {1, 2, 3};
// The subclients that follow links run these by default: a chain as root and one as the user, and
// two root's chains whose jobs keep what lies outside the roots they walked (the SQLite road
// collected folders above a link's target it held, and files it kept).
const int kCiLinkSeeds[] = {1, 2, 33, 81};
const int kIncrementals = 5;

const char* const kLinkUser = "skerrotest";

struct SChainCase
{
    bool bSQLite;
    bool bCtime;  // the subclient selects by the change time (unixCtime, the default)
    int seed;
    bool bLinks = false;  // the subclient follows links; an even seed's jobs run as kLinkUser
    bool AsUser() const { return bLinks && seed % 2 == 0; }
};

// The seeds to run: SKERRO_CHAIN_SEEDS as "N" (1 to N), "A-B" or "A,B,C"; else the CI seeds (of
// the subclients that follow links with bLinks).
std::vector<int> Seeds(bool bLinks)
{
    const char* text = std::getenv("SKERRO_CHAIN_SEEDS");
    if ((!text || !*text) && bLinks)
        return std::vector<int>(std::begin(kCiLinkSeeds), std::end(kCiLinkSeeds));
    if (!text || !*text)
        return std::vector<int>(std::begin(kCiSeeds), std::end(kCiSeeds));
    std::vector<int> seeds;
    const std::string value = text;
    const size_t dash = value.find('-');
    if (value.find(',') != std::string::npos)
    {
        std::stringstream list(value);
        for (std::string seed; std::getline(list, seed, ',');)
            seeds.push_back(std::atoi(seed.c_str()));
    }
    else
    {
        const int first = dash == std::string::npos ? 1 : std::atoi(value.substr(0, dash).c_str());
        const int last = std::atoi(dash == std::string::npos ? value.c_str() : value.c_str() + dash + 1);
        for (int seed = first; seed <= last; ++seed)
            seeds.push_back(seed);
    }
    return seeds;
}

// The change-time settings to run: SKERRO_CHAIN_CTIME "on" or "off"; else both.
std::vector<bool> CtimeSettings()
{
    const char* text = std::getenv("SKERRO_CHAIN_CTIME");
    const std::string value = text ? text : "";
    if (value == "on")
        return {true};
    if (value == "off")
        return {false};
    return {true, false};
}

std::vector<SChainCase> Cases()
{
    const char* text = std::getenv("SKERRO_CHAIN_LINKS");
    const std::string links = text ? text : "";
    std::vector<SChainCase> cases;
    for (const bool bCtime : CtimeSettings())
        for (const bool bSQLite : {false, true})
        {
            if (links != "on")
                for (const int seed : Seeds(false))
                    cases.push_back({bSQLite, bCtime, seed});
            if (links != "off" && bCtime)
                for (const int seed : Seeds(true))
                    cases.push_back({bSQLite, bCtime, seed, true});
        }
    return cases;
}

// The road and the subclient's settings, as the case's name and the findings name them: "Flat",
// "SQLite", "FlatNoCtime", "SQLiteNoCtime", "FlatLinks", "SQLiteUserLinks" ...
std::string Road(const SChainCase& c)
{
    return std::string(c.bSQLite ? "SQLite" : "Flat") + (c.AsUser() ? "UserLinks" : c.bLinks ? "Links" : "") +
           (c.bCtime ? "" : "NoCtime");
}

// The effective ids of the process are the user's while it lives (the changes of a chain whose
// jobs run as the user are the user's own).
class CActingAs
{
public:
    explicit CActingAs(const passwd* user) : m_bActing(user != nullptr)
    {
        if (m_bActing)
            m_bActing = ::setegid(user->pw_gid) == 0 && ::seteuid(user->pw_uid) == 0;
    }
    ~CActingAs()
    {
        if (m_bActing)
            EXPECT_TRUE(::seteuid(0) == 0 && ::setegid(0) == 0);
    }
    CActingAs(const CActingAs&) = delete;
    CActingAs& operator=(const CActingAs&) = delete;

private:
    bool m_bActing;
};

// The most items a seed's first tree holds: 400, or SKERRO_CHAIN_ITEMS (at least 20).
int MostItems()
{
    const char* text = std::getenv("SKERRO_CHAIN_ITEMS");
    return text && std::atoi(text) >= 20 ? std::atoi(text) : 400;
}

// How gtest names a case in its output.
void PrintTo(const SChainCase& c, std::ostream* out) { *out << Road(c) << " seed " << c.seed; }

// The lines skerro logs in a run, counted from its log file at level 10, choose the kill moments.
std::vector<std::string> CountedLog(const AcceptanceHome& home)
{
    const std::string log = home.Base() + "/counted-run.log";
    ::unlink(log.c_str());
    return {"--log-level", "10", "--log-file", log};
}

size_t CountedLines(const AcceptanceHome& home)
{
    return CTempAgentHome::ReadLines(home.Base() + "/counted-run.log").size();
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AcceptanceChainModel : public ::testing::TestWithParam<SChainCase>
{
protected:
    // The reproduction of a step: what ran, and the changes since the last scan.
    std::string Story(int step, long long job, const std::string& kill, const std::vector<SChainChange>& changes) const
    {
        const SChainCase& c = GetParam();
        std::string text = "seed " + std::to_string(c.seed) + ", road " + Road(c) +
                           (c.bCtime ? "" : " (the subclient selects without the change time)") +
                           (hardLinks ? ", hard links backed up as such" : "") +
                           (threads > 1 ? ", " + std::to_string(threads) + " scan threads" : "") + ", step " +
                           std::to_string(step) + " (job " + std::to_string(job) + (kill.empty() ? "" : ", " + kill) +
                           "), tree " + root + "\n";
        for (size_t i = 0; i < changes.size(); ++i)
            text += "  change " + std::to_string(i + 1) + ": " + changes[i].Describe(root) + "\n";
        text += std::string("  again: ") + (MostItems() != 400 ? "SKERRO_CHAIN_ITEMS=" + std::to_string(MostItems()) + " " : "") +
                "SKERRO_CHAIN_SEEDS=" + std::to_string(c.seed) +
                " build/tests/test_acceptance --gtest_filter='ChainModel/AcceptanceChainModel.*/" + Road(c) + "_" +
                std::to_string(c.seed) + "'\n";
        return text;
    }

    // Reports a step's misses (one failure with the reproduction) and one line per miss for the
    // many-seed runner's count by class.
    void Report(const std::vector<SChainMiss>& misses, const std::string& story)
    {
        if (misses.empty())
            return;
        std::string text;
        for (size_t i = 0; i < misses.size(); ++i)
        {
            const SChainMiss& miss = misses[i];
            std::printf("[ chain miss ] %s seed %d: %s: %s\n", Road(GetParam()).c_str(), GetParam().seed, miss.check.c_str(),
                        miss.cause.empty() ? "-" : miss.cause.c_str());
            if (i < 20)
                text += "  " + miss.check + ": " +
                        CChainTreeState::Printable(CChainTreeState::IsAtOrBelow(miss.path, root) ? "." + miss.path.substr(root.size())
                                                                                                 : miss.path) +
                        " (" + miss.cause + ") " + miss.detail + "\n";
        }
        ADD_FAILURE() << misses.size() << " miss(es) at " << story << text;
    }

    // Runs a scan phase. One that does not succeed fails the case with what it said, and its last
    // cause is counted by the many-seed runner as a finding of its own.
    bool Scanned(long long job, int level, const std::vector<std::string>& extra, const std::string& story)
    {
        const int code = home.Scan(job, level, extra);
        m_code = code;
        // A job that follows links fails on a link that leads nowhere, or on what it may not read
        // (Failures tells whether it should have).
        if (code == 0 || (GetParam().bLinks && code == 5))
            return true;
        std::string cause = "exit code " + std::to_string(code);
        std::stringstream err(home.Err());
        for (std::string line; std::getline(err, line);)
            if (line.find("cause: ") != std::string::npos)
                cause = line.substr(line.find("cause: ") + 7);
        std::printf("[ chain miss ] %s seed %d: scan phase failed: %s\n", Road(GetParam()).c_str(), GetParam().seed,
                    cause.c_str());
        ADD_FAILURE() << "the scan phase failed (exit code " << code << ") at " << story << home.Err();
        return false;
    }

    // The tree the job is held to: the content, or what the links reach (the model's scope set).
    bool ReadTree(CChainTreeState::Items& tree, CChainModel& model)
    {
        std::string problem;
        if (!GetParam().bLinks)
        {
            EXPECT_TRUE(CChainTreeState::Read(root, tree, problem)) << problem;
            return problem.empty();
        }
        CChainLinkReach::SReach reach;
        EXPECT_TRUE(CChainLinkReach::Read(root, targets, user ? user->pw_uid : 0, reach, problem)) << problem;
        tree = reach.items;
        SChainScope scope{targets, reach.above, reach.unread, {}};
        // A job whose failure may hide what lies behind it keeps what lies outside the roots it
        // walked.
        if (reach.bHides)
        {
            scope.walked = reach.roots;
            scope.walked.insert(root);
        }
        model.SetScope(scope);
        failuresExpected = !reach.dangling.empty() || !reach.unread.empty() || reach.bHides;
        reached += reach.roots.size();
        unread += reach.unread.size();
        return problem.empty();
    }

    // Whether the job failed (exit code 5) exactly when a link leads nowhere or it could not read
    // something; one miss with its failure lines otherwise.
    void Failures(const std::string& story)
    {
        if (!GetParam().bLinks || (m_code == 5) == failuresExpected)
            return;
        std::printf("[ chain miss ] %s seed %d: %s\n", Road(GetParam()).c_str(), GetParam().seed,
                    failuresExpected ? "no failure reported" : "a failure reported");
        ADD_FAILURE() << (failuresExpected ? "the job reported no failure, though a link leads nowhere or it could "
                                             "not read a link's target, at "
                                           : "the job failed, though no link leads nowhere and it could read all, at ")
                      << story << AcceptanceHome::Joined(home.FailureLines());
    }

    // Each job of a chain whose jobs run as the user runs impersonated.
    void Impersonate(long long job)
    {
        if (user)
            CTempAgentHome::WriteFile(home.Home() + "/Server/tasks/" + std::to_string(job) + ".json",
                                      "{\"options\":{\"120010\":\"" + std::to_string(user->pw_uid) + "\"}}");
    }

    // What the job collected: its collect files' items (hard-link records included) and markers.
    SChainJobOutput Output(int level) const
    {
        SChainJobOutput output;
        output.collected = home.CollectedPaths(level, &output.markers);
        return output;
    }

    AcceptanceHome home;
    std::string root = home.Tree();
    // Where the links of a chain that follows them lead, outside the content.
    std::string targets = home.Base() + "/targets";
    // The user whose jobs a chain runs as its own (null: root's).
    const passwd* user = nullptr;
    bool hardLinks = false;
    int threads = 1;
    int m_code = 0;
    bool failuresExpected = false;
    // Over the chain's jobs: the links' targets outside the content reached, the items unread.
    size_t reached = 0;
    size_t unread = 0;
};

TEST_P(AcceptanceChainModel, RandomChangesRestoreExactly)
{
    const SChainCase& c = GetParam();
    // A chain writes its tree, and the agent home its earlier states, many times over: in memory
    // where the test may mount (see CaseInMemory), else on the disk.
    home.CaseInMemory();
    if (c.AsUser())
    {
        user = ::getpwnam(kLinkUser);
        if (::geteuid() != 0 || !user || user->pw_uid == 0)
            GTEST_SKIP() << "needs root and the account \"" << kLinkUser << "\" (scripts/test.sh makes it)";
        // The user owns both trees and the folders the changes take items from.
        ASSERT_EQ(::chmod(home.Base().c_str(), 0711), 0);
        for (const std::string& folder : {root, targets, home.Base() + "/outside", home.Base() + "/outside-targets"})
        {
            ASSERT_TRUE(::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) << folder;
            ASSERT_EQ(::chown(folder.c_str(), user->pw_uid, user->pw_gid), 0) << folder;
        }
    }
    // The tree's changes and the run's choices (sizes, kills) come from the seed, apart.
    CChainChanges changer(root, home.Base() + "/outside", uint64_t(c.seed) * 2 + 1);
    CChainChanges targetChanger(targets, home.Base() + "/outside-targets", uint64_t(c.seed) * 2 + 3);
    changer.SetWithoutChangeTime(!c.bCtime);
    if (c.bLinks)
        changer.SetLinkTargets(targets);
    std::mt19937_64 choices(uint64_t(c.seed) * 2 + 2);
    auto below = [&](uint64_t bound) { return bound == 0 ? 0 : choices() % bound; };
    std::string problem;
    const int items = int(20 + below(uint64_t(MostItems() - 19)));
    {
        CActingAs acting(user);
        ASSERT_TRUE(changer.MakeTree(items, problem)) << problem;
        if (c.bLinks)
            ASSERT_TRUE(::mkdir(targets.c_str(), 0755) == 0 || errno == EEXIST) << targets;
        if (c.bLinks)
            ASSERT_TRUE(targetChanger.MakeTree(int(10 + below(uint64_t(items / 2))), problem)) << problem;
    }
    // Hard links backed up as such ("HLINK") or as plain files, and the tree walked by one thread
    // or by four folder-level threads, by chance.
    hardLinks = below(2) == 0;
    threads = below(2) == 0 ? 4 : 1;
    std::vector<std::string> options;
    if (!c.bCtime)
        options.insert(options.end(), {"--option", "unixCtime=false"});
    if (threads > 1)
        options.insert(options.end(), {"--option", "folderLevelMultiThreading=yes", "--option", "folderLevelThreadCount=4"});
    ASSERT_TRUE(home.DefineSubclient(options)) << home.Err();
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", std::string("[FileSystemAgent]\n") +
                                                                 (c.bSQLite ? "nUseSQLiteDirchange=1\n" : "") +
                                                                 (hardLinks ? "HLINK=Y\n" : "") +
                                                                 (c.bLinks ? "nBackupSymLinkData=1\n" : "") +
                                                                 (user ? "[GlobalParam]\nEnforceImpersonationForBackup=1\n" : ""));
    if (user)
        ASSERT_EQ(::mkdir((home.Home() + "/Server/tasks").c_str(), 0750), 0);
    AcceptanceHome::LetTheSecondPass();

    CChainModel model(root);
    CChainTreeState::Items tree;
    const long long firstJob = 100;
    Impersonate(firstJob);
    ASSERT_TRUE(Scanned(firstJob, 1, CountedLog(home), Story(0, firstJob, "", {})));
    size_t lines = CountedLines(home);
    ASSERT_TRUE(ReadTree(tree, model));
    Failures(Story(0, firstJob, "", {}));
    Report(model.Full(tree, Output(1)), Story(0, firstJob, "", {}));
    ASSERT_TRUE(home.FinishBackupPhase(firstJob, 1)) << home.Err();

    int killed = 0;
    size_t made = 0;
    for (int step = 1; step <= kIncrementals; ++step)
    {
        const long long job = firstJob + step;
        std::vector<SChainChange> changes;
        {
            CActingAs acting(user);
            ASSERT_TRUE(changer.Change(int(1 + below(12)), changes, problem)) << problem;
            if (c.bLinks)
                ASSERT_TRUE(targetChanger.Change(int(below(4)), changes, problem)) << problem;
        }
        const int64_t reference = home.LastReferenceTime();
        Impersonate(job);
        std::string kill;
        if (below(3) == 0)
        {
            // Killed at a log line of the run (the last run's count of lines bounds it), then,
            // by chance, more changes before it runs again.
            const int moment = int(1 + below(std::max<size_t>(1, lines * 9 / 10)));
            const bool bKilled = home.ScanKilledOnceLogged(job, 2, "\n", moment, {"-incimage"});
            killed += bKilled ? 1 : 0;
            kill = (bKilled ? "killed at log line " : "ended before log line ") + std::to_string(moment) + ", run again";
            if (below(2) == 0)
            {
                const size_t before = changes.size();
                CActingAs acting(user);
                ASSERT_TRUE(changer.Change(int(1 + below(3)), changes, problem)) << problem;
                kill += " after changes " + std::to_string(before + 1) + "-" + std::to_string(changes.size());
            }
        }
        // Now and then the user closes an item of the targets to themselves for this job.
        if (user && below(3) == 0)
        {
            SChainChange closed;
            CActingAs acting(user);
            if (targetChanger.MakeUnreadable(closed, problem))
                changes.push_back(closed);
            ASSERT_TRUE(problem.empty()) << problem;
        }
        made += changes.size();
        const std::string story = Story(step, job, kill, changes);
        ASSERT_TRUE(Scanned(job, 2, Joined({"-incimage"}, CountedLog(home)), story));
        lines = CountedLines(home);
        ASSERT_TRUE(ReadTree(tree, model)) << story;
        Failures(story);
        Report(model.Incremental(tree, Output(2), changes, reference), story);
        ASSERT_TRUE(home.FinishBackupPhase(job, 2)) << story << home.Err();
        CActingAs acting(user);
        ASSERT_TRUE(targetChanger.GiveBackPermissions(problem)) << problem;
    }
    const std::vector<std::string> differences = model.ReplayDifferences(tree);
    std::string shown;
    for (size_t i = 0; i < differences.size() && i < 10; ++i)
        shown += "  " + CChainTreeState::Printable(differences[i]) + "\n";
    EXPECT_TRUE(differences.empty()) << "seed " << c.seed << ", road " << Road(c) << ": the chain's restore differs from the tree at "
                                     << differences.size() << " path(s):\n"
                                     << shown;
    AcceptanceHome::Outcome(Road(c) + " seed " + std::to_string(c.seed) +
                            (hardLinks ? " (hard links as such)" : "") + ": " +
                            std::to_string(tree.size()) + " items at the end, " + std::to_string(made) + " changes, " +
                            std::to_string(kIncrementals) + " incrementals, " + std::to_string(killed) +
                            " killed and run again" +
                            (c.bLinks ? ", " + std::to_string(reached) + " link targets reached and " +
                                            std::to_string(unread) + " items unread over the jobs"
                                      : std::string()) +
                            "; the chain restores the tree");
}

INSTANTIATE_TEST_SUITE_P(ChainModel, AcceptanceChainModel, ::testing::ValuesIn(Cases()), [](const auto& info) {
    return Road(info.param) + "_" + std::to_string(info.param.seed);
});
}  // namespace
