/*
 * Tests how a scan job after a synthetic full promotes its QdScanDB database, a .dat and an .idx
 * file that belong together. The first test calls CopyQdScanDBDatabaseFiles directly, with a good
 * source, an incomplete one and a blocked target. The others go through Prepare_DB, which takes
 * the folder to promote from NutanixRenameFileList.qdf in the results folder. Each file's text
 * carries a tag and its own extension, so one string comparison shows which generation a folder
 * holds and whether two generations were mixed.
 */
#include <sys/stat.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

namespace
{
// The test kind with the preparation's flags settable.
class ScanDatabaseJob : public CTestKindFileSystemJob
{
public:
    void SetPreceedingFull(bool bFull) { m_bPreceedingJobFull = bFull; }
};

// Uses lstat, so a dangling symbolic link counts as present. Any lstat failure reads as absent.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The mkdir result is ignored on purpose of reuse: a second call on the same folder rewrites both
// files. Only the last path level is created, so the parent must exist.
void Pair(const std::string& folder, const std::string& content)
{
    ::mkdir(folder.c_str(), 0750);
    CTempAgentHome::WriteFile(folder + "/QdScanDB.dat", content + ".dat");
    CTempAgentHome::WriteFile(folder + "/QdScanDB.idx", content + ".idx");
}

// Gives "new.dat+new.idx" for a whole pair; a mixed one would read "new.dat+old.idx".
std::string PairOf(const std::string& folder)
{
    return CTempAgentHome::ReadFile(folder + "/QdScanDB.dat") + "+" + CTempAgentHome::ReadFile(folder + "/QdScanDB.idx");
}

bool NoLeftovers(const std::string& folder)
{
    for (const char* suffix : {".dat.tmp", ".idx.tmp", ".dat.old", ".idx.old"})
        if (Exists(folder + "/QdScanDB" + suffix))
            return false;
    return true;
}
}  // namespace

class ScanDatabaseCopyTest : public FsJobTest
{
protected:
    void SetUp() override
    {
        // Both pointers name one object: the inherited job is what the tests drive, while dbJob
        // reaches the setter that only the derived type has.
        dbJob = std::make_shared<ScanDatabaseJob>();
        job = dbJob;
        job->SetScanJobCallback(callback);
        job->contentHook = [](const std::string&) { return CZuError::Success(); };
        ASSERT_FALSE(Parse(Standard({"-aftersynth", "-cat", "2"})).IsError());
        ASSERT_FALSE(job->Configure().IsError());
        results = job->GetResultFolderForSubclient();
        // Pair creates a single folder level, so the results folder has to be there before a test
        // fills it.
        ASSERT_FALSE(CAgentHome::EnsureFolder(results).IsError());
    }

    std::shared_ptr<ScanDatabaseJob> dbJob;
    std::string results;
};

TEST_F(ScanDatabaseCopyTest, TargetHoldsEitherTheOldOrTheNewPair)
{
    const std::string from = results + "/current";
    const std::string to = results + "/full";
    Pair(from, "new");
    Pair(to, "old");
    ASSERT_FALSE(job->CopyQdScanDBDatabaseFiles(from, to).IsError());
    EXPECT_EQ("new.dat+new.idx", PairOf(to));
    EXPECT_TRUE(NoLeftovers(to));
    EXPECT_TRUE(log.Has(0, "Copying QdScanDB from " + from + " to " + to + " completed successfully"));

    // A source without its index: nothing changes.
    Pair(from, "newer");
    ::unlink((from + "/QdScanDB.idx").c_str());
    // The source still has "newer.dat", so a copy that went file by file would leave it beside
    // "new.idx" in the target.
    CZuError error = job->CopyQdScanDBDatabaseFiles(from, to);
    EXPECT_NE(std::string::npos, error.AsString().find("Couldn't copy QdScanDB from " + from + " to " + to));
    EXPECT_EQ("new.dat+new.idx", PairOf(to));
    EXPECT_TRUE(NoLeftovers(to));

    // The old index cannot be set aside after the old database was: the old pair comes back
    // whole, never the new database beside the old index.
    Pair(from, "newest");
    ::mkdir((to + "/QdScanDB.idx.old").c_str(), 0750);
    // The file keeps the folder from being empty, so rmdir cannot clear it away and the old index
    // cannot be renamed onto that name.
    CTempAgentHome::WriteFile(to + "/QdScanDB.idx.old/blocker", "x");
    error = job->CopyQdScanDBDatabaseFiles(from, to);
    EXPECT_TRUE(error.IsError());
    EXPECT_EQ("new.dat+new.idx", PairOf(to));
    // .idx.old is left out because the planted folder still stands there, which is also why
    // NoLeftovers does not fit here.
    for (const char* suffix : {".dat.tmp", ".idx.tmp", ".dat.old"})
        EXPECT_FALSE(Exists(to + "/QdScanDB" + suffix)) << suffix;
}

TEST_F(ScanDatabaseCopyTest, RenameListCopiesTheFirstFolderOnly)
{
    const std::string list = results + "/NutanixRenameFileList.qdf";
    Pair(results + "/CurrentBackupDatabase1", "one");
    Pair(results + "/CurrentBackupDatabase2", "two");
    // An empty line and a "File" entry come before the first "Folder" entry, and that entry ends
    // in CRLF. TemporaryBackupDatabase1 leads to a copy from CurrentBackupDatabase1 to
    // FullBackupDatabase1, so a carriage return kept in the name would miss both.
    CTempAgentHome::WriteFile(list, "\nFile\tx\nFolder\tTemporaryBackupDatabase1\r\nFolder\tTemporaryBackupDatabase2\n");
    ASSERT_FALSE(job->Prepare_DB().IsError());
    EXPECT_EQ("one.dat+one.idx", PairOf(results + "/FullBackupDatabase1"));
    EXPECT_FALSE(Exists(results + "/FullBackupDatabase2"));
    EXPECT_TRUE(log.Has(0, "AfterSynthFull flag ON, renaming databases that belong to Nutanix Volume"));
}

// A line that is no entry is not passed over (the next "Folder" line would promote another
// database): the step fails naming the list and the line, and nothing is promoted.
TEST_F(ScanDatabaseCopyTest, ARenameListWithALineThatIsNoEntryFailsTheStep)
{
    const std::string list = results + "/NutanixRenameFileList.qdf";
    Pair(results + "/CurrentBackupDatabase1", "one");
    CTempAgentHome::WriteFile(list, "\nbad line\nFolder\tTemporaryBackupDatabase1\n");
    CZuError error = job->Prepare_DB();
    ASSERT_TRUE(error.IsError()) << "a damaged rename list was used";
    EXPECT_NE(std::string::npos, error.AsString().find("The database rename list [" + list + "] is incomplete or damaged: line 2: "))
        << error.AsString();
    EXPECT_FALSE(Exists(results + "/FullBackupDatabase1"));
    EXPECT_TRUE(log.Has(0, "Invalid Line read : [bad line]"));
}

// Fields naming a place outside the results folder are refused before anything is made.
TEST_F(ScanDatabaseCopyTest, FoldersOutsideTheResultsFolderAreRefused)
{
    const std::string outside = home.Path() + "/CurrentBackupDatabase";
    // With Temporary swapped for Current, the absolute field below names this existing pair, so
    // its refusal cannot come from a missing source. In the last field "a/.." cancels out and the
    // second ".." climbs above the results folder.
    Pair(outside, "secret");
    for (const std::string& field : {std::string("../../../CurrentBackupDatabase"), home.Path() + "/TemporaryBackupDatabase",
                                     std::string("a/../../TemporaryBackupDatabase")})
    {
        SCOPED_TRACE(field);
        CTempAgentHome::WriteFile(results + "/NutanixRenameFileList.qdf", "Folder\t" + field + "\n");
        CZuError error = job->Prepare_DB();
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
        EXPECT_FALSE(Exists(home.Path() + "/FullBackupDatabase"));
    }
}

TEST_F(ScanDatabaseCopyTest, OnlyANutanixJobAfterASyntheticFullActs)
{
    const std::string list = results + "/NutanixRenameFileList.qdf";
    Pair(results + "/CurrentBackupDatabase", "one");
    CTempAgentHome::WriteFile(list, "Folder\tTemporaryBackupDatabase\n");
    // After a full nothing is carried over.
    dbJob->SetPreceedingFull(true);
    ASSERT_FALSE(job->Prepare_DB().IsError());
    EXPECT_FALSE(Exists(results + "/FullBackupDatabase"));
    // Cleared again so that the next call gets as far as the client type check.
    dbJob->SetPreceedingFull(false);
    // Another client type is refused.
    Bag()->Write("SC:ClientAppType", int32_t(3));
    CZuError error = job->Prepare_DB();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Invalid Client App type."));
    // Without the list there is nothing to do.
    Bag()->Write("SC:ClientAppType", int32_t(2));
    ::unlink(list.c_str());
    // A list that cannot be opened is logged but is no error, even though the source pair is still
    // in place.
    EXPECT_FALSE(job->Prepare_DB().IsError());
    EXPECT_TRUE(log.HasPart(0, "open(" + list + ") failed, error=["));
    EXPECT_FALSE(Exists(results + "/FullBackupDatabase"));
}
