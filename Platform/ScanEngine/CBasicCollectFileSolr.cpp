/*
 * Writes and reads back the six-field line of index files. AppendEntryLine replaces the base
 * class's line form for file entries and leaves folders to it; the base class still does the
 * checks and the counting. ParseFileEntryLine is the inverse and has to change together with the
 * writer: field order, separators and number forms must agree.
 */
#include "Platform/ScanEngine/CBasicCollectFileSolr.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/ScanEngine/CCollectFileFileEntry.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

CBasicCollectFileSolr::~CBasicCollectFileSolr() {}

void CBasicCollectFileSolr::AppendEntryLine(std::string& strLine, const CCollectLineFormatter& formatter,
                                            const std::string& strStartCharacters, const CCollectFileEntry& entry,
                                            bool bFolder, uint64_t ullSize) const
{
    const CCollectFileFileEntry* pFile = dynamic_cast<const CCollectFileFileEntry*>(&entry);
    // An entry that is not a CCollectFileFileEntry has no checksum or pseudo path to write, so it
    // takes the ordinary form like a folder.
    if (bFolder || !pFile)
    {
        CBasicCollectFile::AppendEntryLine(strLine, formatter, strStartCharacters, entry, bFolder, ullSize);
        return;
    }
    strLine += strStartCharacters;
    CCollectLineCodec::Escape(pFile->GetName(), strLine);
    strLine += '|';
    CCollectLineCodec::Escape(pFile->GetCheckSum(), strLine);
    strLine += '|';
    CCollectLineCodec::Escape(pFile->GetPseudoPath(), strLine);
    strLine += '|';
    strLine += std::to_string(pFile->GetStripLevel());
    strLine += '|';
    strLine += pFile->GetKjHdrHideInBrowse() || formatter.IsHideInBrowse() ? '1' : '0';
    strLine += '|';
    strLine += std::to_string(ullSize);
}

// Fills entry only after each field has passed; on false the caller's entry is unchanged. One
// trailing newline is tolerated.
bool CBasicCollectFileSolr::ParseFileEntryLine(const std::string& strLine, SEntry& entry)
{
    std::string line = strLine;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (line.size() < 3)
        return false;
    std::vector<std::string> fields;
    // Splitting starts behind the start characters, so a "|" among them is not taken for a
    // separator. Empty fields are kept: "a||b" gives three, and a line of just three characters
    // gives one empty field, which the count below refuses.
    size_t pos = 3;
    for (;;)
    {
        size_t bar = line.find('|', pos);
        fields.push_back(line.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
        if (bar == std::string::npos)
            break;
        pos = bar + 1;
    }
    // The digit tests are needed because strtoull would accept leading blanks and signs and would
    // stop quietly at trailing text.
    if (fields.size() != 6 || (fields[4] != "0" && fields[4] != "1") || fields[3].empty() || fields[5].empty() ||
        fields[3].find_first_not_of("0123456789") != std::string::npos ||
        fields[5].find_first_not_of("0123456789") != std::string::npos)
        return false;
    SEntry parsed;
    parsed.startCharacters = line.substr(0, 3);
    if (!CCollectLineCodec::DecodeExact(fields[0], parsed.path) || !CCollectLineCodec::DecodeExact(fields[1], parsed.checksum) ||
        !CCollectLineCodec::DecodeExact(fields[2], parsed.pseudoPath))
        return false;
    // strtoull sets ERANGE on overflow but does not clear errno on success, so one reset and one
    // test cover both numbers. A strip level of 4294967296 fits 64 bits but is refused, as it
    // would become 0 in the 32-bit field.
    errno = 0;
    const unsigned long long ullStrip = strtoull(fields[3].c_str(), nullptr, 10);
    const unsigned long long ullSize = strtoull(fields[5].c_str(), nullptr, 10);
    if (errno == ERANGE || ullStrip > UINT32_MAX)
        return false;
    parsed.stripLevel = uint32_t(ullStrip);
    parsed.hideInBrowse = fields[4] == "1";
    parsed.size = ullSize;
    entry = parsed;
    return true;
}
