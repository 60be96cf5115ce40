#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CFlatCollectFile.h"

// The deleted-items collect file: the collect file of the "DeletedItems" output group, which
// receives one "??D" or "??d" line for every item that disappeared since the previous image.
// The constructor opens the file as CFlatCollectFile does.
//
// Deleted-item line: "??D" (folder) or "??d" (file) directly followed by the item's encoded source
// path (escapeFileName), one line per item; readers compare the first three characters.
class CIncrFlatCollectFile : public CFlatCollectFile
{
public:
    CIncrFlatCollectFile(int64_t llJobId, const std::string& strFileName, const std::string& strMode);
    ~CIncrFlatCollectFile() override;

    // Writes the line and a line feed, counted as one item. Not open: Win32 6. A line break inside
    // the line: Win32 87, nothing written. A failed write raises pending cause 0x11000028 with the
    // file's name and is returned.
    CZuError RawWriteDeletedItem(const std::string& strLine);
};

typedef std::shared_ptr<CIncrFlatCollectFile> CIncrFlatCollectFilePtr;
