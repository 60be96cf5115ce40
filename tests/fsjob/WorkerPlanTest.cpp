/*
 * Plans scan workers with ConfigureWorkersCount over work units on real folders and checks the
 * thread count, the folder-level flag, the MaxWorkers values left behind and the log. SetUp parses
 * and preconfigures the job and takes its manager; Units then adds folders and points the
 * sMountInfoFile setting at a made-up mount table. A test writes its settings into the job's bag
 * between Units and the call, since the call reads them from there. Results come back in the
 * threads and folderLevel members and in the bags of the job and its units.
 */
#include <sys/stat.h>

#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/ScanEngine/CWorkUnit.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

namespace
{
// A mapper of another kind than CContentMapper (its cache is not known to be thread-safe).
class OtherMapper : public ContentMapperAPI
{
public:
    std::map<std::string, std::string> GetMappingTable() const override { return {}; }
    void SetMappingTable(const std::map<std::string, std::string>&) override {}
    bool TranslatePath(const std::string&, std::string&) const override { return false; }
    bool ReverseTranslatePath(const std::string&, std::string&) const override { return false; }
};

// The fallback of -1 comes back for a null bag or a missing MaxWorkers, so a check can tell "no
// value written" from a real count.
int32_t Workers(const CBagPtr& bag, int32_t fallback = -1)
{
    int32_t value = fallback;
    if (bag)
        bag->TryRead("MaxWorkers", value);
    return value;
}
}  // namespace

class WorkerPlanTest : public FsJobTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Parse(Standard()).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
        ASSERT_FALSE(job->GetWorkUnitManager(manager).IsError());
    }

    // Work units over real folders "<tmp>/u/<name>"; kinds: "nfs4", "lustre", ... or "" (local).
    void Units(const std::vector<std::pair<std::string, std::string>>& units)
    {
        const std::string root = home.Path() + "/u";
        ::mkdir(root.c_str(), 0750);
        // The first line mounts / as ext4. A unit with an empty kind gets no line of its own, so
        // its path belongs to this local mount.
        std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
        int id = 2;
        for (const auto& unit : units)
        {
            // The result of mkdir is ignored because a test may call Units twice with the same
            // names; the second call then finds the folder already there.
            const std::string path = root + "/" + unit.first;
            ::mkdir(path.c_str(), 0750);
            ASSERT_FALSE(manager->AssignSourceWorkUnit(path).IsError()) << path;
            if (!unit.second.empty())
            {
                // The first unit with a kind gets id 2, so for nfs4 its line reads "2 1 0:52 /
                // <path> rw - nfs4 srv:/x rw". The id goes into the device number too, which keeps
                // the mounts distinct.
                table += std::to_string(id) + " 1 0:5" + std::to_string(id) + " / " + path + " rw - " + unit.second +
                         " srv:/x rw\n";
                ++id;
            }
        }
        const std::string tableFile = home.Path() + "/mountinfo";
        CTempAgentHome::WriteFile(tableFile, table);
        Settings("sMountInfoFile=" + tableFile + "\n");
    }
    // Gives the shares in the order of the manager's map, not in the order the units were added;
    // the expected lists must follow that order.
    std::vector<int32_t> UnitWorkers()
    {
        std::vector<int32_t> result;
        for (const auto& entry : manager->GetWorkUnitMap())
            result.push_back(Workers(entry.second->GetBag()));
        return result;
    }

    std::shared_ptr<CWorkUnitManager> manager;
    int threads = 0;
    bool folderLevel = false;
};

// Ten workers over four units are 2 each with 2 left over, and the first two units in the map take
// one more: 3, 3, 2, 2.
TEST_F(WorkerPlanTest, ConfiguredPlanSharesTheWorkersInMapOrder)
{
    Units({{"a", ""}, {"B", ""}, {"c", ""}, {"d", ""}});
    Bag()->Write("EnableFolderLevelMultithread", true);
    Bag()->Write("MaxWorkers", int32_t(10));
    ASSERT_FALSE(job->ConfigureWorkersCount(manager, threads, folderLevel).IsError());
    EXPECT_EQ(4, threads);
    EXPECT_TRUE(folderLevel);
    EXPECT_EQ((std::vector<int32_t>{3, 3, 2, 2}), UnitWorkers());
    EXPECT_TRUE(log.Has(0, "Folder level threads [3] for WU  [" + home.Path() + "/u/a]"));

    // As many workers as units: not used, the job gets one worker per unit.
    manager.reset();
    // The -1 list below has four entries, not eight: after the reset this call hands out a manager
    // without the earlier units.
    ASSERT_FALSE(job->GetWorkUnitManager(manager).IsError());
    Units({{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}});
    Bag()->Write("MaxWorkers", int32_t(4));
    ASSERT_FALSE(job->ConfigureWorkersCount(manager, threads, folderLevel).IsError());
    EXPECT_EQ(1, Workers(Bag()));
    EXPECT_EQ((std::vector<int32_t>{-1, -1, -1, -1}), UnitWorkers());
}

TEST_F(WorkerPlanTest, AutomaticPlanGivesNetworkUnitsThePool)
{
    Units({{"a", "nfs4"}, {"b", "lustre"}, {"c", ""}, {"d", "nfs"}});
    Bag()->Write("RegKey:MaxScanThreads", uint32_t(4));
    ASSERT_FALSE(job->ConfigureWorkersCount(manager, threads, folderLevel).IsError());
    EXPECT_EQ(4, threads);
    EXPECT_TRUE(folderLevel);
    // network 3, pool 14, 4 each and 2 more: a and b get 5, d gets 4, the local unit 1.
    EXPECT_EQ((std::vector<int32_t>{5, 5, 1, 4}), UnitWorkers());
    // The job's own value is the sum of the unit shares: 5 + 5 + 1 + 4 = 15.
    EXPECT_EQ(15, Workers(Bag()));
    // The kinds nfs4 and nfs are counted together as NFS.
    EXPECT_TRUE(log.Has(0, "Encountered NFS[2] Gluster[0] Lustre[1] Mounts"));
}

TEST_F(WorkerPlanTest, AutomaticPlanOnlyBelowTheThreadBound)
{
    struct Case
    {
        const char* name;
        int units;
        int nfsUnits;
        int32_t maxThreads;  // 0: no setting
        int threads;
    } cases[] = {
        {"more network units than threads", 3, 3, 2, 2},
        {"default threads", 20, 1, 0, 15},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager.reset();
        ASSERT_FALSE(job->GetWorkUnitManager(manager).IsError());
        std::vector<std::pair<std::string, std::string>> units;
        // Numbers from 100 keep the names equally long, so they sort in the order of creation, and
        // the first four letters of the case name give the two cases different folders.
        for (int i = 0; i < c.units; ++i)
            units.push_back({std::string(c.name).substr(0, 4) + std::to_string(100 + i), i < c.nfsUnits ? "nfs4" : ""});
        Units(units);
        // The bag outlives a case: without the removal, the limit of 2 and the MaxWorkers written
        // by the first case would still be there when the second expects the default.
        for (const char* key : {"RegKey:MaxScanThreads", "MaxWorkers"})
        {
            if (Bag()->Exists(key))
            {
                ASSERT_FALSE(Bag()->Remove(key).IsError()) << key;
            }
        }
        if (c.maxThreads)
            Bag()->Write("RegKey:MaxScanThreads", uint32_t(c.maxThreads));
        ASSERT_FALSE(job->ConfigureWorkersCount(manager, threads, folderLevel).IsError());
        EXPECT_EQ(c.threads, threads);
        EXPECT_FALSE(folderLevel);
        EXPECT_EQ(1, Workers(Bag()));
        EXPECT_TRUE(log.HasPart(0, "Folder level multithreading will not be used."));
    }
}

// A setting of 0 falls back to the default of 15, as the log line shows, and 15 is then lowered to
// the single unit.
TEST_F(WorkerPlanTest, ThreadsCappedByUnitsAndOneThreadWritesNoMultiThread)
{
    Units({{"a", ""}});
    Bag()->Write("RegKey:MaxScanThreads", uint32_t(0));
    ASSERT_FALSE(job->ConfigureWorkersCount(manager, threads, folderLevel).IsError());
    EXPECT_EQ(1, threads);
    EXPECT_FALSE(folderLevel);
    EXPECT_EQ(1, Workers(Bag()));
    EXPECT_FALSE(Bag()->Exists("EnableMultiThread"));
    EXPECT_TRUE(log.Has(0, "MaxScanThreads is 15 but only 1 WorkUnits available. Restting MaxScanThreads to 1"));
}

// A mapper that is not a CContentMapper turns every kind of parallel scanning off, also the
// workers inside a unit; an empty manager never plans over zero threads.
TEST_F(WorkerPlanTest, UnsafeMapperAndEmptyManagerGetOneThread)
{
    Units({{"a", "nfs4"}, {"b", ""}});
    job->GetContentmapper() = std::make_shared<OtherMapper>();
    ASSERT_FALSE(job->ConfigureWorkersCount(manager, threads, folderLevel).IsError());
    EXPECT_EQ(1, threads);
    EXPECT_FALSE(folderLevel);
    // Starts as true so that the check passes only if the job itself wrote false into the bag.
    bool value = true;
    Bag()->TryRead("EnableFolderLevelMultithread", value);
    EXPECT_FALSE(value);
    EXPECT_EQ(1, Workers(Bag()));
    EXPECT_TRUE(log.HasPart(-1, "dynamic cast failed for CContentMapper"));

    // With a CContentMapper back in place, the empty manager alone accounts for the single thread
    // below. The folder-level switch is written again because the first half left it false.
    job->GetContentmapper() = std::make_shared<CContentMapper>();
    std::shared_ptr<CWorkUnitManager> empty;
    ASSERT_FALSE(job->GetWorkUnitManager(empty).IsError());
    Bag()->Write("EnableFolderLevelMultithread", true);
    ASSERT_FALSE(job->ConfigureWorkersCount(empty, threads, folderLevel).IsError());
    EXPECT_EQ(1, threads);
    EXPECT_FALSE(folderLevel);
    EXPECT_EQ(1, Workers(Bag()));
}
