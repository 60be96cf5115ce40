// `skerro-admin backup-phase` does what the phase after a scan does to the dir-change image: the
// scan's "DCTmp.qdf" becomes the image the next scan compares against.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "CServicesTestHome.h"
#include "Platform/ScanEngine/CPathCacheImageChecksum.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Platform/Services/KJJob.h"
#include "Platform/Storage/CContentContainer.h"
#include "Scan/CBackupPhaseScanLock.h"

namespace
{
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string("<missing>");
}

// A whole image of one folder record, as a scan of job `job` closes it.
std::string WholeImage(const std::string& folder, long long job)
{
    const std::string line = "D|" + folder;
    CPathCacheImageChecksum checksum;
    checksum.AddLine(line);
    return line + "\n" + CPathCacheSortedFile::ClosingLine(1, job, checksum);
}

struct PromoteCase
{
    const char* level;
    const char* target;
    const char* fileSets;  // where a GPFS subclient's fileset list goes
};

TEST(BackupPhaseStandIn, PromotesTheScansImageByLevel)
{
    for (const PromoteCase& c : {PromoteCase{"1", "DCTot.qdf", "FileSetTot.qdf"}, PromoteCase{"2", "DCInc.qdf", "FileSetInc.qdf"},
                               PromoteCase{"4", "DCInc.qdf", "FileSetInc.qdf"}})
    {
        SCOPED_TRACE(c.level);
        CServicesTestHome home;
        CBackupPhaseScanLock::Install();
        std::string folder;
        ASSERT_FALSE(KJJob::GetFileSystemResultPathForSubclient(2, 17, folder).IsError());
        const std::string image = WholeImage(folder, 7);
        std::ofstream(folder + "/DCTmp.qdf") << image;
        std::ofstream(folder + "/" + c.target) << "old image\n";
        std::ofstream(folder + "/FileSetTmp.qdf") << "<fileset list/>\n";
        ASSERT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", c.level})) << home.AdminErr();
        EXPECT_EQ(image, ReadAll(folder + "/" + c.target));
        EXPECT_EQ("<missing>", ReadAll(folder + "/DCTmp.qdf"));
        EXPECT_EQ("<fileset list/>\n", ReadAll(folder + "/" + c.fileSets));
        // Nothing left to promote: a failure the user is told about, the image stays.
        EXPECT_EQ(1, home.Admin({"backup-phase", "--app", "2:17", "--level", c.level}));
        EXPECT_NE(std::string::npos, home.AdminErr().find("DCTmp.qdf")) << home.AdminErr();
        EXPECT_EQ(image, ReadAll(folder + "/" + c.target));
    }
}

// A marked store that nobody but the agent could have written since is promoted without its pages
// read again: one with a damaged page in the middle (its form, tables and mark intact) is
// promoted. A store file someone else could have written to, or one in a results folder that
// someone else can change, is refused, whole or not.
TEST(BackupPhaseStandIn, PromotesOnlyAStoreNobodyElseCouldHaveWritten)
{
    struct Case
    {
        const char* what;
        bool damaged;
        mode_t mode;
        mode_t folderMode; // 0: as the agent made it
        bool secondName;
        bool promoted;
    };
    const Case cases[] = {
        {"the agent's own store, a page damaged", true, 0640, 0, false, true},
        {"in a folder its group can write to, a page damaged", true, 0640, 0770, false, false},
        {"in a folder its group can write to, whole", false, 0640, 0770, false, false},
        {"in a folder with the sticky bit all can write to, whole", false, 0640, 01777, false, false},
        {"writable by others, whole", false, 0646, 0, false, false},
        {"writable by its group, whole", false, 0660, 0, false, false},
        {"a second name, whole", false, 0640, 0, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CServicesTestHome home;
        CBackupPhaseScanLock::Install();
        std::string folder;
        ASSERT_FALSE(KJJob::GetFileSystemResultPathForSubclient(2, 17, folder).IsError());
        const std::string pending = folder + "/DirChangePending.db";
        {
            KJ::CContentContainer store;
            ASSERT_FALSE(store.SetName(pending).IsError());
            ASSERT_FALSE(store.OpenExistingOrCreate().IsError());
            for (int i = 0; i < 2000; ++i)
            {
                int64_t id = 0;
                ASSERT_FALSE(store.InsertFolder("/t/folder-with-a-long-name-" + std::to_string(i), "<Metadata/>", 1, id).IsError());
            }
            ASSERT_FALSE(store.MarkCompleteAndClose("2:17", 7).IsError());
        }
        if (c.damaged)
        {
            std::string bytes = ReadAll(pending);
            ASSERT_GT(bytes.size(), size_t(64) << 10);
            const size_t page = 4096, middle = (bytes.size() / page / 2) * page;
            std::fill(bytes.begin() + std::ptrdiff_t(middle), bytes.begin() + std::ptrdiff_t(middle + page), '\x5a');
            std::ofstream(pending, std::ios::binary | std::ios::trunc) << bytes;
            ASSERT_FALSE(KJ::CContentContainer::CheckComplete(pending, false).IsError());
            ASSERT_TRUE(KJ::CContentContainer::CheckComplete(pending, true).IsError());
        }
        ASSERT_EQ(0, ::chmod(pending.c_str(), c.mode));
        if (c.folderMode != 0)
            ASSERT_EQ(0, ::chmod(folder.c_str(), c.folderMode));
        if (c.secondName)
            ASSERT_EQ(0, ::link(pending.c_str(), (folder + "/another-name").c_str()));
        const int rc = home.Admin({"backup-phase", "--app", "2:17", "--level", "1"});
        EXPECT_EQ(c.promoted ? 0 : 1, rc) << home.AdminErr();
        EXPECT_EQ(c.promoted, CTempAgentHome::Exists(folder + "/DirChangeFull.db"));
        if (!c.promoted)
            EXPECT_NE(std::string::npos, home.AdminErr().find(c.folderMode != 0 ? folder + "]" : pending)) << home.AdminErr();
    }
}

TEST(BackupPhaseStandIn, RefusesMalformedArguments)
{
    CServicesTestHome home;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"backup-phase", "--app", "2:17"}, {"backup-phase", "--app", "2:17", "--level", "3"},
             {"backup-phase", "--app", "x", "--level", "1"}, {"backup-phase", "--level", "1", "--app", "2:17", "--level", "2"}})
        EXPECT_EQ(2, home.Admin(args)) << args.size();
}
}  // namespace

