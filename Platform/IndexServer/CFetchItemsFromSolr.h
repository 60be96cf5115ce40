#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// Runs an index query for an ad-hoc job and writes the matching items to a criteria file, one
// item a line: "path,type,sizeKB" (type 1 a file, 4 a folder), each field that holds a comma, a
// double quote or a line break written in double quotes with every double quote doubled (CSV).
//
// Stand-in: the fixture "<server folder>/adhocqueries.json",
//   { "queries": [ { "query": "<query text>", "subclient": "<destination id, optional>",
//                    "items": [ { "path": "...", "type": "1", "sizeKB": "10" } ],
//                    "lines": [ "<raw line written as it stands>" ],
//                    "fail": "<Win32 code>" } ] }
// The first entry whose query (and subclient, when given) match is served. No entry, or an entry
// with no item and no line, writes an empty file and answers Win32 4306 (no items). Each call is
// journaled for the current job ("CFetchItemsFromSolr::FetchItems <subclient> "<query>""), so the
// job's script can fail it.
class CFetchItemsFromSolr
{
public:
    static std::string FixtureFile();

    CFetchItemsFromSolr(uint64_t ullSubclientId, uint64_t ullClientId, const std::string& strQuery);

    // Writes the criteria file whole (replacing it). The two switches are the library's (all
    // versions, folders too) and do not change what the stand-in writes.
    CZuError FetchItems(const std::string& strItemFile, bool bAllVersions, bool bIncludeFolders);

    // The CSV form of one field.
    static std::string QuoteField(const std::string& strField);

private:
    uint64_t m_ullSubclientId;
    uint64_t m_ullClientId;
    std::string m_strQuery;
};
