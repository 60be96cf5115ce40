// The work units of a SnapDiff catalog: one per array, file system, snapshot and previous
// snapshot (letter case aside), ordinary units for paths without a full record and for jobs
// without the SnapDiff scan.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Scan/SnapDiff/CSnapDiffWorkUnitManager.h"
#include "support/CTempAgentHome.h"

namespace
{
sNasFsBkpPathInfo Record(const std::string& mount, const char* array, const char* snapshot, const char* prev)
{
    sNasFsBkpPathInfo info;
    info.m_sArrayName = array;
    info.m_sFileSystem = "vol1";
    info.m_sSnapshot = snapshot;
    info.m_sPrevIncrSnap = prev;
    info.m_sPrevSnap = prev;
    info.m_sPrevVolume = "/vol/vol1";
    info.m_sVolume = "/vol/vol1";
    info.m_sMountPath = mount;
    return info;
}
}  // namespace

TEST(SnapDiffWorkUnits, GroupsByVolumeUniqueIdAndFallsBack)
{
    CTempAgentHome home("skerro_sdunits");
    const std::string root = home.Path();
    for (const char* name : {"/a", "/b", "/c", "/d", "/e"})
        ASSERT_EQ(0, ::mkdir((root + name).c_str(), 0755));
    SnapDiffMetadataMap metadata;
    metadata[root + "/a"] = Record(root, "fas1", "sd_2", "sd_1");
    metadata[root + "/b"] = Record(root, "FAS1", "SD_2", "sd_1");  // the same unit, letter case aside
    metadata[root + "/c"] = Record(root, "", "sd_2", "sd_1");      // no array: still a SnapDiff unit
    metadata[root + "/d"] = Record(root, "fas1", "sd_2", "");      // no previous snapshot: walked
    CSnapDiffWorkUnitManager manager(7);
    manager.SetSnapDiffScanEnabled(true);
    manager.SetSnapDiffMetadata(metadata);
    for (const char* name : {"/a", "/b", "/c", "/d", "/e"})
        ASSERT_FALSE(manager.AssignSourceWorkUnit(root + name).IsError()) << name;

    const CWorkUnitManager::WorkUnitMap& units = manager.GetWorkUnitMap();
    ASSERT_EQ(1u, units.count("fas1-vol1-sd_2-sd_1"));
    const CWorkUnitPtr unit = units.at("fas1-vol1-sd_2-sd_1");
    EXPECT_EQ(2u, unit->GetScanPaths().size());
    EXPECT_EQ("fas1-vol1-sd_2-sd_1", unit->GetLocalVolumeUniqueId());
    EXPECT_EQ("", unit->GetPhysicalMediaId());
    EXPECT_EQ(root, unit->GetSourceVolumeName());
    EXPECT_EQ(1u, units.count("-vol1-sd_2-sd_1"));
    // The paths without a full record and without any record are ordinary units of their own.
    EXPECT_EQ(1u, units.count(root + "/d"));
    EXPECT_EQ(1u, units.count(root + "/e"));
    EXPECT_EQ(4u, units.size());
    // The SnapDiff units hang under one physical-media unit with the empty id.
    ASSERT_EQ(1u, manager.GetPhysicalMediaVolumeWorkUnitMap().count(""));
    EXPECT_EQ(2u, manager.GetPhysicalMediaVolumeWorkUnitMap().at("")->GetVolumeWorkUnits().size());
}

TEST(SnapDiffWorkUnits, WithoutTheSnapDiffScanEveryPathIsWalked)
{
    CTempAgentHome home("skerro_sdunits");
    const std::string root = home.Path();
    ASSERT_EQ(0, ::mkdir((root + "/a").c_str(), 0755));
    SnapDiffMetadataMap metadata;
    metadata[root + "/a"] = Record(root, "fas1", "sd_2", "sd_1");
    CSnapDiffWorkUnitManager manager(7);
    manager.SetSnapDiffMetadata(metadata);
    ASSERT_FALSE(manager.AssignSourceWorkUnit(root + "/a").IsError());
    EXPECT_EQ(1u, manager.GetWorkUnitMap().count(root + "/a"));

    // Errors: an empty path, a bare name nobody describes (looked up with "/**/" in front).
    CSnapDiffWorkUnitManager snapDiff(7);
    snapDiff.SetSnapDiffScanEnabled(true);
    snapDiff.SetSnapDiffMetadata(metadata);
    const CZuError empty = snapDiff.AssignSourceWorkUnit("");
    ASSERT_TRUE(empty.IsError());
    EXPECT_NE(std::string::npos, empty.AsString().find("Empty source path for SnapDiff scan"));
    std::string id;
    const CZuError missing = snapDiff.GetSnapDiffVolumeUniquID("/**/name", id);
    ASSERT_TRUE(missing.IsError());
    EXPECT_NE(std::string::npos, missing.AsString().find("Failed to get SnapDiff metadata for source path=/**/name"));
}
