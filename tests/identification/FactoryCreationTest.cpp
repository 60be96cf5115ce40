// Creation of the job and callback objects of every job type.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/qdcast.h"
#include "IdentificationFixture.h"
#include "Scan/CScanJobFactory.h"

namespace
{
// A row exists for each value that yields a job object. A null callback means that the job exists
// but no callback class goes with it, as for values 1 and 3, while a value without a row must
// yield neither object. Both texts are compared in full with AsString() of the created object.
struct Row
{
    const char* job;
    const char* callback;
};

// The job-type table: job class and callback class of every value that has one.
const std::map<uint32_t, Row> kTable = {
    {1, {"ScanJob/ClientOnDemand", nullptr}},
    {2, {"ScanJob/FileSystem/FileSystemUnix", "CUnixScanJobCallback"}},
    {3, {"ScanJob/FileSystem/FileSystemUnix", nullptr}},
    {5, {"ScanJob/FileSystem/FileSystemUnix", "CUnixScanJobCallback"}},
    {8, {"ScanJob/FileSystem/FileSystemUnix/OnDemand", "CUnixScanJobOnDemandCallback"}},
    {11, {"ScanJob/SnapBackup", "CScanJobSnapBackupCallback"}},
    {12, {"ScanJob/FileSystem/FileSystemUnix/SnapCatalog", "CScanJobSnapCatalogCallback"}},
    {15, {"ScanJob/FileSystem/FileSystemUnix", "/CScanJobCallback/LorestackCallback"}},
    {16, {"ScanJob/FileSystem/FileSystemUnix", "/CScanJobCallback:CScanJobCallbackProxyClient"}},
    {17, {"ScanJob/DDBFileSystem", "CUnixScanJobCallback/DDBFileSystem"}},
    {30, {"ScanJob/FileSystem/FileSystemUnix/SnapCatalog/SnapDeferredCatalog", "CScanJobSnapDeferredCatalogCallback"}},
    {32, {"ScanJob/FileSystem/Analytics", "CUnixScanJobCallback/Analytics"}},
    {33, {"CScanJobSolrCloud", "CScanJobCallbackSolrCloud"}},
    {34, {"ScanJob/FileSystem/Analytics/HYV", "CUnixScanJobCallback/Analytics/HYV"}},
    {35, {"ScanJob/FileSystem/Analytics/HYV", "CUnixScanJobCallback/Analytics/HYV"}},
    {36, {"BlockLevelCatalog", "CScanJobSnapCatalogCallback/BlockLevelCatalogCallback"}},
    {37, {"BlockLevelBackup", "CScanJobSnapBackupCallback/BlockLevelBackupCallback"}},
    {42, {"ScanJob/FileSystem/FileSystemUnix/Brindle", "CUnixScanJobCallback/Brindle"}},
    {44, {"ScanJob/FileSystem/FileSystemUnix/SnapCatalog/SnapCatalogSnapDiff", "CScanJobSnapCatalogSnapDiffCallback"}},
    {48, {"ScanJob/FileSystem/FileSystemUnix/SnapCatalog/SnapBackupWithScan", "CScanJobSnapBackupWithScanCallback"}},
    {51, {"ScanJob/FileSystem/FileSystemUnix", "CUnixScanJobCallback"}},
    {52, {"ScanJob/FileSystem/FileSystemUnix/SnapCatalog/SnapCatalogDirectCopy", "CScanJobSnapCatalogDirectIndexCallback"}},
    {53, {"CScanJobDeVaru", "CScanJobCallbackSolrCloud"}},
    {54, {"ScanJob/FileSystem/FileSystemUnix/SnapCatalog/SnapBackupWithScan/SnapJobSnapBackupWithScanDB", "CScanJobSnapBackupWithScanCallbackDB"}},
    {55, {"ScanJob/FileSystem/FileSystemUnix/FileArchiving/Delete", "CUnixScanJobCallback/Brindle/FileArchiving/Delete"}},
};

class FactoryCreationTest : public IdentificationFixture
{
};

// Walks through the values in order with one factory and takes each expectation from the table, so
// a new job type needs a row here before this test accepts it.
TEST_F(FactoryCreationTest, EveryTypeBuildsTheClassesOfTheTable)
{
    // This factory never identifies anything, so value 5 must give the plain pair that its row
    // names.
    CScanJobFactory factory("Instance001");
    // The range runs past 55, the highest key, and through gaps such as 4 and 50, so values
    // without a row are checked for null results too.
    for (uint32_t value = 0; value <= 57; ++value)
    {
        // The log checks search for parts of lines, so lines of an earlier value must be gone.
        // Value 3 logs "Unsupported Job Type FileSystemSnapApp", which contains the text that
        // value 5 must not find, "Unsupported Job Type FileSystem".
        ClearLog();
        const EScanJobType type = EScanJobType::FromNumber(value);
        auto row = kTable.find(value);
        const char* jobName = row == kTable.end() ? nullptr : row->second.job;
        const char* callbackName = row == kTable.end() ? nullptr : row->second.callback;

        CScanJobPtr job = factory.CreateScanJob(type);
        if (jobName)
        {
            // The assertion must come before the dereferences below. When it fails it leaves the
            // whole test, so later values stay unchecked in that run.
            ASSERT_TRUE(job) << value;
            EXPECT_EQ(jobName, job->AsString()) << value;
            EXPECT_EQ("Instance001", job->GetInstance()) << value;
        }
        else
        {
            EXPECT_FALSE(job) << value;
        }
        // This has to run before the callback is created, because an unsupported callback logs at
        // level -1 and would fail the check. Lines above level 0 are tolerated, and a null job
        // must be just as quiet as a created one.
        for (const LogLine& line : Lines())
            EXPECT_GT(line.level, 0) << "job creation logs nothing for " << value << ": " << line.text;

        CScanJobCallbackPtr callback = factory.CreateScanJobCallback(type);
        // The text uses the name of the type, so a value without a name is expected as, for
        // example, "Unsupported Job Type Unknown(4)".
        const std::string unsupported = "Unsupported Job Type " + type.AsString();
        if (callbackName)
        {
            ASSERT_TRUE(callback) << value;
            EXPECT_EQ(callbackName, callback->AsString()) << value;
            EXPECT_FALSE(LoggedAnyLevel(unsupported)) << value;
        }
        else
        {
            EXPECT_FALSE(callback) << value;
            // A missing callback must be reported at level -1, unlike a missing job, which only
            // comes back as null.
            EXPECT_TRUE(Logged(-1, unsupported)) << value << "\n" << DumpLog();
        }
        EXPECT_FALSE(LoggedAnyLevel("Using SQLite based")) << value;
    }
}

// CreateScanJobObject only picks and builds the class. The instance name given to the factory
// reaches the job through CreateScanJob, so callers of the bare form get an empty name.
TEST_F(FactoryCreationTest, BareJobObjectHasNoInstanceName)
{
    CScanJobFactory factory("Instance001");
    CScanJobPtr job = factory.CreateScanJobObject(EScanJobType::eFileSystem);
    ASSERT_TRUE(job);
    EXPECT_EQ("", job->GetInstance());
    EXPECT_FALSE(factory.CreateScanJobObject(EScanJobType::FromNumber(50)));
}

TEST_F(FactoryCreationTest, ClientOnDemandNameEndsWithItsKind)
{
    CScanJobFactory factory("Instance001");
    CScanJobPtr job = factory.CreateScanJob(EScanJobType::eClientOnDemand);
    ASSERT_TRUE(job);
    const std::string name = job->AsString();
    // Without this guard a shorter name would make the unsigned subtraction below wrap around, and
    // substr would throw. With "ScanJob/ClientOnDemand" the sizes are 22 and 15, so the compared
    // part starts at 7.
    ASSERT_GE(name.size(), std::string("/ClientOnDemand").size());
    EXPECT_EQ("/ClientOnDemand", name.substr(name.size() - std::string("/ClientOnDemand").size()));
}

// Identification that read "nUseSQLiteDirchange" = 1 switches type 5, and only type 5, to the
// SQLite dir-change pair, with a line for each object.
TEST_F(FactoryCreationTest, TypeFiveSwitchesToSQLiteOnlyAfterIdentification)
{
    Subclient(2, 17, 29);
    Setting("nUseSQLiteDirchange", "1");
    CScanJobFactory factory("Instance001");

    // The setting is already stored at this point, yet the plain class is expected: creation does
    // not look at the setting itself but depends on what identification has noted in the factory.
    CScanJobPtr job = factory.CreateScanJob(EScanJobType::eFileSystem);
    ASSERT_TRUE(job);
    EXPECT_EQ("ScanJob/FileSystem/FileSystemUnix", job->AsString());
    EXPECT_FALSE(LoggedAnyLevel("Using SQLite based"));

    // This call reads the setting and changes the state of the factory, so it must stand between
    // the plain creation above and the SQLite creations below.
    ASSERT_TRUE(factory.IdentifyScanJobType(Args("-a 2:17")).IsSelected(EScanJobType::eFileSystem));
    ClearLog();
    for (int run = 0; run < 2; ++run)  // every later creation of the same factory
    {
        job = factory.CreateScanJob(EScanJobType::eFileSystem);
        CScanJobCallbackPtr callback = factory.CreateScanJobCallback(EScanJobType::eFileSystem);
        ASSERT_TRUE(job);
        ASSERT_TRUE(callback);
        EXPECT_EQ("ScanJob/FileSystem/FileSystemUnix/SQLiteDirchange", job->AsString());
        EXPECT_EQ("CUnixScanJobCallback/SQLiteDirchange", callback->AsString());
        EXPECT_TRUE(Logged(0, "Using SQLite based ScanJob"));
        EXPECT_TRUE(Logged(0, "Using SQLite based ScanJobCallback"));
    }

    ClearLog();
    // This type shares its plain job and callback classes with type 5, so it shows that the switch
    // depends on the type asked for and not on the class that would be built.
    job = factory.CreateScanJob(EScanJobType::eKeyhubDisasterRecovery);
    CScanJobCallbackPtr callback = factory.CreateScanJobCallback(EScanJobType::eKeyhubDisasterRecovery);
    EXPECT_EQ("ScanJob/FileSystem/FileSystemUnix", job->AsString());
    EXPECT_EQ("CUnixScanJobCallback", callback->AsString());
    EXPECT_FALSE(LoggedAnyLevel("Using SQLite based"));
}

// Needs neither an agent home nor a log capture, hence a plain test without the fixture.
TEST(EScanJobTypeTest, TextsAndValueSemantics)
{
    EXPECT_EQ("None", EScanJobType().AsString());
    EXPECT_EQ("FileSystem", EScanJobType(EScanJobType::eFileSystem).AsString());
    EXPECT_EQ("Unknown(50)", EScanJobType::AsString(50));
    EXPECT_EQ("Unknown(4)", EScanJobType::AsString(4));
    EXPECT_EQ("Unknown(56)", EScanJobType::FromNumber(56).AsString());
    // Every value of the table has a name of its own.
    std::map<std::string, uint32_t> seen;
    for (const auto& entry : kTable)
    {
        const std::string text = EScanJobType::AsString(entry.first);
        EXPECT_EQ(std::string::npos, text.find("Unknown")) << entry.first;
        // The second member of the emplace result is false when the key is already present, so two
        // values with the same text fail here and the shared text is printed.
        EXPECT_TRUE(seen.emplace(text, entry.first).second) << text;
    }

    EScanJobType source(EScanJobType::eFileArchivingDelete);
    EScanJobType copy(source);
    EScanJobType assigned;
    assigned = source;
    EXPECT_TRUE(copy.IsSelected(EScanJobType::eFileArchivingDelete));
    EXPECT_TRUE(assigned.IsSelected(EScanJobType::eFileArchivingDelete));
    // Assigning an enumerator replaces the value held before. The copy made earlier must still
    // hold 55 afterwards, which the next checks read through both numeric conversions.
    assigned = EScanJobType::eSnapCatalog;
    EXPECT_TRUE(assigned.IsSelected(EScanJobType::eSnapCatalog));
    EXPECT_EQ(55u, uint32_t(EScanJobType::ENUM(copy)));
    EXPECT_EQ(55u, qdcast::u<EScanJobType>(copy));
}
} // namespace
