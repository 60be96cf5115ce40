/*
 * Answers mount queries by loading a fresh CMountInfoTable on every call, so nothing is cached
 * between calls. The constructor only picks the file name; an empty one selects the table's
 * default source.
 */
#include "Platform/ScanEngine/QdMntTab.h"

#include "Base/CMountInfoTable.h"
#include "Platform/Config/QDPlatformInfo.h"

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
}  // namespace

const char* const QdMntTab::kMountInfoFileSetting = "sMountInfoFile";

QdMntTab::QdMntTab()
{
    QDPlatformInfo platformInfo;
    platformInfo.getString("FileSystemAgent", kMountInfoFileSetting, m_file);
}

CZuError QdMntTab::getAll(std::list<Entry>& entries) const
{
    CMountInfoTable table = m_file.empty() ? CMountInfoTable() : CMountInfoTable(m_file);
    CZuError error = table.Load();
    if (error.IsError())
        return error.Push(FXLOC);
    // Cleared only after a successful load, so on an error the caller's list keeps what it held.
    entries.clear();
    for (const CMountInfoTable::Entry& entry : table.GetEntries())
        entries.push_back(ToEntry(entry));
    return CZuError::Success();
}

bool QdMntTab::find(const std::string& path, Entry& entry) const
{
    CMountInfoTable table = m_file.empty() ? CMountInfoTable() : CMountInfoTable(m_file);
    // A table that cannot be loaded gives the same false as a path without a mount.
    if (table.Load().IsError())
        return false;
    const CMountInfoTable::Entry* holder = table.FindHolder(path, false, 0, 0);
    if (!holder)
        return false;
    entry = ToEntry(*holder);
    return true;
}
