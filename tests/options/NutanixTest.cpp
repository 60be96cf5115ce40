// Nutanix Files connection settings: the REST keys from the array's control host, the job event
// when the host is unknown, and no password text in any log line or error.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDPassword.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobManagerEventSink.h"
#include "Scan/CScannerOptions.h"
#include "options/BagExpect.h"
#include "options/COptionsTestHome.h"

namespace
{
// Runs LoadNutanixConfiguration against a prepared home and checks the returned error, the keys
// left in the configuration bag, the log lines and the calls written to the job journal. Before
// each test the fixture sets up the client record, the job client, the event sink and the
// SC:NutanixAFS flag, and Load() then works on the shared m_options. Tests that need a bag without
// that flag or without earlier keys make their own CScannerOptions. The load handles user,
// password and address in that order, so the keys present after a failure show how far it got.
const int64_t kJobId = 5150;
const char* const kPassword = "s3cr3t-Pass";

// A private home with a Nutanix pseudo-client (array 7) and the job-manager event sink installed.
class NutanixTest : public ::testing::Test
{
protected:
    // The array id is put into the client record before Save(), and the home is complete before
    // the job client and the sink are created. The flag written last is what makes Load() treat
    // the job as a Nutanix one.
    void SetUp() override
    {
        m_home.reset(new COptionsTestHome);
        m_home->Client().put("properties.nutanixArrayId", "7");
        m_home->Save();
        m_client = CBackupJobClient::createInstance("server", kJobId, 0, 4, false, "token");
        // The sink is one process-wide instance, so the previous one is kept here for TearDown()
        // to put back; otherwise later tests would send their events to this job's journal.
        m_oldSink = ISendEventInterface::GetInstance();
        ISendEventInterface::SetInstance(std::make_shared<CJobManagerEventSink>(kJobId));
        m_options.GetConfigurationBag()->Write("SC:NutanixAFS", true);
    }

    void TearDown() override
    {
        // Undoes SetUp() in reverse: the sink goes first, then the job client, and the home they
        // were set up on goes last.
        ISendEventInterface::SetInstance(m_oldSink);
        CBackupJobClient::resetInstance();
        m_home.reset();
    }

    CZuError Load() { return m_options.LoadNutanixConfiguration(std::make_shared<ApplicationId>(COptionsTestHome::kAppId)); }
    CBag& Bag() { return *m_options.GetConfigurationBag(); }

    // The password, plain or encrypted, appears in no log line and not in the error.
    void ExpectNoPasswordText(const COptionsLogCapture& log, const CZuError& error, const std::string& encrypted)
    {
        for (const CLogCapture::Line& line : log.Lines())
        {
            // The text of the line is streamed into the failure message, so a failing check tells
            // which log line held the password.
            EXPECT_EQ(line.text.find(kPassword), std::string::npos) << line.text;
            // Searching for an empty string succeeds at position 0, so without this guard an empty
            // argument would make the check fail on every line.
            if (!encrypted.empty())
            {
                EXPECT_EQ(line.text.find(encrypted), std::string::npos) << line.text;
            }
        }
        EXPECT_EQ(error.AsString().find(kPassword), std::string::npos);
        if (!encrypted.empty())
        {
            EXPECT_EQ(error.AsString().find(encrypted), std::string::npos);
        }
    }

    std::unique_ptr<COptionsTestHome> m_home;
    std::shared_ptr<CBackupJobClient> m_client;
    ISendEventInterfacePtr m_oldSink;
    // Shared by all Load() calls of one test, so keys written by one call are still there for the
    // next. Each test gets a new fixture and with it a new bag.
    CScannerOptions m_options;
};
} // namespace

TEST_F(NutanixTest, RestKeysComeFromTheControlHost)
{
    m_home->AddControlHost(7, "admin", kPassword, "https://afs.example:9440");
    // The capture has to exist before Load(), since the lines checked below are logged during that
    // call.
    COptionsLogCapture log(10);
    CZuError error = Load();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    ExpectKeys(Bag(), {{"SC:NutanixRestAPIUser", CBag::eString, "admin"},
                       {"SC:NutanixRestAPIPassword", CBag::eString, kPassword},
                       {"SC:NutanixRestAPIURL", CBag::eString, "https://afs.example:9440"}});
    EXPECT_TRUE(log.Contains("This is Nutanix scan job"));
    // The logged summary names the user and the address only; the password is left out of it.
    EXPECT_TRUE(log.Contains(" RestAPIUser : [admin] , RestAPIURL : [https://afs.example:9440]"));
    ExpectNoPasswordText(log, error, QDPassword::Encrypt(kPassword));
}

TEST_F(NutanixTest, NotANutanixJobDoesNothing)
{
    // Has no SC:NutanixAFS key, unlike m_options. The client record still holds array id 7, so the
    // empty bag shows that the array id alone does not start the Nutanix load in this call.
    CScannerOptions plain;
    CZuError error = plain.LoadNutanixConfiguration(std::make_shared<ApplicationId>(COptionsTestHome::kAppId));
    EXPECT_FALSE(error.IsError());
    EXPECT_EQ(plain.GetConfigurationBag()->Size(), 0u);
}

TEST_F(NutanixTest, SettingMarksAnyClientAsNutanix)
{
    // The setting takes the place of the flag that SetUp() writes only into m_options. With array
    // id 0 the load then gets past the job check and fails on the id.
    m_home->SetSetting("nNutanixScan", "1");
    m_home->Client().put("properties.nutanixArrayId", "0");
    m_home->Save();
    CScannerOptions plain;
    CZuError error = plain.LoadNutanixConfiguration(std::make_shared<ApplicationId>(COptionsTestHome::kAppId));
    EXPECT_EQ(FXErrorUtil::GetWin32(error), FXWin32::kFunctionFailed);
    EXPECT_EQ(error.AsString(eErrorOutputText), "Unable to get the Nutanix Array Id");
    // The flag is written to the bag before the array id is checked, so it stays there although
    // the load failed.
    EXPECT_EQ(BagValueText(*plain.GetConfigurationBag(), "SC:NutanixAFS", CBag::eBool), "true");
}

// An unknown control host, or one with host id 0: pending cause and critical event, then failure.
TEST_F(NutanixTest, UnknownControlHostRaisesTheCriticalEvent)
{
    struct Row
    {
        const char* name;
        bool hostWithIdZero;
        // The brackets hold the code and text of the host lookup. 1168 is the Win32 code for an
        // element not found; in the second row the lookup itself gives 0 and no text, and the host
        // is refused because its id is 0.
        const char* text;
    } rows[] = {{"no control host", false,
                 "Unable to get host info (login, password). Tallyhold returned error [1168:Control host 7 not found]."},
                {"control host id 0", true, "Unable to get host info (login, password). Tallyhold returned error [0:]."}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Both rows use the same job id, so without this the second row would read two calls where
        // exactly one is expected.
        CJobJournal::Remove(kJobId);
        // The saved record stays in the home for the rest of the test, so the row without a
        // control host has to come first.
        if (row.hostWithIdZero)
        {
            // Built by hand because the record is filed under host 7 while the id inside it is 0.
            CServerFixtures::Record host;
            host.put("id", "0");
            host.put("user", "admin");
            host.put("password", QDPassword::Encrypt(kPassword));
            ASSERT_FALSE(CServerFixtures::Save(CServerFixtures::ControlHostFile(7), host).IsError());
        }
        COptionsLogCapture log(10);
        CZuError error = Load();
        EXPECT_EQ(FXErrorUtil::GetWin32(error), FXWin32::kFunctionFailed);
        EXPECT_EQ(error.AsString(eErrorOutputText), row.text);
        std::vector<std::string> calls = CJobJournal::ReadCalls(kJobId, "setPendingCauseAndCriticalEvent");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].find("0x1100009d"), std::string::npos) << calls[0];
        // The user name is in the saved record, yet no key is written: the host is rejected before
        // its fields are used.
        EXPECT_FALSE(Bag().Exists("SC:NutanixRestAPIUser"));
        ExpectNoPasswordText(log, error, QDPassword::Encrypt(kPassword));
    }
}

// Undecryptable and over-long passwords fail without showing any password text.
TEST_F(NutanixTest, PasswordThatCannotBeDecrypted)
{
    struct Row
    {
        const char* name;
        // A std::string because the second row's value is computed: 3000 characters are encrypted,
        // which decrypt to more than the 2047 bytes the message mentions.
        std::string storedPassword;
        const char* text;   // the cause, then the message
    } rows[] = {{"malformed", "garbage-not-encrypted",
                 "The stored password is in no known form: "
                 "Unable to decrypt encrypted password [<hidden>], due to error [13]."},
                {"longer than the buffer", QDPassword::Encrypt(std::string(3000, 'p')),
                 "The password does not fit the 2047 bytes given: "
                 "Unable to decrypt encrypted password [<hidden>], due to error [122]."}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CServerFixtures::Record host;
        host.put("id", "7");
        host.put("user", "admin");
        host.put("password", row.storedPassword);
        host.put("arrayId", "https://afs.example:9440");
        ASSERT_FALSE(CServerFixtures::Save(CServerFixtures::ControlHostFile(7), host).IsError());

        // New for each row, because the user key is written before the password fails and would
        // otherwise carry over into the next row.
        CScannerOptions options;
        options.GetConfigurationBag()->Write("SC:NutanixAFS", true);
        COptionsLogCapture log(10);
        CZuError error = options.LoadNutanixConfiguration(std::make_shared<ApplicationId>(COptionsTestHome::kAppId));
        EXPECT_EQ(FXErrorUtil::GetWin32(error), FXWin32::kFunctionFailed);
        EXPECT_EQ(error.AsString(eErrorOutputText), row.text);
        // A null value stands for a key that must be absent. The record does hold an address, so
        // the missing URL key shows that the load stopped at the password.
        ExpectKeys(*options.GetConfigurationBag(), {{"SC:NutanixRestAPIUser", CBag::eString, "admin"},
                                                    {"SC:NutanixRestAPIPassword", CBag::eString, nullptr},
                                                    {"SC:NutanixRestAPIURL", CBag::eString, nullptr}});
        // Passes the stored text itself, so even the malformed value may not be quoted; the
        // message shows <hidden> in its place.
        ExpectNoPasswordText(log, error, row.storedPassword);
    }
}

// The longest password that fits: 2046 characters plus the terminating zero.
TEST_F(NutanixTest, LongestPasswordThatFits)
{
    std::string longest(2046, 'q');
    m_home->AddControlHost(7, "admin", longest, "https://afs.example:9440");
    CZuError error = Load();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // Compares the full text, so a password cut short by even one character fails here.
    EXPECT_EQ(BagValueText(Bag(), "SC:NutanixRestAPIPassword", CBag::eString), longest);
}

TEST_F(NutanixTest, EmptyRestAddressFailsAfterUserAndPassword)
{
    m_home->AddControlHost(7, "admin", kPassword, "");
    CZuError error = Load();
    EXPECT_EQ(FXErrorUtil::GetWin32(error), FXWin32::kFunctionFailed);
    EXPECT_EQ(error.AsString(eErrorOutputText), " Rest API URL is empty.");
    ExpectKeys(Bag(), {{"SC:NutanixRestAPIUser", CBag::eString, "admin"},
                       {"SC:NutanixRestAPIPassword", CBag::eString, kPassword},
                       {"SC:NutanixRestAPIURL", CBag::eString, nullptr}});
}

TEST_F(NutanixTest, MissingClientOrProperties)
{
    struct Row
    {
        const char* name;
        bool onSubclient;
        const char* failure;
        const char* text;
    } rows[] = {{"no client", true, "fail.getClient", "getClient failed"},
                {"no client properties", false, "fail.getClientProperties", "getClientProperties failed"}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        COptionsTestHome home;
        (row.onSubclient ? home.Subclient() : home.Client()).put(row.failure, "9");
        home.Save();
        CScannerOptions options;
        options.GetConfigurationBag()->Write("SC:NutanixAFS", true);
        CZuError error = options.LoadNutanixConfiguration(std::make_shared<ApplicationId>(COptionsTestHome::kAppId));
        // The fixture's code 9 is not passed on; the caller gets kFunctionFailed and the text
        // names the call that failed.
        EXPECT_EQ(FXErrorUtil::GetWin32(error), FXWin32::kFunctionFailed);
        EXPECT_EQ(error.AsString(eErrorOutputText), row.text);
    }
}
