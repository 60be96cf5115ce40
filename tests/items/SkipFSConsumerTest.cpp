#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CMountInfoTable.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/skipFS.h"
#include "Scan/CSkipFSConsumer.h"
#include "items/ItemsTestSupport.h"
#include "support/CTempAgentHome.h"

using items::CRecordingCallback;
using items::CRecordingConsumer;

namespace
{
// Records the skip events the link raises.
class CSkipRecordingSink : public ISendEventInterface
{
public:
    void SendEvent(const CZuError&, int, int64_t, int) override {}
    void SendInfoEvent(const CZuError&, int64_t, int) override {}
    void SendMinorEvent(const CZuError&, int64_t, int) override {}
    void SendMajorEvent(const CZuError&, int64_t, int) override {}
    void SendCriticalEvent(const CZuError&, int64_t, int) override {}
    void SetPendingCause(const CZuError&, int64_t) override {}
    void SetPendingCauseAndEvent(const CZuError&, int, int) override {}
    void SetPendingCauseAndCriticalEvent(const CZuError&, int) override {}
    CZuError SendSkipFSEvent(const std::string& path, const std::string& fsType) override
    {
        std::lock_guard<std::mutex> guard(lock);
        skipped.push_back(path + "|" + fsType);
        return CZuError::Success();
    }
    std::mutex lock;
    std::vector<std::string> skipped;
};

CItemPtr Walked(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return nullptr;
    return std::make_shared<CFindFirstItem>(CBagPtr(), path, status);
}

class SkipFSConsumerTest : public ::testing::Test
{
protected:
    SkipFSConsumerTest() : home("items_skipfs")
    {
        struct stat status;
        ::lstat(home.Path().c_str(), &status);
        sourceDevice = uint64_t(status.st_dev);
        EXPECT_FALSE(FXPath::QDGetVolumeNameForVolumeMountPoint(home.Path(), sourceVolume).IsError());
        ISendEventInterface::SetInstance(sink);
    }
    ~SkipFSConsumerTest() override { ISendEventInterface::SetInstance(nullptr); }
    std::shared_ptr<CSkipFSConsumer> Link(const std::string& sourceType)
    {
        return std::make_shared<CSkipFSConsumer>(&callback, next, 0, sourceDevice, sourceVolume, sourceType);
    }
    // A folder on another mount whose type is not skipped (empty when this system has none).
    std::string OtherMountedFolder() const
    {
        CMountInfoTable table;
        if (table.Load().IsError())
            return "";
        for (const CMountInfoTable::Entry& entry : table.GetEntries())
        {
            struct stat status;
            if (entry.mountPoint == sourceVolume || skipFS::IsSkippedType(entry.fsType) ||
                ::lstat(entry.mountPoint.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
                uint64_t(status.st_dev) == sourceDevice || status.st_dev == 0)
                continue;
            std::string holder;
            if (!FXPath::QDGetVolumeNameForVolumeMountPoint(entry.mountPoint, holder).IsError() &&
                holder == entry.mountPoint)
                return entry.mountPoint;
        }
        return "";
    }

    CTempAgentHome home;
    uint64_t sourceDevice = 0;
    std::string sourceVolume;
    CRecordingCallback callback;
    std::shared_ptr<CRecordingConsumer> next = std::make_shared<CRecordingConsumer>();
    std::shared_ptr<CSkipRecordingSink> sink = std::make_shared<CSkipRecordingSink>();
};

TEST_F(SkipFSConsumerTest, FoldersOfTheSourceVolumeAndFilesPass)
{
    ASSERT_FALSE(sourceVolume.empty());
    ASSERT_EQ(0, ::mkdir((home.Path() + "/sub").c_str(), 0700));
    auto link = Link("ext4");
    EXPECT_FALSE(link->Process(Walked(home.Path() + "/sub")).IsError());
    EXPECT_FALSE(link->Process(Walked("/proc/self/status")).IsError());  // a file on another device
    EXPECT_EQ(2u, next->Seen().size());
    EXPECT_TRUE(callback.newMounts.empty());
}

TEST_F(SkipFSConsumerTest, FolderOnSkippedTypeIsLeftOutAndReported)
{
    CItemPtr proc = Walked("/proc");
    if (!proc || uint64_t(proc->GetDeviceId()) == sourceDevice)
        GTEST_SKIP() << "no proc file system mounted at /proc";
    CZuError result = Link("ext4")->Process(proc);
    EXPECT_EQ(20001, FXErrorUtil::GetNumber(result));
    EXPECT_NE(std::string::npos, result.AsString().find("Skip folder [/proc] based on FSType"));
    EXPECT_EQ(std::vector<std::string>{"/proc|proc"}, sink->skipped);
    EXPECT_TRUE(next->Seen().empty());
    EXPECT_TRUE(callback.newMounts.empty());
}

// A skipped type that is the source volume's own type is not skipped: the folder is a new mount.
TEST_F(SkipFSConsumerTest, SkippedTypeOfTheSourceItselfBecomesNewMount)
{
    CItemPtr proc = Walked("/proc");
    if (!proc || uint64_t(proc->GetDeviceId()) == sourceDevice)
        GTEST_SKIP() << "no proc file system mounted at /proc";
    CZuError result = Link("proc")->Process(proc);
    EXPECT_EQ(20001, FXErrorUtil::GetNumber(result));
    EXPECT_EQ(std::vector<std::string>{"/proc"}, callback.newMounts);
    EXPECT_TRUE(sink->skipped.empty());
}

TEST_F(SkipFSConsumerTest, FolderOnAnotherMountBecomesNewMountPath)
{
    std::string folder = OtherMountedFolder();
    if (folder.empty())
        GTEST_SKIP() << "no other mounted file system of a kept type on this system";
    CZuError result = Link("ext4")->Process(Walked(folder));
    EXPECT_EQ(20001, FXErrorUtil::GetNumber(result)) << folder;
    EXPECT_NE(std::string::npos, result.AsString().find("Identified new mount path [" + folder + "]"));
    EXPECT_EQ(std::vector<std::string>{folder}, callback.newMounts);
    EXPECT_TRUE(next->Seen().empty());
}

// A device that the lookup finds to be the source volume (as for a bind mount of it) is learnt:
// its folders pass.
TEST_F(SkipFSConsumerTest, DeviceOfTheSourceVolumeIsLearnt)
{
    auto link = std::make_shared<CSkipFSConsumer>(&callback, next, 0, sourceDevice + 1, sourceVolume, "ext4");
    EXPECT_FALSE(link->Process(Walked(home.Path())).IsError());
    EXPECT_FALSE(link->Process(Walked(home.Path())).IsError());
    EXPECT_EQ(2u, next->Seen().size());
    EXPECT_TRUE(callback.newMounts.empty());
}
}  // namespace
