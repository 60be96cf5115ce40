// The delete job's records run out of space (a small tmpfs over the job's folder): the deleting
// stops, and the job manager's cause names the record file that could not be written, not a
// work file the cleanup could not write afterwards on the same disk.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "MountedRun.h"
#include "Base/CAgentHome.h"
#include "support/CArchiveTestTree.h"

TEST(AcceptanceArchiveDeleteFullDisk, CauseNamesTheRecordThatCouldNotBeWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting over the job's folder needs root (CI runs as root)";
    AcceptanceHome home;
    CArchiveTestTree tree("recordfull");
    ASSERT_FALSE(tree.Path().empty());
    ASSERT_TRUE(home.DefineClient());
    std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree.Path()};
    for (const char* rule : {"deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4", "diskCleanupHighPercent=100",
                             "diskCleanupLowPercent=100", "diskCleanupAccessedDays=30", "diskCleanupModifiedDays=30"})
        arguments.insert(arguments.end(), {"--option", rule});
    ASSERT_EQ(0, home.Admin(arguments)) << home.Err();
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");
    // Long names make long record lines: the tmpfs fills after a few dozen files.
    std::vector<std::string> files;
    for (int i = 0; i < 60; ++i)
        files.push_back(tree.MakeControlFile("many/" + std::string(180, 'n') + std::to_string(i) + ".bin", 3000));

    const long long jobId = 8501;
    const std::string folder = CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(jobId);
    ASSERT_FALSE(CAgentHome::EnsureFolder(folder).IsError());
    const SMountedRun run = RunWithMounts(
        [&]() -> std::string {
            return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k,mode=0750") == 0
                       ? std::string()
                       : std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        },
        [&](std::string& out, std::string& err) {
            const int code = home.Scan(jobId, 2, {"-stub"});
            out = home.Out();
            err = home.Err();
            return code;
        });
    if (run.skipped)
        GTEST_SKIP() << run.why;
    ASSERT_EQ("", run.why);
    EXPECT_EQ(4, run.code) << run.err;
    // Some files went before the space ran out: the rules select them all.
    size_t gone = 0;
    for (const std::string& path : files)
        gone += CTempAgentHome::Exists(path) ? 0 : 1;
    EXPECT_GT(gone, 0u) << run.err;
    EXPECT_LT(gone, files.size()) << run.err;

    const std::vector<std::string> causes = home.JournalCalls(jobId, "setPendingCause");
    ASSERT_FALSE(causes.empty()) << AcceptanceHome::Joined(home.Journal(jobId));
    const std::string& last = causes.back();
    EXPECT_NE(std::string::npos, last.find("No space left on device")) << last;
    const bool namesRecord = last.find(folder + "/intent_" + std::to_string(jobId) + "_") != std::string::npos ||
                             last.find(folder + "/backup_" + std::to_string(jobId) + "_") != std::string::npos;
    EXPECT_TRUE(namesRecord) << last;
    EXPECT_EQ(std::string::npos, last.find("DCTmp.qdf")) << last;
    if (!::testing::Test::HasFailure())
        AcceptanceHome::Outcome(std::to_string(gone) + " files deleted before the records' disk was full; the cause: " + last);
}
