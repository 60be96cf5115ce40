// Work files the callback hands to later phases: the scan-failure list and the file-server
// snapshot files. One that cannot be written, or a stale one that cannot be removed, fails the
// step that meets it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "Base/FXErrorUtil.h"
#include "CallbackTestSupport.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/Nutanix/CNutanixAFSManagerBase.h"

namespace
{
// The failed items of the scan reach the backup phase only through the list: a list whose lines
// could not be written (its folder went away) fails the flush that ends it.
TEST(UnwrittenFailureList, FlushFailsWhenTheListCannotBeWritten)
{
    CCallbackTestHome home;
    CTestCallback callback;
    callback.GetFileNameFactory(2, home.Results());
    callback.SetScanFailureCount(2);
    std::filesystem::remove_all(home.Results());

    CZuError error = callback.FlushFailureBuffer();

    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find(home.Results() + "/scan_Failures.qdf")) << error.AsString();
}

class SnapshotFilesTest : public ::testing::Test
{
protected:
    static const int64_t kJobId = 5402;

    void SetUp() override
    {
        CJobJournal::SetCurrentJobId(kJobId);
        CNutanixAFSManagerBase::SetInstance(nullptr);
        m_callback.SetJobId(kJobId);
        m_callback.GetFileNameFactory(1, m_home.Results());
        CBag& bag = *m_callback.Bag();
        bag.Write("appId", uint32_t(17));
        bag.Write("ClientID", uint64_t(9));
        bag.Write("SC:AutoMountRequired", true);
    }
    void TearDown() override
    {
        CJobScript::Clear(kJobId);
        CNutanixAFSManagerBase::SetInstance(nullptr);
        CJobJournal::SetCurrentJobId(0);
    }

    CCallbackTestHome m_home;
    CTestCallback m_callback;
};

// A later phase reads the snapshot files and the content maps of this preparation: a stale file
// that stays, or content maps the manager did not take, fail the preparation (the job's content
// mapper stays as it was).
TEST_F(SnapshotFilesTest, PreparationFailsWhenTheLaterPhasesWouldReadStaleOrMissingLists)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string& results)> arrange;
        std::string named;  // text the error carries
    } cases[] = {
        {"stale rename list that cannot be removed",
         [](const std::string& results) {
             const std::string stale = results + "/NutanixRenameFileList.qdf";
             std::filesystem::create_directories(stale);
             CCallbackTestHome::WriteFile(stale + "/entry", "x");
         },
         "NutanixRenameFileList.qdf"},
        {"content maps refused by the manager",
         [](const std::string&) { ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, "SetContentMaps", 24).IsError()); },
         "content maps"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CJobScript::Clear(kJobId);
        std::filesystem::remove_all(m_home.Results() + "/NutanixRenameFileList.qdf");
        const std::string share = m_home.MakeFolder("mnt/share");
        auto original = std::make_shared<CContentMapper>();
        original->SetMappingTable({{share + "/", "/proc/"}});
        ContentMapperAPIPtr mapper = original;
        std::list<std::string> scanPaths;
        std::list<std::string> discovered{share};
        c.arrange(m_home.Results());

        CZuError error = m_callback.PrepareNutanixAFSBackup(scanPaths, discovered, mapper);

        ASSERT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString().find(c.named)) << error.AsString();
        EXPECT_EQ(original.get(), mapper.get());
    }
}
}  // namespace
