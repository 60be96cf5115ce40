// On-demand jobs and the regular jobs of the same subclient, in a chain. An on-demand job backs up
// the files its directive lists and names nothing deleted, whatever earlier image the subclient
// holds (the regular full's, or an earlier on-demand job's); its own image records the folders of
// its files only, so no later job takes it as its earlier state: a regular incremental then counts
// every item new and finds the deleted items against the last full job's image, where there is
// one. With the SQLite change store (an on-demand job writes no store, only its marked image), a
// regular job after it counts every item new as well and finds the deleted items against the
// store of the regular job before the on-demand one (a store that cannot be read stands in for
// nothing, and the job's log says why). Each row runs a chain of jobs on a fresh agent home and
// checks the last job: what it names deleted is exactly what went, and nothing it collects is
// named deleted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Platform/Storage/CSQLiteDatabase.h"
#include "Platform/Storage/CSQLiteStatement.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One job of a chain: on-demand with the files it lists, or regular.
struct Job
{
    long long id;
    int level;
    bool bOnDemand;
    std::vector<std::string> listed;  // names below the tree; "@outside" the file outside it
};

Job Regular(long long id, int level) { return Job{id, level, false, {}}; }
Job OnDemand(long long id, int level, std::vector<std::string> listed) { return Job{id, level, true, std::move(listed)}; }

struct Row
{
    const char* name;
    std::vector<Job> chain;              // every job but the last is finished by its backup phase
    const char* image;                   // the earlier image the last job finds...
    std::vector<std::string> held;       // ...holding these (the control: what could be named deleted)
    const char* removed;                 // removed from the tree before the last job, or nullptr
    std::set<std::string> deleted;       // what the last job names deleted ("??d"/"??D" + name)
    std::vector<std::string> collected;  // collected by the last job
    std::vector<std::string> left;       // not collected by the last job
    const char* earlier;                 // in its summary's "earlier state" line ("": no such line)
    bool store = false;                  // the SQLite change store is set (image: the store held)
    // A store made unreadable before the last job: it stands in for nothing, and the job's log
    // says why.
    const char* damaged = nullptr;
};

// Every folder and file path the change store holds.
std::string StorePaths(const std::string& database)
{
    std::string paths;
    CSQLiteDatabase db;
    CSQLiteStatement query;
    bool bRow = false;
    if (db.Open(database, CSQLiteDatabase::eReadOnly, 5000).IsError() ||
        query.Prepare(db, "SELECT Path FROM Folders UNION ALL SELECT d.Path || '/' || f.Name FROM Files f JOIN "
                          "Folders d ON d.Id=f.ParentId")
            .IsError())
        return "cannot read " + database;
    while (!query.Step(bRow).IsError() && bRow)
        paths += "|" + query.ColumnText(0) + "\n";
    return paths;
}

// A fresh agent home whose subclient holds a.txt, b.txt and sub/c.txt, and a folder outside the
// content with o.txt in it.
class CChainHome
{
public:
    // False (and why in Err) when the subclient cannot be defined. bStore: with the SQLite
    // change store.
    bool Make(bool bStore = false)
    {
        if (bStore && home.Admin({"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=1"}) != 0)
            return false;
        outside = home.Base() + "/outside";
        if (::mkdir(outside.c_str(), 0755) != 0 || ::mkdir((home.Tree() + "/sub").c_str(), 0755) != 0)
            return false;
        CTempAgentHome::WriteFile(outside + "/o.txt", "o");
        for (const char* name : {"a.txt", "b.txt", "sub/c.txt"})
            CTempAgentHome::WriteFile(home.Tree() + "/" + name, name);
        return home.DefineSubclient();
    }
    // "@outside" is the outside folder, "@outside/o.txt" its file; any other name is below the tree.
    std::string PathOf(const std::string& name) const
    {
        if (name.compare(0, 8, "@outside") == 0)
            return outside + name.substr(8);
        return home.Tree() + "/" + name;
    }
    // Runs the job (the subclient's backup set switched to its kind first); true when it succeeded.
    bool Run(const Job& job)
    {
        if (home.Admin({"subclient", "edit", "--app", "2:17", "--set",
                        std::string("backupSet.onDemand=") + (job.bOnDemand ? "true" : "false")}) != 0)
            return false;
        if (job.bOnDemand)
        {
            std::string text;
            for (const std::string& name : job.listed)
                text += PathOf(name == "@outside" ? "@outside/o.txt" : name) + "\n";
            const std::string directive = home.Base() + "/list" + std::to_string(job.id);
            CTempAgentHome::WriteFile(directive, text);
            if (::chmod(directive.c_str(), 0644) != 0 ||
                home.Admin({"task", "set", "--job", std::to_string(job.id), "--directive", directive}) != 0)
                return false;
        }
        return home.Scan(job.id, job.level) == 0;
    }

    AcceptanceHome home;
    std::string outside;
};

TEST(AcceptanceOnDemandEarlierState, NothingThatExistsIsNamedDeletedAlongTheChain)
{
    const Row rows[] = {
        {"on-demand full after a regular full",
         {Regular(1001, 1), OnDemand(3001, 1, {"a.txt"})},
         "DCTot.qdf", {"a.txt", "b.txt", "sub"}, nullptr, {}, {"a.txt"}, {"b.txt", "sub/c.txt"}, ""},
        {"on-demand incremental after a regular full",
         {Regular(1001, 1), OnDemand(3002, 2, {"a.txt"})},
         "DCTot.qdf", {"a.txt", "b.txt", "sub"}, nullptr, {}, {"a.txt"}, {"b.txt", "sub/c.txt"}, ""},
        {"on-demand incremental after an on-demand full of more files",
         {OnDemand(3001, 1, {"a.txt", "sub/c.txt"}), OnDemand(3002, 2, {"a.txt"})},
         "DCTot.qdf", {"sub"}, nullptr, {}, {"a.txt"}, {"sub/c.txt"}, ""},
        {"incremental after an on-demand full of a file outside the content",
         {Regular(1001, 1), OnDemand(3001, 1, {"a.txt", "@outside"}), Regular(1002, 2)},
         "DCTot.qdf", {"@outside"}, nullptr, {}, {"a.txt", "b.txt", "sub", "sub/c.txt"}, {},
         "was written by job 3001, a one-off job"},
        {"incremental after an on-demand incremental of a file outside the content",
         {Regular(1001, 1), OnDemand(3002, 2, {"a.txt", "@outside"}), Regular(1002, 2)},
         "DCInc.qdf", {"@outside"}, "b.txt", {"??d b.txt"}, {"a.txt", "sub/c.txt"}, {},
         "was written by job 3002, a one-off job"},
        {"differential after an on-demand incremental of a file outside the content",
         {Regular(1001, 1), OnDemand(3002, 2, {"a.txt", "@outside"}), Regular(1004, 4)},
         "DCInc.qdf", {"@outside"}, "b.txt", {"??d b.txt"}, {}, {}, ""},
        {"store: incremental after an on-demand full",
         {Regular(1001, 1), OnDemand(3001, 1, {"a.txt"}), Regular(1002, 2)},
         "DirChangeFull.db", {"b.txt", "sub/c.txt"}, "b.txt", {"??d b.txt"}, {"a.txt", "sub/c.txt"}, {},
         "was written by job 3001, a one-off job", true},
        {"store: differential after an on-demand full",
         {Regular(1001, 1), OnDemand(3001, 1, {"a.txt"}), Regular(1004, 4)},
         "DirChangeFull.db", {"b.txt", "sub/c.txt"}, "b.txt", {"??d b.txt"}, {"a.txt", "sub/c.txt"}, {},
         "was written by job 3001, a one-off job", true},
        {"store: incremental after an on-demand incremental",
         {Regular(1001, 1), OnDemand(3002, 2, {"a.txt"}), Regular(1002, 2)},
         "DirChangeFull.db", {"b.txt", "sub/c.txt"}, "b.txt", {"??d b.txt"}, {"a.txt", "sub/c.txt"}, {},
         "was written by job 3002, a one-off job", true},
        {"store: incremental after an on-demand incremental between regular incrementals",
         {Regular(1001, 1), Regular(1002, 2), OnDemand(3002, 2, {"a.txt"}), Regular(1003, 2)},
         "DirChangeIncremental.db", {"b.txt", "sub/c.txt"}, "b.txt", {"??d b.txt"}, {"a.txt", "sub/c.txt"}, {},
         "was written by job 3002, a one-off job", true},
        // The incremental's store before the on-demand job cannot be read: the full's finds the
        // deleted items.
        {"store: incremental after an on-demand incremental, the store of the incremental before it damaged",
         {Regular(1001, 1), Regular(1002, 2), OnDemand(3002, 2, {"a.txt"}), Regular(1003, 2)},
         "DirChangeFull.db", {"b.txt", "sub/c.txt"}, "b.txt", {"??d b.txt"}, {"a.txt", "sub/c.txt"}, {},
         "was written by job 3002, a one-off job", true, "DirChangeIncremental.db"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row on a fresh agent home and tree.
        CChainHome fixture;
        ASSERT_TRUE(fixture.Make(row.store)) << fixture.home.Err();
        AcceptanceHome& h = fixture.home;
        for (size_t i = 0; i + 1 < row.chain.size(); ++i)
        {
            ASSERT_TRUE(fixture.Run(row.chain[i])) << row.chain[i].id << "\n" << h.Err();
            ASSERT_TRUE(h.FinishBackupPhase(row.chain[i].id, row.chain[i].level)) << h.Err();
        }
        // The control: the earlier image holds what a comparison with it would name deleted.
        const std::string image = row.store ? StorePaths(h.Results() + "/" + row.image)
                                            : CTempAgentHome::ReadFile(h.Results() + "/" + row.image);
        for (const std::string& name : row.held)
            EXPECT_TRUE(Contains(image, "|" + fixture.PathOf(name) + "\n") || Contains(image, "|" + fixture.PathOf(name) + "|"))
                << name << "\n" << image;
        if (row.removed)
            ASSERT_EQ(0, ::unlink(fixture.PathOf(row.removed).c_str()));
        const std::string damaged = row.damaged ? h.Results() + "/" + row.damaged : std::string();
        if (row.damaged)
        {
            ASSERT_TRUE(CTempAgentHome::Exists(damaged)) << damaged;
            CTempAgentHome::WriteFile(damaged, std::string(4096, 'x'));
        }

        const Job& last = row.chain.back();
        // A failing row fails alone: the others still run.
        if (!fixture.Run(last))
        {
            ADD_FAILURE() << h.Err();
            continue;
        }
        std::vector<std::string> markers;
        const std::map<std::string, int> collected = h.CollectedPaths(last.level == 1 ? 1 : 2, &markers);
        std::set<std::string> deleted;
        for (const std::string& marker : markers)
            if (marker.size() > 3 && marker.compare(0, 2, "??") == 0 && (marker[2] == 'd' || marker[2] == 'D'))
                deleted.insert(marker);
        std::set<std::string> expected;
        for (const std::string& entry : row.deleted)
            expected.insert(entry.substr(0, 3) + fixture.PathOf(entry.substr(4)));
        EXPECT_EQ(expected, deleted) << h.Err();
        EXPECT_EQ(std::to_string(row.deleted.size()), SummaryValue(h.Err(), "deleted items")) << h.Err();
        for (const std::string& name : row.collected)
            EXPECT_EQ(1u, collected.count(fixture.PathOf(name))) << name << "\n" << testing::PrintToString(collected);
        for (const std::string& name : row.left)
            EXPECT_EQ(0u, collected.count(fixture.PathOf(name))) << name << "\n" << testing::PrintToString(collected);
        // A job that counts every item new says why.
        const std::string line = SummaryValue(h.Err(), "earlier state");
        EXPECT_TRUE(*row.earlier ? Contains(line, row.earlier) : line.empty()) << h.Err();
        // A one-off job's image is no state of either road: the agent setting is never the cause.
        EXPECT_FALSE(Contains(h.Err(), "nUseSQLiteDirchange")) << h.Err();
        if (row.damaged)
            EXPECT_TRUE(AcceptanceHome::AnyLineHas(h.JobLog(last.id), "The SQLite change store [" + damaged +
                                                                         "] does not stand in for the state of the one-off "
                                                                         "job 3002: "))
                << AcceptanceHome::Joined(h.JobLog(last.id));
        // Nothing collected is named deleted in the same job.
        for (const auto& entry : collected)
            for (const char* mark : {"??d", "??D"})
                EXPECT_EQ(0u, deleted.count(mark + entry.first)) << entry.first;
    }
}
}  // namespace

// An incremental whose previous image is an on-demand job's reads the full's image after its walk
// instead: one written for another subclient fails the job before the walk, naming it.
TEST(AcceptanceOnDemandEarlierState, FullImageOfAnotherSubclientFailsBeforeTheWalk)
{
    CChainHome fixture;
    ASSERT_TRUE(fixture.Make()) << fixture.home.Err();
    AcceptanceHome& h = fixture.home;
    for (const Job& job : {Regular(1001, 1), OnDemand(3002, 2, {"a.txt"})})
    {
        ASSERT_TRUE(fixture.Run(job)) << job.id << "\n" << h.Err();
        ASSERT_TRUE(h.FinishBackupPhase(job.id, job.level)) << h.Err();
    }
    // The control: the full's image is whole and this subclient's, and the next incremental
    // compares with it after its walk.
    const std::string full = h.Results() + "/DCTot.qdf";
    std::string image = CTempAgentHome::ReadFile(full);
    const size_t closing = image.rfind("#end ");
    ASSERT_NE(std::string::npos, closing) << image;
    ASSERT_TRUE(Contains(image.substr(closing), " 1001 ") && Contains(image.substr(closing), " 2:17\n")) << image;
    ASSERT_TRUE(Contains(CTempAgentHome::ReadFile(h.Results() + "/DCInc.qdf"), " 2:17 one-off\n"));
    // The closing line's subclient is outside the checksum: the image stays whole, another's.
    image.replace(image.rfind(" 2:17\n"), 6, " 2:18\n");
    CTempAgentHome::WriteFile(full, image);

    ASSERT_FALSE(fixture.Run(Regular(1002, 2))) << h.Err();
    EXPECT_TRUE(Contains(h.Err(), "[" + full + "]")) << h.Err();
    EXPECT_TRUE(Contains(h.Err(), "for subclient 2:18, not for this job's subclient 2:17")) << h.Err();
}
