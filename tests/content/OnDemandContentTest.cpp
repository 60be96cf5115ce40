// On-demand content: the directive file (the task's, or "OVERRIDE_DIRECTIVE_FILE" of the agent
// home), its lines taken as they stand, and the deny list kept out of the system filters.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/COnDemandScanEngine.h"
#include "Scan/CSubclientContentOnDemand.h"
#include "Scan/CUnixScanJobOnDemandCallback.h"
#include "content/CContentTestHome.h"
#include "content/CRecordingEventSink.h"
#include "support/CLogCapture.h"

namespace
{
using Strings = std::vector<std::string>;

class OnDemandContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CContentTestHome::PutList(m_home.Default(), "content", {"/"});
        m_home.Save();
        m_oldSink = ISendEventInterface::GetInstance();
        ISendEventInterface::SetInstance(m_sink);
        m_files = m_home.Path() + "/files";
        ASSERT_EQ(0, mkdir(m_files.c_str(), 0755));
        for (const char* name : {"a", "b", "c"})
            CTempAgentHome::WriteFile(m_files + "/" + name, name);
        // The working folder, where a case plants an override that must change nothing.
        m_work = m_home.Path() + "/work";
        ASSERT_EQ(0, mkdir(m_work.c_str(), 0755));
        ASSERT_NE(nullptr, getcwd(m_previous, sizeof(m_previous)));
        ASSERT_EQ(0, chdir(m_work.c_str()));
    }
    void TearDown() override
    {
        EXPECT_EQ(0, chdir(m_previous));
        ISendEventInterface::SetInstance(m_oldSink);
    }
    void Task(const std::string& directive)
    {
        const std::string path = CAgentHome::ServerDirectory() + "/tasks/4711.json";
        ASSERT_FALSE(CAgentHome::EnsureFolder(CAgentHome::ServerDirectory() + "/tasks").IsError());
        CTempAgentHome::WriteFile(path, "{\"options\":{\"0\":\"" + directive + "\"}}");
    }
    std::string Directive(const std::string& path, const std::string& text, mode_t mode = 0640)
    {
        CTempAgentHome::WriteFile(path, text);
        chmod(path.c_str(), mode);
        return path;
    }

    CContentTestHome m_home;
    std::shared_ptr<CRecordingEventSink> m_sink = std::make_shared<CRecordingEventSink>();
    ISendEventInterfacePtr m_oldSink;
    std::string m_files;
    std::string m_work;
    char m_previous[4096];
};

TEST_F(OnDemandContentTest, LinesAreTakenAsTheyStand)
{
    Task(Directive(m_home.Path() + "/directive", m_files + "/a\n" + m_files + "/b \n" + m_files + "/c\r\n\n" + m_files +
                                                     "\n" + m_files + "/a"));
    CSubclientContentOnDemand content("2:17", 4711);
    CZuError error = content.Process();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // Every line is content as it stands, also "b " and "c\r" (which name nothing) and the folder:
    // the scan records what it cannot back up as a failure. An empty line names nothing, and "a"
    // listed twice is taken once (a missing path listed twice is one failure).
    EXPECT_EQ((Strings{m_files + "/a", m_files + "/b ", m_files + "/c\r", m_files}),
              Strings(content.GetConfiguration()->ScanContent.begin(), content.GetConfiguration()->ScanContent.end()));
    EXPECT_TRUE(content.GetConfiguration()->SystemFilters.empty());
}

// The override directive counts only from the agent home, where only root writes, and is held to
// the directive checks there; a refused one is logged and the job's own directive is used. One
// planted in the working folder is never read.
TEST_F(OnDemandContentTest, OverrideOnlyFromTheAgentHomeAndARefusedOneLeavesTheJobItsOwn)
{
    const std::string own = Directive(m_home.Path() + "/directive", m_files + "/b\n");
    Task(own);
    const std::string planted = Directive(m_home.Path() + "/planted", m_files + "/c\n");
    const std::string override = CSubclientContentOnDemand::OverrideDirectivePath();
    EXPECT_EQ(CAgentHome::Root() + "/OVERRIDE_DIRECTIVE_FILE", override);
    struct Row
    {
        const char* name;
        std::function<void()> plant;
        const std::string& used;
        const char* refusal;  // logged at level -1, or empty
    };
    const Row rows[] = {
        {"root's, in the home", [&] { Directive(override, m_files + "/a\n"); }, override, ""},
        {"in the working folder", [&] { Directive(CSubclientContentOnDemand::kOverrideDirectiveFile, m_files + "/a\n"); },
         own, ""},
        {"folder", [&] { mkdir(override.c_str(), 0755); }, own, "is not a regular file"},
        {"link", [&] { symlink(planted.c_str(), override.c_str()); }, own, "refused"},
        {"writable by others", [&] { Directive(override, m_files + "/a\n", 0666); }, own,
         "writable by its group or by others"},
        {"owned by a user", [&] { chown(Directive(override, m_files + "/a\n").c_str(), 4242, 0); }, own,
         "owned by"},
    };
    for (const Row& row : rows)
    {
        for (const std::string& path : {override, std::string(CSubclientContentOnDemand::kOverrideDirectiveFile)})
        {
            unlink(path.c_str());
            rmdir(path.c_str());
        }
        row.plant();
        CLogCapture log(0);
        CSubclientContentOnDemand content("2:17", 4711);
        CZuError error = content.GetOnDemandDirectiveFile();
        EXPECT_FALSE(error.IsError()) << row.name << ": " << error.AsString();
        EXPECT_EQ(row.used, content.GetDirectivePath()) << row.name;
        if (*row.refusal)
        {
            EXPECT_TRUE(log.HasPart(-1, "Override Directive File (" + override + ") is refused")) << row.name << log.Dump();
            EXPECT_TRUE(log.HasPart(-1, row.refusal)) << row.name << log.Dump();
            EXPECT_TRUE(log.HasPart(-1, "the job's own directive is used")) << row.name << log.Dump();
        }
        else
            EXPECT_EQ(0u, log.Count("refused", -1)) << row.name << log.Dump();
    }
}

TEST_F(OnDemandContentTest, NothingUsableFailsWithItsEvent)
{
    // A directive that names nothing (only empty lines) fails with its event.
    Task(Directive(m_home.Path() + "/directive", "\n\n"));
    CSubclientContentOnDemand content("2:17", 4711);
    CZuError error = content.Process();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Nothing to backup")) << error.AsString();
    EXPECT_EQ(Strings{"SetPendingCauseAndEvent 0x11000002 6 0"}, m_sink->Calls());

    // One naming only a folder and a missing path is no empty job: both are content, and the scan
    // makes them its failures.
    Task(Directive(m_home.Path() + "/directive", m_files + "\n" + m_files + "/missing\n"));
    CSubclientContentOnDemand unusable("2:17", 4711);
    error = unusable.Process();
    EXPECT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ((Strings{m_files, m_files + "/missing"}),
              Strings(unusable.GetConfiguration()->ScanContent.begin(), unusable.GetConfiguration()->ScanContent.end()));
    EXPECT_EQ(Strings{"SetPendingCauseAndEvent 0x11000002 6 0"}, m_sink->Calls());

    // A directive path longer than the buffer is refused, never cut.
    Task(m_home.Path() + "/" + std::string(1100, 'd'));
    CSubclientContentOnDemand tooLong("2:17", 4711);
    error = tooLong.GetOnDemandDirectiveFile();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFileNameTooLong)) << error.AsString();
    EXPECT_TRUE(tooLong.GetDirectivePath().empty());
}

TEST(OnDemandCallback, OneEngineWithTheDenyList)
{
    CUnixScanJobOnDemandCallback callback;
    callback.SetBlackListScanContent({"/deny"});
    std::list<std::shared_ptr<CScanEngine>> engines = {std::make_shared<COnDemandScanEngine>(),
                                                       std::make_shared<COnDemandScanEngine>()};
    ASSERT_FALSE(callback.GetScanEngineList(engines).IsError());
    ASSERT_EQ(1u, engines.size());
    auto engine = std::dynamic_pointer_cast<COnDemandScanEngine>(engines.front());
    ASSERT_TRUE(engine);
    EXPECT_EQ(std::list<std::string>{"/deny"}, engine->GetBlackListScanContent());
    EXPECT_EQ("CUnixScanJobOnDemandCallback", callback.AsString());
}
} // namespace
