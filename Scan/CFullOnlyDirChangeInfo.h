#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/FVBase.h"

// A full-only item of an earlier dir-change image that the scan no longer saw, held by the
// dir-change post-processing until it is written into the new image again, unchanged.
class CFullOnlyDirChangeInfo
{
public:
    CFullOnlyDirChangeInfo(const std::string& strPath, bool bIsFile, const FVBasePtr& ptrItemInfo)
        : m_strPath(strPath), m_bIsFile(bIsFile), m_ptrItemInfo(ptrItemInfo)
    {
    }

    std::string m_strPath;
    bool m_bIsFile;
    FVBasePtr m_ptrItemInfo;
};

typedef std::shared_ptr<CFullOnlyDirChangeInfo> CFullOnlyDirChangeInfoPtr;
