// Collect files this job wrote, and the previous job's work files, as the post-processing and the
// removal before a scan find them: a file that could not be written, that is gone though it held
// items, or a stale file that cannot be removed fails the step and names the file.
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/ScanEngine/CBasicCollectFile.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/COutputResources.h"
#include "Scan/CPostProcessCollectFiles.h"
#include "Scan/CProcessMigrationAssistantContent.h"
#include "Scan/CSubclientContent.h"
#include "Scan/IncrementalDirChange.h"
#include "support/CTempAgentHome.h"
#include "support/ChildProcess.h"
#include "workfiles/ReAddTestSupport.h"

namespace
{
std::list<COutputResources> OneRecord(int32_t nIndex, const std::shared_ptr<CItemConsumer>& ptrCollect)
{
    std::list<COutputResources> records(1);
    records.front().m_nIndex = nIndex;
    records.front().m_ptrCollectConsumer = ptrCollect;
    return records;
}

// A collect file with items that the backup phase would never see.
struct LostCase
{
    const char* name;
    // What happens to the writer (open, two lines written) and its folder before the step.
    void (*lose)(CFlatCollectFile& writer, const std::string& folder);
};

const LostCase kLostCases[] = {
    // The folder goes while the file is still being written: the close cannot put it in place.
    {"CloseCannotCommit",
     [](CFlatCollectFile&, const std::string& folder) { std::filesystem::remove_all(folder); }},
    // Written and closed, then removed by someone else before the post-processing.
    {"GoneAfterClose",
     [](CFlatCollectFile& writer, const std::string&) {
         ASSERT_FALSE(writer.Close().IsError());
         ASSERT_EQ(0, unlink(writer.GetFileName().c_str()));
     }},
};

void PrintTo(const LostCase& lostCase, std::ostream* os) { *os << lostCase.name; }

class LostCollectFile : public ::testing::TestWithParam<LostCase>
{
};

TEST_P(LostCollectFile, FailsThePostProcessingWithTheFileNamed)
{
    CTempAgentHome temp("wflost");
    ASSERT_FALSE(temp.Path().empty());
    const std::string folder = temp.Path() + "/sc";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0750));
    const std::string path = folder + "/CollectInc4.qdf";
    auto writer = std::make_shared<CFlatCollectFile>(4, path, "w");
    ASSERT_FALSE(writer->GetOpenError().IsError());
    ASSERT_FALSE(writer->RawWriteItem("/data/a|10", 10).IsError());
    ASSERT_FALSE(writer->RawWriteItem("/data/b|20", 20).IsError());
    GetParam().lose(*writer, folder);
    std::list<COutputResources> records = OneRecord(4, writer);

    CPostProcessCollectFiles step(nullptr, records);
    CZuError error = step.Run();

    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find(path)) << error.AsString();
    EXPECT_FALSE(writer->IsOpen());
    EXPECT_EQ(writer, records.front().m_ptrCollectConsumer);
}

INSTANTIATE_TEST_SUITE_P(Faults, LostCollectFile, ::testing::ValuesIn(kLostCases),
                         [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

// A failure on one record still closes the writers of the others, so that their files are
// complete whatever the job does next.
TEST(LostCollectFileEdges, OtherWritersAreClosedAfterAFailure)
{
    CTempAgentHome temp("wflost2");
    ASSERT_FALSE(temp.Path().empty());
    auto lost = std::make_shared<CFlatCollectFile>(1, temp.Path() + "/CollectInc1.qdf", "w");
    auto kept = std::make_shared<CFlatCollectFile>(2, temp.Path() + "/CollectInc2.qdf", "w");
    ASSERT_FALSE(lost->RawWriteItem("/data/a|1", 1).IsError());
    ASSERT_FALSE(kept->RawWriteItem("/data/b|2", 2).IsError());
    ASSERT_FALSE(lost->Close().IsError());
    ASSERT_EQ(0, unlink(lost->GetFileName().c_str()));
    std::list<COutputResources> records = OneRecord(1, lost);
    records.splice(records.end(), OneRecord(2, kept));

    CPostProcessCollectFiles step(nullptr, records);
    EXPECT_TRUE(step.Run().IsError());
    EXPECT_FALSE(kept->IsOpen());
    EXPECT_EQ("/data/b|2\n", CTempAgentHome::ReadFile(kept->GetFileName()));
}

// Where no file is to be expected the step still succeeds: a writer that was never opened (it
// collected nothing), and a writer shared by two records whose file the first removed as empty.
TEST(LostCollectFileEdges, AbsentFilesThatHeldNothingAreNoFailure)
{
    CTempAgentHome temp("wflost3");
    ASSERT_FALSE(temp.Path().empty());
    auto neverOpened = std::make_shared<CBasicCollectFile>(temp.Path() + "/CollectInc1.qdf");
    auto shared = std::make_shared<CFlatCollectFile>(2, temp.Path() + "/CollectInc2.qdf", "w");
    ASSERT_FALSE(shared->RawWriteItem("/", 0).IsError());
    shared->resetCounts();
    std::list<COutputResources> records = OneRecord(1, neverOpened);
    records.splice(records.end(), OneRecord(2, shared));
    records.splice(records.end(), OneRecord(3, shared));

    CPostProcessCollectFiles step(nullptr, records);
    CZuError error = step.Run();
    EXPECT_FALSE(error.IsError()) << error.AsString();
    EXPECT_FALSE(CTempAgentHome::Exists(temp.Path() + "/CollectInc2.qdf"));
    auto second = std::next(records.begin());
    EXPECT_EQ(nullptr, second->m_ptrCollectConsumer);
}

// A work file of the previous job that cannot be removed (the job runs as a user who may not
// change the results folder) fails the removal: left in place, it would be read as this job's.
TEST(StaleWorkFiles, OneThatCannotBeRemovedFailsTheRemoval)
{
    if (!CanDropPrivileges())
        GTEST_SKIP() << "needs root to become another user";
    const char* const kStale[] = {"NumColInc5.qdf", "DirChange_0001.qdf", "DirChange_0001_temp.qdf", "DCTmp.qdf",
                                  "split_config",   "CollectInc.qdf",     "FilterTot.qdf"};
    for (const char* name : kStale)
    {
        SCOPED_TRACE(name);
        CTempAgentHome temp("wfstale");
        ASSERT_FALSE(temp.Path().empty());
        ASSERT_EQ(0, chmod(temp.Path().c_str(), 0755));
        const std::string folder = temp.Path() + "/sc";
        ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
        const std::string path = folder + "/" + name;
        CTempAgentHome::WriteFile(path, "stale\n");

        ChildResult result = RunInChild(
            [&] {
                CFileNameFactory factory(2, folder);
                CZuError error = factory.DeleteSubclientFiles();
                return error.IsError() ? error.AsString() : std::string("success");
            },
            true);
        ASSERT_TRUE(result.finished) << result.text;
        EXPECT_NE(std::string::npos, result.text.find(path)) << result.text;
        EXPECT_TRUE(CTempAgentHome::Exists(path));
    }
}

// A dir-change writer whose records cannot reach the image (the disk is full).
class CFullDiskDirChange : public IncrementalDirChange
{
public:
    CZuError FlushBuffer() override { return FXErrorUtil::ErrorErrNo(FXLOC, ENOSPC, "No space left for DCTmp.qdf"); }
};

// Files of the user settings that the scan did not record.
class CSettingsFiles : public CProcessMigrationAssistantContent
{
public:
    explicit CSettingsFiles(std::set<std::string> paths) : m_paths(std::move(paths)) {}
    CZuError GetListOfContentsToBackup(std::set<std::string>& paths) override
    {
        paths = m_paths;
        return CZuError::Success();
    }

private:
    std::set<std::string> m_paths;
};

// The migration-assistant step writes the scan's dir-change records before each item it hands
// on: records that cannot be written stop it, instead of an image without them.
TEST(DirChangeRecords, MigrationAssistantContentStopsWhenTheRecordsCannotBeWritten)
{
    CTempAgentHome home("wfmaflush");
    ASSERT_FALSE(home.Path().empty());
    const std::string settings = home.Path() + "/users/u1/settings";
    ASSERT_FALSE(FXFile::CreateFoldersIteratively(settings).IsError());
    ASSERT_FALSE(FXFile::CreateFoldersIteratively(home.Path() + "/results").IsError());
    CTempAgentHome::WriteFile(settings + "/a.plist", "x");
    auto index = std::make_shared<CRecordedIndex>();
    CIndexInstalled installed(index);
    auto callback = std::make_shared<CReAddCallback>(2, home.Path() + "/results");
    callback->AddVolume("/");
    COutputResources group;
    group.m_nIndex = 9;
    group.m_strSourceVolume = "/other";
    group.m_ptrDirChangeConsumer = std::make_shared<CFullDiskDirChange>();
    callback->GetListOutputGroupsRef().push_back(group);
    std::shared_ptr<CScanJobCallback> base = callback;
    auto content = std::make_shared<CSubclientContent>("2:17", "client", CTimeStamp());

    CSettingsFiles processor({settings + "/a.plist"});
    CZuError error = processor.Run(base, content);

    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENOSPC)) << error.AsString();
    EXPECT_TRUE(callback->handed.empty());
}
}  // namespace
