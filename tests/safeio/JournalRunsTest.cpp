#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CJobJournal.h"
#include "SafeioSupport.h"
#include "support/CTempAgentHome.h"

// Runs of one job id told apart in its journal, and the places the agent home's files may not be.
namespace
{
const int64_t kJob = 42;

TEST(JournalRuns, EachRunStartsWithOneHeaderAndTheReadersSkipIt)
{
    CTempAgentHome home("safeio");
    std::vector<int> pids;
    for (const char* call : {"first", "second"})
    {
        // Each run is its own process.
        ChildResult result = RunInChild([call] {
            CJobJournal::SetRunCommandLine({"skerro", "-vm", "inst", "-j", "42", "-jt", "s3cret token", "-cn", "c1"});
            std::string failure;
            for (int i = 0; i < 2; ++i)
                if (CJobJournal::Append(kJob, call).IsError())
                    failure = "append failed";
            return std::to_string(getpid()) + failure;
        });
        ASSERT_TRUE(result.finished);
        pids.push_back(std::stoi(result.text));
    }

    EXPECT_EQ((std::vector<std::string>{"first", "first", "second", "second"}), CJobJournal::ReadLines(kJob));
    EXPECT_EQ((std::vector<std::string>{"first", "first", "second", "second"}), CJobJournal::ReadCallNames(kJob));
    EXPECT_EQ(2u, CJobJournal::ReadCalls(kJob, "second").size());
    std::vector<std::string> all;
    ASSERT_FALSE(CJobJournal::ReadAllLines(kJob, all).IsError());
    ASSERT_EQ(6u, all.size());
    const std::vector<std::string> headers = CJobJournal::ReadRunHeaders(kJob);
    ASSERT_EQ(2u, headers.size());
    EXPECT_EQ(headers[0], all[0]);
    EXPECT_EQ(headers[1], all[3]);
    for (size_t i = 0; i < headers.size(); ++i)
    {
        std::vector<std::string> fields;
        ASSERT_TRUE(CJobJournal::SplitFields(headers[i], fields)) << headers[i];
        ASSERT_EQ(12u, fields.size()) << headers[i];
        EXPECT_EQ("#run", fields[0]);
        EXPECT_EQ(24u, fields[1].size()) << fields[1]; // 2026-12-12T09:07:14.144Z
        EXPECT_EQ('Z', fields[1].back());
        EXPECT_EQ(std::to_string(pids[i]), fields[2]);
        EXPECT_EQ((std::vector<std::string>{"skerro", "-vm", "inst", "-j", "42", "-jt", "*", "-cn", "c1"}),
                  std::vector<std::string>(fields.begin() + 3, fields.end()));
        EXPECT_EQ(std::string::npos, headers[i].find("s3cret")) << headers[i];
    }
}

TEST(JournalRuns, EveryJournalOfTheRunGetsItsHeaderOnce)
{
    for (int home = 0; home < 2; ++home)
    {
        CTempAgentHome scratch("safeio");
        ASSERT_FALSE(CJobJournal::Append(kJob, "sendUpdate").IsError());
        ASSERT_FALSE(CJobJournal::Append(kJob + 1, "sendUpdate").IsError());
        ASSERT_FALSE(CJobJournal::Append(kJob, "markJobAlive").IsError());
        EXPECT_EQ(1u, CJobJournal::ReadRunHeaders(kJob).size()) << home;
        EXPECT_EQ(1u, CJobJournal::ReadRunHeaders(kJob + 1).size()) << home;
        EXPECT_EQ((std::vector<std::string>{"sendUpdate", "markJobAlive"}), CJobJournal::ReadLines(kJob));
        // A journal removed and begun again starts with a header again.
        CJobJournal::Remove(kJob);
        ASSERT_FALSE(CJobJournal::Append(kJob, "sendUpdate").IsError());
        EXPECT_EQ(1u, CJobJournal::ReadRunHeaders(kJob).size()) << home;
    }
}

TEST(JournalRuns, ASymlinkedJobsFolderIsRefusedWithItsReason)
{
    CTempAgentHome home("safeio");
    const std::string elsewhere = home.Path() + "/elsewhere";
    MakeFolders(elsewhere);
    ASSERT_EQ(0, symlink(elsewhere.c_str(), (home.Path() + "/Jobs").c_str()));

    CZuError e = CJobJournal::Append(kJob, "sendUpdate");
    ASSERT_TRUE(e.IsError());
    EXPECT_NE(std::string::npos, e.AsString(eErrorOutputText).find("symbolic link")) << e.AsString();
    // A call that cannot be journaled does not reach the job manager, and says why.
    uint32_t error = 0;
    std::string text;
    EXPECT_FALSE(CJobJournal::RecordCall(kJob, "sendUpdate", "", &error, &text));
    EXPECT_NE(0u, error);
    EXPECT_NE(std::string::npos, text.find("symbolic link")) << text;
    EXPECT_EQ(std::vector<std::string>{}, SnapshotTree(elsewhere));
}

TEST(AgentHomeRoot, RelativeOrWorldWritableHomeIsRefusedEverywhere)
{
    CTempAgentHome scratch("safeio");
    const std::string open = scratch.Path() + "/open";
    MakeFolders(open);
    ASSERT_EQ(0, chmod(open.c_str(), 0777));
    const std::string sticky = scratch.Path() + "/sticky";
    MakeFolders(sticky);
    ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
    struct Case
    {
        std::string home;
        const char* says;
    } cases[] = {
        {"relative/home", "relative path"},
        {"./home", "relative path"},
        {open, "writable by every user"},
        {sticky, "writable by every user"},
        {scratch.Path() + "/fine", nullptr},
    };
    for (const Case& c : cases)
    {
        const std::string previous = getenv("SKERRO_HOME");
        setenv("SKERRO_HOME", c.home.c_str(), 1);
        CZuError root = CAgentHome::CheckRoot();
        CZuError folder = CAgentHome::EnsureFolder(CAgentHome::JobDirectory(kJob));
        CZuError journal = CJobJournal::Append(kJob, "sendUpdate");
        CServerFixtures::Record record;
        CZuError fixture = CServerFixtures::Save(CServerFixtures::ServerFile(), record);
        CZuError settings = QDPlatformInfo::CheckSettingsFile();
        const int set = QDPlatformInfo().setString("FileSystemAgent", "nValue", "1");
        setenv("SKERRO_HOME", previous.c_str(), 1);

        for (const CZuError* e : {&root, &folder, &journal, &fixture, &settings})
        {
            EXPECT_EQ(c.says != nullptr, e->IsError()) << c.home << ": " << e->AsString();
            if (c.says)
            {
                EXPECT_NE(std::string::npos, e->AsString(eErrorOutputText).find(c.says)) << e->AsString();
            }
        }
        EXPECT_EQ(c.says != nullptr, set != 0) << c.home;
    }
    // Nothing was made in the refused homes.
    EXPECT_EQ(std::vector<std::string>{}, SnapshotTree(open));
    EXPECT_EQ(std::vector<std::string>{}, SnapshotTree(sticky));
    struct stat st;
    EXPECT_NE(0, lstat("relative", &st));
    EXPECT_NE(0, lstat("home", &st));
}
} // namespace
