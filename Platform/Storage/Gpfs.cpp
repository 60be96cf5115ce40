#include "Platform/Storage/Gpfs.h"

#include "Base/FXErrorUtil.h"

CZuError Gpfs::GetFilesetUniqueId(const std::string& strPath, std::string& /*strId*/)
{
    return FXErrorUtil::ErrorWin32(FXLOC, 1168, "No GPFS fileset holds [%s]", strPath.c_str());
}
