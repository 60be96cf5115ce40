#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// What a snapshot job's version-2 index holds of the job once the data mover has backed up its
// catalog, made from that finished catalog and kept where an index-version-2 backup copy of the
// job reads it:
//   - the item list (CIndexToCollectFile::ItemListFile): every item of the catalog's collect
//     files, "<path>" for a folder, "<path>|<size>" otherwise, kind and size as the snapshot
//     holds the item (looked at without following a link);
//   - the job's metadata values (CJobInfoMetadataFile, unnamed container): "Sizeofbackup" (the
//     items' bytes) and "volumes" (the snapped volumes' source paths joined by ":");
//   - the catalog's "FilterTot.qdf" as the job's metadata file (CJobInfoMetadataFiles, unnamed
//     container), when the catalog left one (else an earlier one kept for the job is removed).
// The catalog's collect files are "CollectInc<n>.qdf" or "CollectTot<n>.qdf" of the results
// folder, read through the safe open. Everything is read and checked before anything is written;
// each file is then written whole (temporary name, rename).
class CSnapJobIndexV2
{
public:
    struct SKept
    {
        uint64_t ullItems = 0;
        int64_t llBytes = 0;
        std::vector<std::string> volumes;
        bool bFilterFile = false;
    };

    static const char* const kFilterFile;

    // Refused with Win32 13 naming the file and line or the item: a collect line that is not an
    // item or marker line, an item no snapped volume holds, an item missing from the snapshot,
    // a path the item list cannot hold (a line break, a "." or ".." step, "|" in a folder's
    // path), a volume path with ":", and a folder with collect files of both kinds (two catalogs'
    // files mixed). Win32 1168 when the storage knows no snapshot of the job or the folder holds
    // no collect file. Nothing is written then.
    static CZuError KeepFromCatalog(int64_t llSnapJobId, const std::string& strResultsFolder, SKept& kept);
};
