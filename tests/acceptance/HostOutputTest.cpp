// What the person running a scan sees: the summary that closes each phase and its counts, the
// real cause of a failed phase, the job manager's journal of a failure that is not an event
// message, and no secret anywhere in what the programs print or write.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "AcceptanceHome.h"
#include "support/RunProgram.h"
#include "support/RunProgramWithInput.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

long long SummaryNumber(const std::string& err, const std::string& label)
{
    const std::string value = SummaryValue(err, label);
    return value.empty() ? -1 : std::atoll(value.c_str());
}

// The lines of the collect files of one level ("CollectTot<n>.qdf" or "CollectInc<n>.qdf"), as a
// reader of them counts: item lines (the hard-link records "# <inode> ..." included; the markers
// that begin with '?', the "%SCFILES%" lines and the hard-link file's "# /" header not), the
// deleted-item lines ("??d" files, "??D" folders) and the ancestor lines ("?f?"), those within
// the content (the content folder or a folder below it) apart.
struct CollectLines
{
    size_t items = 0;
    size_t deleted = 0;
    size_t ancestors = 0;
    size_t ancestorsWithin = 0;
};

CollectLines CountCollectLines(const std::string& results, int level, const std::string& content)
{
    const std::string base = level == 1 ? "CollectTot" : "CollectInc";
    CollectLines counts;
    DIR* folder = ::opendir(results.c_str());
    if (!folder)
        return counts;
    while (dirent* entry = ::readdir(folder))
    {
        const std::string name = entry->d_name;
        if (!StartsWith(name, base) || name.size() <= base.size() + 4 || name.compare(name.size() - 4, 4, ".qdf") != 0 ||
            name.find_first_not_of("0123456789", base.size()) != name.size() - 4)
            continue;
        for (const std::string& line : CTempAgentHome::ReadLines(results + "/" + name))
        {
            if (StartsWith(line, "??d") || StartsWith(line, "??D"))
                ++counts.deleted;
            else if (StartsWith(line, "?f?"))
            {
                ++counts.ancestors;
                counts.ancestorsWithin += line.substr(3) == content || StartsWith(line.substr(3), content + "/");
            }
            else if (StartsWith(line, "?") || StartsWith(line, "%SCFILES%") || line == "# /" || line.empty())
                continue;
            else
                ++counts.items;
        }
    }
    ::closedir(folder);
    return counts;
}

bool MakeOddTree(const std::string& root, const char* files)
{
    std::string out, err;
    return RunProgram({"/usr/bin/python3", std::string(SKERRO_SOURCE_DIR) + "/bench/mktree.py", root, "--files", files,
                       "--per-dir", "20", "--fanout", "3", "--odd"},
                      out, err) == 0;
}

// The summary's counts are the collect files' lines and the failure list's, on a real tree with
// odd names and hard links, through a full and an incremental with changed, added and deleted
// files, a deleted folder and a folder the scan may not read.
TEST(AcceptanceHostOutput, SummaryCountsAreTheLinesOfTheWorkFiles)
{
    AcceptanceHome home;
    const std::string data = home.Tree() + "/data";
    ASSERT_TRUE(MakeOddTree(data, "300"));
    // Hard-linked files are recorded together, in records of their own.
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nHLINK=Y\n");
    const bool asUser = home.RunAsNobody();
    if (::geteuid() == 0 && !asUser)
        GTEST_SKIP() << "no unprivileged user to run the scan as, so a folder cannot be made unreadable to it";
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    AcceptanceHome::LetTheSecondPass();

    struct Phase
    {
        const char* name;
        long long job;
        int level;
    };
    for (const Phase& phase : {Phase{"full", 5001, 1}, Phase{"incremental", 5002, 2}})
    {
        SCOPED_TRACE(phase.name);
        if (phase.level == 2)
        {
            // Changed, added and deleted files, a deleted folder, and a folder that cannot be read.
            std::string out, err;
            ASSERT_EQ(0, RunProgram({"/usr/bin/python3", std::string(SKERRO_SOURCE_DIR) + "/bench/mktree.py", data,
                                     "--mutate", "20"},
                                    out, err))
                << err;
            std::filesystem::remove_all(data + "/d01");
            ASSERT_EQ(0, ::chmod((data + "/d02").c_str(), 0));
        }
        const int code = home.Scan(phase.job, phase.level, phase.level == 2 ? std::vector<std::string>{"-incimage"}
                                                                            : std::vector<std::string>{});
        if (phase.level == 2)
            ::chmod((data + "/d02").c_str(), 0755);
        ASSERT_EQ(phase.level == 2 ? 5 : 0, code) << home.Err();
        ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
        const std::string err = home.Err();
        EXPECT_TRUE(Contains(err, "skerro: summary of job " + std::to_string(phase.job) + " (" + phase.name + " scan)\n"))
            << err;

        const CollectLines lines = CountCollectLines(home.Results(), phase.level, home.Tree());
        const std::vector<std::string> failures = home.FailureLines();
        EXPECT_GT(lines.items, 0u);
        EXPECT_EQ((long long)lines.items, SummaryNumber(err, "items to back up")) << err;
        EXPECT_EQ((long long)lines.deleted, SummaryNumber(err, "deleted items")) << err;
        EXPECT_EQ((long long)failures.size(), SummaryNumber(err, "failures")) << err;
        // The folders above the content apart from the unchanged folders within it that lead to
        // a changed item (an incremental lists those as ancestors too).
        const size_t above = lines.ancestors - lines.ancestorsWithin;
        EXPECT_TRUE(Contains(SummaryValue(err, "folders"),
                             lines.ancestorsWithin == 0
                                 ? "(and " + std::to_string(above) + " above the content, listed as ancestors)"
                                 : "(and " + std::to_string(above) + " above the content and " +
                                       std::to_string(lines.ancestorsWithin) + " within it, listed as ancestors)"))
            << err;
        if (phase.level == 2)
            EXPECT_GT(lines.ancestorsWithin, 0u) << "the incremental lists no unchanged folder as an ancestor";
        EXPECT_EQ(home.Results(), SummaryValue(err, "results folder")) << err;
        EXPECT_EQ("1", SummaryValue(err, "streams")) << err;
        EXPECT_TRUE(Contains(SummaryValue(err, "elapsed"), " s")) << err;
        if (phase.level == 1)
        {
            EXPECT_EQ(0u, lines.deleted);
            EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
        }
        else
        {
            // The deleted folder and files are named, the unreadable folder is a failure the
            // summary counts and points to.
            EXPECT_GT(lines.deleted, 1u);
            EXPECT_EQ(1u, failures.size()) << testing::PrintToString(failures);
            EXPECT_EQ("1, listed in " + home.Results() + "/scan_Failures.qdf", SummaryValue(err, "failures")) << err;
        }
        AcceptanceHome::Outcome(std::string(phase.name) + ": summary says " + SummaryValue(err, "items to back up") +
                                " items, " + SummaryValue(err, "deleted items") + " deleted, " +
                                std::to_string(SummaryNumber(err, "failures")) + " failure(s); the collect files hold " +
                                std::to_string(lines.items) + " item and " + std::to_string(lines.deleted) +
                                " deleted lines");
        if (phase.level == 1)
        {
            ASSERT_TRUE(home.FinishBackupPhase(phase.job, 1)) << home.Err();
        }
    }
}

// A phase that fails says why on standard error (the real cause, down to what the system said),
// closes with what is known in its summary, and the journal names a failure that is no event
// message by its kind, number and text.
TEST(AcceptanceHostOutput, FailedPhaseShowsItsCauseAndWhatIsKnown)
{
    struct Case
    {
        const char* name;
        const char* settings;          // extra agent settings
        bool missingContent;           // the subclient's content path does not exist
        std::vector<std::string> err;  // standard error holds each
        const char* journal;           // a journal line
    };
    const Case cases[] = {
        {"content path missing", "", true,
         {"failure sent to the job manager: No content could be scanned\n  cause: Content path [<missing>] does not exist\n"
          "  cause: No such file or directory (errno 2)\n",
          "skerro: summary of job 6001 (full scan, failed)\n  items to back up  none: the phase failed\n",
          "\n  failures          1 (no failure list; named below)\n    <missing>: No such file or directory (errno 2)\n",
          "\n  results folder    <results>\n"},
         "setPendingCause 0x1100000b"},
        {"scan retries used up", "MaxScanRetries=0\n", false,
         {"failure sent to the job manager: No scan pass ran\n  cause: Scan exceeds max scan retries!\n",
          "skerro: summary of job 6001 (full scan, failed)\n"},
         "setPendingCause win32 0x13000457 \"Scan exceeds max scan retries!\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        const std::string missing = home.Tree() + "/not-there";
        ASSERT_TRUE(home.DefineSubclient(c.missingContent ? std::vector<std::string>{"--content", missing}
                                                          : std::vector<std::string>{}))
            << home.Err();
        if (c.missingContent)
        {
            ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--remove", "content", home.Tree()})) << home.Err();
        }
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini", std::string("[FileSystemAgent]\n") + c.settings);

        EXPECT_EQ(4, home.Scan(6001, 1)) << home.Err();
        const std::string err = home.Err();
        EXPECT_TRUE(Contains(err, "skerro: scan phase failed; failure sent to the job manager: ")) << err;
        for (std::string part : c.err)
        {
            for (const auto& name : {std::make_pair(std::string("<missing>"), missing),
                                     std::make_pair(std::string("<results>"), home.Results())})
                if (part.find(name.first) != std::string::npos)
                    part.replace(part.find(name.first), name.first.size(), name.second);
            EXPECT_TRUE(Contains(err, part)) << "missing [" << part << "] in\n" << err;
        }
        EXPECT_FALSE(Contains(err, "final status 0x0")) << err;
        bool journaled = false;
        for (const std::string& line : home.Journal(6001))
            journaled = journaled || line == c.journal;
        EXPECT_TRUE(journaled) << c.journal << "\n" << testing::PrintToString(home.Journal(6001));
        // The log's line shows the status the scan really ended with, and the cause.
        const std::string log = CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log");
        EXPECT_TRUE(Contains(log, "File Scan job failed. HasContent=[") && Contains(log, "ScanStatus=[0x0], Cause: "))
            << log;
        std::string causes = err.substr(err.find("\n  cause: ") + 1, err.find("\nskerro: summary") - err.find("\n  cause: ") - 1);
        for (size_t at = causes.find('\n'); at != std::string::npos; at = causes.find('\n', at))
            causes.replace(at, 1, " /");
        AcceptanceHome::Outcome(std::string(c.name) + ":" + causes);
    }
}

// A content path that cannot be reached says why in the words of what the system answered: one
// that is not there does not exist, any other answer (a file on the way) cannot be read; the same
// for the subclient's content and for the paths an ad-hoc job names.
TEST(AcceptanceHostOutput, AContentPathThatIsNotThereSaysItDoesNotExist)
{
    const struct
    {
        const char* name;
        bool adHoc;          // the path is the ad-hoc job's, not the subclient's content
        const char* path;    // below the tree
        const char* cause;   // "%s": the path
    } cases[] = {
        {"content not there", false, "/not-there", "cause: Content path [%s] does not exist\n  cause: No such file or directory"},
        {"content below a file", false, "/file/below", "cause: Cannot read content path [%s]\n  cause: Not a directory"},
        {"ad-hoc path not there", true, "/not-there", "cause: Content path [%s] does not exist\n  cause: No such file or directory"},
        {"ad-hoc path below a file", true, "/file/below", "cause: Cannot read content path [%s]\n  cause: Not a directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        const std::string path = home.Tree() + c.path;
        if (c.adHoc)
        {
            ASSERT_TRUE(home.DefineSubclient()) << home.Err();
            ASSERT_EQ(0, home.Admin({"task", "set", "--job", "6001", "--path", path})) << home.Err();
        }
        else
        {
            ASSERT_TRUE(home.DefineSubclient({"--content", path})) << home.Err();
            ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--remove", "content", home.Tree()})) << home.Err();
        }
        EXPECT_EQ(4, home.Scan(6001, 1, c.adHoc ? std::vector<std::string>{"-adhoc"} : std::vector<std::string>{}))
            << home.Err();
        std::string cause = c.cause;
        cause.replace(cause.find("%s"), 2, path);
        EXPECT_TRUE(Contains(home.Err(), "\n  " + cause)) << home.Err();
    }
}

// The job token and a control host's password appear nowhere: not on standard output or error,
// not in the log at its most detailed, the journal or any other file of the agent home.
TEST(AcceptanceHostOutput, NoSecretIsPrintedOrWritten)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const std::string token = "tok-S3CRET-4711";
    const std::string password = "pw-S3CRET-0815";
    // A Nutanix client decodes its control host's password to reach the array.
    std::string out, err;
    ASSERT_EQ(0, RunProgramWithInput({SKERRO_ADMIN_PROGRAM, "controlhost", "add", "--id", "3", "--user", "admin", "--url",
                                      "https://array", "--password-stdin"},
                                     password + "\n", out, err))
        << err;
    ASSERT_EQ(0, home.Admin({"client", "set", "--name", "c1", "properties.nutanixArrayId=3"})) << home.Err();
    const std::string encoded = CTempAgentHome::ReadFile(home.Home() + "/Server/controlhosts/3.json");
    ASSERT_FALSE(Contains(encoded, password));

    std::string seen;
    for (const bool nutanix : {false, true})
    {
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini",
                                  nutanix ? "[FileSystemAgent]\nnNutanixScan=1\n" : "[FileSystemAgent]\n");
        const long long job = nutanix ? 7002 : 7001;
        home.Skerro({"--log-level", "10", "-vm", "Instance001", "-j", std::to_string(job), "-jt", token, "-cn", "c1", "-a",
                     "2:17", "-f", "1"});
        seen += home.Out() + home.Err();
        // What stood on standard output before: the token, the instance and the level.
        EXPECT_FALSE(Contains(home.Out(), "JobToken=")) << home.Out();
        EXPECT_FALSE(Contains(home.Out(), "Instance=")) << home.Out();
        EXPECT_FALSE(Contains(home.Out(), "BackupType=")) << home.Out();
    }
    const std::string log = CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log");
    EXPECT_TRUE(Contains(log, "Instance=Instance001")) << "the instance goes to the log";
    EXPECT_TRUE(Contains(log, "RestAPIUser : [admin]")) << "the Nutanix run read its control host";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Base()))
        if (entry.is_regular_file() && entry.path().string().find("/tree/") == std::string::npos)
            seen += CTempAgentHome::ReadFile(entry.path().string());
    EXPECT_FALSE(Contains(seen, token));
    EXPECT_FALSE(Contains(seen, password));
    // The stored, encoded password only in its fixture.
    const std::string hex = encoded.substr(encoded.find("ENC2:"), encoded.find('"', encoded.find("ENC2:")) - encoded.find("ENC2:"));
    size_t count = 0;
    for (size_t at = seen.find(hex); at != std::string::npos; at = seen.find(hex, at + 1))
        ++count;
    EXPECT_EQ(1u, count);
    AcceptanceHome::Outcome("job token and control-host password: in none of the outputs, the log (level 10), the "
                            "journals or the other files of the agent home");
}
}  // namespace

// A hand-written setting that a job reads as a number but that is none is left out: the run says so
// once on standard error, naming the file, section, setting and value, and the job runs with the
// default. One named "n" or "b" then a capital letter (the rule "skerro-admin setting set" checks)
// is said before the job; any other the job read as a number, after it.
TEST(AcceptanceHostOutput, SettingThatIsNoNumberIsWarnedOfOnce)
{
    struct Case
    {
        const char* name;
        const char* settings;                // the whole settings file
        std::vector<std::string> warnings;   // "<section>|<setting>|<value as shown>", in order;
                                             // "read:" first for one said after the job
    };
    const Case cases[] = {
        {"not a number", "[FileSystemAgent]\nnUseSQLiteDirchange=abc\n", {"FileSystemAgent|nUseSQLiteDirchange|abc"}},
        {"numbers", "[FileSystemAgent]\nnUseSQLiteDirchange=0x0\nbRunTrueUpJob= -1 \nnOther=010\n", {}},
        {"blank", "[FileSystemAgent]\nnUseSQLiteDirchange=\nnOther=  \n", {}},
        {"text settings", "[FileSystemAgent]\nsName=abc\nHLINK=Y\nnotTyped=x\n", {}},
        {"a later duplicate is not read", "[FileSystemAgent]\nnUseSQLiteDirchange=1\nNUSESQLITEDIRCHANGE=abc\n", {}},
        {"the first of duplicates", "[FileSystemAgent]\nnUseSQLiteDirchange=abc\n[filesystemagent]\nnusesqlitedirchange=def\n",
         {"FileSystemAgent|nUseSQLiteDirchange|abc"}},
        {"each section", "[FileSystemAgent]\nnA=1x\n[~FileSystemAgent]\nbB=yes\n[Machines/c1]\nnC=0x\n",
         {"FileSystemAgent|nA|1x", "~FileSystemAgent|bB|yes", "Machines/c1|nC|0x"}},
        {"a line feed in the value", "[FileSystemAgent]\nnA=a\\x0Ab\n", {"FileSystemAgent|nA|a\\x0Ab"}},
        {"read without the mark", "[FileSystemAgent]\nMaxScanRetries=abc\nnB=x\nNotRead=y\n",
         {"FileSystemAgent|nB|x", "read:FileSystemAgent|MaxScanRetries|abc"}},
    };
    long long job = 7101;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini", c.settings);
        EXPECT_EQ(0, home.Scan(job, 1)) << home.Err();
        ++job;
        const std::string err = home.Err();
        size_t warningLines = 0;
        for (size_t at = err.find("skerro: warning: setting ["); at != std::string::npos;
             at = err.find("skerro: warning: setting [", at + 1))
            ++warningLines;
        EXPECT_EQ(c.warnings.size(), warningLines) << err;
        size_t from = 0;
        for (std::string warning : c.warnings)
        {
            const bool read = warning.compare(0, 5, "read:") == 0;
            if (read)
                warning.erase(0, 5);
            const size_t bar = warning.find('|'), bar2 = warning.rfind('|');
            const std::string line = "skerro: warning: setting [" + warning.substr(bar + 1, bar2 - bar - 1) + "] of [" +
                                     warning.substr(0, bar) + "] in " + home.Home() + "/settings.ini is [" +
                                     warning.substr(bar2 + 1) + "], not a number (decimal or 0x hexadecimal): " +
                                     (read ? "it was left out and its default used\n"
                                           : "it is left out and its default is used\n");
            const size_t at = err.find(line, from);
            EXPECT_NE(std::string::npos, at) << "missing, or out of order:\n" << line << "in\n" << err;
            from = at == std::string::npos ? from : at + line.size();
        }
    }
}

TEST(AcceptanceHostOutput, ASuccessfulFullAndIncrementalLogNoError)
{
    // With the log on standard error at the errors-only level, a healthy full and the incremental
    // after it print their summaries and nothing else: a missing earlier image of a full and a
    // server without error rules are no errors.
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/a.txt", "a");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const std::vector<std::string> errorsOnly = {"--log-level", "-1", "--log-file", "-"};
    auto OnlySummary = [](const std::string& err) {
        std::istringstream lines(err);
        std::string line;
        while (std::getline(lines, line))
            if (line.compare(0, 15, "skerro: summary") != 0 && line.compare(0, 2, "  ") != 0)
                return false;
        return !err.empty();
    };
    ASSERT_EQ(0, home.Scan(1001, 1, errorsOnly)) << home.Err();
    EXPECT_TRUE(OnlySummary(home.Err())) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
    CTempAgentHome::WriteFile(home.Tree() + "/b.txt", "b");
    ASSERT_EQ(0, home.Scan(1002, 2, errorsOnly)) << home.Err();
    EXPECT_TRUE(OnlySummary(home.Err())) << home.Err();
}
