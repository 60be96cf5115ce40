#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/CCollectFileEntry.h"

// The collect entry of a folder: its name only.
class CCollectFileFolderEntry : public CCollectFileEntry
{
public:
    explicit CCollectFileFolderEntry(const std::string& strName) : CCollectFileEntry(strName) {}
    ~CCollectFileFolderEntry() override;
};

typedef std::shared_ptr<CCollectFileFolderEntry> CCollectFileFolderEntryPtr;
