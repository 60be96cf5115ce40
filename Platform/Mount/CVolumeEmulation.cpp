/*
 * Converts between the JSON fixture and the in-memory emulation, and answers lookups on the
 * result. Loading goes through a property tree: helpers read one volume or one server at a time
 * and stop at the first bad value with a reason, which Load turns into an error. Save builds the
 * same tree in reverse, so a key changed on one side must change on the other. The Find methods
 * return pointers into the object's own vectors, valid only until those vectors change or the
 * object goes away.
 */
#include "Platform/Mount/CVolumeEmulation.h"

#include <boost/property_tree/ptree.hpp>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"

namespace
{
typedef boost::property_tree::ptree Tree;

const char* const kBackendRecording = "recording";
const char* const kBackendBind = "bind";

// An absent or empty value gives the default. The accepted texts are matched exactly, so "True" is
// an error; in that case bValue is left as it was and the reason names the flag.
bool ReadFlag(const Tree& node, const char* name, bool bDefault, bool& bValue, std::string& reason)
{
    const std::string text = node.get<std::string>(name, "");
    if (text.empty())
    {
        bValue = bDefault;
        return true;
    }
    if (text == "true" || text == "1")
        bValue = true;
    else if (text == "false" || text == "0")
        bValue = false;
    else
    {
        reason = std::string("\"") + name + "\" is [" + text + "], not true or false";
        return false;
    }
    return true;
}

const Tree& ChildList(const Tree& node, const char* name)
{
    // Returned by reference when the child is absent, so it must outlive the call. Callers can
    // then loop over a missing list as over an empty one.
    static const Tree empty;
    boost::optional<const Tree&> child = node.get_child_optional(name);
    return child ? *child : empty;
}

bool ReadVolume(const Tree& node, CVolumeEmulation::SVolume& volume, std::string& reason)
{
    // A missing key reads as empty text and is therefore refused by the same check as a relative
    // path.
    volume.mountPoint = node.get<std::string>("mountPoint", "");
    if (volume.mountPoint.empty() || volume.mountPoint[0] != '/')
    {
        reason = "volume mount point [" + volume.mountPoint + "] is not an absolute path";
        return false;
    }
    FXPath::RemoveTrailingDelimiter(volume.mountPoint);
    volume.device = node.get<std::string>("device", "");
    volume.fsType = node.get<std::string>("type", "");
    // File sets keep their order in the fixture and are not checked: a missing name or junction
    // becomes an empty string.
    for (const auto& entry : ChildList(node, "fileSets"))
        volume.fileSets.push_back({entry.second.get<std::string>("name", ""), entry.second.get<std::string>("junction", "")});
    return ReadFlag(node, "dcFreeze", true, volume.bDCFreeze, reason);
}

bool ReadServer(const Tree& node, CVolumeEmulation::SFileServer& server, std::string& reason)
{
    server.name = node.get<std::string>("name", "");
    // Both characters separate the server from the export in the share forms "/srv1/export1" and
    // "srv1:/export1", so a name holding one could not be told apart from the path after it.
    if (server.name.empty() || server.name.find('/') != std::string::npos || server.name.find(':') != std::string::npos)
    {
        reason = "file server name [" + server.name + "] is empty or holds \"/\" or \":\"";
        return false;
    }
    for (const auto& entry : ChildList(node, "exports"))
    {
        CVolumeEmulation::SExport share;
        share.path = entry.second.get<std::string>("path", "");
        share.folder = entry.second.get<std::string>("folder", "");
        // The export path and the local folder must both be present and absolute; one bad export
        // rejects the whole fixture.
        if (share.path.empty() || share.path[0] != '/' || share.folder.empty() || share.folder[0] != '/')
        {
            reason = "export [" + share.path + "] of [" + server.name + "] or its folder [" + share.folder +
                     "] is not an absolute path";
            return false;
        }
        // Only the export path is normalised; the folder stays as written.
        FXPath::RemoveTrailingDelimiter(share.path);
        // Evaluation stops at the first malformed flag, so the reason describes that one. Absent
        // flags mean that no failure is scripted.
        if (!ReadFlag(entry.second, "failMount", false, share.bFailMount, reason) ||
            !ReadFlag(entry.second, "failSnapshotMount", false, share.bFailSnapshotMount, reason) ||
            !ReadFlag(entry.second, "failUnmount", false, share.bFailUnmount, reason))
            return false;
        server.exports.push_back(share);
    }
    return true;
}

// Fills the emulation as it goes, so after a failure it may hold the volumes and servers read so
// far. Callers should pass a scratch object, as Load does.
bool ReadEmulation(const Tree& root, CVolumeEmulation& emulation, std::string& reason)
{
    for (const auto& entry : ChildList(root, "volumes"))
    {
        CVolumeEmulation::SVolume volume;
        if (!ReadVolume(entry.second, volume, reason))
            return false;
        emulation.volumes.push_back(volume);
    }
    for (const auto& entry : ChildList(root, "fileServers"))
    {
        CVolumeEmulation::SFileServer server;
        if (!ReadServer(entry.second, server, reason))
            return false;
        emulation.fileServers.push_back(server);
    }
    // The dot steps into the nested "autoMount" object; without that object or its key the
    // recording backend is used.
    const std::string backend = root.get<std::string>("autoMount.backend", kBackendRecording);
    if (backend == kBackendRecording)
        emulation.mountBackend = CVolumeEmulation::eRecordingBackend;
    else if (backend == kBackendBind)
        emulation.mountBackend = CVolumeEmulation::eBindBackend;
    else
    {
        reason = "auto-mount backend [" + backend + "] is neither recording nor bind";
        return false;
    }
    return true;
}

const char* Flag(bool b) { return b ? "true" : "false"; }
}  // namespace

std::string CVolumeEmulation::Folder()
{
    std::string path = CAgentHome::Root();
    FXPath::Append(path, "Emulation", 0);
    return path;
}

std::string CVolumeEmulation::FixtureFile()
{
    std::string path = Folder();
    FXPath::Append(path, "volumes.json", 0);
    return path;
}

CZuError CVolumeEmulation::Load(CVolumeEmulation& emulation)
{
    // Reset first, so that each error return below leaves the caller with an empty emulation
    // rather than old contents.
    emulation = CVolumeEmulation();
    Tree root;
    CZuError error = CServerFixtures::Load(FixtureFile(), root);
    // Only a missing file counts as "nothing emulated"; other read errors are passed on to the
    // caller.
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC);
    // Parsed into a separate object and copied over only when the whole fixture was accepted, so a
    // half-read one never reaches the caller.
    CVolumeEmulation parsed;
    std::string reason;
    if (!ReadEmulation(root, parsed, reason))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed volume emulation [%s]: %s", FixtureFile().c_str(),
                                       reason.c_str());
    emulation = parsed;
    return CZuError::Success();
}

CZuError CVolumeEmulation::Save() const
{
    Tree root;
    Tree volumeList;
    for (const SVolume& volume : volumes)
    {
        Tree node;
        node.put("mountPoint", volume.mountPoint);
        node.put("device", volume.device);
        node.put("type", volume.fsType);
        Tree fileSetList;
        for (const SFileSet& fileSet : volume.fileSets)
        {
            Tree item;
            item.put("name", fileSet.name);
            item.put("junction", fileSet.junction);
            // Children with an empty key are how a property tree represents the elements of a JSON
            // array.
            fileSetList.push_back(std::make_pair("", item));
        }
        node.add_child("fileSets", fileSetList);
        // Flags are written as the texts that ReadFlag accepts, which keeps a saved fixture
        // loadable.
        node.put("dcFreeze", Flag(volume.bDCFreeze));
        volumeList.push_back(std::make_pair("", node));
    }
    root.add_child("volumes", volumeList);
    Tree serverList;
    for (const SFileServer& server : fileServers)
    {
        Tree node;
        node.put("name", server.name);
        Tree exportList;
        for (const SExport& share : server.exports)
        {
            Tree item;
            item.put("path", share.path);
            item.put("folder", share.folder);
            item.put("failMount", Flag(share.bFailMount));
            item.put("failSnapshotMount", Flag(share.bFailSnapshotMount));
            item.put("failUnmount", Flag(share.bFailUnmount));
            exportList.push_back(std::make_pair("", item));
        }
        node.add_child("exports", exportList);
        serverList.push_back(std::make_pair("", node));
    }
    root.add_child("fileServers", serverList);
    // The dotted key creates the nested "autoMount" object that ReadEmulation looks up.
    root.put("autoMount.backend", mountBackend == eBindBackend ? kBackendBind : kBackendRecording);
    return CServerFixtures::Save(FixtureFile(), root);
}

const CVolumeEmulation::SVolume* CVolumeEmulation::FindHolder(const std::string& strPath) const
{
    const SVolume* pBest = nullptr;
    for (const SVolume& volume : volumes)
    {
        // For "/data/fs1/x" with volumes "/data" (5 characters) and "/data/fs1" (9), the second
        // wins. On equal length the later volume wins, as a later mount covers an earlier one.
        // Comparing plain sizes relies on ReadVolume having removed trailing delimiters.
        if (FXPath::IsAncestorOf(volume.mountPoint, strPath, true) &&
            (!pBest || volume.mountPoint.size() >= pBest->mountPoint.size()))
            pBest = &volume;
    }
    return pBest;
}

const CVolumeEmulation::SVolume* CVolumeEmulation::FindByDevice(const std::string& strDevice) const
{
    for (const SVolume& volume : volumes)
    {
        // A volume declared without a device holds an empty string, so an empty search must not
        // match it. Among equal devices the first in fixture order is returned.
        if (!strDevice.empty() && volume.device == strDevice)
            return &volume;
    }
    return nullptr;
}

const CVolumeEmulation::SVolume* CVolumeEmulation::FindByMountPoint(const std::string& strMountPoint) const
{
    for (const SVolume& volume : volumes)
    {
        // Compared as paths rather than as text; the first match in fixture order is returned.
        if (FXPath::IsSamePathAs(volume.mountPoint, strMountPoint))
            return &volume;
    }
    return nullptr;
}

const CVolumeEmulation::SFileServer* CVolumeEmulation::FindServer(const std::string& strName) const
{
    for (const SFileServer& server : fileServers)
    {
        // The name must match exactly, including case; with duplicate names the first server is
        // returned.
        if (server.name == strName)
            return &server;
    }
    return nullptr;
}
