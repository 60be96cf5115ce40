// VM content indexing (-vmCI) and VM catalog (-vmCatalog) through skerro: the guest folders a
// mount document describes are scanned into index documents, progress and the end status are
// written back into the document, and the log-writer mode keeps the guest's image for the next job.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
const char* const kGuid = "{0a1b2c3d-4e5f-6789-abcd-ef0123456789}";

std::string Attribute(const std::string& xml, const std::string& name)
{
    const std::string key = " " + name + "=\"";
    const size_t at = xml.find(key);
    if (at == std::string::npos)
        return "<absent>";
    const size_t start = at + key.size();
    return xml.substr(start, xml.find('"', start) - start);
}

std::set<std::string> DocumentPaths(const std::string& file)
{
    std::set<std::string> paths;
    for (const std::string& line : CTempAgentHome::ReadLines(file))
    {
        const size_t at = line.find("\"path\":\"");
        if (at != std::string::npos)
            paths.insert(line.substr(at + 8, line.find('"', at + 8) - at - 8));
    }
    return paths;
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& start)
{
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.compare(0, start.size(), start) == 0; }));
}

class AcceptanceVMIndexing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string t = home.Tree();
        // Guest disk C (reached through a symbolic link, as the agent mounts it) with a folder that
        // is also mounted on its own under the root, and disk D.
        for (const char* folder : {"/disks", "/disks/c", "/disks/c/Users", "/disks/c/mnt", "/disks/d"})
            ASSERT_EQ(0, ::mkdir((t + folder).c_str(), 0755)) << folder;
        CTempAgentHome::WriteFile(t + "/disks/c/Users/u.txt", "u");
        CTempAgentHome::WriteFile(t + "/disks/c/mnt/m.txt", "m");
        CTempAgentHome::WriteFile(t + "/disks/d/data.txt", "d");
        ASSERT_EQ(0, ::symlink((t + "/disks/c").c_str(), (t + "/link-c").c_str()));
        ASSERT_TRUE(home.DefineSubclient());
        ASSERT_EQ(0, ::mkdir((home.Home() + "/Server/policies").c_str(), 0755));
        CTempAgentHome::WriteFile(home.Home() + "/Server/policies/7.xml",
                                  "<Wex_ConfigurationPolicyList><policy><detail><contentIndexing indexingMode=\"1\">"
                                  "<filterSet><fileFilters includeFilters=\"*\" maxFileSize=\"6442450944\"/></filterSet>"
                                  "</contentIndexing></detail></policy></Wex_ConfigurationPolicyList>\n");
        document = home.Base() + "/mount.xml";
        WriteDocument(kGuid, 0640);
        vmResults = home.Results() + "/" + kGuid;
    }

    void WriteDocument(const std::string& guid, mode_t mode)
    {
        const std::string t = home.Tree();
        CTempAgentHome::WriteFile(
            document, "<VirtualServer_VMCatalogOptions policyId=\"7\" agentNote=\"kept\">\n"
                      "  <vm vmName=\"guest1\" vmGuid=\"" + guid + "\">\n"
                      "    <symbolicLinks displayPath=\"" + t + "/link-c\" pathUnderRoot=\"/\" isRoot=\"1\"/>\n"
                      "    <symbolicLinks displayPath=\"" + t + "/disks/c/mnt\" pathUnderRoot=\"/mnt\" isMountedUnderRoot=\"1\"/>\n"
                      "    <symbolicLinks displayPath=\"" + t + "/disks/d\" pathUnderRoot=\"/data\"/>\n"
                      "  </vm>\n"
                      "  <agentRecord value=\"also kept\"/>\n"
                      "</VirtualServer_VMCatalogOptions>\n");
        ASSERT_EQ(0, ::chmod(document.c_str(), mode));
    }

    int Run(long long jobId, const std::string& kind, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> arguments = {"-vm", "Instance001", "-j", std::to_string(jobId), "-jt", "token", "-cn",
                                              "c1", "-a", "2:17", "-f", "1", kind, "-vmMountXML", document};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return home.Skerro(arguments);
    }

    std::vector<std::string> LogWriterOptions(const std::string& lastJob) const
    {
        return {"-CatType", "1", "-bGuid", "BS-1", "-afid", "55", "-sjid", "0x10", "-d", "mover1", "-lcjid", lastJob};
    }

    AcceptanceHome home;
    std::string document;
    std::string vmResults;
};
}  // namespace

TEST_F(AcceptanceVMIndexing, CatalogInTransmitterModeIndexesEveryGuestItemOnce)
{
    ASSERT_EQ(0, ::chmod(document.c_str(), 0666));
    ASSERT_EQ(0, Run(5001, "-vmCatalog")) << home.Err();
    const std::string t = home.Tree();
    // One document per item of the guest folders; the folder mounted under the root once.
    const std::set<std::string> expected = {t + "/disks/c", t + "/disks/c/Users", t + "/disks/c/Users/u.txt",
                                            t + "/disks/c/mnt", t + "/disks/c/mnt/m.txt", t + "/disks/d",
                                            t + "/disks/d/data.txt"};
    EXPECT_EQ(expected, DocumentPaths(vmResults + "/IndexDocuments.json"));
    EXPECT_EQ(expected.size(), CTempAgentHome::ReadLines(vmResults + "/IndexDocuments.json").size());

    const std::string xml = CTempAgentHome::ReadFile(document);
    EXPECT_EQ("7", Attribute(xml, "processedItems")) << xml;
    EXPECT_EQ("7", Attribute(xml, "indexedItems"));
    EXPECT_EQ("0", Attribute(xml, "failedItems"));
    EXPECT_EQ("0", Attribute(xml, "status"));
    EXPECT_EQ("<absent>", Attribute(xml, "failureReason"));
    EXPECT_EQ("kept", Attribute(xml, "agentNote"));
    EXPECT_NE(std::string::npos, xml.find("<agentRecord value=\"also kept\"/>"));
    // Rewritten with the document's mode, never wider than 0644.
    struct stat status = {};
    ASSERT_EQ(0, ::stat(document.c_str(), &status));
    EXPECT_EQ(0644u, status.st_mode & 07777);

    const std::vector<std::string> journal = home.Journal(5001);
    EXPECT_EQ(1u, CountLines(journal, "Init 5001 "));
    EXPECT_EQ(1u, CountLines(journal, "setFilesSoFar 7")) << ::testing::PrintToString(journal);
    EXPECT_EQ(1u, CountLines(journal, "complete ")) << ::testing::PrintToString(journal);
    EXPECT_FALSE(CTempAgentHome::Exists(vmResults + "/DirChange.qdf"));
}

TEST_F(AcceptanceVMIndexing, LogWriterModeCataloguesGuestPathsAndKeepsTheImage)
{
    ASSERT_EQ(0, Run(5101, "-vmCatalog", LogWriterOptions("5000"))) << home.Err();
    const std::set<std::string> guest = {"/", "/Users", "/Users/u.txt", "/mnt", "/mnt/m.txt", "/data", "/data/data.txt"};
    EXPECT_EQ(guest, DocumentPaths(home.Home() + "/Jobs/5101/IndexLogDocuments.json"));
    ASSERT_TRUE(CTempAgentHome::Exists(vmResults + "/DirChange.qdf"));
    const std::vector<std::string> journal = home.Journal(5101);
    for (const std::string& call : {std::string("SubclientDirHandler.Initialize 0 5000 \"mover1\" 55 1 \"") + vmResults + "\"",
                                    std::string("SubclientDirHandler.SetMergeRFCFromGivenJob 16"),
                                    std::string("SubclientDirHandler.AddItemToProtect \"") + vmResults + "/DirChange.qdf\"",
                                    std::string("SubclientDirHandler.Finalize \"") + vmResults + "\"",
                                    std::string("IdxLogWriterKey \"HYVCatalogVMGUID=string:") + kGuid + "\"",
                                    std::string("IdxLogWriterKey \"HYVCatalogVMName=string:guest1\""),
                                    std::string("IdxLogWriterMountPath \"") + home.Tree() + "/disks/d\" \"/data\""})
        EXPECT_EQ(1u, CountLines(journal, call)) << call << "\n" << ::testing::PrintToString(journal);
    EXPECT_EQ(0u, CountLines(journal, "setFilesSoFar"));
    EXPECT_TRUE(CTempAgentHome::Exists(home.Home() + "/JobResults/RemoteFileCache/2_17/" + kGuid + "/DirChange.qdf"));
    EXPECT_EQ("0", Attribute(CTempAgentHome::ReadFile(document), "status"));

    // The next job of the VM compares against the kept image: only the new file is new.
    AcceptanceHome::LetTheSecondPass();
    CTempAgentHome::WriteFile(home.Tree() + "/disks/d/new.txt", "n");
    const std::string firstImage = CTempAgentHome::ReadFile(vmResults + "/DirChange.qdf");
    ASSERT_EQ(0, Run(5102, "-vmCatalog", LogWriterOptions("5101"))) << home.Err();
    const std::string log = CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log");
    EXPECT_NE(std::string::npos, log.find(vmResults + "/DirChange.qdf is set as previous job dir change"));
    EXPECT_NE(firstImage, CTempAgentHome::ReadFile(vmResults + "/DirChange.qdf"));
    EXPECT_NE(std::string::npos, CTempAgentHome::ReadFile(vmResults + "/DirChange.qdf").find("/data/new.txt"));

    // A required option missing: the job fails before anything touches the document.
    const std::string before = CTempAgentHome::ReadFile(document);
    std::vector<std::string> missing = LogWriterOptions("5102");
    missing.resize(missing.size() - 2);
    Run(5103, "-vmCatalog", missing);
    EXPECT_NE(std::string::npos, home.Err().find("GetOption failed, Option=lcjid")) << home.Err();
    EXPECT_EQ(before, CTempAgentHome::ReadFile(document));
}

TEST_F(AcceptanceVMIndexing, ContentIndexingReportsNothingAndExitsWithTheJobsError)
{
    ASSERT_EQ(0, Run(5201, "-vmCI")) << home.Err();
    EXPECT_EQ(0u, CountLines(home.Journal(5201), "complete "));
    EXPECT_EQ("0", Attribute(CTempAgentHome::ReadFile(document), "status"));

    ASSERT_EQ(0, QDPlatformInfo().setString("Policies", "nFailResult", "5"));
    ASSERT_EQ(0, QDPlatformInfo().setString("Policies", "sFailText", "policy service down"));
    EXPECT_EQ(1, Run(5202, "-vmCI"));
    EXPECT_NE(std::string::npos, home.Err().find("getConfigurationPolicy failed with error [5]. Error string [policy service down]"))
        << home.Err();
    const std::vector<std::string> journal = home.Journal(5202);
    EXPECT_EQ(0u, CountLines(journal, "complete ")) << ::testing::PrintToString(journal);
    EXPECT_EQ(0u, CountLines(journal, "setPendingCause")) << ::testing::PrintToString(journal);
}

TEST_F(AcceptanceVMIndexing, FailuresReachTheDocumentOrTheCaller)
{
    // A transmitter that aborts: status 31 with its reason, or the fixed text without one.
    const struct
    {
        const char* reason;
        const char* expected;
    } aborts[] = {
        {"index engine down", "index engine down"},
        {"", "Solr transmitter has aborted. Please verify that the Index Engine is running."},
    };
    long long jobId = 5301;
    for (const auto& c : aborts)
    {
        SCOPED_TRACE(c.expected);
        ASSERT_EQ(0, QDPlatformInfo().setString("IndexTransmitter", "nAbortAfter", "1"));
        ASSERT_EQ(0, QDPlatformInfo().setString("IndexTransmitter", "sAbortReason", c.reason));
        Run(jobId++, "-vmCatalog");
        const std::string xml = CTempAgentHome::ReadFile(document);
        EXPECT_EQ("31", Attribute(xml, "status")) << xml;
        EXPECT_EQ(c.expected, Attribute(xml, "failureReason"));
    }
    ASSERT_EQ(0, QDPlatformInfo().setString("IndexTransmitter", "nAbortAfter", "0"));

    // A back end that cannot start fails the run: the document says so, never 0.
    ASSERT_EQ(0, QDPlatformInfo().setString("IndexTransmitter", "sFailStart", "no index log writer here"));
    Run(jobId++, "-vmCatalog", LogWriterOptions("0"));
    std::string xml = CTempAgentHome::ReadFile(document);
    EXPECT_EQ("31", Attribute(xml, "status")) << xml;
    EXPECT_NE(std::string::npos, Attribute(xml, "failureReason").find("no index log writer here")) << xml;
    ASSERT_EQ(0, QDPlatformInfo().setString("IndexTransmitter", "sFailStart", ""));

    // A missing document, a folder and a GUID that is no GUID: the job fails with the reason and
    // the command that writes a document, and nothing is made outside the subclient's folder.
    const std::string folder = home.Tree() + "/disks";
    const struct
    {
        std::string path;
        std::string said;
    } wrongDocuments[] = {
        {document + ".missing", "skerro: failed: The VM mount document [" + document + ".missing] does not exist\n"},
        {folder, "skerro: failed: [" + folder + "] is a folder, not a VM mount document\n"},
    };
    for (const auto& wrong : wrongDocuments)
    {
        SCOPED_TRACE(wrong.path);
        EXPECT_EQ(1, home.Skerro({"-vm", "Instance001", "-j", "5310", "-jt", "t", "-cn", "c1", "-a", "2:17", "-f", "1",
                                  "-vmCI", "-vmMountXML", wrong.path}));
        EXPECT_NE(std::string::npos, home.Err().find(wrong.said + "  what to do: Write the VM mount document: skerro-admin "
                                                                  "vm-mount write --file <document>"))
            << home.Err();
        EXPECT_EQ(std::string::npos, home.Err().find("is not present")) << home.Err();
    }
    WriteDocument("../escape", 0644);
    EXPECT_EQ(1, Run(5311, "-vmCI"));
    EXPECT_NE(std::string::npos, home.Err().find("is not a GUID")) << home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/JobResults/escape"));
    EXPECT_EQ("<absent>", Attribute(CTempAgentHome::ReadFile(document), "status"));
}
