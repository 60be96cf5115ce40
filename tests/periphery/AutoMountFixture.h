#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Services/CAutoMountTable.h"
#include "periphery/VolumeTestSupport.h"

namespace volumetest
{
// Two emulated file servers: "srv1" exports "/export1", "/export2" and "/data/projects"; "srvB"
// exports "/home". A callback of subclient 2:17 with auto-mount required.
class AutoMountFixture : public ::testing::Test
{
protected:
    AutoMountFixture();

    std::string Root() const;
    // The subclient's prefix path for a deployment id.
    std::string PrefixPath(uint64_t ullRealmsetId = 2) const;
    // The mount folder this job gives a share (scan form).
    std::string FolderOf(const std::string& strScan, uint64_t ullRealmsetId = 2) const;
    std::vector<CAutoMountTable::SMount> Mounts() const;
    std::string MapFile() const { return home.Results() + "/AutoMountShareConfig.qdf"; }
    std::string FailuresFile() const { return home.Results() + "/scan_Failures.qdf"; }
    // Mounts a share as an earlier job (or another program) did, on a new folder.
    void MountEarlier(const std::string& strShare, const std::string& strFolder);
    CVolumeEmulation::SExport& Export(size_t nServer, size_t nExport) { return home.emulation.fileServers[nServer].exports[nExport]; }

    CVolumeHome home;
    CVolumeCallback callback;
};
}  // namespace volumetest
