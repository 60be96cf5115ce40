/*
 * Tests two steps that follow a scan: copying the job's results folder beside itself, and handing
 * metadata containers to the upload. Each test first configures a job whose results folder holds
 * files, a nested folder and symbolic links, then calls one step directly. Copies are judged by
 * comparing a map of the whole source tree with one of the target, while uploads are judged by the
 * calls recorded in the journal. Refusals must leave the folders and the journal's uploads as they
 * were.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobScript.h"
#include "Scan/CSubclientScanLock.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

namespace
{
// A job kind that registers metadata containers, and whose results folder can be named.
class ContainerJob : public CTestKindFileSystemJob
{
public:
    // Writes straight into the job's own map, so a name given twice keeps the later file.
    void AddContainer(const std::string& strName, const std::string& strFile) { m_metadataContainers[strName] = strFile; }
    void SetResultsFolder(const std::string& strFolder) { m_strResultFolderForSubclient = strFolder; }
};

// Every entry below the folder: "f <content>", "d" or "l <target>" by relative path.
std::map<std::string, std::string> Tree(const std::string& root)
{
    std::map<std::string, std::string> entries;
    // A std::function, because the lambda has to call itself. The relative prefix carries its own
    // trailing "/", so a nested file gets a key such as "wu/deep/collect".
    std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& path, const std::string& rel) {
        DIR* dir = ::opendir(path.c_str());
        // A folder that cannot be opened adds no entries, so a missing root gives an empty map
        // instead of a failure.
        if (!dir)
            return;
        while (struct dirent* entry = ::readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string full = path + "/" + name;
            struct stat st;
            ::lstat(full.c_str(), &st);
            // The status comes from lstat, so a link is seen as a link and is never walked.
            // Following "wu/deep/loop", which points back at the results folder, would recurse
            // without end.
            if (S_ISLNK(st.st_mode))
            {
                char target[4096];
                const ssize_t n = ::readlink(full.c_str(), target, sizeof(target));
                // readlink writes no terminating zero, so the length must come from its answer; a
                // failed read is recorded as an empty target.
                entries[rel + name] = "l " + std::string(target, n > 0 ? size_t(n) : 0);
            }
            else if (S_ISDIR(st.st_mode))
            {
                entries[rel + name] = "d";
                walk(full, rel + name + "/");
            }
            else
                entries[rel + name] = "f " + CTempAgentHome::ReadFile(full);
        }
        ::closedir(dir);
    };
    walk(root, "");
    return entries;
}

bool Exists(const std::string& path)
{
    struct stat st;
    // lstat also finds a link whose target is gone.
    return ::lstat(path.c_str(), &st) == 0;
}
}  // namespace

class ResultsCopyAndUploadTest : public FsJobTest
{
protected:
    void Configured(const std::string& token = "tok-1")
    {
        // The same job is held under two types: the fixture's helpers use the base pointer, while
        // the tests need the derived one to reach AddContainer and SetResultsFolder.
        containerJob = std::make_shared<ContainerJob>();
        job = containerJob;
        job->SetScanJobCallback(callback);
        job->contentHook = [](const std::string&) { return CZuError::Success(); };
        std::vector<std::string> tokens = Standard();
        // The test's token takes the fourth place of the standard command line; it later becomes
        // part of the copy's name.
        tokens[3] = token;
        ASSERT_FALSE(Parse(tokens).IsError());
        ASSERT_FALSE(job->Configure().IsError());
        job->EndAliveThread();
        results = job->GetResultFolderForSubclient();
        ASSERT_FALSE(CAgentHome::EnsureFolder(results + "/wu/deep").IsError());
        CTempAgentHome::WriteFile(results + "/DCTmp.qdf", "tmp");
        CTempAgentHome::WriteFile(results + "/wu/deep/collect", "c");
        outside = home.Path() + "/outside";
        ::mkdir(outside.c_str(), 0700);
        CTempAgentHome::WriteFile(outside + "/secret", "s");
        // Links planted in the folder: to a file outside, to a folder outside, and a loop.
        ::symlink((outside + "/secret").c_str(), (results + "/wu/file-link").c_str());
        ::symlink(outside.c_str(), (results + "/wu/folder-link").c_str());
        ::symlink(results.c_str(), (results + "/wu/deep/loop").c_str());
    }

    std::shared_ptr<ContainerJob> containerJob;
    std::string results;
    std::string outside;
};

TEST_F(ResultsCopyAndUploadTest, ResultsFolderIsCopiedAsItIsWithoutFollowingLinks)
{
    Settings("CopySubclientJobResultsFolderAfterScan=1\n");
    Configured("2:17:tok");
    ASSERT_FALSE(job->CopyJRFolderAfterScanIfRequested().IsError());
    // Colons in the token become dots in the folder name: "2:17:tok" gives "-J2.17.tok-AfterScan".
    const std::string copy = results + "-J2.17.tok-AfterScan";
    // Everything but the scan lock the job holds on the folder (a copy of it is no lock).
    std::map<std::string, std::string> expected = Tree(results);
    // The erase must remove exactly one entry, which also proves that the job holds its lock file
    // in the folder at this point.
    EXPECT_EQ(1u, expected.erase(CSubclientScanLock::kFileName));
    EXPECT_EQ(expected, Tree(copy));
    // The link's text is copied unchanged, so the loop inside the copy still names the original
    // folder, not the copy.
    EXPECT_EQ("l " + results, Tree(copy)["wu/deep/loop"]);
    // The log names the copy without the token.
    EXPECT_TRUE(log.Has(0, "JobResult folder is successfully copied to " + results + "-J*-AfterScan"));
    EXPECT_EQ(0u, log.Count("tok-AfterScan"));

    // A folder named with a trailing "/" gives the same copy.
    containerJob->SetResultsFolder(results + "/");
    // The first copy is still in place, so this run also shows that an existing target folder is
    // accepted and ends with the same entries.
    ASSERT_FALSE(job->CopyJRFolderAfterScanIfRequested().IsError());
    EXPECT_EQ(expected, Tree(copy));
}

TEST_F(ResultsCopyAndUploadTest, OnlyTheValueOneCopiesAndTokensCannotLeadElsewhere)
{
    struct Case
    {
        const char* name;
        const char* settings;
        const char* token;
        bool error;
    } cases[] = {
        {"setting missing", "", "tok", false},
        {"setting 2", "CopySubclientJobResultsFolderAfterScan=2\n", "tok", false},
        {"token with a slash", "CopySubclientJobResultsFolderAfterScan=1\n", "a/../../x", true},
        {"token with dots", "CopySubclientJobResultsFolderAfterScan=1\n", "a:.", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Settings(c.settings);
        Configured(c.token);
        // The whole job results root is recorded, not just this job's folder, so a copy that
        // landed elsewhere below the root would show up as a difference.
        const std::map<std::string, std::string> before = Tree(CAgentHome::JobResultsRoot());
        CZuError error = job->CopyJRFolderAfterScanIfRequested();
        EXPECT_EQ(c.error, error.IsError()) << error.AsString();
        EXPECT_EQ(before, Tree(CAgentHome::JobResultsRoot()));
        std::error_code ignored;
        // The next case plants its links under the same root and needs them absent, as symlink
        // does not replace an existing name. Links are removed without touching their targets, and
        // the error_code form keeps a failure from throwing.
        std::filesystem::remove_all(CAgentHome::JobResultsRoot(), ignored);
    }
}

TEST_F(ResultsCopyAndUploadTest, CopyRefusesWhatWouldGoWrong)
{
    Configured();
    const std::string file = home.Path() + "/file";
    CTempAgentHome::WriteFile(file, "x");
    struct Case
    {
        std::string from, to, text;
        // The two system answers differ by path: "/missing" has no entry at all (ENOENT), while
        // "/file/below" uses a regular file as a folder (ENOTDIR).
        std::string cause;  // the system's answer behind the text, when there is one
    } cases[] = {
        {results, results, "The from path is equal to the to path [" + results + "]", ""},
        {results, file, "The to path exists and is a file: " + file, ""},
        {home.Path() + "/missing", home.Path() + "/t", "The from directory does not exist: " + home.Path() + "/missing",
         std::strerror(ENOENT)},
        {file + "/below", home.Path() + "/t", "The from directory does not exist: " + file + "/below", std::strerror(ENOTDIR)},
        {file, home.Path() + "/t", "The from directory does not exist: " + file, ""},
        {results, results + "/wu/inside", "lies inside the from path", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CZuError error = job->CopyFolderRecursively(c.from, c.to);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find(c.text)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find(c.cause)) << error.AsString();
    }
    // The target inside the source must be refused before it is created, since a copy placed there
    // would become part of the tree being read.
    EXPECT_FALSE(Exists(results + "/wu/inside"));

    // An empty folder gives an empty copy; a tree deeper than the limit is refused.
    ::mkdir((home.Path() + "/empty").c_str(), 0750);
    ASSERT_FALSE(job->CopyFolderRecursively(home.Path() + "/empty", home.Path() + "/empty-copy").IsError());
    EXPECT_TRUE(Tree(home.Path() + "/empty-copy").empty());
    std::string deep = home.Path() + "/deep";
    // Levels run from 0 to the limit plus 1, so the deepest folder lies one level beyond the
    // limit. With a limit of 3 the chain would be "deep/d/d/d/d", four levels below the top.
    for (int level = 0; level <= CScanJobFileSystem::kMaxCopyDepth + 1; ++level, deep += "/d")
        ::mkdir(deep.c_str(), 0750);
    // The top is spelled out again because the loop has left "deep" naming a folder one step past
    // the last one made.
    CZuError error = job->CopyFolderRecursively(home.Path() + "/deep", home.Path() + "/deep-copy");
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered)) << error.AsString();
}

TEST_F(ResultsCopyAndUploadTest, ContainersAreAddedInNameOrderThenUploaded)
{
    Configured();
    // No containers: nothing is read or asked.
    if (Bag()->Exists("Stowkeep"))
    {
        // With the bag entry gone, success shows that the step does not need it while no container
        // is registered.
        ASSERT_FALSE(Bag()->Remove("Stowkeep").IsError());
    }
    ASSERT_FALSE(job->Cleanup_UploadMetadata().IsError());
    EXPECT_EQ(0u, JournalCount("AddContent"));

    CTempAgentHome::WriteFile(results + "/b.dat", "b");
    CTempAgentHome::WriteFile(results + "/a.dat", "a");
    // Added in reverse, so the order expected below can only come from sorting by container name,
    // neither from the order of adding nor from the file names.
    containerJob->AddContainer("zeta", results + "/b.dat");
    containerJob->AddContainer("alpha", results + "/a.dat");
    Bag()->Write("Stowkeep", std::string("mover1"));
    Bag()->Write("aFileID", uint64_t(99));
    ASSERT_FALSE(job->Cleanup_UploadMetadata().IsError());
    std::vector<std::string> calls;
    // Keeps just the two kinds of call under test, in journal order; what other steps recorded is
    // dropped.
    for (const std::string& line : JournalLines())
        if (line.compare(0, 10, "AddContent") == 0 || line.compare(0, 6, "Upload") == 0)
            calls.push_back(line);
    // The upload comes once, after both containers, and carries the two bag values: "mover1" from
    // "Stowkeep" and 99 from "aFileID".
    EXPECT_EQ((std::vector<std::string>{"AddContent \"alpha\" \"" + results + "/a.dat\"",
                                        "AddContent \"zeta\" \"" + results + "/b.dat\"", "Upload \"mover1\" \"*\" 99"}),
              calls);
    EXPECT_TRUE(log.Has(0, "Upload SCDir to remote file cache successful"));

    // The first refused container ends the step; nothing is uploaded.
    ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, "AddContent", 5, "store full").IsError());
    // The successful run above already left an upload in the journal, so the check is that this
    // count does not grow, not that it is zero.
    const size_t uploads = JournalCount("Upload");
    CZuError error = job->Cleanup_UploadMetadata();
    EXPECT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("Failed to add content for container [alpha] file [" + results + "/a.dat]."));
    EXPECT_EQ(uploads, JournalCount("Upload"));
}
