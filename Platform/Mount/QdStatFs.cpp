/*
 * Takes the real statfs64 result first and then patches only its type field, so a path that
 * statfs64 refuses fails before the emulated volumes are consulted.
 */
#include "Platform/Mount/QdStatFs.h"

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Platform/Mount/CVolumeEmulation.h"

int QdStatFs::StatFs64(const std::string& strPath, struct statfs64& info)
{
    if (::statfs64(strPath.c_str(), &info) != 0)
        return -1;
    CVolumeEmulation emulation;
    CZuError error = CVolumeEmulation::Load(emulation);
    if (error.IsError())
    {
        LOG(-1, "The file system of [%s] cannot be told: %s", strPath.c_str(), error.AsString().c_str());
        // Set after the logging, which could itself change errno.
        errno = EINVAL;
        return -1;
    }
    const CVolumeEmulation::SVolume* pVolume = emulation.FindHolder(strPath);
    if (pVolume && CVolumeEmulation::IsGpfs(*pVolume))
        info.f_type = CVolumeEmulation::kGpfsMagic;
    return 0;
}
