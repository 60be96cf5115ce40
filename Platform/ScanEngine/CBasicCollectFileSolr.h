#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CBasicCollectFile.h"

// The collect file of index backups. A file entry's line keeps what the backup phase needs of an
// index file besides its path and size:
//
//   <start characters><path>|<checksum>|<pseudo path>|<strip level>|<hide 0/1>|<size>
//
// path, checksum and pseudo path encoded as every collect name is (so none holds a raw "|"),
// the strip level in decimal, the hide-in-browse mark of the entry (or of the formatter) as 0 or
// 1. The size stays after the last "|" as in every collect line. Folder entries are ordinary
// (with the formatter's option fields).
class CBasicCollectFileSolr : public CBasicCollectFile
{
public:
    CBasicCollectFileSolr() {}
    ~CBasicCollectFileSolr() override;

    struct SEntry
    {
        std::string startCharacters;
        std::string path;
        std::string checksum;
        std::string pseudoPath;
        uint32_t stripLevel = 0;
        bool hideInBrowse = false;
        uint64_t size = 0;
    };
    // Reads a file entry's line back; false when the line is not of that form.
    static bool ParseFileEntryLine(const std::string& strLine, SEntry& entry);

protected:
    void AppendEntryLine(std::string& strLine, const CCollectLineFormatter& formatter,
                         const std::string& strStartCharacters, const CCollectFileEntry& entry, bool bFolder,
                         uint64_t ullSize) const override;
};

typedef std::shared_ptr<CBasicCollectFileSolr> CBasicCollectFileSolrPtr;
