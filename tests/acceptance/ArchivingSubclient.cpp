#include "ArchivingSubclient.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "Base/CAgentHome.h"
#include "Base/FXString.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CTempAgentHome.h"

int AddArchivingSubclient(AcceptanceHome& home, const std::string& tree, const std::vector<std::string>& options, const std::string& app)
{
    std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", app, "--content", tree};
    for (const std::string& option : options)
        arguments.insert(arguments.end(), {"--option", option});
    return home.AdminToDefine(arguments);
}

const std::vector<std::string> kOldDatDeleteRules = {
    "deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4",     "diskCleanupHighPercent=100", "diskCleanupLowPercent=100",
    "diskCleanupAccessedDays=30",   "diskCleanupModifiedDays=30", "diskCleanupMinFileSizeKB=1", "diskCleanupFileTypes=*.dat"};

const std::vector<std::string> kOldFileDeleteRules = {
    "deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4",     "diskCleanupHighPercent=100", "diskCleanupLowPercent=100",
    "diskCleanupAccessedDays=30",   "diskCleanupModifiedDays=30", "diskCleanupMinFileSizeKB=1"};

bool DefineOldDatDeleteJob(AcceptanceHome& home, const std::string& tree, const std::string& app)
{
    if (!home.DefineClient())
        return false;
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");
    return AddArchivingSubclient(home, tree, kOldDatDeleteRules, app) == 0;
}

namespace
{
// The archive manager knows realmset 2 and has every archive copy; the fixture of the archiving test
// kind of skerro-test, empty when the server folder cannot be made.
std::string DefineArchiveManager(AcceptanceHome& home)
{
    if (mkdir(CAgentHome::ServerDirectory().c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    CTempAgentHome::WriteFile(CAgentHome::ServerDirectory() + "/archivemanager.json",
                              R"({"realmsets": [{"number": "2", "id": "2"}], "afileCopies": []})");
    const std::string fixture = home.Base() + "/archiving.kind";
    CTempAgentHome::WriteFile(fixture, "job = archiving\nbag.Client:IndexV2 = bool false\n");
    return fixture;
}
}  // namespace

std::string DefineStubPruningJob(AcceptanceHome& home, const std::string& tree, const std::string& app)
{
    if (!home.DefineClient() ||
        AddArchivingSubclient(home, tree,
                              {"diskCleanupHighPercent=100", "diskCleanupLowPercent=100", "diskCleanupFileTypes=*.none", "stubPruning=1",
                               "stubPruningRetentionDays=30", "honorArchiverRetention=yes", "archiverRetentionDays=30"},
                              app) != 0)
        return std::string();
    if (QDPlatformInfo().setNumber("FileSystemAgent", "nJobBasedStubPruningIntervalInDays", 0) != 0)
        return std::string();
    return DefineArchiveManager(home);
}

bool DefineOldFileDeleteAndPruning(AcceptanceHome& home, const std::string& tree, std::string& fixture)
{
    if (!home.DefineClient())
        return false;
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");
    std::vector<std::string> options = kOldFileDeleteRules;
    options.insert(options.end(), {"stubPruning=3", "stubPruningRetentionDays=30", "honorArchiverRetention=yes",
                                   "archiverRetentionDays=30"});
    if (AddArchivingSubclient(home, tree, options) != 0)
        return false;
    fixture = DefineArchiveManager(home);
    return !fixture.empty();
}

void PruneStubs(AcceptanceHome& home, const std::string& fixture, long long jobId)
{
    ASSERT_EQ(0, QDPlatformInfo().setNumber("FileSystemAgent", "DeleteFileJob", 0));
    ASSERT_EQ(0, home.TestKindScan(fixture, jobId, 1, {"-stub"})) << home.Err();
    ASSERT_EQ(0, QDPlatformInfo().setNumber("FileSystemAgent", "DeleteFileJob", 1));
}

namespace
{
// Each line of the job's delete logs (backup_<job>_<attempt>.log), split at '|', in the order of
// the attempts: a folder lists its files in an order of the file system's own, which differs from
// one machine to the next.
std::vector<std::vector<std::string>> DeleteLogFields(long long jobId)
{
    const std::string folder = CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(jobId);
    const std::string prefix = "backup_" + std::to_string(jobId) + "_";
    std::map<unsigned long long, std::string> logs;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            logs[std::strtoull(name.c_str() + prefix.size(), nullptr, 10)] = it->path().string();
    }
    std::vector<std::vector<std::string>> lines;
    for (const auto& log : logs)
        for (const std::string& line : CTempAgentHome::ReadLines(log.second))
            lines.push_back(FXString::Split(line, "|"));
    return lines;
}
}  // namespace

std::map<std::string, std::vector<std::string>> DeleteLogCodes(long long jobId)
{
    std::map<std::string, std::vector<std::string>> codes;
    for (const std::vector<std::string>& fields : DeleteLogFields(jobId))
        if (fields.size() == 3)
            codes[decodeFileName(fields[0])].push_back(fields[2]);
    return codes;
}

std::map<std::string, std::vector<std::string>> RemovedSizes(long long jobId)
{
    std::map<std::string, std::vector<std::string>> sizes;
    for (const std::vector<std::string>& fields : DeleteLogFields(jobId))
        if (fields.size() == 3 && fields[2] == "0")
            sizes[decodeFileName(fields[0])].push_back(fields[1]);
    return sizes;
}
