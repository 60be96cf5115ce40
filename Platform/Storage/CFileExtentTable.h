#pragma once
#include <list>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/Storage/CSQLiteDatabase.h"
#include "Platform/Storage/FileExtentRecord.h"
#include "Platform/Storage/IExtentContainerTable.h"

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
//
// Container collect file (GenerateCollectFile): one line per file of the table, the file's
// container text (the record's path field, "%CONTAINER%<flags><path>:...") and "\n", in path
// order. A bit of a record's bitmap marks one extent of its page as committed (bit i of byte b:
// extent page * 2048 + b * 8 + i); a file is uncommitted while one of its extents is not.
class CFileExtentTable : public IExtentContainerTable
{
public:
    CFileExtentTable();
    virtual ~CFileExtentTable();

    // Opens the named table in the folder. bReadOnly false: creates it when missing; true: opens
    // an existing table for reading only. A second Initialize closes the first table.
    CZuError Initialize(const std::string& strFolder, bool bReadOnly, const std::string& strTableName) override;
    // Replaces the list with the records stored under the GUID (compared byte for byte), in
    // page order. The last argument is unused.
    CZuError SearchRecords(const std::string& strGuid, std::list<FileExtentRecord>& records, int nReserved);
    // Stores the record, replacing one with the same GUID and page id. The flag is unused.
    CZuError UpdateOrInsertRecord(const FileExtentRecord& record, bool bReserved);
    // Makes the records stored so far durable and visible to other readers.
    CZuError Commit();
    // Writes the container collect file of the files with an uncommitted extent (every file when
    // bUncommittedOnly is false) to the path, whole or not at all (temporary name, renamed when
    // complete); bGenerated tells whether one was written: none is when no file qualifies.
    // Version 1 only (else Win32 87); appending is not offered (Win32 50). A record whose
    // container text holds a line break is Win32 13.
    CZuError GenerateCollectFile(const std::string& strPath, uint64_t ullVersion, bool& bGenerated,
                                 bool bUncommittedOnly, bool bAppend) override;
    // Commits the open transaction and closes the table; closing a closed table succeeds.
    CZuError CloseTable();
    bool IsOpen() const { return m_db.IsOpen(); }

    static std::string GetDefaultTableName() { return "FileExtentTable"; }
    // The database file and the format file of a table in a folder.
    static std::string DataFileOf(const std::string& strFolder, const std::string& strTableName);
    static std::string IndexFileOf(const std::string& strFolder, const std::string& strTableName);

private:
    // Whether an extent of the record's page is not marked committed in its bitmap.
    static bool HasUncommittedExtent(const FileExtentRecord& record);

    CSQLiteDatabase m_db;
    bool m_bInTransaction;
    std::string m_strDataFile;

    CFileExtentTable(const CFileExtentTable&) = delete;
    CFileExtentTable& operator=(const CFileExtentTable&) = delete;
};

typedef std::shared_ptr<CFileExtentTable> CFileExtentTablePtr;
