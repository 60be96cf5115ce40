// The delete job's failures leave out what the job itself took out of a folder while a walker had
// listed it (through another mount point of the same file system, say): the entry is known by the
// identity the listing gave it. A regular file found gone has nothing left to delete and is no
// failure either. A folder that vanished by another hand, one merely named like a private folder
// of a removal, and a failure other than "gone" stay failures.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Scan/Brindle/CArchiveDeleteFailureConsumer.h"
#include "Scan/Brindle/CArchiveLeasedRemoval.h"
#include "Scan/Brindle/CArchiveOwnEntries.h"
#include "support/CTempAgentHome.h"
#include "support/ChildProcess.h"
#include "support/ScanPaths.h"

namespace
{
struct SListed
{
    dev_t dev = 0;
    ino_t folder = 0;
    ino_t ino = 0;
};

// The folder's entries as a walker lists them: the folder's device and inode, each entry's d_ino.
std::map<std::string, SListed> List(const std::string& path)
{
    std::map<std::string, SListed> listed;
    struct stat folder;
    if (stat(path.c_str(), &folder) != 0)
        return listed;
    DIR* dir = opendir(path.c_str());
    for (struct dirent* entry = dir ? readdir(dir) : nullptr; entry; entry = readdir(dir))
        listed[entry->d_name] = SListed{folder.st_dev, folder.st_ino, entry->d_ino};
    if (dir)
        closedir(dir);
    return listed;
}

// The failure item the walker makes for a listed entry whose status could not be read.
bool IsOwnFailure(const CArchiveOwnEntries& own, const std::string& path, const SListed& listed, int err)
{
    CItem item(CBagPtr(), path);
    item.SetFileType(S_IFREG);
    item.SetParentFileId(listed.folder);
    item.SetListedIdentity(listed.dev, listed.ino);
    item.SetErrorCode(err);
    return CArchiveDeleteFailureConsumer::IsOwnRemoval(item, own);
}

// Hands every item to a function (the walk's items, or its failures).
class CHookConsumer : public CItemConsumer
{
public:
    explicit CHookConsumer(std::function<void(const CItemPtr&)> hook) : CItemConsumer(0), m_hook(std::move(hook)) {}
    CZuError Process(const CItemPtr& ptrItem) override
    {
        m_hook(ptrItem);
        return CZuError::Success();
    }

private:
    std::function<void(const CItemPtr&)> m_hook;
};

// A one-way gate between two threads.
class CGate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bOpen = true;
        m_condition.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // Bounded only so that a broken walk fails the test instead of hanging it.
        return m_condition.wait_for(lock, std::chrono::minutes(1), [&]() { return m_bOpen; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_condition;
    bool m_bOpen = false;
};

// One walk of a folder (one thread) whose items go to onItem; each failure item is put to the
// delete job's failure consumer and comes back as "<path> <errno> failure" or "... no failure".
class CDeleteJobWalk : public CScannerCallback
{
public:
    CDeleteJobWalk(const CArchiveDeleteGuardPtr& ptrGuard, std::function<void(const CItemPtr&)> onItem)
        : m_failures(nullptr, nullptr, ptrGuard, false), m_onItem(std::move(onItem))
    {
        SetScanFailureConsumer(std::make_shared<CHookConsumer>([this](const CItemPtr& ptrItem) {
            const bool bSkipped = m_failures.IsSkipFailedItem(ptrItem);
            std::lock_guard<std::mutex> guard(m_lock);
            m_text += ptrItem->GetLocalFullyQualifiedItemName() + " " + std::to_string(ptrItem->GetErrorCode()) +
                      (bSkipped ? " no failure\n" : " failure\n");
        }));
    }
    CZuError GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>& ptrHandler) override
    {
        ptrHandler = std::make_shared<CConsumerOutputHandler>(std::make_shared<CHookConsumer>(m_onItem));
        return CZuError::Success();
    }
    CZuError Walk(const std::string& path) { return ScanPaths(*this, {path}, 1); }
    std::string Failures()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_text;
    }

private:
    CArchiveDeleteFailureConsumer m_failures;
    std::function<void(const CItemPtr&)> m_onItem;
    std::mutex m_lock;
    std::string m_text;
};

}  // namespace

TEST(ArchiveDeleteOwnRemovalTest, OnlyWhatTheJobRemovedItselfIsNoFailure)
{
    CTempAgentHome temp("ownremoval");
    ASSERT_FALSE(temp.Path().empty());
    const std::string folder = temp.Path() + "/d";
    const std::string lookalike = ".skerro-removing.0123456789abcdef";
    std::filesystem::create_directories(folder + "/" + lookalike);
    CTempAgentHome::WriteFile(folder + "/own.bin", "removed by the job");
    CTempAgentHome::WriteFile(folder + "/other.bin", "removed by another hand");
    CTempAgentHome::WriteFile(temp.Path() + "/elsewhere.bin", "x");
    const std::map<std::string, SListed> listed = List(folder);
    ASSERT_EQ(1u, listed.count("own.bin"));
    ASSERT_EQ(1u, listed.count("other.bin"));
    ASSERT_EQ(1u, listed.count(lookalike));

    // The job removes own.bin; another hand removes other.bin and the folder named like a private
    // folder. Every one of them is gone.
    CArchiveOwnEntries own;
    auto_handle fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.is_valid());
    {
        CArchiveLeasedRemoval removal(fd.get(), "own.bin", folder + "/own.bin");
        removal.SetOwnEntries(&own);
        ASSERT_FALSE(removal.Open().IsError());
        ASSERT_FALSE(removal.TakeLease().IsError());
        ASSERT_FALSE(removal.CheckUnchanged().IsError());
        ASSERT_FALSE(removal.Remove([] { return CZuError::Success(); }).IsError());
    }
    ASSERT_EQ(0, unlink((folder + "/other.bin").c_str()));
    ASSERT_EQ(0, rmdir((folder + "/" + lookalike).c_str()));
    for (const char* name : {"own.bin", "other.bin"})
        ASSERT_FALSE(CTempAgentHome::Exists(folder + "/" + name)) << name;
    // Nothing of the job is left in the folder (its private folder went too).
    EXPECT_EQ(2u, List(folder).size());

    // own.bin as another folder's entry: the same inode number under another parent.
    SListed elsewhere = listed.at("own.bin");
    elsewhere.folder = List(temp.Path()).at("d").folder;
    struct Row
    {
        const char* name;
        SListed listed;
        int err;
        bool own;
    };
    const Row rows[] = {
        {"own.bin", listed.at("own.bin"), ENOENT, true},
        {"own.bin, another failure", listed.at("own.bin"), EACCES, false},
        {"own.bin's inode in another folder", elsewhere, ENOENT, false},
        {"other.bin", listed.at("other.bin"), ENOENT, false},
        {"a folder named like a private folder", listed.at(lookalike), ENOENT, false},
        {"no identity from a listing", SListed{}, ENOENT, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.own, IsOwnFailure(own, folder + "/x", row.listed, row.err)) << row.name;
}

// The race of a walk that lists a folder while the job removes a file there through another path,
// made in one order: the removal has moved the file into its private folder when the walk lists
// the folder; the walk has opened the private folder and read its entry when the removal ends
// (here the move took a file saved over the judged one's name, which gets its name back) and
// removes the private folder; the walk's next read of that listing finds it gone. The job's own
// private folder is no failure. The controls, walked the same way: a folder merely named like a
// private folder and removed by another hand while it is listed stays a failure, and so does a
// folder the walk may not read (as an account without privileges).
TEST(ArchiveDeleteOwnRemovalTest, PrivateFolderGoneWhileTheWalkListsItIsNoFailure)
{
    CTempAgentHome temp("ownaside");
    ASSERT_FALSE(temp.Path().empty());
    const std::string folder = temp.Path() + "/d";
    std::filesystem::create_directories(folder);
    CTempAgentHome::WriteFile(folder + "/f.bin", "judged by the removal");
    CTempAgentHome::WriteFile(temp.Path() + "/saved.bin", "saved over the name later");
    CArchiveDeleteGuardPtr ptrGuard = std::make_shared<CArchiveDeleteGuard>();

    CGate listed;
    CGate removed;
    std::string strAside;
    CDeleteJobWalk walk(ptrGuard, [&](const CItemPtr& ptrItem) {
        // The entry in the private folder: the walk has read that folder's listing once.
        const std::string path = ptrItem->GetLocalFullyQualifiedItemName();
        if (!strAside.empty() && path == folder + "/" + strAside + "/" + strAside)
        {
            listed.Open();
            EXPECT_TRUE(removed.Wait());
        }
    });
    std::thread walker;
    CZuError walked;
    auto_handle fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.is_valid());
    CZuError answer;
    {
        CArchiveLeasedRemoval removal(fd.get(), "f.bin", folder + "/f.bin");
        removal.SetOwnEntries(&ptrGuard->OwnEntries());
        strAside = removal.AsideName();
        ASSERT_FALSE(removal.Open().IsError());
        ASSERT_FALSE(removal.TakeLease().IsError());
        ASSERT_FALSE(removal.CheckUnchanged().IsError());
        ASSERT_EQ(0, std::rename((temp.Path() + "/saved.bin").c_str(), (folder + "/f.bin").c_str()));
        answer = removal.Remove([&]() {
            // The private folder holds what the move took: the walk lists the folder now.
            EXPECT_TRUE(std::filesystem::is_directory(folder + "/" + strAside));
            walker = std::thread([&]() { walked = walk.Walk(folder); });
            EXPECT_TRUE(listed.Wait());
            return CZuError::Success();
        });
    }
    removed.Open();
    if (walker.joinable())
        walker.join();
    EXPECT_TRUE(FXErrorUtil::IsErrNo(answer, ESTALE)) << answer.AsString();
    EXPECT_FALSE(walked.IsError()) << walked.AsString();
    EXPECT_EQ("saved over the name later", CTempAgentHome::ReadFile(folder + "/f.bin"));
    EXPECT_EQ(folder + "/" + strAside + " 2 no failure\n", walk.Failures());

    // A folder named like a private folder, removed by another hand while the walk lists it. The
    // controls have a guard of their own: inode numbers the removal freed may come back in them.
    ptrGuard = std::make_shared<CArchiveDeleteGuard>();
    const std::string lookalike = temp.Path() + "/e/.skerro-removing.0123456789abcdef";
    std::filesystem::create_directories(lookalike);
    CTempAgentHome::WriteFile(lookalike + "/x.bin", "x");
    CDeleteJobWalk other(ptrGuard, [&](const CItemPtr& ptrItem) {
        if (ptrItem->GetLocalFullyQualifiedItemName() == lookalike + "/x.bin")
            EXPECT_TRUE(unlink((lookalike + "/x.bin").c_str()) == 0 && rmdir(lookalike.c_str()) == 0);
    });
    ASSERT_FALSE(other.Walk(temp.Path() + "/e").IsError());
    EXPECT_EQ(lookalike + " 2 failure\n", other.Failures());

    // A folder the walk may not read.
    if (!CanDropPrivileges())
        GTEST_SKIP() << "the unreadable folder needs root to drop privileges";
    const std::string locked = temp.Path() + "/l/locked";
    std::filesystem::create_directories(locked);
    ASSERT_EQ(0, chmod(temp.Path().c_str(), 0755));
    ASSERT_EQ(0, chmod((temp.Path() + "/l").c_str(), 0755));
    ASSERT_EQ(0, chmod(locked.c_str(), 0700));
    const ChildResult child = RunInChild(
        [&]() {
            CDeleteJobWalk unprivileged(ptrGuard, [](const CItemPtr&) {});
            CZuError error = unprivileged.Walk(temp.Path() + "/l");
            return error.IsError() ? error.AsString() : unprivileged.Failures();
        },
        true);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(locked + " 13 failure\n", child.text);
}

// A regular file its folder listed and that is gone when its status is read has nothing left to
// delete, whoever removed it: no failure. Any other failure item stays one: another cause than
// "gone", a folder gone by another hand (what it held was not examined), an entry of unknown kind,
// and a content path (no listing gave it an identity).
TEST(ArchiveDeleteOwnRemovalTest, OnlyAListedFileFoundGoneIsNoFailure)
{
    CArchiveDeleteFailureConsumer failures(nullptr, nullptr, std::make_shared<CArchiveDeleteGuard>(), false);
    struct Row
    {
        const char* name;
        uint32_t type;
        int err;
        bool listed;
        bool failure;
    };
    const Row rows[] = {
        {"listed file, gone", S_IFREG, ENOENT, true, false},
        {"listed file, not readable", S_IFREG, EACCES, true, true},
        {"listed file, input/output error", S_IFREG, EIO, true, true},
        {"listed folder, gone", S_IFDIR, ENOENT, true, true},
        {"listed entry of unknown kind, gone", 0, ENOENT, true, true},
        {"content path, gone", S_IFREG, ENOENT, false, true},
    };
    for (const Row& row : rows)
    {
        CItemPtr ptrItem = std::make_shared<CItem>(CBagPtr(), "/nowhere/d/x");
        ptrItem->SetFileType(row.type);
        ptrItem->SetParentFileId(row.listed ? 41 : 0);
        if (row.listed)
            ptrItem->SetListedIdentity(7, 42);
        ptrItem->SetErrorCode(row.err);
        EXPECT_EQ(row.failure, !failures.IsSkipFailedItem(ptrItem)) << row.name;
    }
}
