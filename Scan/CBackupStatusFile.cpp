/*
 * Holds per-volume status records in memory for the life of the object. Construction runs
 * Initialize, which goes through MigrateOldFile and then ReadFile. SaveUpdatedStatusData adds to
 * the saved map, but GetBackupStatusData does not consult it. The map is touched under m_lock.
 */
#include "Scan/CBackupStatusFile.h"

#include <strings.h>

#include "Base/CLogWriter.h"
#include "Base/FXPath.h"

namespace
{
const char* const kStatusFileName = "cjInfoTot.qdf";
}  // namespace

bool CBackupStatusFile::LessNoCase::operator()(const std::string& a, const std::string& b) const
{
    // Names differing only in case compare as not less in both directions, which the map treats as
    // one key.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

CBackupStatusFile::CBackupStatusFile(const std::string& strResultsFolder) : m_strResultsFolder(strResultsFolder)
{
    // A constructor cannot return the error, so it is logged and the object stays usable with
    // empty maps.
    CZuError error = Initialize();
    if (error.IsError())
        LOG(-1, "Initialize failed, ResultsFolderForSubclient=%s, error=%s", m_strResultsFolder.c_str(),
            error.AsString().c_str());
}

CBackupStatusFile::~CBackupStatusFile() {}

CZuError CBackupStatusFile::Initialize()
{
    CZuError error = MigrateOldFile();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to migrate the old backup status file");
    std::string path = m_strResultsFolder;
    FXPath::Append(path, kStatusFileName, 0);
    error = ReadFile(path);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to read backup status file, FileName=%s", path.c_str());
    return CZuError::Success();
}

CZuError CBackupStatusFile::MigrateOldFile() { return CZuError::Success(); }

// The mere presence of the file empties the maps, so calling Initialize again after a save drops
// the saved records if the file exists and keeps them if it does not.
CZuError CBackupStatusFile::ReadFile(const std::string& strPath)
{
    // The file's content is not used on this platform; it is neither opened nor changed.
    if (FXPath::DoesPathExist(strPath))
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_saved.clear();
        m_second.clear();
    }
    return CZuError::Success();
}

// Success here does not mean that anything reached the disk.
CZuError CBackupStatusFile::WriteOutputFile()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return CZuError::Success();
}

// Needs no lock, because it copies a fresh default record and reads no member.
CVolumeBackupStatusDataPtr CBackupStatusFile::GetBackupStatusData(const std::string& /*strVolumeName*/)
{
    return Copy(CVolumeBackupStatusData());
}

CVolumeBackupStatusDataPtr CBackupStatusFile::Copy(const CVolumeBackupStatusData& record)
{
    return std::make_shared<CVolumeBackupStatusData>(record);
}

CZuError CBackupStatusFile::SaveUpdatedStatusData(const CVolumeBackupStatusData& record)
{
    LOG(1, "VolumeName=%s, LastUsn=%lld, RefTime=%s, LastGoodUsn=%lld, FullUsn=%lld", record.VolumeName.c_str(),
        (long long)record.LastUsn, record.RefTime.AsString().c_str(), (long long)record.LastGoodUsn,
        (long long)record.FullUsn);
    CVolumeBackupStatusDataPtr ptrCopy = Copy(record);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Assigning to an existing key would keep its old spelling. Erasing first lets the newest one
    // win: after saving "Data" and then "DATA" there is one entry, keyed "DATA".
    m_saved.erase(record.VolumeName);
    m_saved[record.VolumeName] = ptrCopy;
    return CZuError::Success();
}

size_t CBackupStatusFile::GetSavedCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_saved.size();
}
