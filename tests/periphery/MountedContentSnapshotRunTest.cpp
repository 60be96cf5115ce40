// A job whose content is read from native snapshots, through the job's own steps: the Unix
// callback snapshots the emulated volume with the plug-in, the job loads the snapshot map into
// its content mapper, the scan reads the snapshot and records the live paths, and the snapshot
// is released only when no backup phase follows.
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/JobManager/CJobJournal.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"
#include "kinds/CTestKindFileSystemJob.h"
#include "periphery/VolumeTestSupport.h"
#include "support/ScanPaths.h"
#include "unixcallback/CallbackFixture.h"

using namespace volumetest;

TEST(MountedContentSnapshotRun, ItemsAreReadFromTheSnapshotAndRecordedUnderTheirSourcePaths)
{
    CVolumeHome home;
    const std::string volume = home.Folder("vol");
    home.File("vol/docs/report.txt", "as snapped");
    home.emulation.volumes.push_back({volume, "emul1", "ext4", {}, true});
    home.Save();
    CJobJournal::SetCurrentJobId(kJobId);

    auto callback = std::make_shared<cbtest::CTestUnixCallback>(home.Results(), 1);
    SXScannerConfigurationBagId::idUseNativeSnap.Write(*callback->Bag(), true);
    std::shared_ptr<CScannerOptions> options;
    ASSERT_FALSE(callback->GetScannerOptionsInstance(options).IsError());
    auto job = std::make_shared<CTestKindFileSystemJob>();
    job->SetScanJobCallback(callback);
    job->SetScannerOptionsForTest(options);
    job->SetContentForTest({volume});
    CScanJobFileSystemUnix half(job.get());

    ASSERT_FALSE(half.Prepare_NativeSnap().IsError());
    ASSERT_TRUE(job->GetContentmapper());
    const std::string snapshot = job->GetContentmapper()->GetLocalPathOf(volume);
    ASSERT_FALSE(snapshot.empty());
    EXPECT_NE(volume, snapshot);
    home.File("vol/docs/report.txt", "changed after the snapshot");
    home.File("vol/docs/later.txt", "not in the snapshot");

    // The scan as the job runs it: the manager gets the job's content mapper and the source path.
    callback->SetContentMapper(job->GetContentmapper());
    auto manager = std::make_shared<CWorkUnitManager>(7);
    manager->SetContentMapper(job->GetContentmapper());
    ASSERT_FALSE(ScanPaths(*callback, manager, callback->Bag(), std::make_shared<CBag>(), {volume}, 2).IsError());
    std::vector<std::string> lines;
    uint64_t ullData = 0;
    for (const COutputResources& record : callback->Records())
    {
        for (const std::string& line : cbtest::CollectLines(record))
            lines.push_back(line);
        if (auto ptrFile = getItemConsumerInstanceOf<CFlatCollectFile>(record.m_ptrCollectConsumer))
            ullData += ptrFile->getTotalDataSize();
    }
    std::sort(lines.begin(), lines.end());
    // The job keeps its collect file whole: lines carry no sizes; the size counted is the
    // snapshot's file, not the one changed since.
    EXPECT_EQ((std::vector<std::string>{cbtest::CollectLine(volume), cbtest::CollectLine(volume + "/docs"),
                                        cbtest::CollectLine(volume + "/docs/report.txt")}),
              lines);
    EXPECT_EQ(10u, ullData);

    // A backup phase follows: the snapshot stays for it.
    ASSERT_FALSE(half.Cleanup_NativeSnap().IsError());
    EXPECT_TRUE(CJobJournal::ReadCalls(kJobId, "NativeSnap::UnmountSnapshots").empty());
    // The job fails: the snapshot is released.
    job->FailJob();
    ASSERT_FALSE(half.Cleanup_NativeSnap().IsError());
    EXPECT_EQ(1u, CJobJournal::ReadCalls(kJobId, "NativeSnap::UnmountSnapshots").size());
    CJobJournal::SetCurrentJobId(0);
}
