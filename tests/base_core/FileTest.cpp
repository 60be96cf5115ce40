/*
 * Exercises the file helpers on real files in a scratch folder: pattern matching, deletion,
 * listing, folder creation, move, copy, open and the status object CFileData. WriteFile and
 * ReadFile use standard streams, so that checks of content do not rest on the functions under
 * test. Names does call GetMatchingFiles, so checks of what a folder holds rest on that function
 * too. Results are compared with Win32 or errno codes where the kind of failure matters, and with
 * what the kernel reports for the same path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <set>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "ScratchFolder.h"

namespace
{
void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before a test goes on to read it.
    std::ofstream(path.c_str()) << text;
}
std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened gives "", just like an empty one; tests of absence therefore
    // ask for existence instead.
    std::ifstream in(path.c_str());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
std::set<std::string> Names(const std::string& folder)
{
    // Two patterns are needed because "*" does not match a name that starts with a dot. The set
    // makes the order of the listing irrelevant.
    std::set<std::string> names;
    for (const char* pattern : {"*", ".*"})
    {
        std::list<std::string> files;
        EXPECT_FALSE(FXFile::GetMatchingFiles(folder, pattern, files, true).IsError()) << folder << "/" << pattern;
        // Cuts the folder and its delimiter: for folder "/t/s" the path "/t/s/a" loses 5
        // characters and leaves "a". The folder must therefore come without a trailing delimiter.
        for (const std::string& f : files)
            names.insert(f.substr(folder.size() + 1));
    }
    return names;
}
}  // namespace

TEST(FXFileTest, WildcardMatching)
{
    // Only "*" is special. It may stand for nothing, must not stop at the first fit ("a*c" has to
    // reach the last "c" of "abcabc"), and does not cover a leading dot. The pattern must account
    // for the whole name, so "*.qdf" refuses "a.qdf.tmp".
    struct Case
    {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"StubCollect1.qdf", "StubCollect*", true}, {"StubCollect", "StubCollect*", true},
        {"xStubCollect", "StubCollect*", false},     {"a.qdf", "*.qdf", true},
        {"a.qdf.tmp", "*.qdf", false},               {"abcabc", "a*c", true},
        {"file[1].qdf", "file[1]*", true},           {"file1.qdf", "file[1]*", false},  // "[" is literal
        {"file?", "file?", true},                    {"fileX", "file?", false},         // "?" is literal
        {".hidden", "*", false},                     {".hidden", ".h*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, FXFile::MatchesPattern(c.name, c.pattern)) << c.name << " ~ " << c.pattern;
}

TEST(FXFileTest, DeleteMatchingFilesRemovesOnlyMatchingNonFolders)
{
    ScratchFolder scratch;
    const std::string& dir = scratch.Path();
    // The last name holds a ";" and spaces: it would fall apart in a shell command, so it shows
    // that names are taken as they are.
    for (const char* name : {"StubCollect1", "StubCollect2", "dbStubList", ".StubCollectHidden", "keep;rm -rf x"})
        WriteFile(scratch / name, "x");
    // The folder's name fits the pattern, yet the folder and the file in it must stay.
    ASSERT_EQ(0, mkdir((scratch / "StubCollectFolder").c_str(), 0700));
    WriteFile(scratch / "StubCollectFolder/inner", "x");
    // A link is removed itself, never its target.
    ScratchFolder outside;
    WriteFile(outside / "StubCollectTarget", "keep");
    ASSERT_EQ(0, symlink((outside / "StubCollectTarget").c_str(), (scratch / "StubCollectLink").c_str()));

    EXPECT_FALSE(FXFile::DeleteMatchingFiles(dir, "StubCollect*", 0).IsError());
    EXPECT_EQ((std::set<std::string>{".StubCollectHidden", "StubCollectFolder", "dbStubList", "keep;rm -rf x"}),
              Names(dir));
    EXPECT_EQ("keep", ReadFile(outside / "StubCollectTarget"));
    EXPECT_TRUE(FXFile::DoesFileExist(scratch / "StubCollectFolder/inner"));

    // Path form, literal name form and a pattern that matches nothing.
    EXPECT_FALSE(FXFile::DeleteMatchingFiles(scratch / "db*", 0).IsError());
    EXPECT_FALSE(FXFile::DeleteMatchingFiles(dir, "keep;rm -rf x", 0).IsError());
    // Finding nothing is a success, and so is a folder that does not exist: the files are gone
    // either way.
    EXPECT_FALSE(FXFile::DeleteMatchingFiles(dir, "nothing*", 0).IsError());
    EXPECT_FALSE(FXFile::DeleteMatchingFiles(scratch / "no-folder", "*", 0).IsError());
    EXPECT_EQ((std::set<std::string>{".StubCollectHidden", "StubCollectFolder"}), Names(dir));
    // A pattern that leads out of the folder is refused as a parameter, unlike one that merely
    // matches nothing.
    EXPECT_TRUE(FXErrorUtil::IsWin32(FXFile::DeleteMatchingFiles(dir, "../x*", 0), FXWin32::kInvalidParameter));
}

TEST(FXFileTest, GetMatchingFilesGivesSortedFullPaths)
{
    ScratchFolder scratch;
    for (const char* name : {"b_GlusterRenameFileList.qdf", "a_GlusterRenameFileList.qdf", "other.qdf"})
        WriteFile(scratch / name, "x");
    // The old entry must vanish: the list is replaced, not appended to.
    std::list<std::string> files = {"stale"};
    EXPECT_FALSE(FXFile::GetMatchingFiles(scratch.Path(), "*GlusterRenameFileList.qdf", files, false).IsError());
    EXPECT_EQ((std::list<std::string>{scratch / "a_GlusterRenameFileList.qdf", scratch / "b_GlusterRenameFileList.qdf"}),
              files);
}

TEST(FXFileTest, FoldersAreCreatedPrivateAndIdempotent)
{
    ScratchFolder scratch;
    const std::string deep = scratch / "a/b/c";
    EXPECT_FALSE(FXFile::CreateFoldersIteratively(deep).IsError());
    // A folder that is already there counts as success in both functions, so callers need not
    // check for it first.
    EXPECT_FALSE(FXFile::CreateFoldersIteratively(deep).IsError());
    EXPECT_FALSE(FXFile::CreateFolder(deep).IsError());
    struct stat status;
    ASSERT_EQ(0, stat(deep.c_str(), &status));
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // Nobody outside the owner and group gets a permission bit: 0750 would pass with 0, 0755 would
    // leave 5.
    EXPECT_EQ(0u, status.st_mode & 0007u);
    WriteFile(scratch / "plain", "x");
    // Only an existing folder is tolerated; a plain file under that name gives EEXIST.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXFile::CreateFolder(scratch / "plain"), EEXIST));
    EXPECT_TRUE(FXFile::CreateFoldersIteratively(scratch / "plain/sub").IsError());
}

TEST(FXFileTest, MoveCopyRemove)
{
    ScratchFolder scratch;
    WriteFile(scratch / "src", "new");
    WriteFile(scratch / "dst", "old");
    // Flag value 0 refuses to replace an existing target and leaves both files alone; value 1
    // replaces it.
    EXPECT_TRUE(FXErrorUtil::IsWin32(FXFile::QDMoveFileEx(scratch / "src", scratch / "dst", 0), FXWin32::kAlreadyExists));
    EXPECT_EQ("old", ReadFile(scratch / "dst"));
    EXPECT_FALSE(FXFile::QDMoveFileEx(scratch / "src", scratch / "dst", 1).IsError());
    EXPECT_EQ("new", ReadFile(scratch / "dst"));
    EXPECT_FALSE(FXFile::DoesFileExist(scratch / "src"));

    WriteFile(scratch / "copy", "stale");
    // Unlike the move, a copy replaces its target with either flag value.
    for (uint32_t flags : {0u, 1u})
    {
        EXPECT_FALSE(FXFile::QDCopyFile(scratch / "dst", scratch / "copy", flags).IsError());
        EXPECT_EQ("new", ReadFile(scratch / "copy"));
    }
    EXPECT_TRUE(FXFile::QDCopyFile(scratch / "none", scratch / "copy2", 0).IsError());
    // A failed copy must not leave an empty target that looks like a result.
    EXPECT_FALSE(FXPath::DoesPathExist(scratch / "copy2"));
    // No temporary file is left behind.
    EXPECT_EQ((std::set<std::string>{"copy", "dst"}), Names(scratch.Path()));

    EXPECT_FALSE(FXFile::RemoveFile(scratch / "copy").IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(FXFile::RemoveFile(scratch / "copy"), FXWin32::kFileNotFound));
}

// A copy larger than the pieces the kernel copies at a time is whole and exact, also from
// another file system (a memory file system, where there is one: copied through the buffer on
// kernels that do not copy between them).
TEST(FXFileTest, LargeCopiesAreWholeFromAnyFileSystem)
{
    ScratchFolder scratch;
    std::string content;
    content.reserve(size_t(9) << 20);
    // The text ends at least 12345 bytes past 9 MiB, so the last piece is a partial one. The
    // numbered lines make a lost, repeated or misplaced piece visible.
    for (size_t i = 0; content.size() < (size_t(9) << 20) + 12345; ++i)
        content += "line " + std::to_string(i) + " of a copied work file\n";
    std::vector<std::string> sources = {scratch / "big"};
    WriteFile(sources[0], content);
    struct stat shm;
    // Removes the file outside the scratch folder even when an ASSERT leaves the test early. An
    // empty path means that none was written.
    struct SRemoved
    {
        std::string path;
        ~SRemoved()
        {
            if (!path.empty())
                unlink(path.c_str());
        }
    } shmFile;
    if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0)
    {
        // The process id keeps test runs that go on at the same time from sharing a file.
        shmFile.path = "/dev/shm/base_core_copy_" + std::to_string(getpid());
        WriteFile(shmFile.path, content);
        sources.push_back(shmFile.path);
    }
    for (const std::string& source : sources)
    {
        SCOPED_TRACE(source);
        ASSERT_FALSE(FXFile::QDCopyFile(source, scratch / "copy", 0).IsError());
        // EXPECT_EQ would print both texts of 9 MiB on a mismatch.
        EXPECT_TRUE(ReadFile(scratch / "copy") == content);
    }
    // An empty file (nothing copied at the first call, read again through the buffer) stays empty.
    WriteFile(scratch / "empty", "");
    // The target still holds the large copy, so this also shows that old content is cut off.
    ASSERT_FALSE(FXFile::QDCopyFile(scratch / "empty", scratch / "copy", 0).IsError());
    EXPECT_EQ("", ReadFile(scratch / "copy"));
}

TEST(FXFileTest, QdfopenCreatesPrivateFilesInEveryForm)
{
    ScratchFolder scratch;
    const std::string path = scratch / "state.qdf";
    {
        auto_fileptr file;
        ASSERT_FALSE(FXFile::qdfopen(file, path, "wb").IsError());
        fputs("line\n", file.get());
        EXPECT_EQ(0, file.close());
    }
    struct stat status;
    ASSERT_EQ(0, stat(path.c_str(), &status));
    // A plain fopen under the usual umask 022 would give 0644; here others get no read permission.
    EXPECT_EQ(0640u, status.st_mode & 0777u);
    {
        auto_fileptr file;
        ASSERT_FALSE(FXFile::qdfopen(path, "a", file).IsError());
        // No close is called: the holder closes the stream at the end of the block, which writes
        // out the buffer before the file is read below.
        fputs("more\n", file.get());
    }
    EXPECT_EQ("line\nmore\n", ReadFile(path));
    FILE* raw = FXFile::qdfopen(path, "r");
    ASSERT_TRUE(raw);
    fclose(raw);
    auto_fileptr missing;
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXFile::qdfopen(missing, scratch / "none", "r"), ENOENT));
    EXPECT_FALSE(missing.is_valid());
    // The file exists, so the error can only come from the mode.
    EXPECT_TRUE(FXFile::qdfopen(missing, path, "z").IsError());
}

TEST(CFileDataTest, SplitModeAndRoot)
{
    // The root has no parent to split off: the parent is empty and the name is "/".
    FXFile::CFileData root("/", 1);
    EXPECT_EQ("", root.getParent());
    EXPECT_EQ("/", root.getName());
    EXPECT_TRUE(root.good());
    EXPECT_TRUE(S_ISDIR(root.getStatus().st_mode));

    ScratchFolder scratch;
    WriteFile(scratch / "f", "12345");
    FXFile::CFileData data(scratch / "f", FXFile::CFileData::eSplitParentAndName);
    EXPECT_EQ(scratch.Path(), data.getParent());
    EXPECT_EQ("f", data.getName());
    EXPECT_EQ(0, data.getState());  // nothing read before it is asked
    // The first question about the status makes the object read it.
    EXPECT_EQ(5u, data.getSize());
    struct stat status;
    // The comparison uses lstat because CFileData does not follow links either.
    ASSERT_EQ(0, lstat((scratch / "f").c_str(), &status));
    EXPECT_EQ(uint64_t(status.st_ino), data.getFileID());
    EXPECT_EQ(uint64_t(status.st_dev), data.getDeviceId());
    EXPECT_EQ(int64_t(status.st_mtime), data.getLastWriteTime().AsUnixTime());
    EXPECT_EQ(int64_t(status.st_ctime), data.getCreationTime().AsUnixTime());
}

TEST(CFileDataTest, ReadsOnceDoesNotFollowLinksAndGivenStatusNeverTouchesDisk)
{
    ScratchFolder scratch;
    const std::string path = scratch / "late";
    FXFile::CFileData missing(path, 1);
    // This call reads the status and keeps the failure; size and time then answer with 0 and a
    // clear time.
    EXPECT_FALSE(missing.good());
    EXPECT_EQ(ENOENT, missing.getLastError());
    EXPECT_EQ(0u, missing.getSize());
    EXPECT_TRUE(missing.getLastWriteTime().IsClear());
    WriteFile(path, "now here");
    EXPECT_FALSE(missing.good());  // the first answer stays
    // Setting the file again drops the kept answer, even though the path is the same.
    missing.setFile(path);
    EXPECT_EQ(0, missing.getLastError());
    EXPECT_TRUE(missing.good());
    EXPECT_EQ(path, missing.getName());

    ASSERT_EQ(0, symlink("late", (scratch / "link").c_str()));
    FXFile::CFileData link(scratch / "link", 1);
    EXPECT_TRUE(link.good());
    EXPECT_TRUE(S_ISLNK(link.getStatus().st_mode));

    statBuffer_t given;
    memset(&given, 0, sizeof(given));
    given.st_size = 42;
    // With a status handed in, the object answers from it: the path does not exist, yet the size
    // is 42.
    FXFile::CFileData supplied(scratch / "never-created", 1, &given);
    EXPECT_TRUE(supplied.good());
    EXPECT_EQ(42u, supplied.getSize());
    FXFile::CFileData empty;
    EXPECT_EQ("", empty.getName());
    EXPECT_EQ(0, empty.getLastError());
}

TEST(CFileDataTest, PermissionFailureIsReportedNotRetried)
{
    ScratchFolder scratch;
    ASSERT_EQ(0, mkdir((scratch / "closed").c_str(), 0700));
    WriteFile(scratch / "closed/f", "x");
    // An unprivileged child must be able to pass through the scratch folder, so that only "closed"
    // stops it.
    ASSERT_EQ(0, chmod(scratch.Path().c_str(), 0755));
    const bool root = getuid() == 0;
    if (!root)
    {
        // Without root the child runs as the folder's owner, so the owner's own bits have to go.
        ASSERT_EQ(0, chmod((scratch / "closed").c_str(), 0));
    }
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        // Permission bits do not stop root, so the child gives it up. The group goes first,
        // because after setuid the process may no longer change it. Exit code 2 tells the parent
        // to skip.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        FXFile::CFileData data(scratch / "closed/f", 1);
        const bool ok = !data.good() && data.getLastError() == EACCES && !data.good();
        // _exit leaves without the parent's exit handlers and without writing its buffered output
        // a second time.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // Opened again before the checks that may end the test, so that the folder's content can be
    // removed.
    chmod((scratch / "closed").c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(0, WEXITSTATUS(status));
}
