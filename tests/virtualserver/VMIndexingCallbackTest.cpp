// The VM indexing callback and job: reading the mount document, the content-index policy, the
// choice of cataloguing mode, and a back end that is published only once it runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/CServerAdmin.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Scan/CScanJobHYVAnalytics.h"
#include "Scan/CScanJobHYVAnalyticsCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace Id = SXScannerConfigurationBagId;

namespace
{
// Sets up a small server home with one client and one subclient, writes mount documents and
// policies, and checks what the VM indexing callback and job make of them. Document and Policy
// write the two inputs, and ReadCallback points a callback at the document and has it read;
// filters and output handlers are then asked of that callback. The policy is found by the number
// in the document, so both helpers have to agree on 7. The subclass gives the tests a view of the
// transmitter, which shows whether a back end was published.
class CTestHYVCallback : public CScanJobHYVAnalyticsCallback
{
public:
    std::shared_ptr<CSolrTransmitter> Transmitter() const { return m_ptrTransmitter; }
};

class VMIndexingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(home.Path().empty());
        base = home.Path();
        tree = base + "/tree";
        // The parent folder comes first, since mkdir makes one level at a time.
        for (const char* folder : {"/tree", "/tree/c", "/tree/d"})
            ASSERT_EQ(0, ::mkdir((base + folder).c_str(), 0755));
        // A link to the folder c, so that two different paths in a document can lead to the same
        // local folder.
        ASSERT_EQ(0, ::symlink((tree + "/c").c_str(), (tree + "/link").c_str()));
        std::istringstream in;
        std::ostringstream out, err;
        // The client is added before the subclient, which refers to it by name. The subclient's
        // 2:17 is the identity that later tests have to match in the bag.
        ASSERT_EQ(0, CServerAdmin::Run({"client", "add", "--name", "c1"}, in, out, err)) << err.str();
        ASSERT_EQ(0, CServerAdmin::Run({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree}, in, out,
                                       err))
            << err.str();
        // Only the last level is made here, so the Server folder must already exist at this point.
        ASSERT_EQ(0, ::mkdir((home.Home() + "/Server/policies").c_str(), 0755));
        document = base + "/mount.xml";
    }

    // The policy number is 2^32 + 7, which becomes 7 in 32 bits and so leads to the file 7.xml.
    // The links and the GUID are put into the XML as they are, without escaping, so callers must
    // pass text that fits there.
    void Document(const std::string& links, const std::string& guid = "{0a1b2c3d-4e5f-6789-abcd-ef0123456789}")
    {
        CTempAgentHome::WriteFile(document, "<VirtualServer_VMCatalogOptions policyId=\"4294967303\"><vm vmName=\"g1\" vmGuid=\"" +
                                                guid + "\">" + links + "</vm></VirtualServer_VMCatalogOptions>\n");
    }

    // Replaces the whole policy list; an empty argument leaves a valid list without any policy.
    void Policy(const std::string& policies)
    {
        CTempAgentHome::WriteFile(home.Home() + "/Server/policies/7.xml",
                                  "<Wex_ConfigurationPolicyList>" + policies + "</Wex_ConfigurationPolicyList>\n");
    }

    // The flags are raw attribute text and may be empty, which leaves both isRoot and
    // isMountedUnderRoot out of the element.
    static std::string Link(const std::string& display, const std::string& guest, const std::string& flags)
    {
        return "<symbolicLinks displayPath=\"" + display + "\" pathUnderRoot=\"" + guest + "\" " + flags + "/>";
    }

    // The filter text lands inside the open fileFilters tag, just before its closing slash. It is
    // normally a few attributes, but it can also close the tag itself and add child elements.
    static std::string FullPolicy(int mode, const std::string& filters)
    {
        return "<policy><detail><contentIndexing indexingMode=\"" + std::to_string(mode) +
               "\"><filterSet><fileFilters " + filters + "/></filterSet></contentIndexing></detail></policy>";
    }

    // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. The
    // callback is therefore returned even when reading failed, with the failure recorded.
    std::shared_ptr<CTestHYVCallback> ReadCallback()
    {
        auto callback = std::make_shared<CTestHYVCallback>();
        callback->setMountXMLFile(document);
        CZuError error = callback->ProcessHYVCIOptions();
        EXPECT_FALSE(error.IsError()) << error.AsString();
        return callback;
    }

    // Declared first, so the home is made before the other members and removed after them.
    CTempAgentHome home{"skerro_vm_callback", "home"};
    std::string base;
    std::string tree;
    std::string document;
};
}  // namespace

TEST_F(VMIndexingTest, TheMountDocumentGivesTheFoldersToScan)
{
    // The second link is left out of the result: it is mounted under the root without being a root
    // itself. The first one carries the same flag but is a root and stays, and the third has no
    // flags at all and stays too.
    Document(Link(tree + "/link", "/", "isRoot=\"1\" isMountedUnderRoot=\"1\"") +
             Link(tree + "/c/sub", "/sub", "isMountedUnderRoot=\"1\"") + Link(tree + "/gone", "/gone", "") +
             Link(tree + "/c", "/again", "isRoot=\"0\""));
    auto callback = ReadCallback();
    // Root entries are accepted whatever else they say, links are resolved, an unresolvable path
    // is kept as it stands, and of two entries for one local path the first guest path wins.
    EXPECT_EQ((std::list<std::string>{tree + "/c", tree + "/gone", tree + "/c"}), callback->GetLocalPathList());
    // The map has one guest path for each local path, while the list above has an entry for each
    // accepted link. Folder c is therefore listed twice, once through the symbolic link, but
    // mapped once, to the "/" of the first entry.
    EXPECT_EQ((CScanJobHYVAnalyticsCallback::MountPathMap{{tree + "/c", "/"}, {tree + "/gone", "/gone"}}),
              callback->GetMountPathMap());
    EXPECT_EQ("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}", callback->GetVMGUID());
    EXPECT_EQ("g1", callback->GetVMName());
    EXPECT_EQ(7, callback->GetPolicyId());  // narrowed to 32 bits

    // A document without links is valid and gives an empty map, not an error.
    Document("");
    EXPECT_TRUE(ReadCallback()->GetMountPathMap().empty());
    CTempAgentHome::WriteFile(document, "<VirtualServer_VMCatalogOptions><vm");
    // Built by hand, because ReadCallback records a test failure when the document cannot be read.
    auto broken = std::make_shared<CTestHYVCallback>();
    broken->setMountXMLFile(document);
    CZuError error = broken->ProcessHYVCIOptions();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered));
    EXPECT_NE(std::string::npos, error.AsString().find("Unable to read VM mount XML"));
}

TEST_F(VMIndexingTest, ThePolicyGivesTheFileFiltersOrAClearError)
{
    Document("");
    const struct
    {
        const char* name;
        std::string policies;
        const char* error;  // nullptr: success
        // Checked for failing rows as well. The flag is true until a mode has been read, and the
        // mode is taken before the filters are looked for: without filters, mode 1 still gives
        // true and mode 3 false.
        bool pushOnlyMetaData;
    } cases[] = {
        {"metadata only, the first of two", FullPolicy(1, "includeFilters=\"*.doc\"") + FullPolicy(2, ""), nullptr, true},
        {"content too", FullPolicy(2, "includeFilters=\"*.doc\""), nullptr, false},
        {"no policy", "", "The management server knows no policy 7: it sent no content-indexing policy", true},
        {"no detail", "<policy/>", "Unable to get the ConfigurationPolicyDetail object", true},
        {"no filters", "<policy><detail><contentIndexing indexingMode=\"1\"/></detail></policy>",
         "Unable to get the ContentIndexFileFilters object", true},
        {"no filters, content too", "<policy><detail><contentIndexing indexingMode=\"3\"/></detail></policy>",
         "Unable to get the ContentIndexFileFilters object", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The policy file has to be in place before the callback asks for the filters.
        Policy(c.policies);
        auto callback = ReadCallback();
        CNMessageBasePtr filters;
        CZuError error = callback->GetContentIndexFileFilters(filters);
        if (c.error)
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered));
            EXPECT_NE(std::string::npos, error.AsString().find(c.error)) << error.AsString();
        }
        else
        {
            ASSERT_FALSE(error.IsError()) << error.AsString();
            std::string include;
            // The field is fetched by its number. In the first row the second policy has no
            // include filter and mode 2, so finding *.doc and a true flag shows that the first
            // policy was used.
            EXPECT_EQ(CNMessageBase::eOk, filters->getstring(4, include));
            EXPECT_EQ("*.doc", include);
        }
        EXPECT_EQ(c.pushOnlyMetaData, callback->IsPolicyPushOnlyMetaData());
    }
    // These settings make the policy request fail with a chosen result and text, both of which
    // have to appear in the error.
    ASSERT_EQ(0, QDPlatformInfo().setString("Policies", "nFailResult", "-3"));
    ASSERT_EQ(0, QDPlatformInfo().setString("Policies", "sFailText", "down"));
    CNMessageBasePtr filters;
    CZuError error = ReadCallback()->GetContentIndexFileFilters(filters);
    EXPECT_NE(std::string::npos, error.AsString().find("getConfigurationPolicy failed with error [-3]. Error string [down]"));
}

TEST_F(VMIndexingTest, TheCommandLineChoosesTheCataloguingMode)
{
    // Both folders claim the guest path "/", which leaves the way back from guest to local path
    // ambiguous.
    Document(Link(tree + "/c", "/", "isRoot=\"1\"") + Link(tree + "/d", "/", "isRoot=\"1\""));
    // These options go on the command line of every row, so their presence alone does not select
    // the log writer mode.
    const std::vector<std::string> logWriter = {"-bGuid", "BS", "-afid", "9", "-sjid", "0x20", "-d", "m1", "-lcjid", "0x21"};
    // Either source is enough: a CatType of 0x10, which is 16, selects the mode with the setting
    // at 0, and a setting of 2 selects it with CatType 0.
    const struct
    {
        const char* name;
        std::vector<std::string> options;
        const char* setting;
        bool logWriterMode;
    } cases[] = {
        {"nothing chosen", {"-bGuid", "BS", "-afid", "9"}, nullptr, false},
        {"CatType 0, setting 0", {"-CatType", "0"}, "0", false},
        {"CatType hexadecimal", {"-CatType", "0x10"}, nullptr, true},
        {"setting 2", {"-CatType", "0"}, "2", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A row without a setting writes "0", so no row depends on the value stored by the one
        // before it.
        ASSERT_EQ(0, QDPlatformInfo().setString("FileSystemAgent", "nUseIdxLogWriterBasedCataloging", c.setting ? c.setting : "0"));
        std::vector<std::string> argv = {"-vm", "I1", "-j", "77", "-jt", "t", "-cn", "c1", "-a", "2:17", "-f", "1",
                                         "-vmMountXML", document};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), logWriter.begin(), logWriter.end());
        auto job = std::make_shared<CScanJobHYVAnalytics>();
        auto callback = std::make_shared<CTestHYVCallback>();
        // The callback is attached before the command line is processed, because the job passes
        // the chosen mode on to it and takes the VM's identity from the document it reads.
        job->SetScanJobCallback(callback);
        CLogCapture log(0);
        ASSERT_FALSE(job->ProcessCommandLine(std::make_shared<CCommandLineArguments>(argv)).IsError());
        EXPECT_EQ(c.logWriterMode, job->IsLogWriterMode());
        EXPECT_EQ(c.logWriterMode, callback->IsLogWriterMode());
        CBagPtr bag = job->GetScannerOptions()->GetConfigurationBag();
        // The backup set and archive file options are given in every row, but they reach the bag
        // only in log writer mode.
        EXPECT_EQ(c.logWriterMode, Id::idHYVCatalogBackupSetGUID.Exists(*bag));
        EXPECT_EQ(c.logWriterMode, Id::idArchiveFileId.Exists(*bag));
        if (c.logWriterMode)
        {
            // The VM's identity as the document gives it; the job numbers as the option list reads
            // them (hexadecimal after 0x).
            std::string guid;
            uint64_t lastJob = 1;
            EXPECT_TRUE(Id::idHYVCatalogVMGUID.TryRead(*bag, guid));
            EXPECT_EQ("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}", guid);
            // The -lcjid value 0x21 is 33 and ends up in the bag, while the -sjid value 0x20,
            // which is 32, is kept by the job.
            EXPECT_TRUE(Id::idLastCatalogJobID.TryRead(*bag, lastJob));
            EXPECT_EQ(0x21u, lastJob);
            EXPECT_EQ(0x20u, job->GetSnapJobId());
            // Both folders carry the guest path "/": it is read from the local path that sorts first.
            EXPECT_EQ(tree + "/c", callback->GetContentMapper()->GetLocalPathOf("/"));
        }
        else
            EXPECT_EQ(2u, log.Count("Log writer based cataloging is not selected"));
    }
}

TEST_F(VMIndexingTest, AGuidThatIsNoGuidIsRefused)
{
    // Hex digits alone make no GUID: it is 8-4-4-4-12 of them, in braces or not.
    for (const char* guid : {"../x", "a/b", "", "{0a1b}x", "{0a1b}", "bad", "0a1b2c3d4e5f6789abcdef0123456789",
                             "{0a1b2c3d-4e5f-6789-abcd-ef0123456789", "0a1b2c3d-4e5f-6789-abcd-ef012345678g"})
    {
        // The last three are near misses: 32 digits without hyphens, an opening brace without its
        // partner, and a g as the final digit.
        SCOPED_TRACE(guid);
        EXPECT_FALSE(CScanJobHYVAnalytics::IsValidGuid(guid));
    }
    // Upper and lower case digits may be mixed, and the braces may be left out as long as both are
    // missing.
    EXPECT_TRUE(CScanJobHYVAnalytics::IsValidGuid("{0A1b2C3d-4e5f-6789-abcd-ef0123456789}"));
    EXPECT_TRUE(CScanJobHYVAnalytics::IsValidGuid("0a1b2c3d-4e5f-6789-abcd-ef0123456789"));
}

TEST_F(VMIndexingTest, ABackEndThatCannotStartIsNeverPublished)
{
    Document(Link(tree + "/c", "/", "isRoot=\"1\""));
    auto callback = ReadCallback();
    std::shared_ptr<CScannerOptions> options;
    // The callback hands out its own options object, so what is written to this bag also applies
    // when the output handler is made.
    ASSERT_FALSE(callback->GetScannerOptionsInstance(options).IsError());
    // No subclient under this realmset: the client lookup fails after the transmitter was made.
    Id::idRealmsetId.Write(*options->GetConfigurationBag(), uint64_t(9));
    CLogCapture log(1);
    std::shared_ptr<COutputHandler> handler;
    // The second attempt must report the same error without starting again, which is why the log
    // line about initializing is expected once and not twice.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        CZuError error = callback->GetOutputHandler(tree + "/c", handler);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find("Failed to get QDClient object"));
    }
    // The transmitter that was made stays out of the member, so other code cannot pick up a back
    // end that does not run.
    EXPECT_FALSE(callback->Transmitter());
    EXPECT_TRUE(callback->IsSolrInitFailure());
    EXPECT_EQ(1u, log.Count("Initializing Solr transmitter..."));
}

TEST_F(VMIndexingTest, TheTransmitterGetsWholeSizeLimitsAndDelimitedExcludePaths)
{
    Document(Link(tree + "/c", "/", "isRoot=\"1\""));
    // The text closes the fileFilters start tag, adds two child elements and the end tag, and
    // stops at an open x element, which the slash and bracket from FullPolicy complete. The size
    // is 6 * 2^30, more than 32 bits can hold; cut to them it would be 2147483648.
    Policy(FullPolicy(1, "maxFileSize=\"6442450944\"><excludePaths>/skip</excludePaths><excludePaths>/tmp/</excludePaths></fileFilters><x"));
    auto callback = ReadCallback();
    std::shared_ptr<CScannerOptions> options;
    ASSERT_FALSE(callback->GetScannerOptionsInstance(options).IsError());
    CBagPtr bag = options->GetConfigurationBag();
    // No job runs here to fill the bag, so the test writes the values itself. 2 and 17 have to
    // match the subclient 2:17 from the set-up, or the client lookup fails as in the test before.
    Id::idRealmsetId.Write(*bag, uint64_t(2));
    Id::idAppId.Write(*bag, uint32_t(17));
    Id::idJobResultsJob.Write(*bag, base);
    // The factory is requested before the output handler, with the same folder that was just
    // written to the bag.
    ASSERT_TRUE(callback->GetFileNameFactory(1, base));
    CNMessageBasePtr filters;
    ASSERT_FALSE(callback->GetContentIndexFileFilters(filters).IsError());
    std::shared_ptr<COutputHandler> handler;
    CZuError error = callback->GetOutputHandler(tree + "/c", handler);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    std::shared_ptr<CBag> sent = callback->Transmitter()->GetOptions();
    ASSERT_TRUE(sent);
    // Neither start value is the expected one, so an option that was not sent would show.
    uint64_t maxSize = 0;
    uint64_t minSize = 1;
    EXPECT_TRUE(Id::idTransmitterMaxFileSizePushContents.TryRead(*sent, maxSize));
    EXPECT_TRUE(Id::idTransmitterMinFileSizePushContents.TryRead(*sent, minSize));
    EXPECT_EQ(6442450944ULL, maxSize);
    // The policy names no minimum size; the option is sent all the same, as 0.
    EXPECT_EQ(0u, minSize);
    // A missing closing slash is added and an existing one is not doubled. With it, a comparison
    // by prefix cannot take /skipper for a path under /skip.
    EXPECT_EQ((std::list<std::string>{"/skip/", "/tmp/"}), callback->GetExcludePaths());
    EXPECT_EQ(0, callback->Transmitter()->GetTransmitterType());
    // Stopped explicitly while the home and its result folder still exist, since the fixture
    // removes them after the test.
    ASSERT_FALSE(callback->Transmitter()->Stop().IsError());
}
