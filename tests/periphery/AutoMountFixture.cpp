/*
 * Sets up emulated file servers and a callback whose bag requires auto-mount, and computes the
 * names under which that callback's mounts should appear. The emulation is saved once in the
 * constructor; a test that changes an export afterwards saves the home again before it mounts.
 * Folder names are built from the same ids that the constructor writes to the bag, so expected and
 * actual folders agree only while the two stay in step.
 */
#include "periphery/AutoMountFixture.h"

#include <filesystem>

#include "Platform/Services/GetObjectGuid.h"
#include "Scan/Unix/FileShareAutoMount.h"

namespace volumetest
{
// The callback takes its results folder from home, so home must stay declared before callback in
// the class: members are initialized in declaration order.
AutoMountFixture::AutoMountFixture() : callback(home.Results(), 1)
{
    home.emulation.fileServers.push_back({"srv1",
                                          {{"/export1", home.Folder("srv1/export1"), false, false, false},
                                           {"/export2", home.Folder("srv1/export2"), false, false, false},
                                           {"/data/projects", home.Folder("srv1/projects"), false, false, false}}});
    home.emulation.fileServers.push_back({"srvB", {{"/home", home.Folder("srvB/home"), false, false, false}}});
    home.Save();
    callback.Bag()->Write("SC:AutoMountRequired", true);
    callback.Bag()->Write("RealmsetId", uint32_t(2));
    callback.Bag()->Write("appId", uint32_t(17));
}

std::string AutoMountFixture::Root() const { return FileShareAutoMount::getMountFolder(); }

std::string AutoMountFixture::PrefixPath(uint64_t ullRealmsetId) const
{
    return Root() + "/" + FileShareAutoMount::getMountFilenamePrefix(2, ullRealmsetId, 17);
}

// The folder name depends on the share's scan form through its GUID, so two shares of one job get
// different folders and a repeated share gets the same one.
std::string AutoMountFixture::FolderOf(const std::string& strScan, uint64_t ullRealmsetId) const
{
    std::string strGuid;
    const CZuError error = GetObjectGuid(strScan, 0, '/', strGuid);
    EXPECT_FALSE(error.IsError()) << strScan << ": " << error.AsString();
    return Root() + "/" + FileShareAutoMount::getMountFilename(2, ullRealmsetId, 17, kJobId, strGuid);
}

std::vector<CAutoMountTable::SMount> AutoMountFixture::Mounts() const
{
    std::vector<CAutoMountTable::SMount> mounts;
    EXPECT_FALSE(CAutoMountTable::Read(mounts).IsError());
    return mounts;
}

void AutoMountFixture::MountEarlier(const std::string& strShare, const std::string& strFolder)
{
    std::filesystem::create_directories(strFolder);
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    CZuError error = FileShareAutoMount::mount(strShare, strFolder, "", "", true, 1);
    ASSERT_FALSE(error.IsError()) << error.AsString();
}
}  // namespace volumetest
