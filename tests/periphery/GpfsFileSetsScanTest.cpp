// A distributed GPFS subclient scanned through the Unix callback's real chains: the fileset list
// of a full job, its promotion, and the incremental that collects a renamed fileset's junction.
#include <gtest/gtest.h>

#include <filesystem>

#include "Base/CTimeStamp.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "periphery/VolumeTestSupport.h"
#include "unixcallback/CallbackFixture.h"

using namespace volumetest;

namespace
{
const int64_t kOld = 1000000000;

// The current image of a scan as the index answers it: every recorded item, and those collected.
std::shared_ptr<CCollectIndex> ImageOf(cbtest::CTestUnixCallback& callback)
{
    std::set<std::string> image;
    std::set<std::string> collected;
    for (const auto& writer : callback.Writers())
    {
        for (const cbtest::Seen& item : writer->Items())
        {
            std::string path = item.path;
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            image.insert(path);
            if (item.selected)
                collected.insert(path);
        }
    }
    return std::make_shared<CCollectIndex>(image, collected);
}
}  // namespace

TEST(GpfsFileSetsScan, AFileSetRenamedAtItsJunctionIsCollectedByTheNextIncremental)
{
    CVolumeHome home;
    const std::string gpfs = home.Folder("gpfs");
    home.Folder("gpfs/a");
    home.Folder("gpfs/b");
    for (const char* file : {"a/x.txt", "b/y.txt", "top.txt"})
        cbtest::MakeFile(gpfs + "/" + file, kOld, file);
    for (const char* folder : {"/a", "/b", ""})
        CTempAgentHome::SetModificationTime(gpfs + folder, kOld);
    home.emulation.volumes.push_back({gpfs, "gpfs0", "gpfs", {{"root", gpfs}, {"fsA", gpfs + "/a"}, {"fsB", gpfs + "/b"}}, true});
    home.Save();
    std::list<std::string> content{gpfs};

    {
        cbtest::CTestUnixCallback full(home.Results(), 1);
        SXScannerConfigurationBagId::idDistributedAppType.Write(*full.Bag(), int32_t(3));
        ASSERT_FALSE(full.Scan({gpfs}, 2).IsError());
        CIndexScope index(ImageOf(full));
        ASSERT_FALSE(full.ProcessGpfsFileSets(content, false).IsError());
        EXPECT_EQ(6u, cbtest::CollectLines(full.Records().at(0)).size());
    }
    // The phase after the full job promotes its list; then fsA is renamed where it stands.
    std::filesystem::copy_file(home.Results() + "/FileSetTmp.qdf", home.Results() + "/FileSetTot.qdf");
    home.emulation.volumes[0].fileSets[1].name = "fsA-renamed";
    home.Save();

    cbtest::CTestUnixCallback incremental(home.Results(), 2);
    SXScannerConfigurationBagId::idDistributedAppType.Write(*incremental.Bag(), int32_t(3));
    SXScannerConfigurationBagId::idUseCTime.Write(*incremental.Bag(), false);
    incremental.SetReferenceTime64(CTimeStamp::Now().AsUnixTime() - 3600);
    incremental.SetPreviousJobDirChangePath(home.Results() + "/DCTot.qdf");
    ASSERT_FALSE(incremental.Scan({gpfs}, 2).IsError());
    CIndexScope index(ImageOf(incremental));
    CZuError error = incremental.ProcessGpfsFileSets(content, false);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    const std::vector<COutputResources> records = incremental.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(std::vector<std::string>{cbtest::CollectLine(gpfs + "/a")}, cbtest::CollectLines(records[0]));
}
