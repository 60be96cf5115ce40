// Filters of the four kinds, laptop built-ins, system filters and the deny list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Content/CSystemFilterEnumerator.h"
#include "Scan/CBagJobType.h"
#include "Scan/CSubclientContent.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CSubclientContentUnix.h"
#include "content/CContentTestHome.h"
#include "support/CLogCapture.h"

namespace
{
using Strings = std::vector<std::string>;

// The configuration keeps its lists as std::list; a vector can be compared with a brace literal,
// which checks content and order in one step.
Strings AsVector(const std::list<std::string>& list)
{
    return Strings(list.begin(), list.end());
}

// A Unix half whose deny-list files lie in a test folder.
class CTestUnixHalf : public CSubclientContentUnix
{
public:
    // The content pointer is only passed on to the base class, so the content must outlive this
    // half. The tests keep to that by storing the half inside that same content.
    CTestUnixHalf(CSubclientContent* pContent, const std::string& folder) : CSubclientContentUnix(pContent), m_folder(folder) {}
    // LoadAndParseBlackListScanContent gets its two paths through this virtual call, so overriding
    // it is enough to lead the whole load to the test folder.
    void GetDenyListPaths(std::string& strDenyList, std::string& strBlackList) const override
    {
        strDenyList = m_folder + "/qd_backup_denylist";
        strBlackList = m_folder + "/qd_backup_blacklist";
    }

private:
    std::string m_folder;
};

// Saves one default subclient with an entry list for each filter kind. Tests change the records
// through m_home, save again where they did, and then build a fresh content object that loads
// them.
class FilterContent : public ::testing::Test
{
protected:
    // The entries carry the edge cases the tests look for: a trailing carriage return, a bare name
    // without a slash, a %...% token among the exceptions and an empty file filter.
    void SetUp() override
    {
        CContentTestHome::PutList(m_home.Default(), "content", {"/data"});
        CContentTestHome::PutList(m_home.Default(), "filterExceptions", {"/data/keep", "%MigrationAssistant%"});
        CContentTestHome::PutList(m_home.Default(), "filters", {"/data/tmp\r", "core"});
        CContentTestHome::PutList(m_home.Default(), "fileIncludes", {"/data/keep.log"});
        CContentTestHome::PutList(m_home.Default(), "fileFilters", {"*.o", ""});
        m_home.Save();
    }

    // Builds a content object up to the point where LoadFilterContent can run. The checks are
    // EXPECT, not ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    std::unique_ptr<CSubclientContent> Loaded(bool laptop)
    {
        std::unique_ptr<CSubclientContent> content(new CSubclientContent(CContentTestHome::kDefaultAppId, "c1", CTimeStamp()));
        auto options = std::make_shared<CBag>();
        // This flag decides whether the built-in laptop filters are added. It is written to the
        // bag before the bag is handed over and before Initialize runs.
        SXScannerConfigurationBagId::idLaptopClient.Write(*options, laptop);
        content->SetConfigurationOptions(options);
        EXPECT_FALSE(content->Initialize().IsError());
        EXPECT_FALSE(content->LoadContent().IsError());
        return content;
    }

    CContentTestHome m_home;
};

TEST_F(FilterContent, KindsLandInTheirListsInOrder)
{
    auto content = Loaded(true);
    ASSERT_FALSE(content->LoadFilterContent().IsError());
    auto config = content->GetConfiguration();
    // The fileIncludes entry is scan content too and follows the subclient's own content.
    EXPECT_EQ(AsVector(config->ScanContent), (Strings{"/data", "/data/keep.log"}));
    // The %MigrationAssistant% token becomes a flag and must not stay in the list, where it would
    // stand as if it were a path.
    EXPECT_EQ(AsVector(config->FilterExceptions), (Strings{"/data/keep"}));
    EXPECT_TRUE(config->MigrationAssistantInFilterExceptions);
    EXPECT_EQ(AsVector(config->Filters),
              (Strings{"/data/tmp", "/**/core", "/**/*.qdconflict*", "/**/*.conflict*", "/**/.tidemarch.cache/", "/**/~*",
                       "/**/LostAndFound/", "/**/*.o"}));
    auto* unix = dynamic_cast<CSubclientContentUnix*>(content->GetPrivate().get());
    ASSERT_TRUE(unix);
    Strings names;
    for (const auto& group : unix->GetFilterContentGroups())
        names.push_back(group.first);
    EXPECT_EQ(names, (Strings{"SCDIRNAMES", "NOPRUNEDIRS", "PRUNEDIRS", "YESNAMES", "NONAMES"}));
    // The groups hold the entries as they were configured: "*.o" has no prefix here and the empty
    // entry is still present, unlike in Filters above.
    EXPECT_EQ(unix->GetFilterContentGroups().back().second, (std::list<std::string>{"*.o", ""}));
}

TEST_F(FilterContent, NoLaptopFiltersForOtherClients)
{
    auto content = Loaded(false);
    ASSERT_FALSE(content->LoadFilterContent().IsError());
    // This is the list of the laptop case without its five built-in patterns; the configured
    // filters and their order stay the same.
    EXPECT_EQ(AsVector(content->GetConfiguration()->Filters), (Strings{"/data/tmp", "/**/core", "/**/*.o"}));
}

TEST_F(FilterContent, AnUnreadableKindStopsWithItsName)
{
    // The failure is planted before the content is built, yet Loaded still has to succeed: it must
    // surface in LoadFilterContent, with the call and the kind in its text.
    m_home.Default().put("fail.getFilters2", "9");
    m_home.Save();
    auto content = Loaded(false);
    CZuError error = content->LoadFilterContent();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(error.AsString().find("getFilters2(YESDIRS) failed"), std::string::npos) << error.AsString();
}

TEST_F(FilterContent, SystemFiltersInByteOrderWithTheirEnumeratorArguments)
{
    CServerFixtures::Record client;
    client.put("name", "c1");
    client.put("id", "5");
    // Upper and lower case and a duplicate are mixed on purpose. In byte order 'T' (0x54) comes
    // before 't' (0x74), so "/Tmp/a" is expected first, and the repeated "/tmp/a" appears once.
    CContentTestHome::PutList(client, "systemFilters", {"/tmp/b", "/Tmp/a", "/tmp/a", "/tmp/a"});
    CContentTestHome::PutList(client, "systemFilterExceptions", {"/tmp/b/keep"});
    ASSERT_FALSE(CServerFixtures::Save(CServerFixtures::ClientFile("c1"), client).IsError());
    auto content = Loaded(true);
    // The enumerator takes instance, backup level and job type from this bag, so they are written
    // before it is requested. The laptop flag comes from the options that Loaded set.
    auto bag = content->GetConfiguration()->ContentBag;
    SXScannerConfigurationBagId::idInstance.Write(*bag, std::string("Instance001"));
    SXScannerConfigurationBagId::idBackupType.Write(*bag, uint32_t(4));
    CBagJobType::Write(*bag, EScanJobType::eSnapDeferredCatalog);
    CSystemFilterEnumeratorPtr enumerator;
    ASSERT_FALSE(content->GetSystemFilterEnumerator(enumerator).IsError());
    EXPECT_EQ(enumerator->GetInstance(), "Instance001");
    EXPECT_EQ(enumerator->GetBackupLevel(), 4u);
    EXPECT_TRUE(enumerator->IsLaptopClient());
    EXPECT_TRUE(enumerator->IsSnapshotJob());
    EXPECT_FALSE(enumerator->GetLastFlag());

    ASSERT_FALSE(content->LoadSystemFilters().IsError());
    EXPECT_EQ(AsVector(content->GetConfiguration()->SystemFilters), (Strings{"/Tmp/a", "/tmp/a", "/tmp/b"}));
    EXPECT_EQ(AsVector(content->GetConfiguration()->SystemFiltersExceptions), (Strings{"/tmp/b/keep"}));

    // A content without options or job type must give false for both flags. The same pointer is
    // reused, so an enumerator left over from above would fail here.
    CSubclientContent plain(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
    ASSERT_FALSE(plain.GetSystemFilterEnumerator(enumerator).IsError());
    EXPECT_FALSE(enumerator->IsSnapshotJob());
    EXPECT_FALSE(enumerator->IsLaptopClient());
}

// The subclient's own system filters are found by the job's application id, whatever results
// folder the job works in (a delete job works in a folder of its own, and another subclient's
// folder must not lend its filters), and compared in canonical form like the subclient's filters.
TEST_F(FilterContent, SubclientSystemFiltersFollowTheApplicationIdNotTheResultsFolder)
{
    // This entry belongs to the other subclient. It must not show up in the expected lists below,
    // whichever results folder the job has.
    CContentTestHome::PutList(m_home.Default(), "systemFilters", {"/default/only"});
    CContentTestHome::PutList(m_home.Second(), "content", {"/second"});
    CContentTestHome::PutList(m_home.Second(), "systemFilters", {"//second/sysf/**", "/second/./plain/"});
    CContentTestHome::PutList(m_home.Second(), "systemFilterExceptions", {"/second/sysf/keep//"});
    m_home.Save();
    for (const std::string& folder : {std::string("/elsewhere/JobResults/jobs/55"), m_home.Home() + "/JobResults/2_17"})
    {
        SCOPED_TRACE(folder);
        CSubclientContent content(CContentTestHome::kSecondAppId, "c1", CTimeStamp());
        ASSERT_FALSE(content.Initialize().IsError());
        // The results folder is written after Initialize and before the load, so that a lookup
        // going by folder would see it and give a wrong list.
        SXScannerConfigurationBagId::idJobResultsSubclient.Write(*content.GetConfiguration()->ContentBag, folder);
        ASSERT_FALSE(content.LoadSystemFilters().IsError());
        EXPECT_EQ(AsVector(content.GetConfiguration()->SystemFilters), (Strings{"/second/sysf/**", "/second/plain/"}));
        EXPECT_EQ(AsVector(content.GetConfiguration()->SystemFiltersExceptions), (Strings{"/second/sysf/keep/"}));
    }
    // A system filter with ".." cannot be compared with the walked paths: the load stops.
    CContentTestHome::PutList(m_home.Second(), "systemFilters", {"/second/x/../sysf"});
    m_home.Save();
    CSubclientContent content(CContentTestHome::kSecondAppId, "c1", CTimeStamp());
    ASSERT_FALSE(content.Initialize().IsError());
    EXPECT_TRUE(content.LoadSystemFilters().IsError());
    // Besides the error, the entry that was turned down stays available from the content object.
    EXPECT_FALSE(content.GetRefusedSelectionEntries().empty());
}

// One row of the deny-list table: which files exist, how each gate is set, and the entries that
// must come out.
struct DenyListCase
{
    const char* name;
    bool denyFile;         // qd_backup_denylist present (true) ...
    bool denyIsFolder;     // ... as a folder
    bool blackFile;        // qd_backup_blacklist present
    // The gates are text so that "not set" can be told apart from "0".
    const char* denyGate;  // "AllowBackupDenylistFile" value, "" = not set
    const char* blackGate; // "AllowBackupBlacklistFile" value
    // Expected in BlackListContent, and again in SystemFilters behind what was already there.
    Strings expected;
};

// gtest prints a parameter through this operator, so a failing case shows its name and not the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const DenyListCase& c)
{
    return out << c.name;
}

class DenyList : public FilterContent, public ::testing::WithParamInterface<DenyListCase>
{
};

TEST_P(DenyList, GateAndFileChoice)
{
    const DenyListCase& c = GetParam();
    const std::string folder = m_home.Path() + "/etc";
    ASSERT_EQ(mkdir(folder.c_str(), 0750), 0);
    // denyIsFolder counts only together with denyFile. The list written otherwise has one line for
    // each parsing rule: "\r" is cut, the empty line is skipped, "  /indented" and "relative" are
    // dropped because they do not start with a slash, while "/deny/b " keeps its trailing blank
    // and "/" is a valid entry.
    if (c.denyFile && c.denyIsFolder)
        ASSERT_EQ(mkdir((folder + "/qd_backup_denylist").c_str(), 0750), 0);
    else if (c.denyFile)
        CTempAgentHome::WriteFile(folder + "/qd_backup_denylist", "/deny/a\r\n\n  /indented\nrelative\n/deny/b \n/\n");
    if (c.blackFile)
        CTempAgentHome::WriteFile(folder + "/qd_backup_blacklist", "/black/a\n");
    QDPlatformInfo settings;
    // An empty gate has to be skipped, as std::stoll throws on an empty string. "-1" is stored as
    // 18446744073709551615, so that row checks that a huge value does not open the gate.
    if (*c.denyGate)
        settings.setNumber("GlobalParams", "AllowBackupDenylistFile", uint64_t(std::stoll(c.denyGate)));
    if (*c.blackGate)
        settings.setNumber("GlobalParams", "AllowBackupBlacklistFile", uint64_t(std::stoll(c.blackGate)));

    CSubclientContent content(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
    // The half is replaced before the load; with the default one the paths would be those of the
    // host's own /etc.
    content.GetPrivate() = std::make_shared<CTestUnixHalf>(&content, folder);
    // An entry that exists beforehand shows that the load appends to SystemFilters and does not
    // replace it.
    content.GetConfiguration()->SystemFilters.push_back("/sys");
    ASSERT_FALSE(content.LoadAndParseBlackListScanContent().IsError());
    EXPECT_EQ(AsVector(content.GetConfiguration()->BlackListContent), c.expected);
    Strings systemFilters{"/sys"};
    systemFilters.insert(systemFilters.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(AsVector(content.GetConfiguration()->SystemFilters), systemFilters);
}

// A deny list that is present settles the choice: with its gate at "0", at "2" or not set, nothing
// is loaded and the blacklist is not used in its place, even with its own gate at "1". A folder of
// that name has the same effect. The blacklist counts when there is no deny list, and then under
// its own gate. The row names become test name suffixes, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DenyList,
    ::testing::Values(DenyListCase{"NoFile", false, false, false, "1", "1", {}},
                      DenyListCase{"DenyListOpen", true, false, true, "1", "", {"/deny/a", "/deny/b ", "/"}},
                      DenyListCase{"DenyListClosedBlacklistNotTried", true, false, true, "0", "1", {}},
                      DenyListCase{"DenyListGateMissing", true, false, true, "", "1", {}},
                      DenyListCase{"GateTwo", true, false, false, "2", "", {}},
                      DenyListCase{"GateNegative", true, false, false, "-1", "", {}},
                      DenyListCase{"FolderNotFile", true, true, true, "1", "1", {}},
                      DenyListCase{"BlacklistOpen", false, false, true, "", "1", {"/black/a"}},
                      DenyListCase{"BlacklistWithOtherGate", false, false, true, "1", "", {}}),
    [](const ::testing::TestParamInfo<DenyListCase>& info) { return std::string(info.param.name); });

// Deny-list entries are compared with the scanned paths in canonical form; one with ".." stops the
// load (the host would otherwise back up what it denies).
TEST_F(FilterContent, DenyListEntriesAreCanonicalAndDotDotStopsTheLoad)
{
    const std::string folder = m_home.Path() + "/etc";
    ASSERT_EQ(mkdir(folder.c_str(), 0750), 0);
    QDPlatformInfo settings;
    settings.setNumber("GlobalParams", "AllowBackupDenylistFile", uint64_t(1));
    struct Row
    {
        const char* text;
        Strings expected;  // empty: the load fails
    };
    // In the first row "//deny//a" becomes "/deny/a" and "/./deny/b/." becomes "/deny/b/". The
    // second row starts with a valid line, yet the ".." after it must fail the whole load.
    for (const Row& row : {Row{"//deny//a\n/./deny/b/.\n", {"/deny/a", "/deny/b/"}}, Row{"/deny/a\n/deny/../etc\n", {}}})
    {
        SCOPED_TRACE(row.text);
        CTempAgentHome::WriteFile(folder + "/qd_backup_denylist", row.text);
        // Each row gets a new content, so SystemFilters starts empty and can be compared as a
        // whole.
        CSubclientContent content(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
        content.GetPrivate() = std::make_shared<CTestUnixHalf>(&content, folder);
        CZuError error = content.LoadAndParseBlackListScanContent();
        if (row.expected.empty())
        {
            EXPECT_EQ(FXWin32::kInvalidParameter, FXErrorUtil::GetWin32(error)) << error.AsString();
            continue;
        }
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(row.expected, AsVector(content.GetConfiguration()->SystemFilters));
    }
}

// A deny list that cannot be read denies nothing, and its line says why.
TEST_F(FilterContent, AnUnreadableDenyListIsLoggedWithItsCause)
{
    const std::string folder = m_home.Path() + "/etc";
    ASSERT_EQ(mkdir(folder.c_str(), 0750), 0);
    // The link's target is a readable, well-formed list and the gate is open, so the link itself
    // is the one reason left for loading nothing.
    CTempAgentHome::WriteFile(m_home.Path() + "/elsewhere", "/deny/a\n");
    ASSERT_EQ(0, symlink((m_home.Path() + "/elsewhere").c_str(), (folder + "/qd_backup_denylist").c_str()));
    QDPlatformInfo settings;
    settings.setNumber("GlobalParams", "AllowBackupDenylistFile", uint64_t(1));
    CSubclientContent content(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
    content.GetPrivate() = std::make_shared<CTestUnixHalf>(&content, folder);
    // The capture has to exist before the load, because the lines checked below are logged during
    // it.
    CLogCapture log(0);
    // A link does not fail the load, in contrast to an entry with "..": the result is success with
    // an empty list.
    ASSERT_FALSE(content.LoadAndParseBlackListScanContent().IsError());
    EXPECT_TRUE(content.GetConfiguration()->BlackListContent.empty());
    EXPECT_TRUE(log.HasPart(-1, "Failed to open denylist file [" + folder + "/qd_backup_denylist]: ")) << log.Dump();
    EXPECT_TRUE(log.HasPart(-1, "is a symbolic link; it is not followed")) << log.Dump();
}

// Uses the half that the content creates for itself, without the test override. It asks for the
// paths and runs no load, so the result does not depend on the host's files.
TEST(DenyListPaths, ProductionReadsTheFixedFiles)
{
    CSubclientContent content("2:17", "c1", CTimeStamp());
    auto* unix = dynamic_cast<CSubclientContentUnix*>(content.GetPrivate().get());
    ASSERT_TRUE(unix);
    std::string deny, black;
    unix->GetDenyListPaths(deny, black);
    EXPECT_EQ(deny, "/etc/qd_backup_denylist");
    EXPECT_EQ(black, "/etc/qd_backup_blacklist");
}

} // namespace
