#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/CZuError.h"

class CAtomicFileWriter;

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
//
// The work files a job finishes after its walk (the failure list, the split configuration, the
// mount configuration) join the set the same way: Write for a content in memory, Defer for a
// writer that holds its content in its temporary file already. Commit puts them all in place as
// one step, so that they cost one round of syncs instead of one each. So do the collect files
// (CFlatCollectFile::CloseWithJobFiles): the steps after the walk that append to them (ancestor
// folders, the results folder's entries) take the writer back (TakeBack) and hand it over again,
// so each collect file is synced, renamed and its folder synced once, with the job's other files. Whoever saved through the
// set hears of a failure only from Commit, so Commit's error fails the job.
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
    // Takes a writer whose temporary file holds the file's whole content (not yet synced) to be
    // put in place by Commit; a writer or content held for the same path is replaced. False when
    // no set is open: the writer is left to the caller, who commits it itself.
    static bool Defer(std::unique_ptr<CAtomicFileWriter>& ptrWriter);
    // The paths of every file the open set will put in place: a listing of their folder names
    // them as the files they are about to be.
    static std::vector<std::string> HeldPaths();
    // The writer handed over for path (Defer), taken out of the set with its content, for a later
    // step of the job that appends to the file or needs it in place now; null when none is held.
    static std::unique_ptr<CAtomicFileWriter> TakeBack(const std::string& path);
    // The temporary file that holds the content of the writer handed over for path (empty when
    // none is held): a step that only reads the file reads it there.
    static std::string HeldTemporaryPath(const std::string& path);
    // Drops what the set holds for path (a writer's temporary file is removed): the file is not
    // put in place by this job after all. False when nothing was held.
    static bool Drop(const std::string& path);
};
