#pragma once
#include <sys/types.h>

#include <cstdint>
#include <list>
#include <string>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"
#include "Scan/Brindle/CArchiveFileHandle.h"
#include "Scan/Brindle/CArchiveFileIdentity.h"

// The record of removals: a report with one line per file decided on and, beside it, an intent
// journal, so that no file is ever gone without a line that names it. Two kinds of report use it:
//
// The delete log of one delete consumer (Open): the job's backup-results file
// ("backup_<job id>_<n>.log"), one line per file the consumer decided on, written after the
// removal (or the refusal):
//     <path, name-encoded>|<size on disk>|<result: 0 when removed, the error's code otherwise>
// with its journal "intent_<job id>_<n>.journal" in the same folder (never taken for a delete log).
//
// The pruned-stub list of a job (OpenReport): "PrunedStubList_<job id>.qdf", appended to by every
// attempt of the job, one line per pruned stub (its caller's format), with a journal of the
// attempt whose first line records where the list ended when the journal was made:
//     #report <length of the list in bytes>
//
// Journal lines, each written and on disk (fdatasync) before the removal it announces:
//     <path>|<size on disk>|<device>|<inode>|<size>|<mtime>|<ctime>|<btime or ->|<aside name>|
//         <file handle>|<folder handle>
// (an intent: the file's identity, CArchiveFileIdentity; the name of the removal's private folder
// in the file's folder, in which the file has that same name just before its unlink, empty for a
// removal that does not move the file; and the handles of the file and of its folder,
// CArchiveFileHandle, "-" where the file system gives none), and
//     <path>|kept|<aside name>
// (that intent did not remove its file; written before a file moved aside gets its name back, and
// by the stub pruner for each stub it keeps after its intent), and
//     <path>|folder|<aside name>|<private folder handle>
// (the private folder is made, the file not yet moved into it: its handle, CArchiveFileHandle, "-"
// where the file system gives none, finds the folder after someone renamed it; written without a
// wait of its own, it is on disk at the latest with the moved line), and
//     <path>|moved|<aside name>
// (the file is in the private folder, checked, and about to be unlinked there: written once the
// move is done, and on disk before the unlink). The private folder is made before the move, so an
// empty one is no evidence that the file was ever in it: without this line an intent of its form
// (with the handle fields) is recorded as not removed (CArchiveDeleteRecovery).
// Journals written before the identity grew hold intents of four fields, path, size on disk,
// device and inode, and those written before the handles, intents of nine fields (their aside name
// is the file's own name in its folder); they still read. A removal whose report line is missing (the process was
// killed in between, or the line could not be written) is settled by the next attempt of the job
// (CArchiveDeleteRecovery).
//
// Both files are opened for appending (O_APPEND, O_CLOEXEC, no link followed, 0640); the journal
// is created new. Before an intent is written, room for its report line is reserved in the report
// (fallocate, the size kept), so that a full file system stops the removing before a removal
// rather than after it.
//
// Not locked: the consumer writes under its own lock.
class CArchiveDeleteRecord
{
public:
    struct SIntent
    {
        std::string strPath;
        uint64_t ullSize = 0;
        CArchiveFileIdentity identity;
        // The name in the file's folder it is moved to before the unlink (empty in an old intent and
        // for a removal that does not move the file).
        std::string strAside;
        // The handles of the file and of the folder it was judged in (unknown in an older intent).
        CArchiveFileHandle handle;
        CArchiveFileHandle folderHandle;
        // Written by an agent that records the move (an intent with handles): without its moved
        // line the file never reached the private folder.
        bool bRecordsMove = false;
    };

    CArchiveDeleteRecord();
    ~CArchiveDeleteRecord();

    // Opens the delete log (made by the results store) and creates its intent journal.
    CZuError Open(const std::string& strDeleteLogPath);
    // Opens a report appended to across attempts (made when missing) and creates the journal.
    CZuError OpenReport(const std::string& strReportPath, const std::string& strJournalPath);
    // Writes the intent line and waits until it is on disk, with room for a report line of
    // nReportBytes reserved first. An error means the file must stay.
    CZuError WriteIntent(const SIntent& intent, size_t nReportBytes);
    // Writes the intent's kept line, and with bSync waits until it is on disk.
    CZuError WriteKept(const SIntent& intent, bool bSync = true);
    // Writes the intent's folder line (the private folder made, named by its handle).
    CZuError WriteFolder(const SIntent& intent, const CArchiveFileHandle& asideFolder);
    // Writes the intent's moved line and waits until it is on disk.
    CZuError WriteMoved(const SIntent& intent);
    // Writes the delete log's outcome line.
    CZuError WriteOutcome(const std::string& strPath, uint64_t ullSize, int nCode);
    // Writes a whole line (line feed included) to the report.
    CZuError WriteReportLine(const std::string& strLine);
    // Brings both files to disk and closes them; a second call does nothing.
    CZuError Close();
    bool IsOpen() const { return m_log.is_valid(); }

    const std::string& GetDeleteLogPath() const { return m_strLogPath; }
    const std::string& GetIntentJournalPath() const { return m_strJournalPath; }
    int LogDescriptor() const { return m_log.get(); }
    int JournalDescriptor() const { return m_journal.get(); }

    // "<folder>/intent_<job id>_<n>.journal" for "<folder>/backup_<job id>_<n>.log" (any other
    // name: the name with ".intent" appended).
    static std::string IntentJournalOf(const std::string& strDeleteLogPath);
    // The delete logs of every attempt of the job in its folder ("backup_<job id>_<n>.log", no
    // other name), in name order.
    static CZuError DeleteLogsOf(const std::string& strFolder, int64_t llJobId, std::list<std::string>& logs);
    static std::string OutcomeLine(const std::string& strPath, uint64_t ullSize, int nCode);
    static std::string IntentLine(const SIntent& intent);
    // The four-field intent that agents wrote before the identity grew (still read).
    static std::string IntentLine(const std::string& strPath, uint64_t ullSize, dev_t dev, ino_t ino);
    static std::string KeptLine(const SIntent& intent);
    static std::string FolderLine(const SIntent& intent, const CArchiveFileHandle& asideFolder);
    static std::string MovedLine(const SIntent& intent);
    static std::string ReportStartLine(off_t llLength);
    // A line (line feed cut) of each kind; false for a line that is not one. Paths are decoded. An
    // intent of four fields has an identity of device and inode alone (bOnlyInode) and no aside
    // name.
    static bool ParseOutcome(const std::string& strLine, std::string& strPath, uint64_t& ullSize, int& nCode);
    static bool ParseIntent(const std::string& strLine, SIntent& intent);
    static bool ParseKept(const std::string& strLine, std::string& strPath, std::string& strAside);
    static bool ParseFolder(const std::string& strLine, std::string& strPath, std::string& strAside, CArchiveFileHandle& asideFolder);
    static bool ParseMoved(const std::string& strLine, std::string& strPath, std::string& strAside);
    static bool ParseReportStart(const std::string& strLine, off_t& llLength);
    // Appends the whole text to the descriptor (a write cut short is an error naming the file).
    static CZuError AppendAll(int fd, const std::string& strText, const std::string& strPath);
    // Brings the folder of the path to disk (a name made or removed there lasts).
    static CZuError SyncFolderOf(const std::string& strPath);

private:
    // A kept or moved line: "<path>|<word>|<aside name>".
    static bool ParseMark(const std::string& strLine, const char* strWord, std::string& strPath, std::string& strAside);
    // Creates the journal (new), writes its first text, brings it and its folder to disk.
    CZuError CreateJournal(const std::string& strFirstText);
    // Makes sure the report has room for this many more bytes.
    CZuError ReserveLogRoom(size_t nBytes);
    CZuError AppendToJournal(const std::string& strLine, bool bSync = true);

    std::string m_strLogPath;
    std::string m_strJournalPath;
    auto_handle m_log;
    auto_handle m_journal;
    // Where the report ends, and how far room is reserved.
    off_t m_llLogEnd;
    off_t m_llReservedEnd;
};
