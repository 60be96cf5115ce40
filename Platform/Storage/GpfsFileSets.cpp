/*
 * Lists the filesets of an emulated GPFS volume, found either by its device or by a path on it.
 * Both lookups load the emulation anew and share ListFileSets, which copies the entries out, so
 * nothing in the result points into the local emulation.
 */
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Mount/CVolumeEmulation.h"
#include "Platform/Storage/Gpfs.h"

namespace
{
void ListFileSets(const CVolumeEmulation::SVolume& volume, std::list<Gpfs::FileSetInfo>& listFileSets)
{
    listFileSets.clear();
    int32_t nId = 0;
    for (const CVolumeEmulation::SFileSet& fileSet : volume.fileSets)
    {
        Gpfs::FileSetInfo info;
        // The id is the fileset's position in the emulation, from 0: the third one listed gets 2.
        // Reordering the filesets there changes their ids.
        info.nId = nId++;
        info.name = fileSet.name;
        info.junctionPath = fileSet.junction;
        listFileSets.push_back(info);
    }
}
}  // namespace

CZuError Gpfs::GetFileSets(const std::string& strDevice, std::list<FileSetInfo>& listFileSets, bool /*bAll*/)
{
    CVolumeEmulation emulation;
    CZuError error = CVolumeEmulation::Load(emulation);
    if (error.IsError())
        return error.Push(FXLOC);
    const CVolumeEmulation::SVolume* pVolume = emulation.FindByDevice(strDevice);
    // An unknown device and a volume that is not GPFS give the same error. Both return before
    // ListFileSets clears the list, so the caller's list is untouched on failure.
    if (!pVolume || !CVolumeEmulation::IsGpfs(*pVolume))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No GPFS file system has the device [%s]", strDevice.c_str());
    ListFileSets(*pVolume, listFileSets);
    return CZuError::Success();
}

CZuError Gpfs::GetFileSetsForPath(const std::string& strPath, std::list<FileSetInfo>& listFileSets, bool /*bAll*/)
{
    CVolumeEmulation emulation;
    CZuError error = CVolumeEmulation::Load(emulation);
    if (error.IsError())
        return error.Push(FXLOC);
    const CVolumeEmulation::SVolume* pVolume = emulation.FindHolder(strPath);
    if (!pVolume || !CVolumeEmulation::IsGpfs(*pVolume))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "[%s] lies on no GPFS file system", strPath.c_str());
    ListFileSets(*pVolume, listFileSets);
    return CZuError::Success();
}
