// The delete job's failures leave out what the job itself took out of a folder while a walker had
// listed it (through another mount point of the same file system, say): the entry is known by the
// identity the listing gave it. An entry that vanished by another hand, one merely named like a
// private folder of a removal, and a failure other than "gone" stay failures.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CItem.h"
#include "Scan/Brindle/CArchiveDeleteFailureConsumer.h"
#include "Scan/Brindle/CArchiveLeasedRemoval.h"
#include "Scan/Brindle/CArchiveOwnEntries.h"
#include "support/CTempAgentHome.h"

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
