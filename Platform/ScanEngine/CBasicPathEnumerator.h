#pragma once
#include <dirent.h>

#include <mutex>
#include <string>

#include "Platform/ScanEngine/CPathEnumerator.h"

// The file-system path enumerator: items of single paths (GetItemByPath, safe from many
// threads) and a folder listing (FindFirst, FindNext), one listing per object at a time.
class CBasicPathEnumerator : public CPathEnumerator
{
public:
    CBasicPathEnumerator();
    virtual ~CBasicPathEnumerator();

    virtual CZuError GetItemByPath(const std::string& strLocalPath, const std::string& strSourcePath, CItemPtr& ptrItem);
    virtual CZuError GetItemByPath(const CBagPtr& ptrWorkUnitBag, const std::string& strLocalPath,
                                   const std::string& strSourcePath, CItemPtr& ptrItem);

    // Starts listing a folder: its own item and its first entry ("." and ".." are never
    // listed). FindNext gives the following entries. The end of the listing is Win32 error 18
    // (no more files); an entry whose status cannot be read is returned as an item with its
    // errno as error code.
    CZuError FindFirst(const std::string& strFolder, CItemPtr& ptrFolderItem, CItemPtr& ptrEntry);
    CZuError FindNext(CItemPtr& ptrEntry);
    void FindClose();

private:
    CZuError NextEntry(CItemPtr& ptrEntry);

    std::mutex m_lock;
    DIR* m_pDir;
    std::string m_strFolder;
};
