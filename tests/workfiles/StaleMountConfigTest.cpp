// The removal of an earlier job's work files at a job's start leaves no mount file ("MountConfig.xml")
// that names a file it removed: such a mount file goes, with the failure list the backup phase
// reads with it; one whose files all stay stays with them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Scan/AdHoc/CUnixAdHocFileNameFactory.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CMountConfigFile.h"
#include "Scan/Unix/Brindle/CUnixFileNameFactoryBrindle.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/VirtualServer/CFileNameFactoryHYV.h"
#include "support/CTempAgentHome.h"

namespace
{
// A mount file as the scan writes it: one volume, these files (full paths) as stub lists and
// collect files.
std::string MountFile(const std::vector<std::string>& stubLists, const std::vector<std::string>& collectFiles)
{
    std::string xml = "<Wex_MountConfigList>\n  <mountConfig mountPath=\"/data\">\n";
    for (const std::string& file : stubLists)
        xml += "    <stubCollectFile>" + file + "</stubCollectFile>\n";
    for (const std::string& file : collectFiles)
        xml += "    <collectFile>" + file + "</collectFile>\n";
    return xml + "  </mountConfig>\n</Wex_MountConfigList>\n";
}

struct SMountCase
{
    const char* name;
    std::function<std::unique_ptr<CFileNameFactory>(const std::string& folder)> factory;
    std::vector<std::string> stubLists;     // what the mount file names, in the results folder
    std::vector<std::string> collectFiles;
    bool stale;  // the mount file and the failure list go
};

std::unique_ptr<CFileNameFactory> Unix(uint32_t level, const std::string& folder)
{
    return std::make_unique<CUnixFileNameFactory>(level, folder);
}
}  // namespace

TEST(StaleMountConfig, AMountFileNamingARemovedFileGoesWithItsFailureList)
{
    const SMountCase cases[] = {
        {"full job, the last full's collect files", [](const std::string& f) { return Unix(1, f); }, {},
         {"CollectTot1.qdf", "CollectTot2.qdf"}, true},
        {"incremental job, the last full's collect files", [](const std::string& f) { return Unix(2, f); }, {},
         {"CollectTot1.qdf", "CollectTot2.qdf"}, false},
        {"incremental job, the last incremental's collect files", [](const std::string& f) { return Unix(2, f); }, {},
         {"CollectInc1.qdf"}, true},
        // One file gone of several is enough.
        {"incremental job, a full's and an incremental's collect file", [](const std::string& f) { return Unix(2, f); },
         {}, {"CollectTot1.qdf", "CollectInc1.qdf"}, true},
        {"full job, the base factory's collect files", [](const std::string& f) { return std::make_unique<CFileNameFactory>(1, f); },
         {}, {"NumColTot1.qdf"}, true},
        {"archiving job, an archiving job's stub list",
         [](const std::string& f) { return std::make_unique<CUnixFileNameFactoryBrindle>(2, f); }, {"StubCollect_0001.qdf"},
         {"CollectTot1.qdf"}, true},
        {"ad-hoc run, an ad-hoc run's collect files",
         [](const std::string& f) { return std::make_unique<CUnixAdHocFileNameFactory>(1, f); }, {}, {"CollectOD1.qdf"}, true},
        {"ad-hoc run, the last full's collect files",
         [](const std::string& f) { return std::make_unique<CUnixAdHocFileNameFactory>(1, f); }, {}, {"CollectTot1.qdf"},
         false},
        {"full job, an ad-hoc run's collect files", [](const std::string& f) { return Unix(1, f); }, {}, {"CollectOD1.qdf"},
         true},
        {"virtual-server scan, its own collect files",
         [](const std::string& f) { return std::make_unique<CFileNameFactoryHYV>(1, f, "vm1"); }, {},
         {"vm1_HYVCollect1.qdf"}, true},
        {"full job, a mount file naming nothing", [](const std::string& f) { return Unix(1, f); }, {}, {}, false},
    };
    for (const SMountCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempAgentHome temp("mountcfg");
        const std::string folder = temp.Path() + "/sc";
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0750));
        std::unique_ptr<CFileNameFactory> factory = c.factory(folder);
        std::vector<std::string> stubLists, collectFiles;
        for (const std::string& name : c.stubLists)
            stubLists.push_back(folder + "/" + name);
        for (const std::string& name : c.collectFiles)
            collectFiles.push_back(folder + "/" + name);
        for (const std::vector<std::string>* files : {&stubLists, &collectFiles})
            for (const std::string& file : *files)
                CTempAgentHome::WriteFile(file, "*??/data/a\n");
        const std::string mountFile = factory->MountConfigFile();
        const std::string failureList = factory->ScanFailedItemsCollect();
        CTempAgentHome::WriteFile(mountFile, MountFile(stubLists, collectFiles));
        CTempAgentHome::WriteFile(failureList, "File /data/b:13\n");
        // The control: the mount file reads as one, naming files that are all there.
        std::vector<std::string> named;
        ASSERT_FALSE(CMountConfigFile::NamedFiles(mountFile, named).IsError());
        std::vector<std::string> expected = stubLists;
        expected.insert(expected.end(), collectFiles.begin(), collectFiles.end());
        ASSERT_EQ(expected, named);

        ASSERT_FALSE(factory->DeleteSubclientFiles().IsError());
        EXPECT_EQ(!c.stale, CTempAgentHome::Exists(mountFile));
        EXPECT_EQ(!c.stale, CTempAgentHome::Exists(failureList));
        // What stays names only files that are there.
        if (CTempAgentHome::Exists(mountFile))
            for (const std::string& file : named)
                EXPECT_TRUE(CTempAgentHome::Exists(file)) << file;
    }
}

// A mount file that cannot be read as one is not taken for stale: it stays, with the failure
// list, and the removal of the other work files goes on.
TEST(StaleMountConfig, AMountFileThatCannotBeReadStays)
{
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"not XML", "<Wex_MountConfigList>\n  <mountConfig mountPath=\"/data\">\n    <collectFile>/gone/Coll"},
        {"another document", "<Other><collectFile>/gone/CollectTot1.qdf</collectFile></Other>\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempAgentHome temp("mountcfgbad");
        const std::string folder = temp.Path() + "/sc";
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0750));
        CUnixFileNameFactory factory(1, folder);
        CTempAgentHome::WriteFile(folder + "/CollectTot1.qdf", "*??/data/a\n");
        CTempAgentHome::WriteFile(factory.MountConfigFile(), c.text);
        CTempAgentHome::WriteFile(factory.ScanFailedItemsCollect(), "");
        ASSERT_FALSE(factory.DeleteSubclientFiles().IsError());
        EXPECT_FALSE(CTempAgentHome::Exists(folder + "/CollectTot1.qdf"));
        EXPECT_EQ(c.text, CTempAgentHome::ReadFile(factory.MountConfigFile()));
        EXPECT_TRUE(CTempAgentHome::Exists(factory.ScanFailedItemsCollect()));
    }
}
