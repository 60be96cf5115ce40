#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/CMountInfoTable.h"
#include "Base/CZuXDocument.h"
#include "Base/FXFile.h"
#include "Platform/Config/App_JobErrorControlManager.h"
#include "Platform/Config/CServerAdmin.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "SafeioSupport.h"
#include "Scan/QdErrorControl.h"
#include "kinds/CTestKindScript.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

// Every reader of the agent home, the fixtures and the host's inputs meets each kind of file it
// must refuse: it answers a clear error at once, hangs on nothing and writes nothing.
namespace
{
const int64_t kJob = 7;

enum EBadFile
{
    eFifo,
    eFolder,
    eSymlink,
    eDevZero,
    eOversize,
    eUnreadable
};

const char* BadFileName(EBadFile bad)
{
    switch (bad)
    {
    case eFifo: return "Fifo";
    case eFolder: return "Folder";
    case eSymlink: return "Symlink";
    case eDevZero: return "DevZero";
    case eOversize: return "Oversize";
    case eUnreadable: return "Unreadable";
    }
    return "?";
}

// What the error text names for each kind of refused file.
const char* ExpectedText(EBadFile bad)
{
    switch (bad)
    {
    case eFifo: return "FIFO";
    case eFolder: return "folder";
    case eSymlink: return "symbolic link";
    case eDevZero: return "character device";
    case eOversize: return "bytes allowed";
    case eUnreadable: return "Permission denied";
    }
    return "?";
}

// The error value's text and every log line of level -1, one a line.
std::string Report(const CZuError& error, const CLogCapture& log)
{
    std::string text = error.IsError() ? error.AsString(eErrorOutputText) + "\n" : std::string();
    for (const CLogCapture::Line& line : log.Lines())
        if (line.level == -1)
            text += line.text + "\n";
    return text;
}

std::string Report(const std::string& failure, const CLogCapture& log)
{
    return failure.empty() ? Report(CZuError::Success(), log) : failure + "\n" + Report(CZuError::Success(), log);
}

struct Reader
{
    const char* name;
    // Where the file goes; the home's files, or an input outside it given by path.
    std::function<std::string(const CTempAgentHome&)> where;
    // The cap of its kind; 0 for a file that is appended to (no oversize case).
    size_t cap;
    // Content that the reader accepts (put behind the link and into the unreadable file).
    std::string good;
    // Runs the reader on a home whose file at the path is the refused one; answers the errors it
    // reported (empty: none).
    std::function<std::string(const std::string& path)> run;
    // The reader says why (otherwise only that it refused).
    bool says = true;
    // The path is an argument: /dev/zero itself is given.
    bool takesPath = false;
};

const Reader kReaders[] = {
    {"SettingsRead", [](const CTempAgentHome&) { return CAgentHome::SettingsFile(); }, FXFile::kMaxSettingsBytes,
     "[FileSystemAgent]\nnValue=1\n",
     [](const std::string&) {
         CLogCapture log;
         std::string value;
         std::string failure;
         if (QDPlatformInfo().getString("FileSystemAgent", "nValue", value))
             failure = "";
         else
             failure = QDPlatformInfo::CheckSettingsFile().AsString(eErrorOutputText);
         return Report(failure, log);
     }},
    {"SettingsWrite", [](const CTempAgentHome&) { return CAgentHome::SettingsFile(); }, FXFile::kMaxSettingsBytes,
     "[FileSystemAgent]\nnValue=1\n",
     [](const std::string&) {
         CLogCapture log;
         int result = QDPlatformInfo().setString("FileSystemAgent", "nOther", "2");
         return Report(result == 0 ? std::string() : "refused: " + std::string(strerror(result)), log);
     }},
    {"Fixture", [](const CTempAgentHome&) { return CServerFixtures::ServerFile(); }, FXFile::kMaxFixtureBytes,
     "{\"name\": \"hub\"}\n",
     [](const std::string& path) {
         CLogCapture log;
         CServerFixtures::Record record;
         return Report(CServerFixtures::Load(path, record), log);
     }},
    {"JournalRead", [](const CTempAgentHome&) { return CJobJournal::JournalFile(kJob); }, FXFile::kMaxJobFileBytes,
     "sendUpdate\n",
     [](const std::string&) {
         CLogCapture log;
         std::vector<std::string> lines;
         return Report(CJobJournal::ReadAllLines(kJob, lines), log);
     }},
    {"JournalAppend", [](const CTempAgentHome&) { return CJobJournal::JournalFile(kJob); }, 0, "sendUpdate\n",
     [](const std::string&) {
         CLogCapture log;
         return Report(CJobJournal::Append(kJob, "sendUpdate"), log);
     }},
    {"JobScript", [](const CTempAgentHome&) { return CJobScript::FailFile(kJob); }, FXFile::kMaxJobFileBytes,
     "sendUpdate 5 scripted\n",
     [](const std::string&) {
         CLogCapture log;
         uint32_t error = 0;
         std::string text;
         bool fails = CJobScript::ShouldFail(kJob, "sendUpdate", error, text);
         return Report(fails ? std::string() : "not scripted", log);
     }},
    {"ErrorRules",
     [](const CTempAgentHome&) { return CServerFixtures::ErrorRulesFolder() + "/default.xml"; },
     FXFile::kMaxRulesBytes, "<App_JobErrorDecisionRuleList/>\n",
     [](const std::string&) {
         CLogCapture log;
         std::string xml;
         int status = App_JobErrorControlManager().getJobErrorRules("", 29, xml, 0);
         return Report(status == 0 ? std::string() : "status " + std::to_string(status), log);
     }},
    {"AdminRulesFile", [](const CTempAgentHome& home) { return home.Path() + "/input/rules.xml"; },
     FXFile::kMaxRulesBytes, "<App_JobErrorDecisionRuleList/>\n",
     [](const std::string& path) {
         std::istringstream in;
         std::ostringstream out, err;
         int code = CServerAdmin::Run({"rules", "set", "--client-id", "1", "--file", path}, in, out, err);
         return code == 0 ? std::string() : err.str();
     },
     true, true},
    {"TestKindFixture", [](const CTempAgentHome& home) { return home.Path() + "/input/kind.txt"; },
     FXFile::kMaxTestKindBytes, "Run = ok\n",
     [](const std::string& path) {
         CTestKindScript script;
         CZuError error = CTestKindScript::Load(path, script);
         return error.IsError() ? error.AsString(eErrorOutputText) : std::string();
     },
     true, true},
    {"XmlDocument", [](const CTempAgentHome& home) { return home.Path() + "/input/message.xml"; },
     FXFile::kMaxSmallFileBytes, "<Doc/>\n",
     [](const std::string& path) {
         CZuXDocument document;
         CZuError error = document.LoadFromFile(path);
         return error.IsError() ? error.AsString(eErrorOutputText) : std::string();
     },
     true, true},
    {"FailureList", [](const CTempAgentHome& home) { return home.Path() + "/input/failures.txt"; },
     FXFile::kMaxJobFileBytes, "/d1/a|1\n",
     [](const std::string& path) {
         CLogCapture log;
         QdErrorControl control("<App_JobErrorDecisionRuleList><ruleList pattern=\"/d1/*\" jobDecision=\"1\">"
                                "<errorCode allErrorCodes=\"1\" skipFromReporting=\"0\"/></ruleList>"
                                "</App_JobErrorDecisionRuleList>",
                                nullptr, QdErrorControl::PATH_UNIX);
         std::string matched, failed;
         const int decision = control.GetJobDecisionFor(path, matched, failed, '|');
         return Report(decision == 1 ? std::string() : "decision " + std::to_string(decision), log);
     },
     true, true},
    // A mount table other than the kernel's may be named by an agent setting.
    {"MountTable", [](const CTempAgentHome& home) { return home.Path() + "/input/mountinfo"; },
     CMountInfoTable::kMaxTableBytes, "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n",
     [](const std::string& path) {
         CMountInfoTable table(path);
         CZuError error = table.Load();
         if (error.IsError())
             return error.AsString(eErrorOutputText);
         return table.GetEntries().size() == 1 ? std::string() : "no entry read";
     },
     true, true},
    {"LogFile", [](const CTempAgentHome&) { return CAgentHome::LogDirectory() + "/skerro.log"; }, 0, "",
     [](const std::string& path) {
         CLogWriter writer;
         return writer.Open(path) ? std::string() : "refused";
     },
     false},
};

class RefusedFilesTest : public ::testing::TestWithParam<std::tuple<size_t, EBadFile>>
{
};

TEST_P(RefusedFilesTest, ClearErrorAtOnceAndNothingWritten)
{
    const Reader& reader = kReaders[std::get<0>(GetParam())];
    const EBadFile bad = std::get<1>(GetParam());
    if (bad == eDevZero && !reader.takesPath && geteuid() != 0)
        GTEST_SKIP() << "placing a device node in the agent home needs root";

    CTempAgentHome home("safeio");
    ASSERT_FALSE(home.Path().empty());
    chmod(home.Path().c_str(), 0755);
    std::string path = reader.where(home);
    MakeFolders(path.substr(0, path.rfind('/')));
    // Later folders the readers would make themselves.
    MakeFolders(CAgentHome::JobDirectory(kJob));
    MakeFolders(CAgentHome::LogDirectory());
    // The settings writers' lock file (theirs to make; here before the snapshot).
    const std::string lockFile = CAgentHome::SettingsFile() + ".lock";
    CTempAgentHome::WriteFile(lockFile, "");

    bool drop = false;
    switch (bad)
    {
    case eFifo:
        ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
        break;
    case eFolder:
        ASSERT_EQ(0, mkdir(path.c_str(), 0755));
        break;
    case eSymlink:
        CTempAgentHome::WriteFile(home.Path() + "/elsewhere", reader.good);
        ASSERT_EQ(0, symlink((home.Path() + "/elsewhere").c_str(), path.c_str()));
        break;
    case eDevZero:
        if (reader.takesPath)
            path = "/dev/zero";
        else
            ASSERT_EQ(0, mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5))) << strerror(errno);
        break;
    case eOversize:
    {
        // Sparse: the cap and one byte more, with the good content in front.
        CTempAgentHome::WriteFile(path, reader.good);
        ASSERT_EQ(0, truncate(path.c_str(), off_t(reader.cap + 1)));
        break;
    }
    case eUnreadable:
        CTempAgentHome::WriteFile(path, reader.good);
        ASSERT_EQ(0, chmod(path.c_str(), 0));
        drop = CanDropPrivileges();
        if (geteuid() == 0 && !drop)
            GTEST_SKIP() << "cannot drop root privileges";
        if (drop)
        {
            // Only the file under test is out of reach.
            struct passwd* nobody = getpwnam("nobody");
            ASSERT_EQ(0, chown(lockFile.c_str(), nobody->pw_uid, nobody->pw_gid));
        }
        break;
    }

    const std::vector<std::string> before = SnapshotTree(home.Path());
    ChildResult result = RunInChild([&] { return reader.run(path); }, drop);
    ASSERT_TRUE(result.finished) << reader.name << " did not return (signal " << result.signal << ")";
    EXPECT_FALSE(result.text.empty()) << reader.name << " took the " << BadFileName(bad) << " without an error";
    if (reader.says)
    {
        EXPECT_NE(std::string::npos, result.text.find(ExpectedText(bad))) << reader.name << ": " << result.text;
    }
    EXPECT_EQ(before, SnapshotTree(home.Path())) << reader.name << " wrote into the agent home";
}

// The same readers accept a good file (the table's refusals are not refusals of everything).
TEST(RefusedFiles, ReadersTakeAGoodFile)
{
    for (const Reader& reader : kReaders)
    {
        CTempAgentHome home("safeio");
        const std::string path = reader.where(home);
        MakeFolders(path.substr(0, path.rfind('/')));
        CTempAgentHome::WriteFile(path, reader.good);
        ChildResult result = RunInChild([&] { return reader.run(path); });
        ASSERT_TRUE(result.finished) << reader.name;
        EXPECT_EQ("", result.text) << reader.name;
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<size_t, EBadFile>>& info)
{
    return std::string(kReaders[std::get<0>(info.param)].name) + BadFileName(std::get<1>(info.param));
}

// Every reader with every kind of refused file; files that are appended to have no size cap.
std::vector<std::tuple<size_t, EBadFile>> AllCases()
{
    std::vector<std::tuple<size_t, EBadFile>> cases;
    for (size_t i = 0; i < sizeof(kReaders) / sizeof(kReaders[0]); ++i)
        for (EBadFile bad : {eFifo, eFolder, eSymlink, eDevZero, eOversize, eUnreadable})
            if (bad != eOversize || kReaders[i].cap != 0)
                cases.emplace_back(i, bad);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Readers, RefusedFilesTest, ::testing::ValuesIn(AllCases()), CaseName);
} // namespace
