#pragma once
#include <memory>
#include <string>

#include "Base/CAbortOperationCheck.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CPathCacheOrderedTNode.h"
#include "Platform/ScanEngine/CPathCacheScanData.h"
#include "Platform/ScanEngine/FVBase.h"

typedef CPathCacheOrderedTNode<std::shared_ptr<CPathCacheScanData>> CPathCacheNode;

// Receives the differences of a comparison of two dir-change images (CPathCacheFlatFileIndex::
// Compare): index 1 is the earlier image, index 2 the later one. Folders come as nodes (whose
// scan data holds the record's item information), other items with their item information.
// Events arrive in the index's path order, on the thread that runs the comparison.
//
// Answers: success or Win32 50 (the callback offers no handling) let the comparison go on; any
// other error stops it and is returned by Compare. The two strings of the item events are empty.
// IsAborted is asked every 1024 records; true stops the comparison with Win32 995.
class CPathCacheFlatFileIndexCompareCallback : public CAbortOperationCheck
{
public:
    CPathCacheFlatFileIndexCompareCallback() {}
    virtual ~CPathCacheFlatFileIndexCompareCallback();

    // A folder that only index 1 holds. Then OnInIndex1RecurseIntoDeletedFolder: with recurse
    // true its entries follow one by one; otherwise they are left out.
    virtual CZuError OnInIndex1(const std::string& strPath, CPathCacheNode& node) = 0;
    virtual CZuError OnInIndex1RecurseIntoDeletedFolder(const std::string& strPath, CPathCacheNode& node,
                                                        bool& bRecurse) = 0;
    // An item (anything but a folder) that only index 1 holds.
    virtual CZuError OnInIndex1(const std::string& strPath, const std::string& str1, const std::string& str2,
                                FVBasePtr ptrInfo) = 0;
    // A folder, and an item, that only index 2 holds.
    virtual CZuError OnInIndex2(const std::string& strPath, CPathCacheNode& node) = 0;
    virtual CZuError OnInIndex2(const std::string& strPath, const std::string& str1, const std::string& str2,
                                FVBasePtr ptrInfo) = 0;
    // A folder that both hold; the base offers no handling (Win32 50).
    virtual CZuError OnInBothIndexes(const std::string& strPath, CPathCacheNode& node1, CPathCacheNode& node2);
    // An item that both hold, with index 1's information, then index 2's.
    virtual CZuError OnInBothIndexes(const std::string& strPath, const std::string& str1, const std::string& str2,
                                     FVBasePtr ptrInfo1, FVBasePtr ptrInfo2) = 0;
};

typedef std::shared_ptr<CPathCacheFlatFileIndexCompareCallback> CPathCacheFlatFileIndexCompareCallbackPtr;
