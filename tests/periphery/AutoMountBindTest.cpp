// The bind backend of the auto-mount component: real mounts, made only where the process may
// mount. The test runs itself again inside a user and mount namespace of its own (unshare -Urm),
// where mounting is allowed and every mount ends with the namespace; where no such namespace can
// be made, it is skipped with the reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "Base/CMountInfoTable.h"
#include "Base/FXPath.h"
#include "Platform/ScanEngine/CFindFirstScanEngine.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Platform/ScanEngine/CScanArbiter.h"
#include "periphery/AutoMountFixture.h"
#include "support/RunProgram.h"

using namespace volumetest;

namespace
{
const char* const kChild = "SKERRO_BIND_MOUNT_CHILD";

bool IsMountPoint(const std::string& strFolder)
{
    CMountInfoTable table;
    if (table.Load().IsError())
        return false;
    for (const CMountInfoTable::Entry& entry : table.GetEntries())
    {
        if (FXPath::IsSamePathAs(entry.mountPoint, strFolder))
            return true;
    }
    return false;
}

std::string FindUnshare()
{
    for (const char* candidate : {"/usr/bin/unshare", "/bin/unshare"})
    {
        if (access(candidate, X_OK) == 0)
            return candidate;
    }
    return std::string();
}

// The callback walks with the stand-in engine.
class CBindCallback : public CVolumeCallback
{
public:
    using CVolumeCallback::CVolumeCallback;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override
    {
        listEngines.assign(1, std::make_shared<CFindFirstScanEngine>());
        return CZuError::Success();
    }
};

class AutoMountBindTest : public AutoMountFixture
{
};
}  // namespace

TEST_F(AutoMountBindTest, BindMountedShareIsScannedUnderItsScanFormAndReleasedByTheCleanup)
{
    if (!getenv(kChild))
    {
        const std::string unshare = FindUnshare();
        if (unshare.empty())
            GTEST_SKIP() << "no unshare program: a user and mount namespace cannot be made here";
        setenv(kChild, "1", 1);
        std::string out;
        std::string err;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const int code = RunProgram({unshare, "-Urm", "--", self,
                                     "--gtest_filter=AutoMountBindTest.BindMountedShareIsScannedUnderItsScanFormAndReleasedByTheCleanup"},
                                    out, err);
        unsetenv(kChild);
        if (code != 0 && out.find("[ RUN      ]") == std::string::npos)
            GTEST_SKIP() << "cannot make a user and mount namespace (unshare -Urm): " << err;
        EXPECT_EQ(0, code) << out << err;
        EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out << err;
        return;
    }

    home.File("srv1/export1/docs/a.txt", "alpha");
    home.File("srv1/export1/b.txt", "beta");
    home.emulation.mountBackend = CVolumeEmulation::eBindBackend;
    home.Save();
    CBindCallback job(home.Results(), 1);
    job.Bag()->Write("SC:AutoMountRequired", true);
    job.Bag()->Write("realmsetId", uint64_t(2));
    job.Bag()->Write("appId", uint32_t(17));
    std::list<std::string> content{"/srv1/export1"};
    std::list<std::string> none;
    std::list<std::string> shares;
    ASSERT_FALSE(job.PrepareFileShareAutoMount(content, none, none, shares).IsError());
    ContentMapperAPI::Map map;
    std::list<std::string> failed;
    CZuError error = job.DoMountFileShareAutoMount(shares, map, ContentMapperAPIPtr(), failed);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    const std::string folder = map.at("/srv1/export1");
    ASSERT_TRUE(IsMountPoint(folder));
    EXPECT_EQ("alpha", CTempAgentHome::ReadFile(folder + "/docs/a.txt"));
    // The share is mounted read-only: the scan cannot change it.
    EXPECT_EQ(-1, open((folder + "/new").c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_EQ(EROFS, errno);

    // Walked in its folder (the volume the scanner asks a handler for), named by its scan form.
    std::shared_ptr<CRecordingChain> ptrChain = job.AddVolume(folder);
    auto manager = std::make_shared<CWorkUnitManager>(7);
    CBagPtr bag = std::make_shared<CBag>();
    ASSERT_FALSE(job.SetScannerConfigurationBag(bag).IsError());
    manager->SetConfigurationBag(bag);
    manager->SetDefaultContext(std::make_shared<CBag>());
    ASSERT_FALSE(manager->AssignWorkUnit(folder, "/srv1/export1", false).IsError());
    std::list<std::string> empty;
    ASSERT_FALSE(manager->FinalizeWorkUnits(empty, empty, empty, empty, empty).IsError());
    CScanArbiter arbiter(7, 2, &job);
    ASSERT_FALSE(arbiter.SetScannerConfigurationBag(bag).IsError());
    ASSERT_FALSE(arbiter.Run(manager).IsError());
    std::set<std::string> scanned;
    for (const auto& item : ptrChain->Items())
        scanned.insert(item.first);
    EXPECT_EQ((std::set<std::string>{"/srv1/export1", "/srv1/export1/b.txt", "/srv1/export1/docs", "/srv1/export1/docs/a.txt"}),
              scanned);

    // A failed job's cleanup releases the mount and its folder.
    ASSERT_FALSE(job.CleanupFileShareAutoMount().IsError());
    EXPECT_FALSE(IsMountPoint(folder));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(Mounts().empty());
    EXPECT_EQ("alpha", CTempAgentHome::ReadFile(home.Tree() + "/srv1/export1/docs/a.txt"));
}
