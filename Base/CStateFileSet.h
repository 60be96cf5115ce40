#pragma once
#include <sys/types.h>

#include <string>

#include "Base/CZuError.h"

// The small state files a job hands on to the next ones (the true-up state, the subclient's
// filter record) are written once, together, when the job's walk is over, instead of each
// durably where the job decides it: before the walk their syncs and folder syncs held the scan
// back.
//
// While a job holds the process's set open (Begin), Write keeps a file's content in memory (a
// later write of the same file replaces it) and Read answers it, so the job reads back what it
// wrote. Commit writes every held file as CAtomicFileWriter does (a temporary name, synced,
// renamed), the syncs side by side, and each folder synced once after the renames. A job that
// ends before Commit (a crash, or Discard) leaves the files of the job before as they were: each
// file is whole at every moment, never part of this job's content. Without an open set Write
// writes the file at once (WriteWholeFile) and Read answers nothing.
class CStateFileSet
{
public:
    // Opens the process's set (one job at a time); what an earlier job left uncommitted is dropped.
    static void Begin();
    // Writes every held file and closes the set; later writes go straight to the disk. The first
    // failure is answered; a file that failed is left as it was, the others are still written.
    static CZuError Commit();
    // Closes the set without writing anything.
    static void Discard();
    static bool IsOpen();

    static CZuError Write(const std::string& path, const std::string& content, mode_t mode = 0640);
    // Write's first half: true when the open set took the content; false when no set is open (the
    // caller writes the file itself).
    static bool Hold(const std::string& path, const std::string& content, mode_t mode = 0640);
    // The content the open set holds for path: false when it holds none (read the file).
    static bool Read(const std::string& path, std::string& content);
};
