#pragma once
#include <sys/types.h>

#include <cstdint>
#include <list>
#include <string>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"

// The record of one delete consumer's deletions: its delete log and, beside it, its intent
// journal, so that no file is ever gone without a line that names it.
//
// Delete log: the job's backup-results file ("backup_<job id>_<n>.log"), one line per file the
// consumer decided on, written after the removal (or the refusal):
//     <path, name-encoded>|<size on disk>|<result: 0 when removed, the error's code otherwise>
// Intent journal: "intent_<job id>_<n>.journal" in the same folder (never taken for a delete
// log), one line per removal, written and on disk (fdatasync) before the file is removed:
//     <path, name-encoded>|<size on disk>|<device>|<inode>
// A removal whose outcome line is missing (the process was killed in between, or the line could
// not be written) is settled by the next attempt of the job (CArchiveDeleteRecovery).
//
// Both files are opened for appending (O_APPEND, O_CLOEXEC, no link followed, 0640); the
// journal is created new. Before an intent is written, room for its outcome line is reserved in
// the delete log (fallocate, the size kept), so that a full file system stops the deleting before
// a removal rather than after it.
//
// Not locked: the consumer writes under its own lock.
class CArchiveDeleteRecord
{
public:
    CArchiveDeleteRecord();
    ~CArchiveDeleteRecord();

    // Opens the delete log (made by the results store) and creates its intent journal.
    CZuError Open(const std::string& strDeleteLogPath);
    // Writes the intent line and waits until it is on disk. An error means the file must stay.
    CZuError WriteIntent(const std::string& strPath, uint64_t ullSize, dev_t dev, ino_t ino);
    // Writes the outcome line.
    CZuError WriteOutcome(const std::string& strPath, uint64_t ullSize, int nCode);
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
    static std::string IntentLine(const std::string& strPath, uint64_t ullSize, dev_t dev, ino_t ino);
    // A line (line feed cut) of each file; false for a line that is not one. The path is decoded.
    static bool ParseOutcome(const std::string& strLine, std::string& strPath, uint64_t& ullSize, int& nCode);
    static bool ParseIntent(const std::string& strLine, std::string& strPath, uint64_t& ullSize, dev_t& dev, ino_t& ino);
    // Appends the whole text to the descriptor (a write cut short is an error naming the file).
    static CZuError AppendAll(int fd, const std::string& strText, const std::string& strPath);

private:
    // Makes sure the delete log has room for this many more bytes.
    CZuError ReserveLogRoom(size_t nBytes);

    std::string m_strLogPath;
    std::string m_strJournalPath;
    auto_handle m_log;
    auto_handle m_journal;
    // Where the delete log ends, and how far room is reserved.
    off_t m_llLogEnd;
    off_t m_llReservedEnd;
};
