#pragma once
#include "Platform/Config/CNMessageBase.h"

namespace Wex
{
// Message 22/630, the node map of a multi-stream extent backup ("FileExtentBackupInfo.qdf"):
// root element "Wex_FileExtentBackupInfo" with two integer lists, in this order: list 1
// "extentCollectFile" (the collect files that hold extent lines) and list 2
// "containerCollectFile" (the container collect file and its split parts).
class FileExtentBackupInfo : public CNMessageBase
{
public:
    enum
    {
        eFamily = 22,
        eType = 630
    };
    static const char* const kRootName;
    static const char* const kExtentCollectFiles;    // list 1
    static const char* const kContainerCollectFiles; // list 2

    FileExtentBackupInfo() : CNMessageBase(eFamily, eType, kRootName) {}
};
}  // namespace Wex
