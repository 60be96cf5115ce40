// A scan that reads its content from the native snapshots: the live tree changes after the
// snapshot, the collect file holds what the snapshot holds, under the live paths.
#include <gtest/gtest.h>

#include "Base/CTimeStamp.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/ScanEngine/CScanArbiter.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Scan/Brindle/CBrindleNativeSnapManager.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "periphery/VolumeTestSupport.h"
#include "unixcallback/CallbackFixture.h"

using namespace volumetest;

TEST(NativeSnapScan, AFileChangedAfterTheSnapshotIsCollectedAsTheSnapshotHoldsIt)
{
    CVolumeHome home;
    const std::string volume = home.Folder("vol");
    home.File("vol/docs/report.txt", "as snapped");
    home.emulation.volumes.push_back({volume, "emul1", "ext4", {}, true});
    home.Save();
    CJobJournal::SetCurrentJobId(kJobId);

    cbtest::CTestUnixCallback callback(home.Results(), 1);
    SXScannerConfigurationBagId::idUseNativeSnap.Write(*callback.Bag(), true);
    CBrindleNativeSnapManagerPtr ptrManager;
    std::list<std::string> content{volume};
    std::list<std::string> discovered;
    CZuError error = callback.PrepareNativeSnap(ptrManager, content, discovered);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    home.File("vol/docs/report.txt", "changed after the snapshot");
    home.File("vol/docs/later.txt", "not in the snapshot");

    // What the job does with the manager's map: the scan reads the live paths in the snapshot.
    auto ptrMapper = std::make_shared<CContentMapper>();
    ptrMapper->SetMappingTable(ptrManager->GetSnapshotMap());
    callback.SetContentMapper(ptrMapper);
    auto manager = std::make_shared<CWorkUnitManager>(7);
    CBagPtr bag = callback.Bag();
    manager->SetConfigurationBag(bag);
    manager->SetDefaultContext(std::make_shared<CBag>());
    ASSERT_FALSE(manager->AssignWorkUnit(ptrMapper->GetLocalPathOf(volume), volume, false).IsError());
    std::list<std::string> none;
    ASSERT_FALSE(manager->FinalizeWorkUnits(none, none, none, none, none).IsError());
    CScanArbiter arbiter(7, 2, &callback);
    ASSERT_FALSE(arbiter.SetScannerConfigurationBag(bag).IsError());
    ASSERT_FALSE(arbiter.Run(manager).IsError());

    std::vector<std::string> lines;
    for (const COutputResources& record : callback.Records())
    {
        for (const std::string& line : cbtest::CollectLines(record))
            lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    // Lines as the collect split leaves them (no sizes): the snapshot's size is counted.
    EXPECT_EQ((std::vector<std::string>{cbtest::CollectLine(volume), cbtest::CollectLine(volume + "/docs"),
                                        cbtest::CollectLine(volume + "/docs/report.txt")}),
              lines);
    uint64_t ullData = 0;
    for (const COutputResources& record : callback.Records())
        if (auto ptrFile = getItemConsumerInstanceOf<CFlatCollectFile>(record.m_ptrCollectConsumer))
            ullData += ptrFile->getTotalDataSize();
    EXPECT_EQ(10u, ullData);
    EXPECT_FALSE(ptrManager->UnmountSnapshots().IsError());
    CJobJournal::SetCurrentJobId(0);
}
