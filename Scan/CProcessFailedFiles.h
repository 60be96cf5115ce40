#pragma once
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CUserReadCheck.h"
#include "Scan/IProcessContentFile.h"

class CAtomicFileWriter;

// Re-adds the files that the previous job of the subclient failed to back up ("Failures.qdf" in
// the job-results folder: one "<source path>:<code>" a line; the path is everything before the
// last ":") to this job's backup when they still exist, through the output handler of their
// volume, unless the walk already put them into a collect file or they are outside this job's dir
// change. Afterwards the list holds only the entries whose re-add failed (rewritten atomically, so
// they are tried again by the next job); when none failed it is removed. Run succeeds also when
// entries failed.
//
// The whole list is checked before any entry is re-added (CheckList): a list that does not read
// as its writers write it fails Run with Win32 13 naming the list and the line and the pending
// cause with its path, and the list stays as it is. An entry lost that way would never be tried
// again. A list of zero bytes is an empty list (the incomplete-file browse creates the list before
// it knows of any file).
//
// ReAddPath re-adds one path; the failed files that the index hands out in distributed mode
// (CHandleFailedFiles) go through it too, after PrepareRun.
//
// Runs on the job's thread during cleanup, after the scan; takes no lock.
class CProcessFailedFiles : public IProcessContentFile
{
public:
    CProcessFailedFiles();
    ~CProcessFailedFiles() override;

    CZuError Run(std::shared_ptr<CScanJobCallback>& ptrCallback) override;
    CZuError ProcessLine(std::shared_ptr<CScanJobCallback>& ptrCallback, const std::string& strLine,
                         std::shared_ptr<COutputHandler>& ptrOutputHandler) override;

    // Reads the job's settings for the re-adds (and keeps output handlers built from now on free
    // of the skip-file-system link). Run does it before the first line.
    CZuError PrepareRun(std::shared_ptr<CScanJobCallback>& ptrCallback);
    // Re-adds one source path ("%CONTAINERACL%" in front: an ACL-only entry). Success also for a
    // path that is gone or needs nothing.
    CZuError ReAddPath(std::shared_ptr<CScanJobCallback>& ptrCallback, const std::string& strPath,
                       std::shared_ptr<COutputHandler>& ptrOutputHandler);

    // The path of a list line: up to its last ":" (the whole line without one).
    static std::string PathOfLine(const std::string& strLine);
    // Why an entry of the list cannot name this source path (after its "%CONTAINERACL%", if
    // any): it is not absolute, or it holds a line break or a zero byte; nullptr when it can. The
    // one rule of the list's paths: CheckList refuses a list with such an entry, and FormatEntry
    // makes none, so that a list the agent writes is one the next job reads.
    static const char* EntryProblem(const std::string& strSource);
    // The list line "<source path>:<code>" with its line feed, in strLine; false (strLine
    // cleared) with the reason in *ppszWhy when EntryProblem refuses the path.
    static bool FormatEntry(const std::string& strSource, long lCode, std::string& strLine, const char** ppszWhy);
    // Checks every line of the list: each entry line (lines that start with a tab are notes, empty
    // lines are skipped; a trailing "\r" belongs to the line break) is a source path EntryProblem
    // takes (after an optional "%CONTAINERACL%"), ":" and a decimal error code, and the last line ends
    // with a line feed. Win32 13 "The failed-files list [<path>] is incomplete or damaged: line
    // <n>: ..." otherwise; a list that cannot be opened or read gives that error.
    static CZuError CheckList(const std::string& strPath);
    // The collect-file id of the last item re-added by any failed-file processor of the process.
    static int GetPreviousCollectId();

protected:
    bool m_bIdentifyACLOnly;
    bool m_bFileServerIncremental;
    // An impersonated scan re-adds only files its user may read (taken by PrepareRun).
    CUserReadCheck m_userRead;

private:
    // Whether this job reads the list at all (criteria-based ad-hoc and analytics settings).
    bool ShouldSkip(const CBagPtr& ptrBag);
    // Keeps the lines that failed and replaces (or removes) the list once it is read.
    CZuError Finish(const std::string& strPath, std::unique_ptr<CAtomicFileWriter>& ptrKept);
};

typedef std::shared_ptr<CProcessFailedFiles> CProcessFailedFilesPtr;
