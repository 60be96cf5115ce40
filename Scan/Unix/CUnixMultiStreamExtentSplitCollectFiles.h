#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Base/CBag.h"
#include "Scan/Unix/CUnixSplitCollectFiles.h"
#include "Scan/Unix/ExtentQualifiedItem.h"

class CFileExtentTable;
class CFlatCollectFile;

// The splitter of multi-stream extent backups ("RegKey:MultiStreamExtentBackup"). Before the plain
// split, an extent pass rewrites every volume's collect file so that each extent-qualified line
// becomes one "%EXTENT%" line per extent (a fixed-size byte range of the file) and the file's
// container records (one per 2048 extents) go into the job's extent table
// "FileExtentTable_scan_<job id>" in the job-results folder. The plain split then spreads the
// extent lines over the parts (SetMultipleReads raises the part count), ProcessExtents notes the
// parts that received extent lines, and "FileExtentBackupInfo.qdf" names them. Without the bag
// flag, Run is the plain split alone.
//
// Lines: "%EXTENTQ%<flags>%QDFLAGSEND%<path>:<a>:<b>:<c>:<file size>:<extent size><fields>|<size>"
// becomes "%EXTENT%<flags><path>/<k>:<a>:<b>:<c>:<file size>:<extent size><fields>|<extent length>"
// for k = 0, 1, ...; the container text is "%CONTAINER%<flags><path>:<a>:<b>:<c>:<file size>:
// <extent size>"; <fields> are the line's option fields ("|<tag>value", CCollectLineCodec), kept
// on every extent line. Every other line is written back as it was (its line break cut; lines of only
// blanks and tabs dropped). A qualified line with file size 0 or extent size 0 is not qualified.
//
// Runs on the job's thread after the scan threads ended; takes no lock.
class CUnixMultiStreamExtentSplitCollectFiles : public CUnixSplitCollectFiles
{
public:
    CUnixMultiStreamExtentSplitCollectFiles(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                                            const std::shared_ptr<CFileNameFactory>& ptrFactory,
                                            std::list<COutputResources>& outputResources, int nLastCollectNumber,
                                            const CBagPtr& ptrBag, int64_t llJobId);
    ~CUnixMultiStreamExtentSplitCollectFiles() override;

    // With the bag flag: extent pass, plain split, node map file; the first error stops.
    CZuError Run() override;
    // The extent pass alone.
    CZuError Run2();
    // Parses one line; the item is complete only when it answers true.
    bool IsExtentQualifiedItem(const std::string& strLine, ExtentQualifiedItem& item);
    // Opens the extent table in the folder (once).
    CZuError OpenExtentTable(const std::string& strFolder);
    // Called by the plain split for every line it writes: notes the parts that receive extent
    // lines of a collect file that had qualified lines. Win32 50 without the bag flag.
    CZuError ProcessExtents(const std::string& strLine, int iParentCollectID, int iChildCollectID) override;
    // Writes "FileExtentBackupInfo.qdf".
    CZuError CreateNodeMapFile();

    // What the pass found (for the job's logs and tests).
    const std::map<int32_t, bool>& GetQualifiedResources() const { return m_qualifiedResources; }
    const std::set<int32_t>& GetExtentParts() const { return m_extentParts; }
    static std::string TableNameFor(int64_t llJobId);

private:
    // Counts of one extent pass.
    struct SPassCounts
    {
        uint64_t ullExtents = 0;
        uint64_t ullContainers = 0;
        uint64_t ullSizeClasses[5] = {0, 0, 0, 0, 0};
    };
    bool IsEnabled() const;
    // Rewrites the collect file of one writer; bQualified tells whether it had a qualified line.
    CZuError RewriteCollectFile(const std::shared_ptr<CFlatCollectFile>& ptrWriter, SPassCounts& counts, bool& bQualified);
    // Writes the extent lines of one qualified line and stores its container records.
    CZuError WriteExtents(ExtentQualifiedItem& item, CFlatCollectFile& writer, SPassCounts& counts);
    CZuError AddContainerRecords(const std::string& strFlags, const std::string& strEscapedPath,
                                 const ExtentQualifiedItem& item, uint64_t ullExtents);

    CBagPtr m_ptrBag;
    std::shared_ptr<CFileExtentTable> m_ptrExtentTable;
    std::map<int32_t, bool> m_qualifiedResources;
    std::set<int32_t> m_extentParts;
    int64_t m_llJobId;
};
