#pragma once
#include <list>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/Storage/FileExtentRecord.h"

struct sqlite3;

// The extent table of a job: the container records of the files that the backup reads in
// several streams, keyed by the file's GUID and the bitmap page id.
//
// Stand-in storage: an SQLite database "<name>.dat" in the given folder (created 0640, never
// through a symbolic link), with "<name>.idx" beside it, a one-line text naming the format
// ("FileExtentTable 1"). Every work-file removal pattern "FileExtent*" takes both, and the
// database's transient journal. Table "FileExtentRecords": guid (blob, the GUID field's bytes up
// to its first zero), page_id, reserved1, bitmap (blob, 256 bytes), extent_number, reserved2,
// reserved3, path (blob, the path field's bytes up to its first zero); primary key (guid,
// page_id). Writes go into one transaction that Commit, CloseTable or the destructor commits, so
// a job that dies midway leaves the table as it was at the last commit. Values are bound as parameters, never spliced.
// One thread at a time.
class CFileExtentTable
{
public:
    CFileExtentTable();
    virtual ~CFileExtentTable();

    // Opens the named table in the folder. bReadOnly false: creates it when missing; true: opens
    // an existing table for reading only. A second Initialize closes the first table.
    CZuError Initialize(const std::string& strFolder, bool bReadOnly, const std::string& strTableName);
    // Replaces the list with the records stored under the GUID (compared byte for byte), in
    // page order. The last argument is unused.
    CZuError SearchRecords(const std::string& strGuid, std::list<FileExtentRecord>& records, int nReserved);
    // Stores the record, replacing one with the same GUID and page id. The flag is unused.
    CZuError UpdateOrInsertRecord(const FileExtentRecord& record, bool bReserved);
    // Makes the records stored so far durable and visible to other readers.
    CZuError Commit();
    // Commits the open transaction and closes the table; closing a closed table succeeds.
    CZuError CloseTable();
    bool IsOpen() const { return m_pDb != nullptr; }

    static std::string GetDefaultTableName() { return "FileExtentTable"; }
    // The database file and the format file of a table in a folder.
    static std::string DataFileOf(const std::string& strFolder, const std::string& strTableName);
    static std::string IndexFileOf(const std::string& strFolder, const std::string& strTableName);

private:
    CZuError Execute(const char* sql);
    CZuError SqlError(const FXCodeLocation& location, const char* what) const;

    sqlite3* m_pDb;
    bool m_bInTransaction;
    std::string m_strDataFile;

    CFileExtentTable(const CFileExtentTable&) = delete;
    CFileExtentTable& operator=(const CFileExtentTable&) = delete;
};

typedef std::shared_ptr<CFileExtentTable> CFileExtentTablePtr;
