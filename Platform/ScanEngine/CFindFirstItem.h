#pragma once
#include <sys/stat.h>

#include <memory>
#include <string>

#include "Base/FXFile.h"
#include "Platform/ScanEngine/CItem.h"

// An item of a directory walk: carries the status record the walk read for it (lstat semantics,
// symbolic links not followed). Consumers recognise walk items by this type.
class CFindFirstItem : public CItem
{
public:
    CFindFirstItem() {}
    // Local and source name the same.
    CFindFirstItem(const CBagPtr& ptrWorkUnitBag, const std::string& strPath, const struct stat& status);
    CFindFirstItem(const CBagPtr& ptrWorkUnitBag, const std::string& strLocalPath, const std::string& strSourcePath,
                   const struct stat& status);
    // Named by the two paths; the status comes from the file data when it holds one (an item
    // made from file data without status has none: neither folder nor regular file).
    CFindFirstItem(const CBagPtr& ptrWorkUnitBag, const std::string& strLocalPath, const std::string& strSourcePath,
                   const FXFile::CFileData& fileData);
    // A child of a walked folder: the parent's inode becomes the parent file id.
    CFindFirstItem(const std::shared_ptr<CItem>& ptrParent, const CBagPtr& ptrWorkUnitBag, const std::string& strPath,
                   const struct stat& status);
    virtual ~CFindFirstItem();

    // The status record the walk read (valid when HasStatData()).
    const struct stat* GetFindFirstRawData() const { return &m_stat; }
    struct stat* GetFindFirstRawData() { return &m_stat; }
};

typedef std::shared_ptr<CFindFirstItem> CFindFirstItemPtr;
