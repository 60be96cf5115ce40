/*
 * Merges the machine's mount table with the emulated volumes and finds the mount that holds a
 * path. Real mounts come first and emulated ones are appended, and the search prefers the later of
 * two equally long mount points, so an emulated volume takes precedence over a real mount at the
 * same place.
 */
#include "Platform/Mount/QdMntTab.h"

#include "Base/CLogWriter.h"
#include "Base/CMountInfoTable.h"
#include "Base/FXPath.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Mount/CVolumeEmulation.h"

namespace
{
QdMntTab::Entry ToEntry(const CMountInfoTable::Entry& entry)
{
    QdMntTab::Entry result;
    result.device = entry.source;
    result.mountPoint = entry.mountPoint;
    result.fsType = entry.fsType;
    return result;
}
// Length of a mount point without trailing delimiters ("/" counts 0).
size_t PathLength(const std::string& path)
{
    size_t length = path.size();
    while (length > 0 && path[length - 1] == '/')
        --length;
    return length;
}
}  // namespace

const char* const QdMntTab::kMountInfoFileSetting = "sMountInfoFile";

QdMntTab::QdMntTab()
{
    QDPlatformInfo platformInfo;
    platformInfo.getString("FileSystemAgent", kMountInfoFileSetting, m_file);
}

CZuError QdMntTab::getAll(std::list<Entry>& entries) const
{
    // An empty file name selects the default table of CMountInfoTable.
    CMountInfoTable table = m_file.empty() ? CMountInfoTable() : CMountInfoTable(m_file);
    CZuError error = table.Load();
    if (error.IsError())
        return error.Push(FXLOC);
    CVolumeEmulation emulation;
    error = CVolumeEmulation::Load(emulation);
    // A malformed fixture fails the whole read, even though the real table was loaded.
    if (error.IsError())
        return error.Push(FXLOC);
    // Emptied only once both sources were read, so a failure leaves the caller's list as it was.
    entries.clear();
    for (const CMountInfoTable::Entry& entry : table.GetEntries())
        entries.push_back(ToEntry(entry));
    for (const CVolumeEmulation::SVolume& volume : emulation.volumes)
        entries.push_back({volume.device, volume.mountPoint, volume.fsType});
    return CZuError::Success();
}

bool QdMntTab::find(const std::string& path, Entry& entry) const
{
    std::list<Entry> entries;
    CZuError error = getAll(entries);
    if (error.IsError())
    {
        LOG(-1, "No mount of [%s] is known: %s", path.c_str(), error.AsString().c_str());
        return false;
    }
    const Entry* holder = find(entries, path);
    if (!holder)
        return false;
    // Copied out because the holder points into the local list, which ends with this call. When
    // false is returned, the entry is not changed.
    entry = *holder;
    return true;
}

// The result points into the caller's list and lives no longer than that list does.
const QdMntTab::Entry* QdMntTab::find(const std::list<Entry>& entries, const std::string& path)
{
    const Entry* holder = nullptr;
    for (const Entry& entry : entries)
    {
        // "/" counts as length 0, so a deeper mount such as "/a" (2) always beats it, and "/a/"
        // ties with "/a".
        if (!entry.mountPoint.empty() && FXPath::IsAncestorOf(entry.mountPoint, path, true) &&
            (!holder || PathLength(entry.mountPoint) >= PathLength(holder->mountPoint)))
            holder = &entry;
    }
    return holder;
}
