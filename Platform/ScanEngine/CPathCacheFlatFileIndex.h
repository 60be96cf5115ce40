#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/FVBase.h"

class ContentMapperAPI;
class CPathCacheScanData;
class CFlatFileIndexFormatter;
class CFlatFileIndexParser;

// The dir-change index container: the image of a scanned tree (current backing file) and the
// image of the previous scan (previous backing file), one record per path with the item
// information of the record plug-ins. This is the operations' contract; the container itself is
// provided by the dir-change subsystem's stand-in.
//
// Kinds: FindItem/FindItemInfo take 16 for a folder and 32 for a file; the previous-image lookup
// takes 1 for a folder and 2 for any other item. Look-ups are safe from many threads while
// buffers flush records into the current image.
class CPathCacheFlatFileIndex
{
public:
    enum EItemKind
    {
        eKindPreviousFolder = 1,
        eKindPreviousFile = 2,
        eKindFolder = 16,
        eKindFile = 32
    };

    CPathCacheFlatFileIndex() {}
    virtual ~CPathCacheFlatFileIndex();

    virtual CZuError SetCurrentBackingFile(const std::string& strPath, ContentMapperAPI* pMapper = nullptr) = 0;
    virtual CZuError SetPreviousBackingFile(const std::string& strPath, ContentMapperAPI* pMapper = nullptr) = 0;
    virtual void SetItemInfoFormatter(const std::shared_ptr<CFlatFileIndexFormatter>& ptrFormatter) = 0;
    virtual void SetCurrentBackingFileParser(const std::shared_ptr<CFlatFileIndexParser>& ptrParser) = 0;
    virtual void SetPreviousBackingFileParser(const std::shared_ptr<CFlatFileIndexParser>& ptrParser) = 0;
    virtual void SetIncludeFiles(bool bInclude) = 0;
    virtual bool IsIncludeFiles() const = 0;

    // Whether the current image holds the path.
    virtual bool FindItem(const std::string& strPath, int nKind) const = 0;
    // The item information of the path in the current image; empty when absent.
    virtual CZuError FindItemInfo(const std::string& strPath, int nKind, FVBasePtr& ptrInfo) const = 0;
    // Whether the previous image holds the path, with its scan data.
    virtual bool FindPreviousItem(const std::string& strPath, int nKind,
                                  std::shared_ptr<CPathCacheScanData>& ptrData) const = 0;

private:
    CPathCacheFlatFileIndex(const CPathCacheFlatFileIndex&) = delete;
    CPathCacheFlatFileIndex& operator=(const CPathCacheFlatFileIndex&) = delete;
};

typedef std::shared_ptr<CPathCacheFlatFileIndex> CPathCacheFlatFileIndexPtr;
