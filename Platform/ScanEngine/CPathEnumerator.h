#pragma once
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"

// Builds the item of one path from the file system, as the walk would have delivered it.
class CPathEnumerator
{
public:
    CPathEnumerator() {}
    virtual ~CPathEnumerator();

    // The item of the local path (symbolic links not followed), named by the source path (the
    // local path when empty). A path that does not exist is errno 2; other errors are errno
    // errors; the item is empty on failure. A path reached through a link the owner rule
    // refuses is errno 13 (EACCES) naming the link (CLinkOwnerRule).
    virtual CZuError GetItemByPath(const std::string& strLocalPath, const std::string& strSourcePath, CItemPtr& ptrItem) = 0;
    // As above, for an item of the work unit whose bag is given.
    virtual CZuError GetItemByPath(const CBagPtr& ptrWorkUnitBag, const std::string& strLocalPath,
                                   const std::string& strSourcePath, CItemPtr& ptrItem) = 0;

private:
    CPathEnumerator(const CPathEnumerator&) = delete;
    CPathEnumerator& operator=(const CPathEnumerator&) = delete;
};

typedef std::shared_ptr<CPathEnumerator> CPathEnumeratorPtr;
