#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Base/CZuError.h"

// The reuse file "reusecollect.qdf" a snapshot catalog leaves beside its collect files, which an
// index-v1 backup copy of the snapshot job reads to hand the backup phase the catalog's numbers.
// Written whole by the catalog (temporary name, then rename), one "<key> <value>" a line:
//   nStream <streams, 1 or more>
//   nextCollectFileNum <collect-file count>
//   skipCol <collect files to skip, at most the count>
//   Sizeofbackup <items>
//   collect2archid <collect file> <archive file id>     (any number of these)
// The copy gets the file from the data mover, so it is read as any work file from outside: through
// the safe open, whole (ending in a line feed), every key once, every value a whole decimal number
// in range. Anything else is refused with the cause naming the file and the line, never read in
// part: the copy then fails instead of telling the backup phase of streams or collect files that
// are not there.
class CSnapReuseFile
{
public:
    int32_t nStreams = 0;
    int32_t nNextCollectFileNum = 0;
    int32_t nSkipCol = 0;
    int64_t llSizeOfBackup = 0;
    std::vector<std::pair<int32_t, uint64_t>> collectArchiveIds;

    // Why a reuse file cannot hold these values (no stream, a negative number, more files skipped
    // or an archive id for a later file than there are collect files); nullptr when it can. The
    // one rule of the values: Format writes no text that breaks it, and Parse refuses a file
    // that does.
    const char* Problem() const;
    // The text of the file as Parse reads it back. Win32 87 naming the cause, and no text, when
    // Problem refuses the values or the text would be larger than Load takes.
    CZuError Format(std::string& strText) const;
    // Win32 13 (CWorkFileDamage) naming the file and the line when the text is not such a file.
    static CZuError Parse(const std::string& strText, const std::string& strPath, CSnapReuseFile& file);
    // Reads the file through the safe open and parses it; the read's own error when it cannot be
    // read. The output is untouched on error.
    static CZuError Load(const std::string& strPath, CSnapReuseFile& file);
};
