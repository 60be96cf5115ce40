// Proxy-client subclients through skerro: the scan runs on a remote IBM i or OpenVMS client. The
// proxy scan library (copied into the agent home with the remote client it starts) journals every
// call; the client walks a folder standing for its file system and answers the verdict its
// fixture scripts. The client's failures, verdict and reference time become the job's.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Base/CAgentHome.h"
#include "HeldScan.h"
#include "MountedRun.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CArchiveTestTree.h"
#include "support/CFolderChain.h"
#include "support/CTempAgentHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Joined(const std::vector<std::string>& lines) { return AcceptanceHome::Joined(lines); }

const std::vector<std::string> kProxyCalls = {"createProxyScan",   "Initialize",      "StartClientProcess",
                                              "AcceptConnection",  "SendConfiguration", "SendScanContent",
                                              "RunScan",           "SendJobComplete"};

class ProxyClientAcceptance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::mkdir(home.Home().c_str(), 0750);
        ::mkdir((home.Home() + "/Server").c_str(), 0750);
        for (const auto& built : {std::make_pair(std::string(SKERRO_CLPROXY_LIBRARY), std::string("libClProxy.so")),
                                  std::make_pair(std::string(SKERRO_PROXY_CLIENT_PROGRAM), std::string("skerro-proxyclient"))})
        {
            const std::string target = home.Home() + "/" + built.second;
            CTempAgentHome::WriteFile(target, CTempAgentHome::ReadFile(built.first));
            ASSERT_EQ(0, ::chmod(target.c_str(), 0755));
        }
        ASSERT_EQ(0, ::mkdir((home.Home() + "/Server/proxyclients").c_str(), 0750));
    }

    // A remote client of this operating system, reached as `host`, with extra client values.
    void DefineClient(const std::string& name, int os, const std::string& host, const std::vector<std::string>& values = {})
    {
        ASSERT_TRUE(home.DefineClient(name)) << home.Err();
        std::vector<std::string> arguments = {"client", "set", "--name", name, "operatingSystemId=" + std::to_string(os),
                                              "hostName=" + host, "properties.openVMSProxyClientId=1"};
        arguments.insert(arguments.end(), values.begin(), values.end());
        ASSERT_EQ(0, home.Admin(arguments)) << home.Err();
    }
    void DefineSubclient(const std::string& client, const std::string& app, const std::vector<std::string>& contents,
                         const std::vector<std::string>& options = {})
    {
        std::vector<std::string> arguments = {"subclient", "add", "--client", client, "--app", app, "--app-type", "38"};
        for (const std::string& content : contents)
            arguments.insert(arguments.end(), {"--content", content});
        ASSERT_EQ(0, home.Admin(arguments)) << home.Err();
        if (options.empty())
            return;
        arguments = {"subclient", "option", "--app", app};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ASSERT_EQ(0, home.Admin(arguments)) << home.Err();
    }
    // The remote client's fixture: its file system is the case's tree (or another folder), then
    // the extra members.
    void ClientFixture(const std::string& host, const std::string& extra = "", const std::string& root = "")
    {
        CTempAgentHome::WriteFile(home.Home() + "/Server/proxyclients/" + host + ".json",
                                  "{\"root\":\"" + (root.empty() ? home.Tree() : root) + "\"" + extra + "}");
    }
    // The proxy scan calls of a job, in journal order.
    std::vector<std::string> ProxyCalls(long long job) const
    {
        std::vector<std::string> calls;
        for (const std::string& line : home.Journal(job))
        {
            const std::string name = line.substr(0, line.find(' '));
            for (const std::string& call : kProxyCalls)
                if (name == call)
                    calls.push_back(name);
        }
        return calls;
    }
    std::string PhaseArguments(long long job) const
    {
        const std::vector<std::string> phase = home.JournalCalls(job, "concatPhaseParams");
        return phase.size() == 1 ? phase[0] : Joined(phase);
    }
    // The lines of the job's backup-results file.
    std::vector<std::string> ResultsLines(long long job) const
    {
        const std::string folder = home.Home() + "/JobResults/jobs/" + std::to_string(job);
        for (const auto& entry : CTempAgentHome::SnapshotTree(folder))
            if (Contains(entry.first, "backup_" + std::to_string(job) + "_"))
                return CTempAgentHome::ReadLines(folder + "/" + entry.first);
        return {};
    }
    // The client program replaced by a shell script with this body, installed as the agent takes it.
    void ClientScript(const std::string& body)
    {
        const std::string program = home.Home() + "/skerro-proxyclient";
        CTempAgentHome::WriteFile(program, "#!/bin/sh\n" + body + "\n");
        ASSERT_EQ(0, ::chmod(program.c_str(), 0755));
    }
    // A file at this client path below the root (the case's tree unless told), folders made.
    void MakeFile(const std::string& path, const std::string& root = "")
    {
        const std::string& top = root.empty() ? home.Tree() : root;
        const std::string full = top + path;
        for (size_t slash = full.find('/', top.size() + 1); slash != std::string::npos; slash = full.find('/', slash + 1))
            ::mkdir(full.substr(0, slash).c_str(), 0755);
        CTempAgentHome::WriteFile(full, path);
    }

    AcceptanceHome home;
};
}  // namespace

TEST_F(ProxyClientAcceptance, IbmiPredefinedContentRunsOnTheClientAndItsFailuresAreReported)
{
    for (const char* path : {"/QSYS.LIB/LIB1.LIB/OBJ1", "/QSYS.LIB/LIB2.LIB/OBJ2", "/QDLS/folder/doc"})
        MakeFile(path);
    DefineClient("c1", 118, "ibmhost");
    // Another subclient holds a library and a document folder; the predefined one takes only the
    // library as its exception.
    DefineSubclient("c1", "2:18", {"/QSYS.LIB/LIB2.LIB", "/QDLS/folder"});
    DefineSubclient("c1", "2:17", {"/%ALLUSER%"});
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[ProxyClients/c1]\nGranularBackup=1\n");
    ClientFixture("ibmhost", ",\"tokens\":{\"/%ALLUSER%\":\"/QSYS.LIB\"},\"referenceTime\":\"1700000000\","
                             "\"failures\":[\"Object /QSYS.LIB/LIB1.LIB/BAD.FILE:13#Not authorized\",\"Folder /QSYS.LIB/X:5\"]");

    // The client's failures are the job's: exit 5, and the summary counts them from its list.
    ASSERT_EQ(5, home.Scan(6101, 1)) << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "some items could not be read")) << home.Out();
    EXPECT_TRUE(Contains(home.Err(), "\n  failures          2, listed in " + home.Results() + "/scan_Failures.qdf\n"))
        << home.Err();
    // The client answers with a count only: the summary claims no folders or bytes it never saw.
    EXPECT_TRUE(Contains(home.Err(), "\n  items to back up  1\n")) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "\n  folders, bytes    not known here: the client host reads the items\n")) << home.Err();
    EXPECT_FALSE(Contains(home.Err(), " bytes\n")) << home.Err();
    const std::string journal = Joined(home.Journal(6101));
    EXPECT_EQ(kProxyCalls, ProxyCalls(6101)) << journal;
    EXPECT_EQ(std::vector<std::string>{"SendScanContent [\"/%ALLUSER%\"] [\"/QSYS.LIB/LIB2.LIB\"] [] [] [\"m_bUseMTime=yes\" "
                                       "\"m_bUseCTime=yes\" \"GranularBackup=1\" \"IBMI:ObjectLevelBackup=0\" "
                                       "\"VTLBackup=0\" \"ScanlessBackup=0\"]"},
              home.JournalCalls(6101, "SendScanContent"))
        << journal;
    EXPECT_EQ(std::vector<std::string>{"/QSYS.LIB/LIB1.LIB/OBJ1"}, CTempAgentHome::ReadLines(home.Results() + "/RemoteCollect.qdf"));

    // The client's failure lines: results-file lines, the job manager's count and event, " -scfail ".
    EXPECT_EQ((std::vector<std::string>{"Failed to Scan Object /QSYS.LIB/LIB1.LIB/BAD.FILE due to error[Not authorized]",
                                        "Failed to Scan Folder /QSYS.LIB/X due to error[" + std::string(std::strerror(EIO)) + " (errno 5)]"}),
              ResultsLines(6101));
    EXPECT_EQ(std::vector<std::string>{"addScanFolderFailures 2"}, home.JournalCalls(6101, "addScanFolderFailures")) << journal;
    EXPECT_EQ(std::vector<std::string>{"setPendingCauseAndEvent 0x11000029 6 0 \"Object /QSYS.LIB/LIB1.LIB/BAD.FILE, "
                                       "Folder /QSYS.LIB/X, \""},
              home.JournalCalls(6101, "setPendingCauseAndEvent"))
        << journal;
    const std::string phase = PhaseArguments(6101);
    EXPECT_TRUE(Contains(phase, " -scfail ")) << phase;
    EXPECT_TRUE(Contains(phase, " -setBackupAtt 0 -r 1700000000\" 3")) << phase;
    AcceptanceHome::Outcome("IBM i client: predefined content scanned remotely, 2 client failures reported");
}

// A user who may write below the client's root names a folder "OBJ2<LF>" and puts
// "QSYS.LIB/SECRET.LIB/ROOTONLY" in it: written raw, its path would read as two client paths, one
// of them a file in a library only root may read, which the backup would then take. Every name
// stays one record: the client's list of paths names that file as itself beside the ordinary
// object, and an entry the client cannot examine (its path passes the system's limit) whose name
// holds a line feed and a failure line is one failure that names it.
TEST_F(ProxyClientAcceptance, ANameWithALineFeedNeitherSplitsNorForgesARecord)
{
    CArchiveTestTree tree("proxy_names");
    ASSERT_FALSE(tree.Path().empty());
    const std::string& root = tree.Path();
    MakeFile("/QSYS.LIB/SECRET.LIB/ROOTONLY", root);
    ASSERT_EQ(0, ::chmod((root + "/QSYS.LIB/SECRET.LIB").c_str(), 0700));
    MakeFile("/QSYS.LIB/USER.LIB/OBJ1", root);
    const std::string forged = "/QSYS.LIB/USER.LIB/OBJ2\n/QSYS.LIB/SECRET.LIB/ROOTONLY";
    MakeFile(forged, root);
    // Other names a raw line would change or that look encoded: each is collected as itself.
    std::set<std::string> expected = {"/QSYS.LIB/USER.LIB/OBJ1", forged};
    for (const std::string& name : {std::string("CR\r"), std::string("TAB\tX"), std::string("CTL\x01\x1f\x7f", 6),
                                   std::string("BACK\\nSLASH\\"), std::string("PCT%0A%25%"), std::string("#HASH"),
                                   std::string(" LEAD"), std::string("TRAIL "), std::string("BAR|1")})
    {
        MakeFile("/QSYS.LIB/USER.LIB/" + name, root);
        expected.insert("/QSYS.LIB/USER.LIB/" + name);
    }
    // Levels of 200-byte names, then "<padding><LF>Folder " and "QSYS.LIB/SECRET.LIB/ROOTONLY",
    // whose path is a few bytes longer than a path may be: the client cannot examine it, and its
    // failure line, written raw, would end in a whole failure line of the root-only file.
    CFolderChain chain(root + "/QSYS.LIB/USER.LIB");
    const size_t target = size_t(PATH_MAX) - 6;  // the path of SECRET.LIB; ROOTONLY's passes the limit
    const std::string turn = "\nFolder ";
    while (chain.PathLength(chain.Depth()) + 201 + 1 + turn.size() + 20 < target)
        ASSERT_TRUE(chain.Add(std::string(200, 'd')));
    // A file whose client path is some 4,000 bytes, within the limit: collected as itself.
    ASSERT_TRUE(chain.AddFile("LONG", "long"));
    expected.insert(chain.FilePath("LONG").substr(root.size()));
    ASSERT_LT(3800u, chain.FilePath("LONG").size() - root.size());
    ASSERT_TRUE(chain.Add(std::string(target - chain.PathLength(chain.Depth()) - 1 - turn.size() - 20, 'p') + turn));
    ASSERT_TRUE(chain.Add("QSYS.LIB") && chain.Add("SECRET.LIB") && chain.Add("ROOTONLY"));
    ASSERT_EQ(target, chain.PathLength(chain.Depth() - 1));
    const std::string unexaminable = chain.Path(chain.Depth()).substr(root.size());
    ASSERT_LT(size_t(PATH_MAX) - 1, root.size() + unexaminable.size());

    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/QSYS.LIB/USER.LIB"});
    ClientFixture("ibmhost", "", root);
    ASSERT_EQ(5, home.Scan(6151, 1)) << home.Err();

    // The ordinary object is collected (the control), the folder's file and every odd name as
    // itself, one line each, nothing else.
    const std::vector<std::string> lines = CTempAgentHome::ReadLines(home.Results() + "/RemoteCollect.qdf");
    std::set<std::string> collected;
    for (const std::string& line : lines)
        collected.insert(decodeFileName(line));
    EXPECT_TRUE(collected.count("/QSYS.LIB/USER.LIB/OBJ1")) << Joined(lines);
    EXPECT_EQ(expected, collected) << Joined(lines);
    EXPECT_EQ(expected.size(), lines.size()) << Joined(lines);

    // One failure, naming the entry as it is; no forged one.
    const std::string code = std::to_string(ENAMETOOLONG);
    const std::vector<std::string> failures = home.FailureLines();
    ASSERT_EQ(1u, failures.size()) << Joined(failures);
    EXPECT_EQ("File " + escapeFileName(unexaminable) + ":" + code + "#" + std::strerror(ENAMETOOLONG), failures[0]);
    EXPECT_TRUE(Contains(home.Err(), "\n  failures          1, listed in ")) << home.Err();
    EXPECT_EQ(std::vector<std::string>{"Failed to Scan File " + escapeFileName(unexaminable) + " due to error[" +
                                       std::strerror(ENAMETOOLONG) + "]"},
              ResultsLines(6151));
    EXPECT_EQ(std::vector<std::string>{"addScanFolderFailures 1"}, home.JournalCalls(6151, "addScanFolderFailures"))
        << Joined(home.Journal(6151));
    AcceptanceHome::Outcome("IBM i client: a name with a line feed is collected as itself and fails as itself");
}

// A proxy-client job without the proxy scan library says the library is not installed and names
// the command that installs it.
TEST_F(ProxyClientAcceptance, ALibraryNotInstalledIsSaidWithTheCommand)
{
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/QSYS.LIB"});
    ClientFixture("ibmhost");
    ASSERT_EQ(0, ::unlink((home.Home() + "/libClProxy.so").c_str()));
    EXPECT_EQ(4, home.Scan(7901, 1)) << home.Err();
    EXPECT_NE(std::string::npos, home.Err().find("The proxy scan library is not installed: [" + home.Home() + "/libClProxy.so]"))
        << home.Err();
    EXPECT_NE(std::string::npos, home.Err().find("  what to do: Install it: skerro-admin proxyclient install, then run the job again.\n"))
        << home.Err();
}

TEST_F(ProxyClientAcceptance, FailuresReachTheJobManagerWithoutAResultsFile)
{
    MakeFile("/data/f");
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/data"});
    ClientFixture("ibmhost", ",\"failures\":[\"File /data/locked:13#Not authorized\"]");
    // The job's results folder is one the agent cannot write into: no results file can be opened.
    ASSERT_EQ(0, ::mkdir((home.Home() + "/JobResults").c_str(), 0750));
    ASSERT_EQ(0, ::mkdir((home.Home() + "/JobResults/jobs").c_str(), 0750));
    const std::string jobFolder = home.Home() + "/JobResults/jobs/6201";
    if (home.RunAsNobody())
        ASSERT_EQ(0, ::mkdir(jobFolder.c_str(), 0755));
    else
        ASSERT_EQ(0, ::mkdir(jobFolder.c_str(), 0555));

    ASSERT_EQ(5, home.Scan(6201, 1)) << home.Err();
    const std::string journal = Joined(home.Journal(6201));
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(6201), "Failed to setup backup results")) << Joined(home.JobLog(6201));
    EXPECT_EQ(std::vector<std::string>{"addScanFolderFailures 1"}, home.JournalCalls(6201, "addScanFolderFailures")) << journal;
    EXPECT_EQ(1u, home.JournalCalls(6201, "setPendingCauseAndEvent 0x11000029").size()) << journal;
    EXPECT_TRUE(Contains(PhaseArguments(6201), " -scfail ")) << journal;
}

// The job's folder takes no results file (a read-only file system over it, or one without an inode
// to spare): the job goes on, its client's failures reach the job manager, and the job's log says
// which file could not be made and the system's answer.
TEST_F(ProxyClientAcceptance, AResultsFileThatCannotBeMadeIsLoggedWithTheSystemsAnswer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting over the job's folder needs root (CI runs as root)";
    MakeFile("/data/f");
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/data"});
    ClientFixture("ibmhost", ",\"failures\":[\"File /data/locked:13#Not authorized\"]");
    const struct
    {
        const char* name;
        bool bReadOnly;  // else a tmpfs whose only inode is its root
        const char* answer;
    } cases[] = {
        {"read-only", true, "Read-only file system"},
        {"no inode left", false, "No space left on device"},
    };
    long long job = 6250;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = home.Home() + "/JobResults/jobs/" + std::to_string(++job);
        ASSERT_FALSE(CAgentHome::EnsureFolder(folder).IsError());
        const SMountedRun run = RunWithMounts(
            [&]() -> std::string {
                if (c.bReadOnly)
                    return BindMount(folder, folder, true);
                return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0750,nr_inodes=1") == 0
                           ? std::string()
                           : std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            },
            [&](std::string& out, std::string& err) {
                const int code = home.Scan(job, 1);
                out = home.Out();
                err = home.Err();
                return code;
            });
        if (run.skipped)
            GTEST_SKIP() << run.why;
        ASSERT_EQ("", run.why);
        EXPECT_EQ(5, run.code) << run.err;
        EXPECT_EQ(1u, home.JournalCalls(job, "setPendingCauseAndEvent 0x11000029").size()) << Joined(home.Journal(job));
        std::string said;
        for (const std::string& line : home.JobLog(job))
            if (Contains(line, "Failed to setup backup results"))
                said = line;
        EXPECT_TRUE(Contains(said, folder + "/backup_" + std::to_string(job) + "_1.log")) << Joined(home.JobLog(job));
        EXPECT_TRUE(Contains(said, c.answer)) << said;
    }
}

// A failure the client reports with a code and no text is reported with that code: the system's
// meaning of it where it has one, else the code and that no text came with it; never the text of
// another code. The results file and the summary say the same.
TEST_F(ProxyClientAcceptance, AFailureWithoutATextIsReportedByItsCode)
{
    MakeFile("/QSYS.LIB/LIB1.LIB/OBJ1");
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/QSYS.LIB"});
    const struct
    {
        const char* line;   // as the client writes it
        const char* item;   // as the results file names it
        std::string cause;  // as the results file and the summary give it
    } cases[] = {
        {"Object /QSYS.LIB/A.FILE:13#Not authorized", "Object /QSYS.LIB/A.FILE", "Not authorized"},
        {"Folder /QSYS.LIB/B.LIB:5", "Folder /QSYS.LIB/B.LIB", std::strerror(EIO) + std::string(" (errno 5)")},
        {"File /QSYS.LIB/C.FILE:9999", "File /QSYS.LIB/C.FILE", "code 9999, given without a text"},
    };
    std::vector<std::string> arguments = {"proxyclient", "add", "--host", "ibmhost", "--root", home.Tree()};
    std::vector<std::string> results;
    for (const auto& c : cases)
    {
        arguments.insert(arguments.end(), {"--failure", c.line});
        results.push_back("Failed to Scan " + std::string(c.item) + " due to error[" + c.cause + "]");
    }
    ASSERT_EQ(0, home.Admin(arguments)) << home.Err();
    ASSERT_EQ(5, home.Scan(6611, 1)) << home.Err();
    EXPECT_EQ(results, ResultsLines(6611));
    for (const auto& c : cases)
    {
        const std::string item = c.item;
        EXPECT_TRUE(Contains(home.Err(), "\n    " + item.substr(item.find(' ') + 1) + ": " + c.cause + "\n")) << home.Err();
    }

    // A line of an older client with neither a code nor a text says so.
    ClientFixture("ibmhost", ",\"failures\":[\"Folder /QSYS.LIB/D.LIB\"]");
    ASSERT_EQ(5, home.Scan(6612, 1)) << home.Err();
    EXPECT_EQ(std::vector<std::string>{"Failed to Scan Folder /QSYS.LIB/D.LIB due to error[given without a code or a text]"},
              ResultsLines(6612));
    EXPECT_TRUE(Contains(home.Err(), "\n    /QSYS.LIB/D.LIB: given without a code or a text\n")) << home.Err();
}

TEST_F(ProxyClientAcceptance, ClientFailureLinesFollowTheErrorRules)
{
    MakeFile("/QSYS.LIB/LIB1.LIB/OBJ1");
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/QSYS.LIB"});
    // Failures of temporary objects stay out of the report.
    const std::string rules = home.Base() + "/rules.xml";
    CTempAgentHome::WriteFile(rules, "<App_JobErrorDecisionRuleList><ruleList pattern=\"/QSYS.LIB/TEMP*\" "
                                     "jobDecision=\"0\"><errorCode allErrorCodes=\"1\" fromValue=\"0\" toValue=\"0\" "
                                     "skipFromReporting=\"1\"/></ruleList></App_JobErrorDecisionRuleList>");
    ASSERT_EQ(0, home.Admin({"rules", "set", "--client-id", "1", "--app-type", "38", "--file", rules})) << home.Err();
    // A path holding ":" and "#" is cut at the last of each; a line without ":" has no code and
    // is reported whole.
    ClientFixture("ibmhost", ",\"failures\":[\"Object /QSYS.LIB/TEMP1.FILE:13#Not authorized\","
                             "\"Object /QSYS.LIB/A:B#C.FILE:5#Disk error\",\"Library QGPL unreadable#x\"]");
    ASSERT_EQ(5, home.Scan(6601, 1)) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "\n  failures          2 (3 listed in " + home.Results() +
                                         "/scan_Failures.qdf; the error rules keep the others out of the count)\n"))
        << home.Err();
    std::string journal = Joined(home.Journal(6601));
    EXPECT_EQ((std::vector<std::string>{"Failed to Scan Object /QSYS.LIB/A:B#C.FILE due to error[Disk error]",
                                        "Failed to Scan Library QGPL unreadable#x due to error[x]"}),
              ResultsLines(6601));
    EXPECT_EQ(std::vector<std::string>{"addScanFolderFailures 2"}, home.JournalCalls(6601, "addScanFolderFailures")) << journal;

    // Every line skipped: the content is not marked failed and the job manager hears nothing.
    ClientFixture("ibmhost", ",\"failures\":[\"Object /QSYS.LIB/TEMP1.FILE:13#Not authorized\"]");
    ASSERT_EQ(0, home.Scan(6602, 1)) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "\n  failures          0 (1 listed in ")) << home.Err();
    journal = Joined(home.Journal(6602));
    EXPECT_FALSE(Contains(journal, "addScanFolderFailures")) << journal;
    EXPECT_FALSE(Contains(journal, "0x11000029")) << journal;
    EXPECT_FALSE(Contains(PhaseArguments(6602), "-scfail")) << journal;
}

namespace
{
struct ContentCase
{
    const char* name;
    std::vector<std::string> content;      // the job's subclient
    std::vector<std::string> otherContent; // another subclient of the backup set
    std::vector<std::string> options;
    std::string sent;                      // the content lists the client gets
};

class ProxyContent : public ProxyClientAcceptance, public ::testing::WithParamInterface<ContentCase>
{
};

const ContentCase kContents[] = {
    {"LinkTakesEverythingButPredefinedEntries", {"/%Link%"}, {"/QSYS.LIB/L.LIB", "/home/x", "/%ALLDLO%"}, {},
     "[\"/%Link%\"] [\"/QSYS.LIB/L.LIB\" \"/home/x\"] [] []"},
    {"FirstPredefinedEntryDecides", {"/home/u", "/%ALLDLO%"}, {"/QDLS/F", "/QSYS.LIB/L.LIB"}, {},
     "[\"/home/u\" \"/%ALLDLO%\"] [\"/QDLS/F\"] [] []"},
    {"OtherLetterCaseIsNoToken", {"/%alluser%"}, {"/QSYS.LIB/L.LIB"}, {}, "[\"/%alluser%\"] [] [] []"},
    {"OnDemandScansTheRoot", {"/home/u"}, {}, {"onDemand=yes"}, "[\"/\"] [] [] []"},
};
}  // namespace

TEST_P(ProxyContent, ReachesTheClient)
{
    const ContentCase& row = GetParam();
    DefineClient("c1", 118, "ibmhost");
    if (!row.otherContent.empty())
        DefineSubclient("c1", "2:18", row.otherContent);
    DefineSubclient("c1", "2:17", row.content, row.options);
    ClientFixture("ibmhost");
    const std::string directive = home.Base() + "/directive";
    CTempAgentHome::WriteFile(directive, "/home/u/a\n");
    ASSERT_EQ(0, ::mkdir((home.Home() + "/Server/tasks").c_str(), 0750));
    CTempAgentHome::WriteFile(home.Home() + "/Server/tasks/6701.json", "{\"options\":{\"0\":\"" + directive + "\"}}");

    // A content path the client has not is a failure of its walk: exit 5 then.
    const int code = home.Scan(6701, 1);
    ASSERT_EQ(home.FailureLines().empty() ? 0 : 5, code) << home.Err();
    const std::vector<std::string> sent = home.JournalCalls(6701, "SendScanContent");
    ASSERT_EQ(1u, sent.size()) << Joined(home.Journal(6701));
    EXPECT_EQ(0u, sent[0].find("SendScanContent " + row.sent + " [")) << sent[0];
    EXPECT_EQ(row.options.empty() ? std::string::npos : sent[0].size() - directive.size() - 14,
              sent[0].find("\"OnDemandSC=" + directive + "\"]"))
        << sent[0];
}

INSTANTIATE_TEST_SUITE_P(Subclient, ProxyContent, ::testing::ValuesIn(kContents),
                         [](const ::testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.name); });

namespace
{
struct VerdictCase
{
    const char* name;
    const char* fixture;               // extra members of the client's fixture
    const char* content;               // the subclient's content
    int level;
    std::vector<std::string> extra;    // extra job options
    std::vector<std::string> expected; // texts the journal holds
    std::vector<std::string> absent;   // texts it does not hold
    const char* said = nullptr;        // what standard error says (nullptr: not looked at)
};

class ProxyVerdict : public ProxyClientAcceptance, public ::testing::WithParamInterface<VerdictCase>
{
};

const VerdictCase kVerdicts[] = {
    {"FailPhaseWithMessages", ",\"failPhase\":\"yes\",\"messages\":[\"disk offline\",\"; retry\"]", "/data", 1, {},
     {"setPendingCause 0x110000a8 \"Client reported: disk offline; retry.", "SendJobComplete", "complete 2 1"},
     {"concatPhaseParams"}},
    {"FailJobWithoutMessages", ",\"failJob\":\"yes\"", "/data", 1, {},
     {"setPendingCause 0x110000a8 \"Client reported a failure. Check client's scan log for more details.", "SendJobComplete"},
     {"concatPhaseParams"}},
    {"InvalidContentFailsTheJob", ",\"fail\":{\"SendScanContent\":\"event 0x6000094 bad content\"}", "/data", 1, {},
     {"SendScanContent", "=> \"bad content\"", "SendJobComplete", "setPendingCause 0x06000094", "complete 2 2"},
     {"RunScan", "concatPhaseParams"}},
    {"SuspendedJobStillHearsJobComplete", ",\"fail\":{\"RunScan\":\"suspend\"}", "/data", 1, {},
     {"RunScan abort", "SendJobComplete", "setPendingCause 0x110000a8 \"Client reported a failure."},
     {"concatPhaseParams"}},
    {"NoItemsCompletesInTheScanPhase", ",\"referenceTime\":\"1700000123\"", "/empty", 2, {"-seb"},
     {"InfoEvent 0x11000040", "-setBackupAtt 0 -r 1700000123\" 3", "complete 1 2"},
     {"setPendingCause"}},
    {"NoSYNCLIBReachesTheNextPhase", ",\"noSYNCLIB\":\"yes\"", "/data", 1, {}, {"-noSYNCLIB -setBackupAtt 0 -r "}, {"setPendingCause"}},
    // A scripted failure line cannot hold a line break: the client refuses it rather than split it.
    {"FailedScriptHoldingALineBreak", ",\"failures\":[\"File /data/a\\nFolder /data/b:13#x\"]", "/data", 1, {},
     {"=> \"A scripted failure line holds a line break or a zero byte\"", "SendJobComplete"},
     {"concatPhaseParams", "addScanFolderFailures"}},
    // A scan the client reported whole whose end the client refuses, or never answers, is no
    // success: the job fails with the client's answer, and nothing reaches the next phase.
    {"FailedAnswerToTheJobsEnd", ",\"fail\":{\"SendJobComplete\":\"win32 1117 the tape is gone\"}", "/data", 1, {},
     {"SendJobComplete => \"the tape is gone\"",
      "setPendingCause 0x13000359 \"The client host [ibmhost] did not complete job 6301: the tape is gone\"", "complete 2"},
     {"concatPhaseParams", "complete 1"},
     "skerro: scan phase failed; failure sent to the job manager: The client host [ibmhost] did not complete job 6301: the "
     "tape is gone\n  what to do: Check the client host ibmhost and its scan log, then run the job again.\n"},
    {"FailedWithoutAnswerToTheJobsEnd", ",\"fail\":{\"SendJobComplete\":\"none\"}", "/data", 1, {},
     {"SendJobComplete => ", "setPendingCause 0x13000359 \"The client host [ibmhost] did not complete job 6301: ", "complete 2"},
     {"concatPhaseParams", "complete 1"},
     "skerro: scan phase failed; failure sent to the job manager: The client host [ibmhost] did not complete job 6301: The "
     "client process ended: Connection reset by peer\n  what to do: Check the client host ibmhost and its scan log, then run "
     "the job again.\n"},
};
}  // namespace

TEST_P(ProxyVerdict, BecomesTheJobsOutcome)
{
    const VerdictCase& row = GetParam();
    MakeFile("/data/f");
    ASSERT_EQ(0, ::mkdir((home.Tree() + "/empty").c_str(), 0755));
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {row.content});
    ClientFixture("ibmhost", row.fixture);
    if (std::string(row.name) == "SuspendedJobStillHearsJobComplete")
    {
        // The job is told to quit while the client scans.
        ASSERT_EQ(0, ::mkdir((home.Home() + "/Jobs").c_str(), 0750));
        ASSERT_EQ(0, ::mkdir((home.Home() + "/Jobs/6301").c_str(), 0750));
        CTempAgentHome::WriteFile(home.Home() + "/Jobs/6301/quit", "");
    }
    // A verdict that fails the job exits 4; a job told to quit sends no outcome and exits 7.
    const std::string name = row.name;
    const int exitCode = name == "SuspendedJobStillHearsJobComplete" ? 7
                         : name.compare(0, 4, "Fail") == 0 || name == "InvalidContentFailsTheJob" ? 4
                                                                                                   : 0;
    ASSERT_EQ(exitCode, home.Scan(6301, row.level, row.extra)) << home.Err();
    const std::string journal = Joined(home.Journal(6301));
    for (const std::string& text : row.expected)
        EXPECT_TRUE(Contains(journal, text)) << text << "\n" << journal;
    for (const std::string& text : row.absent)
        EXPECT_FALSE(Contains(journal, text)) << text << "\n" << journal;
    if (row.said)
        EXPECT_TRUE(Contains(home.Err(), row.said)) << home.Err();
    const std::vector<std::string> calls = ProxyCalls(6301);
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "SendJobComplete")) << journal;
}

INSTANTIATE_TEST_SUITE_P(Client, ProxyVerdict, ::testing::ValuesIn(kVerdicts),
                         [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// A client host the proxy client does not know is named, with the command that defines it as
// what to do; one whose file cannot be read is named with what is wrong in it. Either way the job
// fails, and what the client answered is the first thing said: nothing failed to reach it.
TEST_F(ProxyClientAcceptance, AClientHostThatIsNotDefinedOrCannotBeReadIsNamed)
{
    struct Case
    {
        const char* name;
        const char* fixture;  // nullptr: none
        std::string said;
        std::string todo;  // empty: none expected
        mode_t mode = 0640;
    };
    const std::string file = home.Home() + "/Server/proxyclients/ibmhost.json";
    const Case cases[] = {
        {"not defined", nullptr, "The client host ibmhost is not defined\n",
         "  what to do: Define the client host: skerro-admin proxyclient add --host ibmhost --root <folder>, then run the job "
         "again.\n"},
        {"a file that is no JSON", "{ root", file + " cannot be read: line 1: a name in double quotes was expected\n", ""},
        // What the client process advises crosses to the job with its refusal.
        {"a file its group may write", "{}", "The file of the agent [" + file +
                                                   "] is writable by its group: an account other than the agent's could "
                                                   "change it, so it is not read\n",
         "  what to do: Check " + file + ", then let nobody but root (or the agent's account) change the agent home or "
         "anything in it: chown -R root " + home.Home() + "; chmod -R go-w " + home.Home(),
         0660},
    };
    MakeFile("/QSYS.LIB/LIB1.LIB/OBJ1");
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/QSYS.LIB"});
    long long job = 6400;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::unlink(file.c_str());
        if (c.fixture)
        {
            CTempAgentHome::WriteFile(file, c.fixture);
            ASSERT_EQ(0, ::chmod(file.c_str(), c.mode));
        }
        EXPECT_EQ(4, home.Scan(++job, 1)) << home.Err();
        EXPECT_EQ(0u, home.Err().find("skerro: scan phase failed; failure sent to the job manager: " + c.said)) << home.Err();
        if (!c.todo.empty())
            EXPECT_TRUE(Contains(home.Err(), c.todo)) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "fixture") || Contains(home.Err(), "not known to the proxy client")) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "failed to send") || Contains(home.Err(), "(skerro-admin")) << home.Err();
        // The job manager hears the job's own words, with the client's answer.
        EXPECT_TRUE(Contains(Joined(home.Journal(job)), "Scan Configuration failed to send to client machine: " +
                                                            c.said.substr(0, c.said.size() - 1)))
            << Joined(home.Journal(job));
    }
    AcceptanceHome::Outcome("a client host not defined and one whose file cannot be read: each named, the job fails");
}

TEST_F(ProxyClientAcceptance, WithoutItsClientProgramNothingIsCompleted)
{
    // A client program that is gone or that others could change: the job manager hears the job's
    // own words; the person reads which client host, why, and the command that installs it.
    const std::string program = home.Home() + "/skerro-proxyclient";
    const struct Case
    {
        const char* name;
        int (*spoil)(const std::string& program);
        std::string cause;
        std::string todo;
    } cases[] = {
        {"gone", [](const std::string& file) { return ::unlink(file.c_str()); }, "] not found\n",
         "  what to do: Install it: skerro-admin proxyclient install, then run the job again.\n"},
        {"writable by its group", [](const std::string& file) { return ::chmod(file.c_str(), 0775); },
         "] is not a regular file of the agent's own\n",
         "  what to do: Install it again: skerro-admin proxyclient install, then run the job again.\n"},
    };
    MakeFile("/data/f");
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/data"});
    ClientFixture("ibmhost");
    const std::string saved = CTempAgentHome::ReadFile(program);
    long long job = 6350;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempAgentHome::WriteFile(program, saved);
        ASSERT_EQ(0, ::chmod(program.c_str(), 0755));
        ASSERT_EQ(0, c.spoil(program));
        ASSERT_EQ(4, home.Scan(++job, 1)) << home.Err();
        EXPECT_EQ((std::vector<std::string>{"createProxyScan", "Initialize", "StartClientProcess"}), ProxyCalls(job))
            << Joined(home.Journal(job));
        EXPECT_TRUE(Contains(Joined(home.Journal(job)), "Failed to start client process on a client host 'ibmhost:0'"))
            << Joined(home.Journal(job));
        EXPECT_EQ(0u, home.Err().find("skerro: scan phase failed; failure sent to the job manager: The client program for "
                                      "client host ibmhost could not be started\n"
                                      "  cause: Client program [" +
                                      program + c.cause + c.todo))
            << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "ibmhost:")) << home.Err();
    }
}

TEST_F(ProxyClientAcceptance, ContentTheClientCannotReadIsSaidAndNoneReadFailsTheJob)
{
    // The incremental of a proxy-client job selects files by time alone. A job whose client read
    // none of its content backed up nothing: it fails as a file-system job whose content could not
    // be scanned fails (exit 4, the no-content event), and hands on no reference time. One that
    // read some of it finishes with errors and hands its time on; its headline names the content
    // paths not backed up and says to run a full once they are there. One that read all of it
    // (the control) hands its time on as ever.
    const struct Case
    {
        const char* name;
        const char* app;
        std::vector<std::string> contents;
        bool bRootGone;     // the folder that stands for the client's file system is gone
        int code;           // the exit code
        std::string said;   // standard output (exit 0 and 5) or the start of standard error (exit 4)
        uint64_t failures;  // the failures the summary counts
    } cases[] = {
        {"the client's root is gone", "2:17", {"/QSYS.LIB"}, true, 4,
         "Client host ibmhost could read none of the content: /QSYS.LIB\n"
         "  what to do: Check the subclient's content (skerro-admin show subclient 2:17) and the folder that stands for "
         "the file system of client host ibmhost (skerro-admin proxyclient add --host ibmhost --root <folder>), then run "
         "the job again.\n",
         1},
        {"every content path is gone", "2:18", {"/GONE1", "/GONE2"}, false, 4,
         "Client host ibmhost could read none of the content: /GONE1, /GONE2\n"
         "  what to do: Check the subclient's content (skerro-admin show subclient 2:18) and the folder that stands for "
         "the file system of client host ibmhost (skerro-admin proxyclient add --host ibmhost --root <folder>), then run "
         "the job again.\n",
         2},
        {"one content path of two is gone", "2:19", {"/QSYS.LIB", "/GONE1"}, false, 5,
         "skerro: scan phase finished; client host ibmhost could not read content path /GONE1, so nothing below it was "
         "backed up (see the failures below); outcome sent to the job manager\n"
         "  The incremental after this job selects files by time: it would not back up the files below it that are older "
         "than this job either.\n"
         "  what to do: Once /GONE1 is there on client host ibmhost, run a full job (-f 1) of subclient 2:19.\n",
         1},
        {"two content paths of three are gone", "2:20", {"/GONE1", "/QSYS.LIB", "/GONE2"}, false, 5,
         "skerro: scan phase finished; client host ibmhost could not read content paths /GONE1, /GONE2, so nothing below "
         "them was backed up (see the failures below); outcome sent to the job manager\n"
         "  The incremental after this job selects files by time: it would not back up the files below them that are older "
         "than this job either.\n"
         "  what to do: Once they are there on client host ibmhost, run a full job (-f 1) of subclient 2:20.\n",
         2},
        {"every content path is read", "2:21", {"/QSYS.LIB"}, false, 0,
         "skerro: scan phase finished; outcome sent to the job manager\n", 0},
    };
    MakeFile("/QSYS.LIB/LIB1.LIB/OBJ1");
    DefineClient("c1", 118, "ibmhost");
    long long job = 6450;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DefineSubclient("c1", c.app, c.contents);
        ClientFixture("ibmhost", "", c.bRootGone ? home.Base() + "/client.gone" : "");
        EXPECT_EQ(c.code, home.Scan(++job, 1, {"-a", c.app})) << home.Out() << home.Err();
        const std::string journal = Joined(home.Journal(job));
        if (c.code == 4)
        {
            EXPECT_EQ("", home.Out());
            EXPECT_EQ(0u, home.Err().find("skerro: scan phase failed; failure sent to the job manager: No content could be "
                                          "scanned\n  cause: " + c.said))
                << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "skerro: summary of job " + std::to_string(job) + " (full scan, failed)\n"))
                << home.Err();
            EXPECT_TRUE(Contains(journal, "\nsetPendingCause 0x1100000b\n")) << journal;
            EXPECT_TRUE(Contains(journal, "\ncomplete 2 ")) << journal;
            // Nothing an incremental could follow it with.
            EXPECT_FALSE(Contains(journal, "concatPhaseParams") || Contains(journal, "setReferenceTime") ||
                         Contains(journal, "complete 1 "))
                << journal;
            EXPECT_FALSE(Contains(home.Err(), "next incremental")) << home.Err();
        }
        else
        {
            EXPECT_EQ(c.said, home.Out());
            EXPECT_TRUE(Contains(PhaseArguments(job), " -r ")) << journal;
            EXPECT_TRUE(Contains(home.Err(), "\n  next incremental  -r ")) << home.Err();
        }
        EXPECT_TRUE(Contains(home.Err(), "  failures          " + std::to_string(c.failures) +
                                             (c.failures ? ", listed in " : "\n")))
            << home.Err();
        EXPECT_EQ(c.failures > 0, Contains(journal, "addScanFolderFailures " + std::to_string(c.failures))) << journal;
    }
}

namespace
{
// The process id of the client program skerro `parent` started; -1 when there is none.
pid_t ClientProgramOf(pid_t parent)
{
    DIR* proc = ::opendir("/proc");
    pid_t found = -1;
    for (struct dirent* entry = proc ? ::readdir(proc) : nullptr; entry && found < 0; entry = ::readdir(proc))
    {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        // "<pid> (<name>) <state> <parent> ...": the name is cut to 15 characters.
        const std::string stat = CTempAgentHome::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(skerro-proxycli)") == std::string::npos)
            continue;
        if (std::atoi(stat.c_str() + close + 4) == parent)
            found = pid;
    }
    if (proc)
        ::closedir(proc);
    return found;
}
}  // namespace

// A client process that ends while it scans fails the job (exit 4); the headline is why (the
// client process ended), not the job's step, which the log and the job manager keep.
TEST_F(ProxyClientAcceptance, AClientThatEndsDuringTheScanIsTheHeadline)
{
    MakeFile("/data/f");
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/data"});
    // The client scans until the job is told to stop: it is ended while it scans.
    ClientFixture("ibmhost", ",\"fail\":{\"RunScan\":\"suspend\"}");
    CHeldScan scan(6481, "2:17", "RunScan sent to client host ibmhost; waiting for its result");
    ASSERT_TRUE(scan.Held()) << scan.LogTail();
    const pid_t client = ClientProgramOf(scan.Pid());
    ASSERT_GT(client, 0) << scan.LogTail();
    ASSERT_EQ(0, ::kill(client, SIGKILL));
    ASSERT_EQ(4, scan.Finish()) << scan.LogTail();
    const std::string said = scan.Log();
    EXPECT_TRUE(Contains(said, "\nskerro: scan phase failed; failure sent to the job manager: The client process ended "
                               "during the scan: Connection reset by peer\n"))
        << scan.LogTail();
    EXPECT_FALSE(Contains(said, "job manager: Failed to update callback object") ||
                 Contains(said, "cause: Failed to update callback object"))
        << scan.LogTail();
    // The step stays in the log and in what the job manager hears.
    EXPECT_TRUE(Contains(said, "Failed to update callback object with scan results")) << scan.LogTail();
    const std::string journal = Joined(home.Journal(6481));
    EXPECT_TRUE(Contains(journal, "RunScan \"" + home.Results() + "/DCTmp.qdf\" => \"connection lost\"")) << journal;
    EXPECT_TRUE(Contains(journal, "setPendingCause 0x13000359 \"Failed to update callback object with scan results: The "
                                  "client process ended during the scan: Connection reset by peer\""))
        << journal;
    EXPECT_FALSE(Contains(journal, "concatPhaseParams")) << journal;
}

TEST_F(ProxyClientAcceptance, OpenVMSStateFileIsWrittenOnceUnderNestedFolders)
{
    MakeFile("/DKA0/users/f");
    const std::string jobResults = home.Base() + "/vmsresults";
    DefineClient("c1", 49, "vmshost",
                 {"properties.baseInstallFolder=/opt/client", "properties.openVMSUserName=backup",
                  "properties.openVMSUserPassword=ENC1:0102", "jobResultDirectory=" + jobResults});
    DefineSubclient("c1", "2:17", {"/DKA0/users"}, {"openvmsBackupDate=yes"});
    ClientFixture("vmshost");

    ASSERT_EQ(0, home.Scan(6401, 1)) << home.Err();
    const std::string state = jobResults + "/2/17/BackupAttFlag.qdf";
    const std::string first = CTempAgentHome::ReadFile(state);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(std::string::npos, first.find_first_not_of("0123456789")) << first;
    const std::vector<std::string> journal = home.Journal(6401);
    EXPECT_EQ(kProxyCalls, ProxyCalls(6401)) << Joined(journal);
    // Registered for the post-operations phase only after the remote scan succeeded.
    size_t runScan = journal.size(), postOps = journal.size();
    for (size_t i = 0; i < journal.size(); ++i)
    {
        if (journal[i].compare(0, 8, "RunScan ") == 0)
            runScan = i;
        if (journal[i] == "requestPostOpsPhase 4")
            postOps = i;
    }
    EXPECT_LT(runScan, postOps) << Joined(journal);
    EXPECT_LT(postOps, journal.size()) << Joined(journal);
    EXPECT_TRUE(Contains(PhaseArguments(6401), " -setBackupAtt 1 -r ")) << Joined(journal);

    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(6402, 1)) << home.Err();
    EXPECT_EQ(first, CTempAgentHome::ReadFile(state));
    AcceptanceHome::Outcome("OpenVMS client: backup-date state file written once, post-operations registered");
}

TEST_F(ProxyClientAcceptance, OpenVMSClientWithoutAUserIsRefused)
{
    DefineClient("c1", 49, "vmshost", {"properties.baseInstallFolder=/opt/client", "properties.openVMSUserPassword=ENC1:0102"});
    DefineSubclient("c1", "2:17", {"/DKA0"});
    ClientFixture("vmshost");
    home.Scan(6451, 1);
    const std::string journal = Joined(home.Journal(6451));
    EXPECT_TRUE(Contains(journal, "setPendingCause 0x060000b1")) << journal;
    EXPECT_FALSE(Contains(journal, "createProxyScan")) << journal;
}

TEST_F(ProxyClientAcceptance, SystemRecoverySubclients)
{
    DefineClient("c1", 118, "ibmhost");
    ClientFixture("ibmhost");
    // A VTL DR backup runs no scan at all.
    DefineSubclient("c1", "2:17", {"/data"}, {"systemRecovery=yes", "vtlBackup=yes"});
    ASSERT_EQ(0, home.Scan(6501, 1)) << home.Err();
    std::string journal = Joined(home.Journal(6501));
    EXPECT_FALSE(Contains(journal, "createProxyScan")) << journal;
    EXPECT_TRUE(Contains(PhaseArguments(6501), " -setBackupAtt 0 -r ")) << journal;
    EXPECT_TRUE(Contains(journal, "complete 1 1")) << journal;

    // A DR subclient on other storage sends its system-recovery content to the client.
    DefineSubclient("c1", "2:18", {"/data"}, {"systemRecovery=yes", "systemRecoveryContent=/%SYSTEM%"});
    ASSERT_EQ(0, home.Scan(6502, 1, {"-a", "2:18"})) << home.Err();
    journal = Joined(home.Journal(6502));
    EXPECT_TRUE(Contains(journal, "SendScanContent [\"/%SYSTEM%\"]")) << journal;
}

// A host name no proxy client takes and a failure line the job could not read are refused when
// given (exit 2), naming what is taken; nothing is stored, and the form that is taken is stored.
TEST_F(ProxyClientAcceptance, AHostNameOrFailureLineNoClientTakesIsRefused)
{
    DefineClient("c1", 118, "ibmhost");
    const std::string client = home.Home() + "/Server/clients/c1.json";
    const std::string fixture = home.Home() + "/Server/proxyclients/ibmhost.json";
    const std::string hostForm =
        "client value hostName takes a host name (not empty, not \".\" or \"..\", no \"/\" or line break, at most 200 "
        "characters), not [";
    const std::string failureForm = "--failure needs a failure line <kind> <client path>:<code>[#<text>], such as "
                                    "'Object /QSYS.LIB/LIB1.LIB/BAD.FILE:13#Not authorized', not [";
    const struct
    {
        std::vector<std::string> arguments;
        int code;
        std::string said;  // the start of standard error when refused
    } cases[] = {
        {{"client", "set", "--name", "c1", "hostName="}, 2, hostForm + "]"},
        {{"client", "set", "--name", "c1", "hostName=a/b"}, 2, hostForm + "a/b]"},
        {{"client", "set", "--name", "c1", "hostName=../x"}, 2, hostForm + "../x]"},
        {{"client", "set", "--name", "c1", "hostName=.."}, 2, hostForm + "..]"},
        {{"client", "add", "--name", "c2", "--host", "a/b"}, 2,
         "--host takes a host name (not empty, not \".\" or \"..\", no \"/\" or line break, at most 200 characters), not [a/b]"},
        {{"proxyclient", "add", "--host", "ibmhost", "--root", "@T", "--failure", "garbage"}, 2, failureForm + "garbage]"},
        {{"proxyclient", "add", "--host", "ibmhost", "--root", "@T", "--failure", "Object /QSYS.LIB/A.FILE"}, 2,
         failureForm + "Object /QSYS.LIB/A.FILE]"},
        {{"proxyclient", "add", "--host", "ibmhost", "--root", "@T", "--failure", "Object QSYS.LIB:13#Not authorized"}, 2,
         failureForm + "Object QSYS.LIB:13#Not authorized]"},
        {{"proxyclient", "add", "--host", "ibmhost", "--root", "@T", "--failure", "/QSYS.LIB/A.FILE:13#Not authorized"}, 2,
         failureForm + "/QSYS.LIB/A.FILE:13#Not authorized]"},
        {{"proxyclient", "add", "--host", "ibmhost", "--root", "@T", "--failure", "Object /QSYS.LIB/A.FILE:x#Not authorized"}, 2,
         failureForm + "Object /QSYS.LIB/A.FILE:x#Not authorized]"},
        // A kind no client writes: the job would report the item under a word no client uses.
        {{"proxyclient", "add", "--host", "ibmhost", "--root", "@T", "--failure", "Obj /QSYS.LIB/A.FILE:13#Not authorized"}, 2,
         "--failure [Obj /QSYS.LIB/A.FILE:13#Not authorized] names the kind Obj, which no client writes: the kind is "
         "Object, File or Folder"},
        {{"proxyclient", "add", "--host", "ibmhost", "--root", "@T", "--failure", "Object /QSYS.LIB/A.FILE:13",
          "--failure", "folder /QSYS.LIB/L2.LIB:2"},
         2, "--failure [folder /QSYS.LIB/L2.LIB:2] names the kind folder, which no client writes: the kind is Object, File or Folder"},
        // The forms taken.
        {{"client", "set", "--name", "c1", "hostName=ibm-host.example"}, 0, ""},
        {{"proxyclient", "add", "--host", "ibmhost", "--root", "@T", "--failure", "File /QSYS.LIB/A.FILE:13"}, 0, ""},
        {{"proxyclient", "add", "--host", "ibmhost", "--root", "@T", "--failure",
          "Object /QSYS.LIB/LIB1.LIB/BAD.FILE:13#Not authorized", "--failure", "Folder /QSYS.LIB/L2.LIB:2"},
         0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Joined(c.arguments));
        const std::string clientBefore = CTempAgentHome::ReadFile(client);
        ::unlink(fixture.c_str());
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments)
            if (argument == "@T")
                argument = home.Tree();
        EXPECT_EQ(c.code, home.Admin(arguments)) << home.Err();
        if (c.code == 0)
            continue;
        EXPECT_EQ(0u, home.Err().find("skerro-admin: " + c.said + "\n")) << home.Err();
        EXPECT_EQ(clientBefore, CTempAgentHome::ReadFile(client));
        EXPECT_FALSE(CTempAgentHome::Exists(fixture));
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Server/clients/c2.json"));
    }
    EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(client), "ibm-host.example")) << CTempAgentHome::ReadFile(client);
    EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(fixture), "Folder /QSYS.LIB/L2.LIB:2")) << CTempAgentHome::ReadFile(fixture);
}

// A client value the proxy-client job cannot go on without (one written into the client's file
// by hand) is named, with the command that sets it; never by an event number.
TEST_F(ProxyClientAcceptance, AClientValueTheJobCannotGoOnWithoutIsNamedWithItsCommand)
{
    const struct
    {
        const char* name;
        const char* from;  // the client file's text replaced
        const char* to;
        int code;
        std::string lines;  // the start of standard error
    } cases[] = {
        {"no host name", "\"hostName\": \"ibmhost\"", "\"hostName\": \"\"", 4,
         "skerro: scan phase failed; failure sent to the job manager: The client c1 has no host name\n"
         "  what to do: Give the client the host name of its proxy client: skerro-admin client set --name c1 "
         "hostName=<host>, then run the job again.\n"},
        {"a host name no proxy client takes", "\"hostName\": \"ibmhost\"", "\"hostName\": \"../x\"", 4,
         "skerro: scan phase failed; failure sent to the job manager: The client c1 has the host name [../x], which is not "
         "one a proxy client takes\n"
         "  what to do: Give the client the host name of its proxy client (no \"/\", not \".\" or \"..\"): skerro-admin "
         "client set --name c1 hostName=<host>, then run the job again.\n"},
        {"proxy client id 0", "\"openVMSProxyClientId\": \"1\"", "\"openVMSProxyClientId\": \"0\"", 1,
         "skerro: failed: Failed to determine scan job type\n"
         "  cause: The client c1 of proxy-client subclient [2:17] has properties.openVMSProxyClientId=0; a proxy-client "
         "scan needs a number above 0\n"
         "  what to do: Give the client its proxy client id: skerro-admin client set --name c1 "
         "properties.openVMSProxyClientId=1, then run the job again.\n"},
    };
    MakeFile("/QSYS.LIB/LIB1.LIB/OBJ1");
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/QSYS.LIB"});
    ClientFixture("ibmhost");
    const std::string file = home.Home() + "/Server/clients/c1.json";
    const std::string defined = CTempAgentHome::ReadFile(file);
    long long job = 6460;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text = defined;
        const size_t at = text.find(c.from);
        ASSERT_NE(std::string::npos, at) << text;
        CTempAgentHome::WriteFile(file, text.replace(at, std::string(c.from).size(), c.to));
        EXPECT_EQ(c.code, home.Scan(++job, 1)) << home.Err();
        EXPECT_EQ(0u, home.Err().find(c.lines)) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "event message")) << home.Err();
        EXPECT_TRUE(ProxyCalls(job).empty()) << Joined(home.Journal(job));
    }
}

// An on-demand proxy-client job whose task file is refused or is no JSON says which, with the
// command that mends it, in the words of any on-demand job; the client is never reached.
TEST_F(ProxyClientAcceptance, AnOnDemandTaskFileThatIsRefusedOrNoJsonIsTheCause)
{
    MakeFile("/home/u/a");
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/home/u"}, {"onDemand=yes"});
    ClientFixture("ibmhost");
    const std::string directive = home.Base() + "/directive";
    CTempAgentHome::WriteFile(directive, "/home/u/a\n");
    ASSERT_EQ(0, ::mkdir((home.Home() + "/Server/tasks").c_str(), 0750));
    const struct
    {
        const char* name;
        long long job;
        const char* mode;  // nullptr: the text is no JSON
        std::string cause;  // the line after "The task options of job <job>, ..."
        std::string todo;
    } cases[] = {
        {"writable by its group", 6801, "0660", "is writable by its group: an account other than the agent's could change it",
         "chmod -R go-w "},
        {"no JSON", 6802, nullptr, "cannot be read: line 1: a name in double quotes was expected",
         "Name the files of the on-demand job: skerro-admin task set --job 6802 --directive <file>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string job = std::to_string(c.job);
        const std::string task = home.Home() + "/Server/tasks/" + job + ".json";
        CTempAgentHome::WriteFile(task, c.mode ? "{\"options\":{\"0\":\"" + directive + "\"}}" : "{ bad");
        ASSERT_EQ(0, ::chmod(task.c_str(), c.mode ? 0660 : 0640));
        EXPECT_EQ(4, home.Scan(c.job, 1)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "failure sent to the job manager: The files on-demand job " + job +
                                             " backs up cannot be known\n"
                                             "  cause: The task options of job " + job +
                                             ", which name its directive file, are not used\n"
                                             "  cause: "))
            << home.Err();
        EXPECT_TRUE(Contains(home.Err(), task + "] " + c.cause) || Contains(home.Err(), task + " " + c.cause)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "  what to do: ")) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.todo)) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "Failed obtain directive file name")) << home.Err();
        EXPECT_TRUE(ProxyCalls(c.job).empty()) << Joined(home.Journal(c.job));
    }
}

// A client program that ends before it greets the job: the job says that it ended and how (its
// exit status or the signal), never that something timed out, and what to do. A process it left
// running holds the connection open: its end is seen all the same.
TEST_F(ProxyClientAcceptance, AClientProgramThatEndsWithoutConnectingIsSaidWithHowItEnded)
{
    const struct
    {
        const char* script;
        const char* said;
    } cases[] = {
        {"exit 3", "ended (exit status 3) without connecting"},
        {"kill -KILL $$", "ended (signal 9, Killed) without connecting"},
        {"sleep 60 & exit 4", "ended (exit status 4) without connecting"},
    };
    MakeFile("/data/f");
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/data"});
    ClientFixture("ibmhost");
    const std::string program = home.Home() + "/skerro-proxyclient";
    long long job = 6900;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        ClientScript(c.script);
        ASSERT_EQ(4, home.Scan(++job, 1)) << home.Err();
        EXPECT_EQ(0u, home.Err().find("skerro: scan phase failed; failure sent to the job manager: The client program for "
                                      "client host ibmhost did not connect\n"
                                      "  cause: The client program [" + program + "] " + c.said + "\n"
                                      "  what to do: Install the client program again (skerro-admin proxyclient install puts "
                                      "the one built with the agent at "))
            << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "timed out")) << home.Err();
        EXPECT_EQ((std::vector<std::string>{"createProxyScan", "Initialize", "StartClientProcess", "AcceptConnection"}),
                  ProxyCalls(job))
            << Joined(home.Journal(job));
        EXPECT_TRUE(Contains(Joined(home.JournalCalls(job, "AcceptConnection")), c.said)) << Joined(home.Journal(job));
    }
}

// A client program that closes its connection without greeting and runs on, ignoring SIGTERM, is
// stopped at once (SIGTERM, then SIGKILL after the one grace): the job has ended, the client is
// gone, and the words say it closed its connection.
TEST_F(ProxyClientAcceptance, AClientThatClosesItsConnectionAndRunsOnIsStopped)
{
    MakeFile("/data/f");
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/data"});
    ClientFixture("ibmhost");
    const std::string closed = home.Base() + "/closed";
    ClientScript("trap '' TERM; echo $$ > '" + closed + ".pid'; exec 3>&-; exec sleep 600");
    const long long job = 6940;
    ASSERT_EQ(4, home.Scan(job, 1)) << home.Err();
    const pid_t client = pid_t(std::atoi(CTempAgentHome::ReadFile(closed + ".pid").c_str()));
    ASSERT_LT(0, client);
    const bool bGone = ::kill(client, 0) != 0 && errno == ESRCH;
    if (!bGone)
        ::kill(client, SIGKILL);
    EXPECT_TRUE(bGone) << "the client process " << client << " still runs";
    const std::string program = home.Home() + "/skerro-proxyclient";
    EXPECT_EQ(0u, home.Err().find("skerro: scan phase failed; failure sent to the job manager: The client program for "
                                  "client host ibmhost did not connect\n"
                                  "  cause: The client program [" + program + "] closed its connection without connecting\n"))
        << home.Err();
    EXPECT_EQ((std::vector<std::string>{"createProxyScan", "Initialize", "StartClientProcess", "AcceptConnection"}), ProxyCalls(job))
        << Joined(home.Journal(job));
}

// SIGINT or SIGTERM while the job waits for its client (for its greeting, or for an answer) stops
// the job as it stops any scan: its line, its summary, its failure sent, 128 + N; and the client
// process it started is stopped, also one that ignores SIGTERM. The client script says where it
// waits through a FIFO (the latch), which it holds open for as long as it runs: once skerro has
// ended, the FIFO's end says that the client has ended too.
TEST_F(ProxyClientAcceptance, ASignalWhileTheJobWaitsForItsClientStopsTheJobAndTheClient)
{
    const std::string latch = home.Base() + "/latch";
    const std::string waits = "exec 4>'" + latch + "'; echo $$ >&4; exec sleep 600";
    const std::string greets = "printf 'HELLO\\n' >&3; read request <&3; ";
    const struct
    {
        const char* name;
        int signal;
        std::string script;
        const char* waited;  // the call whose wait the signal ended
    } cases[] = {
        {"greeting, SIGINT", SIGINT, waits, "AcceptConnection => "},
        {"greeting, SIGTERM", SIGTERM, waits, "AcceptConnection => "},
        {"answer, SIGINT", SIGINT, greets + waits, "SendConfiguration 0 0 0 => "},
        {"answer, SIGTERM ignored by the client", SIGTERM, "trap '' TERM; " + greets + waits, "SendConfiguration 0 0 0 => "},
    };
    MakeFile("/data/f");
    DefineClient("c1", 118, "ibmhost");
    DefineSubclient("c1", "2:17", {"/data"});
    ClientFixture("ibmhost");
    long long job = 6950;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++job;
        ClientScript(c.script);
        ::unlink(latch.c_str());
        ASSERT_EQ(0, ::mkfifo(latch.c_str(), 0600));
        // Nothing is open for writing yet, so the reader sees no end until the client has come and gone.
        const int reader = ::open(latch.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_LE(0, reader);
        const std::string errFile = home.Base() + "/err" + std::to_string(job);
        const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = StartProgram({SKERRO_PRODUCT_PROGRAM, "-vm", "Instance001", "-j", std::to_string(job), "-jt", "token",
                                        "-cn", "c1", "-a", "2:17", "-f", "1"},
                                       out, err);
        ::close(out);
        ::close(err);
        ASSERT_LT(0, pid);
        const int skerroEnd = int(::syscall(SYS_pidfd_open, pid, 0));
        ASSERT_LE(0, skerroEnd);
        // The latch: the client's pid once it waits, unless skerro ends first.
        pollfd waiting[2] = {{reader, POLLIN, 0}, {skerroEnd, POLLIN, 0}};
        while (::poll(waiting, 2, -1) < 0 && errno == EINTR)
        {
        }
        char text[32] = {};
        const ssize_t length = (waiting[0].revents & POLLIN) ? ::read(reader, text, sizeof(text) - 1) : -1;
        const pid_t client = length > 0 ? pid_t(std::atoi(text)) : -1;
        if (client > 0)
            ::kill(pid, c.signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(skerroEnd);
        ASSERT_LT(0, client) << CTempAgentHome::ReadFile(errFile);

        // The FIFO's end: nobody holds it for writing any more.
        char rest[8];
        const ssize_t end = ::read(reader, rest, sizeof(rest));
        if (end != 0)
            ::kill(client, SIGKILL);
        ::close(reader);
        EXPECT_EQ(0, end) << "the client process " << client << " still runs";

        const std::string printed = CTempAgentHome::ReadFile(errFile);
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << printed;
        EXPECT_EQ(128 + c.signal, WEXITSTATUS(status)) << printed;
        const std::string signal = std::to_string(c.signal);
        EXPECT_EQ(0u, printed.find("skerro: interrupted by signal " + signal + "; the failure was sent to the job manager\n"))
            << printed;
        EXPECT_TRUE(Contains(printed, "skerro: summary of job " + std::to_string(job))) << printed;
        const std::string journal = Joined(home.Journal(job));
        EXPECT_TRUE(Contains(journal, c.waited)) << journal;
        EXPECT_EQ(std::vector<std::string>{"setPendingCause 0x13000359 \"interrupted by signal " + signal + "\""},
                  home.JournalCalls(job, "setPendingCause"))
            << journal;
        EXPECT_EQ(1u, home.JournalCalls(job, "complete").size()) << journal;
        EXPECT_TRUE(Contains(journal, "\ncomplete 2 ")) << journal;
    }
}
