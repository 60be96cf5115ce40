// A rename lasts a crash only once its folder is synced: a folder sync that fails is the commit's
// failure, for each file renamed into that folder, while files of other folders go in place as
// committed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "support/CTempAgentHome.h"

namespace
{
int g_nFailFolderSync = 0;  // the errno a folder sync fails with (0: none fails)

int FolderSync(int)
{
    if (g_nFailFolderSync == 0)
        return 0;
    errno = g_nFailFolderSync;
    return -1;
}

int g_nFolderSyncs = 0;

int FirstFolderSyncFails(int)
{
    if (g_nFolderSyncs++ == 0)
    {
        errno = EIO;
        return -1;
    }
    return 0;
}

struct SWriterCase
{
    const char* what;
    int failWith;
    bool expectError;
};
}  // namespace

TEST(FolderSyncFailure, ACommitWhoseFolderCannotBeSyncedFails)
{
    CTempAgentHome home("skerro_foldersync", "");
    static const CAtomicFileWriter::SOps ops = {&::fsync, &::rename, &FolderSync};
    const SWriterCase cases[] = {
        {"control: the folder syncs", 0, false},
        {"the disk fails the folder's sync", EIO, true},
        {"a file system that cannot sync folders", EINVAL, false},
    };
    int n = 0;
    for (const SWriterCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = home.Path() + "/work" + std::to_string(n++) + ".qdf";
        CAtomicFileWriter writer(path);
        ASSERT_FALSE(writer.Open().IsError());
        ASSERT_FALSE(writer.Write("line\n").IsError());
        g_nFailFolderSync = c.failWith;
        CAtomicFileWriter::SetOpsForTest(&ops);
        const CZuError error = writer.Commit();
        CAtomicFileWriter::SetOpsForTest(nullptr);
        g_nFailFolderSync = 0;
        EXPECT_EQ(c.expectError, error.IsError()) << error.AsString();
        if (c.expectError)
            EXPECT_NE(std::string::npos, error.AsString().find("may not outlast a crash")) << error.AsString();
        // The rename itself happened either way: the file is whole under its name.
        EXPECT_EQ("line\n", CTempAgentHome::ReadFile(path));
    }
}

TEST(FolderSyncFailure, TogetherOnlyTheFilesOfTheFailedFolderFail)
{
    CTempAgentHome home("skerro_foldersync", "");
    const std::string first = home.Path() + "/first";
    const std::string second = home.Path() + "/second";
    ASSERT_EQ(0, ::mkdir(first.c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(second.c_str(), 0700));
    const std::vector<std::string> paths = {first + "/a.qdf", second + "/b.qdf", first + "/c.qdf"};
    std::vector<std::unique_ptr<CAtomicFileWriter>> writers;
    std::vector<CAtomicFileWriter*> pointers;
    for (const std::string& path : paths)
    {
        writers.emplace_back(new CAtomicFileWriter(path));
        ASSERT_FALSE(writers.back()->Open().IsError());
        ASSERT_FALSE(writers.back()->Write("line\n").IsError());
        pointers.push_back(writers.back().get());
    }
    // The first folder synced is the failing one (folders are synced in the order of their names).
    g_nFolderSyncs = 0;
    static const CAtomicFileWriter::SOps ops = {&::fsync, &::rename, &FirstFolderSyncFails};
    std::vector<CZuError> errors;
    CAtomicFileWriter::SetOpsForTest(&ops);
    CAtomicFileWriter::CommitTogether(pointers, errors);
    CAtomicFileWriter::SetOpsForTest(nullptr);
    ASSERT_EQ(3u, errors.size());
    EXPECT_TRUE(errors[0].IsError());
    EXPECT_FALSE(errors[1].IsError()) << errors[1].AsString();
    EXPECT_TRUE(errors[2].IsError());
    for (const std::string& path : paths)
        EXPECT_EQ("line\n", CTempAgentHome::ReadFile(path)) << path;
}
