#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Storage/CSQLiteDatabase.h"
#include "Platform/Storage/CSQLiteStatement.h"

// The hard-links table of a job: one row per recorded path of a file with several links
// (device, inode, change time, path, GUID text), kept in the results folder. A SQLite database
// "<name>.dat" (table name "hardLinks": "hardLinks.dat"); rows are found by (device, inode) in the
// order they were inserted. Device and inode are stored as the 64-bit pattern of the numbers,
// the change time as a full signed 64-bit number, the path as a blob (names need not be UTF-8).
//
// The table is a work file rebuilt for every job: rows are written in batched transactions
// without synchronous writes; a crash loses the table, and the next job starts a fresh one.
// All calls are serialised by the table's own lock.
class HardLinksTable
{
public:
    HardLinksTable();
    virtual ~HardLinksTable();

    // Opens the table "<folder>/<name>.dat". bReadOnly false opens it for reading and writing and
    // creates it when missing; true opens an existing table read-only. 0 on success; any other
    // value is a failure (logged). No symbolic link in place of the file is followed.
    int setDirectory(const std::string& strFolder, bool bReadOnly, const std::string& strName);
    // Adds one row; 0 on success.
    int insert(uint64_t ullDevice, uint64_t ullInode, int64_t llChangeTime, const std::string& strPath,
               const std::string& strGuid);
    // 1 and the first row of the key (in insertion order) when one exists, else 0.
    int searchFirst(uint64_t ullDevice, uint64_t ullInode, std::string& strPath, int64_t& llChangeTime,
                    std::string& strGuid);
    // 1 and the next row of the key of the last searchFirst while one exists, else 0.
    int searchNext(std::string& strPath, int64_t& llChangeTime);
    // Writes what is pending and closes the database; a closed table answers failures.
    void close();
    // Closes the table and deletes its file.
    void removeTable();

    const std::string& GetFilePath() const { return m_strPath; }

private:
    HardLinksTable(const HardLinksTable&) = delete;
    HardLinksTable& operator=(const HardLinksTable&) = delete;

    void CloseLocked();
    bool CommitLocked();
    int ReadRowLocked(std::string& strPath, int64_t& llChangeTime, std::string* pGuid);

    std::mutex m_mutex;
    std::string m_strPath;
    CSQLiteDatabase m_db;
    CSQLiteStatement m_insert;
    CSQLiteStatement m_search;
    bool m_bReadOnly;
    bool m_bInTransaction;
    uint32_t m_nPendingRows;
};

typedef std::shared_ptr<HardLinksTable> HardLinksTablePtr;
