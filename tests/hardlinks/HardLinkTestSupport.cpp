/*
 * Supplies the shared setup of the hard-link tests: status records, the end of a consumer chain
 * with recorders in place of real writers, and a fixture with its own folders. The fixture resets
 * the process-wide switch, the shared manager and the link table both before and after a test, so
 * that these do not carry over into the next one.
 */
#include "hardlinks/HardLinkTestSupport.h"

#include <unistd.h>

#include <cinttypes>
#include <filesystem>
#include <fstream>

#include "Base/FXString.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Unix/CHardLinkInterface.h"

namespace hardlinktest
{
struct stat Status(uint64_t ino, uint64_t dev, int64_t ctime, int64_t size)
{
    struct stat status = {};
    status.st_ino = ino;
    status.st_dev = dev;
    status.st_ctime = ctime;
    status.st_size = size;
    return status;
}

CTestChainEnd::CTestChainEnd(bool bDirChangeAccepts, bool bBackupSelects)
    : dirChangeEvaluator(std::make_shared<CFixedEvaluator>(bDirChangeAccepts)),
      backupEvaluator(std::make_shared<CFixedEvaluator>(bBackupSelects)),
      dirChange(std::make_shared<consumertest::CRecordingConsumer>()),
      collect(std::make_shared<consumertest::CRecordingConsumer>()),
      ancestors(std::make_shared<consumertest::CRecordingConsumer>())
{
    end = std::make_shared<CDirChangeCollectItemConsumer>(0, dirChangeEvaluator, dirChange, backupEvaluator, collect);
    end->SetAncestorConsumer(ancestors);
    // The stop link wraps the end link, so an item given to stop is recorded there and goes no
    // further; a test that wants the evaluators involved passes its item to end.
    stop = std::make_shared<CStopLink>(end);
}

CHardLinkFixture::CHardLinkFixture() : home("hardlinks"), log(5)
{
    results = home.Path() + "/results";
    data = home.Path() + "/data";
    std::filesystem::create_directories(results);
    std::filesystem::create_directories(data);
    CTestManager::ResetSwitch();
    CHardLinkInterface::ResetHardLinkManager();
    HardLinkManager::closeHLTableClass();
}

CHardLinkFixture::~CHardLinkFixture()
{
    // The members of a derived fixture are already gone here, while home and log exist until this
    // body has ended.
    CHardLinkInterface::ResetHardLinkManager();
    HardLinkManager::closeHLTableClass();
    CTestManager::ResetSwitch();
}

void CHardLinkFixture::MakeFile(const std::string& strPath, const std::string& strContent,
                                const std::vector<std::string>& links) const
{
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
    CTempAgentHome::WriteFile(strPath, strContent);
    for (const std::string& strLink : links)
    {
        std::filesystem::create_directories(std::filesystem::path(strLink).parent_path());
        EXPECT_EQ(0, link(strPath.c_str(), strLink.c_str())) << strLink;
    }
}

// lstat describes a symbolic link itself, not its target. On failure the test is marked as failed
// and goes on with a zeroed record.
struct stat CHardLinkFixture::StatOf(const std::string& strPath)
{
    struct stat status = {};
    EXPECT_EQ(0, lstat(strPath.c_str(), &status)) << strPath;
    return status;
}

CItemPtr CHardLinkFixture::WalkItem(const std::string& strPath)
{
    return std::make_shared<CFindFirstItem>(CBagPtr(), strPath, StatOf(strPath));
}

bool CHardLinkFixture::Exists(const std::string& strPath)
{
    struct stat status;
    return lstat(strPath.c_str(), &status) == 0;
}

std::string CHardLinkFixture::Record(const std::string& strPath, const struct stat& status)
{
    // Inode 10, device 7, change time 1 and size 5 give "# 10 7 1 5 " before the escaped path. The
    // casts fit the status fields to the fixed-width formats, as their types differ between
    // platforms.
    return FXString::Format("# %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " ", uint64_t(status.st_ino),
                            uint64_t(status.st_dev), int64_t(status.st_ctime), int64_t(status.st_size)) +
           escapeFileName(strPath);
}
}  // namespace hardlinktest
