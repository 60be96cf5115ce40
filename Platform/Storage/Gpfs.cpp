/*
 * Finds the GPFS fileset that holds a path by searching the volume emulation, which is loaded anew
 * on each call.
 */
#include "Platform/Storage/Gpfs.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Mount/CVolumeEmulation.h"

CZuError Gpfs::GetFilesetUniqueId(const std::string& strPath, std::string& strId)
{
    CVolumeEmulation emulation;
    CZuError error = CVolumeEmulation::Load(emulation);
    if (error.IsError())
        return error.Push(FXLOC);
    const CVolumeEmulation::SVolume* pVolume = emulation.FindHolder(strPath);
    const CVolumeEmulation::SFileSet* pFileSet = nullptr;
    if (pVolume && CVolumeEmulation::IsGpfs(*pVolume))
    {
        for (const CVolumeEmulation::SFileSet& fileSet : pVolume->fileSets)
        {
            // Nested filesets all match, so the longest junction wins: for /gpfs/a/f, /gpfs/a
            // beats /gpfs.
            if (!fileSet.junction.empty() && FXPath::IsAncestorOf(fileSet.junction, strPath, true) &&
                (!pFileSet || fileSet.junction.size() > pFileSet->junction.size()))
                pFileSet = &fileSet;
        }
    }
    if (!pFileSet)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No GPFS fileset holds [%s]", strPath.c_str());
    // pVolume cannot be null here, as a fileset is only found inside the check above.
    strId = pVolume->device + ":" + pFileSet->junction;
    return CZuError::Success();
}
