#pragma once
#include <memory>
#include <string>

#include "Platform/TrueUp/CTrueUpImageStore.h"

// The true-up image store over the dir-change index container (CPathCacheFlatFileIndex): the
// store every job uses unless another is installed.
//
// - CreateImage: the records go into an index of their own bound to the image's path, with the
//   true-up record formatter; Commit closes it, which writes the whole image (path order, closing
//   line) under a temporary name and renames it into place. Before Commit nothing carries the
//   image's name.
// - Compare: the index image is loaded as an earlier image (any dir-change image file); the
//   scan's image is the one a job's index is still writing (CPathCacheFlatFileIndex::
//   FindOpenIndex): the image file is written only when that index closes, after the comparison.
//   Both sides are read with the true-up record parser, whatever parsers the job's index uses for
//   its own look-ups. The container's comparison rules apply: a folder only in the index image is
//   reported once (its contents are not), a path whose kind changed is reported as gone and as
//   new, and nothing at or below a path the scan could not read is reported as gone. A scan's
//   image that no index of this process writes is Win32 1168.
class CTrueUpDirChangeImageStore : public CTrueUpImageStore
{
public:
    CTrueUpDirChangeImageStore();
    ~CTrueUpDirChangeImageStore() override;

    CZuError CreateImage(const std::string& strPath, int64_t llJobId, std::unique_ptr<IWriter>& ptrWriter) override;
    CZuError Compare(const std::string& strIndexImage, const std::string& strScanImage, ICompareSink& sink,
                     CAbortOperationCheck& abortCheck) override;
};
