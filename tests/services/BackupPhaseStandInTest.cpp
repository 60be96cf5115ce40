// `skerro-admin backup-phase` does what the phase after a scan does to the dir-change image: the
// scan's "DCTmp.qdf" becomes the image the next scan compares against.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CServicesTestHome.h"
#include "Platform/ScanEngine/CPathCacheImageChecksum.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Platform/Services/KJJob.h"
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

TEST(BackupPhaseStandIn, RefusesMalformedArguments)
{
    CServicesTestHome home;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"backup-phase", "--app", "2:17"}, {"backup-phase", "--app", "2:17", "--level", "3"},
             {"backup-phase", "--app", "x", "--level", "1"}, {"backup-phase", "--level", "1", "--app", "2:17"}})
        EXPECT_EQ(2, home.Admin(args)) << args.size();
}
}  // namespace

