// Everything in the agent home is the agent's, however the content of a delete job reaches it:
// folders of the home bound into the content at any depth, linked from the content (followed as
// the backup follows links), or moved into the content and linked back from the home. Old files
// in them pass every rule and stay; a control file reached the same way from outside the home is
// deleted; every stub can still be recalled afterwards, and the agent's own files are all there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "MountedRun.h"
#include "Base/FXString.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = CArchiveTestTree::kOldTime;

// Every old file is selected, whatever its size; access times do not count (the job itself reads
// seals and fixtures, which would otherwise make the outcome depend on the order of the scan).
const std::vector<std::string> kDeleteRules = {"deleteFilesWithoutBackup=yes",  "diskCleanupRuleFlags=4",
                                               "diskCleanupHighPercent=100",    "diskCleanupLowPercent=100",
                                               "diskCleanupAccessedDays=0",     "diskCleanupModifiedDays=30"};

// The outcome code of each path the job's delete logs name.
std::map<std::string, std::string> LoggedOutcomes(const AcceptanceHome& home, long long jobId)
{
    std::map<std::string, std::string> outcomes;
    std::error_code error;
    const std::string folder = home.Home() + "/JobResults/jobs/" + std::to_string(jobId);
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().compare(0, 7, "backup_") == 0)
            for (const std::string& line : CTempAgentHome::ReadLines(it->path().string()))
            {
                const std::vector<std::string> fields = FXString::Split(line, "|");
                if (fields.size() == 3)
                    outcomes[decodeFileName(fields[0])] = fields[2];
            }
    return outcomes;
}

// Every regular file below the folder (links not followed), made old.
std::vector<std::string> AgeFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error))
        {
            files.push_back(it->path().string());
            CTempAgentHome::SetModificationTime(it->path().string(), kOld);
        }
    return files;
}

enum class EReach
{
    eBindMounts,      // folders of the home bound into the content
    eLinksFollowed,   // links in the content to folders of the home, followed as the backup does
    eMovedAndLinked,  // folders moved out of the home into the content, linked back from the home
};

struct SReachCase
{
    const char* name;
    EReach reach;
};
}  // namespace

TEST(AcceptanceArchiveDeleteAgentFolders, EverythingInTheHomeStaysHoweverTheContentReachesIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root (CI runs as root)";
    const SReachCase cases[] = {{"bind mounts", EReach::eBindMounts},
                                {"links followed", EReach::eLinksFollowed},
                                {"moved into the content and linked", EReach::eMovedAndLinked}};
    long long jobId = 8100;
    for (const SReachCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++jobId;
        AcceptanceHome acceptance;
        CArchiveTestTree tree("agenthome");
        CArchiveTestTree elsewhere("elsewhere");
        ASSERT_FALSE(tree.Path().empty());
        ASSERT_FALSE(elsewhere.Path().empty());
        const std::string home = acceptance.Home();
        ASSERT_TRUE(acceptance.DefineClient()) << acceptance.Err();
        std::vector<std::string> subclient = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree.Path()};
        for (const std::string& rule : kDeleteRules)
            subclient.insert(subclient.end(), {"--option", rule});
        ASSERT_EQ(0, acceptance.Admin(subclient)) << acceptance.Err();
        CTempAgentHome::WriteFile(home + "/settings.ini", std::string("[FileSystemAgent]\nDeleteFileJob=1\n") +
                                                              (c.reach == EReach::eLinksFollowed ? "nBackupSymLinkData=1\n" : ""));

        // A stub with its seal and archive copy; files in the management-server folder and deep
        // in the temporary folder; control files in the content and outside both.
        const std::string stub = tree.MakeFile("docs/stubbed.bin", 5000, kOld, kOld);
        const std::string data = CTempAgentHome::ReadFile(stub);
        ASSERT_EQ(0, acceptance.Hsm({"stub", stub})) << acceptance.Err();
        CTempAgentHome::WriteFile(home + "/Server/old.bin", std::string(3000, 's'));
        std::filesystem::create_directories(home + "/Temp/deep/er/est");
        CTempAgentHome::WriteFile(home + "/Temp/deep/er/est/old.bin", std::string(3000, 't'));
        std::vector<std::string> controls = {tree.MakeControlFile("plain/control.bin")};
        const std::string outside = elsewhere.MakeControlFile("data/control.bin");

        // Folders of the home at several depths, and a folder outside it, as the content reaches them.
        const std::map<std::string, std::string> reached = {{home + "/HSM", tree.At("view/hsm")},
                                                            {home + "/HSM/seals", tree.At("view/seals")},
                                                            {home + "/Server", tree.At("view/server")},
                                                            {home + "/Temp/deep/er", tree.At("view/deep")},
                                                            {elsewhere.At("data"), tree.At("view/elsewhere")}};
        if (c.reach == EReach::eMovedAndLinked)
            for (const char* folder : {"/HSM/seals", "/Server", "/Temp/deep/er"})
            {
                const std::string moved = tree.At("moved") + folder;
                std::filesystem::create_directories(std::filesystem::path(moved).parent_path());
                // The home (under TMPDIR) and the tree (the archive trees' root) may lie on two
                // file systems: there the folder is copied, links as links, and the original removed.
                std::error_code error;
                std::filesystem::rename(home + folder, moved, error);
                if (error == std::errc::cross_device_link)
                {
                    std::filesystem::copy(home + folder, moved,
                                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
                    std::filesystem::remove_all(home + folder);
                }
                else
                    ASSERT_FALSE(error) << home + folder << ": " << error.message();
                std::filesystem::create_directory_symlink(moved, home + folder);
            }
        else
        {
            std::filesystem::create_directories(tree.At("view"));
            for (const auto& entry : reached)
                if (c.reach == EReach::eBindMounts)
                    std::filesystem::create_directories(entry.second);
                else
                    std::filesystem::create_directory_symlink(entry.first, entry.second);
            controls.push_back(outside);
        }
        // Every file of these folders of the agent, old.
        std::set<std::string> kept;
        for (const std::string& folder : {home + "/HSM", home + "/Server", home + "/Temp", tree.At("moved")})
            for (const std::string& file : AgeFiles(folder))
                kept.insert(std::filesystem::canonical(file).string());
        ASSERT_GE(kept.size(), 5u);

        std::string err;
        int code = -1;
        if (c.reach == EReach::eBindMounts)
        {
            // The mounts live in a mount namespace of the run's own and go with it, whatever happens.
            const SMountedRun run = RunWithMounts(
                [&]() -> std::string {
                    for (const auto& entry : reached)
                    {
                        const std::string failed = BindMount(entry.first, entry.second, false);
                        if (!failed.empty())
                            return failed;
                    }
                    return std::string();
                },
                [&](std::string& out, std::string& errText) {
                    const int result = acceptance.Scan(jobId, 2, {"-stub"});
                    out = acceptance.Out();
                    errText = acceptance.Err();
                    return result;
                });
            if (run.skipped)
                GTEST_SKIP() << run.why;
            ASSERT_EQ("", run.why);
            code = run.code;
            err = run.err;
        }
        else
        {
            code = acceptance.Scan(jobId, 2, {"-stub"});
            err = acceptance.Err();
        }
        ASSERT_EQ(0, code) << err;

        // The controls first: the rules select what reaches them, so what stays, stays for
        // being the agent's.
        for (const std::string& path : controls)
            EXPECT_FALSE(CTempAgentHome::Exists(path)) << path << " passes every rule and must be gone\n" << err;
        for (const std::string& path : kept)
            EXPECT_TRUE(CTempAgentHome::Exists(path)) << path << " is the agent's\n" << err;
        const std::set<std::string> controlPaths = {controls[0], outside, tree.At("view/elsewhere/control.bin")};
        for (const auto& outcome : LoggedOutcomes(acceptance, jobId))
            EXPECT_TRUE(controlPaths.count(outcome.first) || outcome.second != "0") << "deleted: " << outcome.first;
        EXPECT_EQ(0, acceptance.Hsm({"recall", stub})) << acceptance.Err();
        EXPECT_EQ(data, CTempAgentHome::ReadFile(stub));
        if (!::testing::Test::HasFailure())
            AcceptanceHome::Outcome(std::string(c.name) + ": " + std::to_string(kept.size()) +
                                    " files of the agent kept, the controls deleted, the stub recalled");
    }
}
