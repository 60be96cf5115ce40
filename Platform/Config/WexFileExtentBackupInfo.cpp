/*
 * Gives the declared name constants their text by constant initialisation, so they are set before
 * any dynamic initialiser runs.
 */
#include "Platform/Config/WexFileExtentBackupInfo.h"

namespace Wex
{
const char* const FileExtentBackupInfo::kRootName = "Wex_FileExtentBackupInfo";
const char* const FileExtentBackupInfo::kExtentCollectFiles = "extentCollectFile";
const char* const FileExtentBackupInfo::kContainerCollectFiles = "containerCollectFile";
}  // namespace Wex
