#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerAdmin.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/CSettingsFile.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "SafeioSupport.h"
#include "support/CTempAgentHome.h"

// Inputs that are regular files of a fitting size but whose content would take the readers
// without bound: deep JSON, long settings lines, a long password on standard input.
namespace
{
const char* const kSection = "FileSystemAgent";

std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(DeepFixture, TwoHundredThousandLevelsAreAMalformedFixtureNotACrash)
{
    CTempAgentHome home("safeio");
    MakeFolders(CAgentHome::ServerDirectory());
    CTempAgentHome::WriteFile(CServerFixtures::ServerFile(), std::string(200000, '['));
    ChildResult result = RunInChild([] {
        CServerFixtures::Record record;
        CZuError e = CServerFixtures::Load(CServerFixtures::ServerFile(), record);
        // The server record of a malformed fixture is an empty one.
        const bool empty = CServerFixtures::ServerRecord()->empty();
        return (FXErrorUtil::IsWin32(e, FXWin32::kInvalidData) ? "13 " : "other ") + e.AsString(eErrorOutputText) +
               (empty ? " [empty]" : " [not empty]");
    });
    ASSERT_TRUE(result.finished) << "signal " << result.signal;
    EXPECT_EQ(0u, result.text.find("13 ")) << result.text;
    EXPECT_NE(std::string::npos, result.text.find("nested deeper than 64 levels")) << result.text;
    EXPECT_NE(std::string::npos, result.text.find("[empty]")) << result.text;
}

TEST(DeepFixture, DepthLimitCountsStructureNotBracketsInStrings)
{
    CTempAgentHome home("safeio");
    MakeFolders(CAgentHome::ServerDirectory());
    const std::string path = CServerFixtures::ServerFile();
    struct Case
    {
        std::string json;
        bool loads;
    } cases[] = {
        {Nested(CServerFixtures::kMaxDepth), true},
        {Nested(CServerFixtures::kMaxDepth + 1), false},
        {"{\"a\": \"" + std::string(1000, '[') + "\"}", true},
        {"{\"a\": \"\\\"" + std::string(1000, '[') + "\"}", true}, // escaped quote stays in the string
        {"{\"a\": {\"b\": {\"c\": [\"x\", [\"y\"]]}}}", true},
    };
    for (const Case& c : cases)
    {
        CTempAgentHome::WriteFile(path, c.json);
        CServerFixtures::Record record;
        CZuError e = CServerFixtures::Load(path, record);
        EXPECT_EQ(c.loads, !e.IsError()) << c.json.substr(0, 80) << ": " << e.AsString(eErrorOutputText);
    }
}

TEST(DeepFixture, ARecordTooDeepToReadBackIsNotSaved)
{
    CTempAgentHome home("safeio");
    CServerFixtures::Record record;
    std::string key = "a";
    for (size_t i = 1; i < CServerFixtures::kMaxDepth + 1; ++i)
        key += ".a";
    record.put(key, "leaf");
    const std::string path = CServerFixtures::ServerFile();
    CZuError e = CServerFixtures::Save(path, record);
    EXPECT_TRUE(FXErrorUtil::IsWin32(e, FXWin32::kInvalidData)) << e.AsString();
    EXPECT_FALSE(FXFile::DoesFileExist(path));

    // One level less is saved and reads back.
    CServerFixtures::Record shallow;
    shallow.put(key.substr(2), "leaf");
    ASSERT_FALSE(CServerFixtures::Save(path, shallow).IsError());
    CServerFixtures::Record reread;
    ASSERT_FALSE(CServerFixtures::Load(path, reread).IsError());
    EXPECT_EQ("leaf", reread.get<std::string>(key.substr(2)));
}

TEST(SettingsLines, ALineOverTheCapRefusesTheFileAndItsWriters)
{
    struct Case
    {
        std::string line;
        bool read;
    } cases[] = {
        {"nValue=" + std::string(CSettingsFile::kMaxLineBytes - 7, 'v'), true},
        {"nValue=" + std::string(CSettingsFile::kMaxLineBytes - 6, 'v'), false},
        {"# " + std::string(CSettingsFile::kMaxLineBytes, 'c'), false},
        // Fits as read, but the writer escapes each control byte to four bytes.
        {"nValue=x" + std::string(CSettingsFile::kMaxLineBytes / 2, '\x01') + "x", false},
    };
    for (const Case& c : cases)
    {
        CTempAgentHome home("safeio");
        const std::string text = "[FileSystemAgent]\nnKeep=1\n" + c.line + "\n";
        CTempAgentHome::WriteFile(CAgentHome::SettingsFile(), text);
        QDPlatformInfo info;
        std::string value;
        EXPECT_EQ(c.read, info.getString(kSection, "nKeep", value) != 0);
        CZuError e = QDPlatformInfo::CheckSettingsFile();
        EXPECT_EQ(c.read, !e.IsError()) << e.AsString(eErrorOutputText);
        if (!c.read)
        {
            EXPECT_NE(std::string::npos, e.AsString(eErrorOutputText).find("line 3 has")) << e.AsString();
            // Nothing is lost: a writer leaves the file alone.
            EXPECT_NE(0, info.setString(kSection, "nOther", "1"));
            EXPECT_EQ(text, CTempAgentHome::ReadFile(CAgentHome::SettingsFile()));
        }
    }
}

TEST(SettingsLines, AValueTooLongForOneLineIsRefusedAndNothingChanges)
{
    CTempAgentHome home("safeio");
    QDPlatformInfo info;
    ASSERT_EQ(0, info.setString(kSection, "nKeep", "1"));
    const std::string before = CTempAgentHome::ReadFile(CAgentHome::SettingsFile());
    EXPECT_EQ(E2BIG, info.setString(kSection, "sLong", std::string(CSettingsFile::kMaxLineBytes, 'v')));
    EXPECT_EQ(E2BIG, info.setString(kSection, "sLong", std::string(CSettingsFile::kMaxLineBytes / 3, '\n')));
    EXPECT_EQ(before, CTempAgentHome::ReadFile(CAgentHome::SettingsFile()));
    // The longest value that fits is stored and read back.
    const std::string longest(CSettingsFile::kMaxLineBytes - std::string("sLong=").size(), 'v');
    ASSERT_EQ(0, info.setString(kSection, "sLong", longest));
    std::string value;
    ASSERT_NE(0, info.getString(kSection, "sLong", value));
    EXPECT_EQ(longest, value);
}

TEST(SettingsLines, AHugeSettingsFileIsRefusedBeforeItIsRead)
{
    CTempAgentHome home("safeio");
    // 200 MB in one line (sparse: the reader must refuse it from its size).
    CTempAgentHome::WriteFile(CAgentHome::SettingsFile(), "[FileSystemAgent]\nsLine=");
    ASSERT_EQ(0, truncate(CAgentHome::SettingsFile().c_str(), off_t(200) << 20));
    ChildResult result = RunInChild([] { return QDPlatformInfo::CheckSettingsFile().AsString(eErrorOutputText); });
    ASSERT_TRUE(result.finished);
    EXPECT_NE(std::string::npos, result.text.find("bytes allowed for a settings file")) << result.text;
}

TEST(PasswordInput, APasswordOverTheCapIsRefusedAndNothingIsStored)
{
    struct Case
    {
        size_t length;
        const char* ending;
        int code;
    } cases[] = {
        {FXFile::kMaxPasswordBytes, "\n", 0},
        {FXFile::kMaxPasswordBytes, "", 0},
        {FXFile::kMaxPasswordBytes + 1, "\n", 1},
        {size_t(50) << 20, "", 1},
    };
    for (const Case& c : cases)
    {
        CTempAgentHome home("safeio");
        // A line after an over-long password is never reached: the cap refuses first.
        std::istringstream in(std::string(c.length, 'p') + c.ending + (*c.ending && c.code != 0 ? "next line" : ""));
        std::ostringstream out, err;
        int code = CServerAdmin::Run(
            {"controlhost", "add", "--id", "3", "--user", "admin", "--url", "https://array", "--password-stdin"}, in,
            out, err);
        EXPECT_EQ(c.code, code) << c.length << ": " << err.str();
        EXPECT_EQ(c.code == 0, FXFile::DoesFileExist(CServerFixtures::ControlHostFile(3))) << c.length;
        if (c.code != 0)
        {
            EXPECT_NE(std::string::npos, err.str().find("longer than the 4096 bytes allowed")) << err.str();
            // No more than the cap and one byte was taken from the input.
            EXPECT_LE(size_t(in.tellg()), FXFile::kMaxPasswordBytes + 1);
        }
    }
}
} // namespace
