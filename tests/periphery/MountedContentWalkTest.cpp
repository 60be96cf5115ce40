// Content that the job's content mapper puts elsewhere (a snapshot, a mounted share) is read
// there and recorded under its source path.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "support/CTempAgentHome.h"
#include "support/ScanPaths.h"

namespace
{
// Reduces each item to one string, source name first and local name after the arrow, so a test can
// check in a single comparison where content was read and under which path it was recorded.
class Recorder : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr& ptrItem) override
    {
        // The set is shared by the handlers that GetOutputHandler creates, so the insert is made
        // under the lock.
        std::lock_guard<std::mutex> guard(lock);
        items.insert(ptrItem->GetSourceFullyQualifiedItemName() + " <- " + ptrItem->GetLocalFullyQualifiedItemName());
        return CZuError::Success();
    }
    std::mutex lock;
    std::set<std::string> items;
};

class RecordingCallback : public CScannerCallback
{
public:
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override
    {
        {
            // The volume set borrows the recorder's mutex, so one lock guards both sets.
            std::lock_guard<std::mutex> guard(recorder->lock);
            volumes.insert(strVolume);
        }
        // Each call makes a new handler around the same recorder, so items of different volumes
        // end up in one set.
        ptrHandler = std::make_shared<CConsumerOutputHandler>(recorder);
        return CZuError::Success();
    }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::set<std::string> volumes;
};
}  // namespace

TEST(MountedContentWalk, MappedContentIsReadLocallyAndRecordedUnderItsSource)
{
    CTempAgentHome tree("skerro_mapped");
    const std::string snap = tree.Path() + "/snap.1";
    std::filesystem::create_directories(snap + "/docs");
    CTempAgentHome::WriteFile(snap + "/docs/a.txt", "a");
    const std::string plain = tree.Path() + "/plain";
    std::filesystem::create_directories(plain);
    CTempAgentHome::WriteFile(plain + "/b.txt", "b");

    auto mapper = std::make_shared<CContentMapper>();
    // One table entry covers the whole tree below it: "/export/projects/docs/a.txt" is read from
    // snap + "/docs/a.txt". The plain folder has no entry, so its local and source names are
    // expected to be equal.
    mapper->SetMappingTable({{"/export/projects", snap}});
    auto manager = std::make_shared<CWorkUnitManager>(7);
    manager->SetContentMapper(mapper);
    RecordingCallback callback;
    // "/export/projects" does not exist here: only its snapshot is read.
    ASSERT_FALSE(ScanPaths(callback, manager, std::make_shared<CBag>(), std::make_shared<CBag>(),
                           {"/export/projects", plain}, 2)
                     .IsError());

    // The whole set is compared, so an extra item fails as surely as a lost one: three entries
    // from the mapped tree, folders included, and two from the plain one.
    EXPECT_EQ((std::set<std::string>{"/export/projects <- " + snap, "/export/projects/docs <- " + snap + "/docs",
                                     "/export/projects/docs/a.txt <- " + snap + "/docs/a.txt", plain + " <- " + plain,
                                     plain + "/b.txt <- " + plain + "/b.txt"}),
              callback.recorder->items);
    // The work unit is keyed by the source path, not by the snapshot folder that was read.
    EXPECT_EQ(1u, manager->GetWorkUnitMap().count("/export/projects"));
}
