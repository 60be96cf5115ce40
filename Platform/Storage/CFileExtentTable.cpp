/*
 * Stores per-file extent bitmaps, split into pages, in an SQLite database with a small format file
 * beside it, and lists the files they belong to. Initialize must succeed before records are
 * searched, written or listed. The first write opens a transaction that later writes share until
 * Commit or CloseTable ends it. GenerateCollectFile walks the rows sorted by file and writes one
 * line for each file that qualifies.
 */
#include "Platform/Storage/CFileExtentTable.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/CSQLiteStatement.h"

namespace
{
// Compared with the whole content of the format file, line end included, so a file cut short or
// with further text is refused.
const char kFormatLine[] = "FileExtentTable 1\n";

// One row is one bitmap page of one guid. The primary key is what makes the INSERT OR REPLACE
// below overwrite a page that is written again instead of adding a second row.
const char kCreate[] =
    "CREATE TABLE IF NOT EXISTS FileExtentRecords (guid BLOB NOT NULL, page_id INTEGER NOT NULL, "
    "reserved1 INTEGER NOT NULL, bitmap BLOB NOT NULL, extent_number INTEGER NOT NULL, reserved2 INTEGER NOT NULL, "
    "reserved3 INTEGER NOT NULL, path BLOB NOT NULL, PRIMARY KEY (guid, page_id))";
const char kInsert[] =
    "INSERT OR REPLACE INTO FileExtentRecords (guid, page_id, reserved1, bitmap, extent_number, reserved2, reserved3, "
    "path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// GenerateCollectFile relies on this order: it notices a new file only by a change from the
// previous row, so the pages of one path and guid must be adjacent.
const char kSelectAll[] =
    "SELECT guid, page_id, bitmap, extent_number, path FROM FileExtentRecords ORDER BY path, guid, page_id";
const char kSelect[] =
    "SELECT page_id, reserved1, bitmap, extent_number, reserved2, reserved3, path FROM FileExtentRecords "
    "WHERE guid = ?1 ORDER BY page_id";

// Bytes of a fixed text field up to its first zero byte.
size_t FieldLength(const char* field, size_t size)
{
    // A field filled to its last byte has no zero byte; its full size is then the length, and
    // nothing past the field is read.
    const void* end = memchr(field, 0, size);
    return end ? size_t(static_cast<const char*>(end) - field) : size;
}

}  // namespace

CFileExtentTable::CFileExtentTable() : m_bInTransaction(false) {}

CFileExtentTable::~CFileExtentTable()
{
    // Closing commits, so writes still pending are kept when the object goes away without a call
    // to Commit. A destructor cannot return the error, hence the log.
    CZuError error = CloseTable();
    if (error.IsError())
        LOG(-1, "Closing the extent table failed: %s", error.AsString().c_str());
}

std::string CFileExtentTable::DataFileOf(const std::string& strFolder, const std::string& strTableName)
{
    std::string path = strFolder;
    FXPath::Append(path, strTableName + ".dat", 0);
    return path;
}

std::string CFileExtentTable::IndexFileOf(const std::string& strFolder, const std::string& strTableName)
{
    std::string path = strFolder;
    FXPath::Append(path, strTableName + ".idx", 0);
    return path;
}

CZuError CFileExtentTable::Initialize(const std::string& strFolder, bool bReadOnly, const std::string& strTableName)
{
    // An object can be initialized again: the table open until now is committed and closed first,
    // and if that fails the new one is not opened.
    CZuError error = CloseTable();
    if (error.IsError())
        return error.Push(FXLOC);
    // The name becomes part of two file names; a slash in it would lead out of strFolder.
    if (strTableName.empty() || strTableName.find('/') != std::string::npos)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Invalid extent table name [%s]", strTableName.c_str());
    m_strDataFile = DataFileOf(strFolder, strTableName);
    const std::string strIndex = IndexFileOf(strFolder, strTableName);
    // A table to write: its database file is made (0640, never through a link) before its format
    // file. A table to read is opened once its format file is found right.
    if (!bReadOnly)
        error = m_db.Open(m_strDataFile, CSQLiteDatabase::eCreateOrOpen, 0);
    // An existing format file is never overwritten, so one that belongs to another format reaches
    // the check below and is refused.
    if (!error.IsError() && !bReadOnly && !FXPath::DoesPathExist(strIndex))
    {
        error = CAtomicFileWriter::WriteWholeFile(strIndex, kFormatLine);
        if (error.IsError())
            error.Push(FXLOC, "Cannot write extent table format file [%s]", strIndex.c_str());
    }
    // The format file is the table's mark: a table without it whole, or with another one, is not
    // this format's and is not read (its records would be taken for what they are not).
    if (!error.IsError() && (bReadOnly || FXPath::DoesPathExist(strIndex)))
    {
        // A format file written just above is read back here too, so a new table passes the same
        // check as an old one.
        std::string text;
        CZuError readError = FXFile::ReadWholeFile(strIndex, text, FXFile::eReadSmallFile);
        if (readError.IsError() || text != kFormatLine)
            error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                            "The extent table format file [%s] is incomplete or damaged: it does not hold "
                                            "the line \"FileExtentTable 1\"%s%s",
                                            strIndex.c_str(), readError.IsError() ? ": " : "",
                                            readError.IsError() ? readError.AsString(eErrorOutputText).c_str() : "");
    }
    // The records table is created only after the format check, so a database with a wrong format
    // file gets no table from here. A reader opens its database at this point and creates nothing.
    if (!error.IsError())
        error = bReadOnly ? m_db.Open(m_strDataFile, CSQLiteDatabase::eReadOnly, 0) : m_db.Execute(kCreate);
    if (error.IsError())
    {
        FXErrorUtil::Ignore(m_db.Close(), FXLOC, "the open failure is the one reported");
        return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CFileExtentTable::SearchRecords(const std::string& strGuid, std::list<FileExtentRecord>& records, int)
{
    records.clear();
    if (!m_db.IsOpen())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "Extent table is not open");
    CSQLiteStatement select;
    CZuError error = select.Prepare(m_db, kSelect);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot search extent table [%s]", m_strDataFile.c_str());
    // The guid is cut to the length a record can hold, which also bounds the memcpy into m_szGuid
    // below.
    const size_t guidLength = std::min(strGuid.size(), FileExtentRecord::kGuidBytes);
    select.BindBlob(1, strGuid.data(), guidLength);
    bool bRow = false;
    // A failed step leaves the loop like the end of the rows does; the error check after it tells
    // them apart. The records read until then stay in the list.
    while (!(error = select.Step(bRow)).IsError() && bRow)
    {
        records.emplace_back();
        FileExtentRecord& record = records.back();
        memcpy(record.m_szGuid, strGuid.data(), guidLength);
        record.m_ullPageId = uint64_t(select.ColumnInt64(0));
        record.m_ullReserved1 = uint64_t(select.ColumnInt64(1));
        const std::string bitmap = select.ColumnBlob(2);
        // A stored blob may be shorter or longer than the field, so the smaller size is copied.
        // The path below is handled the same way.
        memcpy(record.m_bitmap, bitmap.data(), std::min(bitmap.size(), sizeof(record.m_bitmap)));
        record.m_ullExtentNumber = uint64_t(select.ColumnInt64(3));
        record.m_ullReserved2 = uint64_t(select.ColumnInt64(4));
        record.m_ullReserved3 = uint64_t(select.ColumnInt64(5));
        const std::string path = select.ColumnBlob(6);
        memcpy(record.m_szPath, path.data(), std::min(path.size(), sizeof(record.m_szPath)));
    }
    if (error.IsError())
        return error.Push(FXLOC, "Cannot search extent table [%s]", m_strDataFile.c_str());
    return CZuError::Success();
}

CZuError CFileExtentTable::UpdateOrInsertRecord(const FileExtentRecord& record, bool)
{
    if (!m_db.IsOpen())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "Extent table is not open");
    // The transaction is opened by the first write and left open, so a run of records costs one
    // commit rather than one each. Until Commit succeeds, none of them is durable.
    if (!m_bInTransaction)
    {
        CZuError error = m_db.Execute("BEGIN IMMEDIATE");
        if (error.IsError())
            return error.Push(FXLOC);
        m_bInTransaction = true;
    }
    CSQLiteStatement insert;
    CZuError error = insert.Prepare(m_db, kInsert);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot insert into extent table [%s]", m_strDataFile.c_str());
    // The guid and path are stored without their zero padding. A search binds the bare guid text,
    // and SQLite compares blobs by every byte and by length, so padded keys would not match.
    insert.BindBlob(1, record.m_szGuid, FieldLength(record.m_szGuid, sizeof(record.m_szGuid)));
    // SQLite integers are signed 64-bit: a value from 2^63 up is stored as a negative number, and
    // the reverse cast when reading restores it.
    insert.BindInt64(2, int64_t(record.m_ullPageId));
    insert.BindInt64(3, int64_t(record.m_ullReserved1));
    insert.BindBlob(4, record.m_bitmap, sizeof(record.m_bitmap));
    insert.BindInt64(5, int64_t(record.m_ullExtentNumber));
    insert.BindInt64(6, int64_t(record.m_ullReserved2));
    insert.BindInt64(7, int64_t(record.m_ullReserved3));
    insert.BindBlob(8, record.m_szPath, FieldLength(record.m_szPath, sizeof(record.m_szPath)));
    int nChanged = 0;
    error = insert.Run(nChanged);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot insert into extent table [%s]", m_strDataFile.c_str());
    return CZuError::Success();
}

CZuError CFileExtentTable::Commit()
{
    if (!m_db.IsOpen() || !m_bInTransaction)
        return CZuError::Success();
    // Cleared before the attempt, because CommitOrRollBack is taken to end the transaction either
    // way; the next write then begins a new one.
    m_bInTransaction = false;
    CZuError error = m_db.CommitOrRollBack();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CFileExtentTable::CloseTable()
{
    if (!m_db.IsOpen())
        return CZuError::Success();
    // The commit comes first as it needs the open connection, and the connection is closed even
    // when the commit fails. If both fail, the commit's error is returned, since it concerns the
    // records.
    CZuError error = Commit();
    CZuError closed = m_db.Close();
    if (error.IsError())
        return error.Push(FXLOC);
    if (closed.IsError())
        return closed.Push(FXLOC);
    return CZuError::Success();
}

bool CFileExtentTable::HasUncommittedExtent(const FileExtentRecord& record)
{
    // Each bitmap byte covers eight extents. With a bitmap of 4 bytes, say, a page covers 32, so
    // page 2 begins at extent 64.
    const uint64_t ullPerPage = uint64_t(FileExtentRecord::GetBitMapPageSize()) * 8;
    const uint64_t ullFirst = record.m_ullPageId * ullPerPage;
    // m_ullExtentNumber is used as an exclusive end: a page that begins at or past it has no
    // extents to test. The test also keeps the subtraction below from wrapping.
    if (record.m_ullExtentNumber <= ullFirst)
        return false;
    // The last page may be partly used. With 32 extents a page, page 2 and an extent number of 70,
    // only bits 0 to 5 are tested; the clear bits after them stand for no extent.
    const uint64_t ullCount = std::min(ullPerPage, record.m_ullExtentNumber - ullFirst);
    // Bits count from the lowest of each byte: i = 10 is byte 1, mask 4. The first clear bit
    // settles the answer.
    for (uint64_t i = 0; i < ullCount; ++i)
        if ((record.m_bitmap[i / 8] & (1u << (i % 8))) == 0)
            return true;
    return false;
}

CZuError CFileExtentTable::GenerateCollectFile(const std::string& strPath, uint64_t ullVersion, bool& bGenerated,
                                               bool bUncommittedOnly, bool bAppend)
{
    // Set to true only at the very end, so an error and a table with nothing to list both leave it
    // false; the return value tells those two apart.
    bGenerated = false;
    if (!m_db.IsOpen())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "Extent table is not open");
    if (ullVersion != 1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Unknown container collect version %llu", (unsigned long long)ullVersion);
    if (bAppend)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "Appending to a container collect file is not offered");
    CSQLiteStatement select;
    // The listing uses the connection that writes the records, so it also sees rows of a
    // transaction not yet committed.
    CZuError error = select.Prepare(m_db, kSelectAll);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot list the containers of extent table [%s]", m_strDataFile.c_str());
    // Lines are written as they come (a table may list millions of files), into a file that
    // takes its name only once complete; it is opened with the first qualifying file.
    CAtomicFileWriter writer(strPath);
    std::string strText;
    std::string strGuid, strLine;
    bool bQualified = false;
    uint64_t ullFiles = 0;
    CZuError writeError;
    // Passes the gathered text on once it has reached the minimum size. After a failed write it
    // does nothing, so the first error is kept.
    auto flush = [&](size_t minimum) {
        if (!writeError.IsError() && !strText.empty() && strText.size() >= minimum)
        {
            writeError = writer.Write(strText);
            strText.clear();
        }
    };
    // Closes the group of rows of one file and adds its line if a page qualified. It runs at each
    // change of file and once after the loop; before the first file bQualified is false and
    // nothing is written.
    auto endFile = [&] {
        if (bQualified)
        {
            // Opened here rather than up front, so a listing without qualifying files never opens
            // the writer.
            if (ullFiles == 0 && !writeError.IsError())
                writeError = writer.Open();
            if (!writeError.IsError())
                strText += strLine + "\n";
            ++ullFiles;
            // Text is gathered to 256 KiB before it is written, which bounds the memory and avoids
            // a write for each line.
            flush(size_t(256) << 10);
        }
        bQualified = false;
    };
    std::unique_ptr<FileExtentRecord> ptrRecord(new FileExtentRecord());
    bool bRow = false;
    // A failed write ends the listing: the rest of the table is not read for nothing.
    while (!writeError.IsError() && !(error = select.Step(bRow)).IsError() && bRow)
    {
        const std::string strRowGuid = select.ColumnBlob(0);
        const std::string strRowPath = select.ColumnBlob(4);
        // Both columns count: two guids with the same path are two groups and can give two equal
        // lines.
        if (strRowGuid != strGuid || strRowPath != strLine)
        {
            endFile();
            strGuid = strRowGuid;
            strLine = strRowPath;
            // The output holds one path per line, so a path with a line break would read as two
            // entries. The whole listing is given up, without a Commit of the writer.
            if (strLine.find_first_of("\r\n") != std::string::npos)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "A container text of extent table [%s] holds a line break",
                                               m_strDataFile.c_str());
        }
        // One qualifying page is enough: if page 0 has a clear bit, pages 1 and 2 of that file are
        // stepped over without reading their bitmaps.
        if (bQualified)
            continue;
        // One record serves all rows, so it is reset first; a bitmap shorter than the field would
        // otherwise keep bytes of the row before.
        ptrRecord->initialize();
        ptrRecord->m_ullPageId = uint64_t(select.ColumnInt64(1));
        const std::string bitmap = select.ColumnBlob(2);
        memcpy(ptrRecord->m_bitmap, bitmap.data(), std::min(bitmap.size(), sizeof(ptrRecord->m_bitmap)));
        ptrRecord->m_ullExtentNumber = uint64_t(select.ColumnInt64(3));
        // Without bUncommittedOnly a file qualifies by its first row, whatever its bitmap holds.
        bQualified = !bUncommittedOnly || HasUncommittedExtent(*ptrRecord);
    }
    if (writeError.IsError())
        return writeError.Push(FXLOC, "Cannot write the container collect file [%s]", strPath.c_str());
    if (error.IsError())
        return error.Push(FXLOC, "Cannot list the containers of extent table [%s]", m_strDataFile.c_str());
    // No row follows the last file to signal its end, so its group is closed here. This can still
    // set writeError, which is checked before the commit below.
    endFile();
    if (ullFiles == 0)
    {
        LOG(1, "Extent table [%s] holds no %scontainer items", m_strDataFile.c_str(), bUncommittedOnly ? "uncommitted " : "");
        return CZuError::Success();
    }
    // A minimum of 0 writes whatever is left below the 256 KiB mark.
    flush(0);
    error = writeError.IsError() ? writeError : writer.Commit(true);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot write the container collect file [%s]", strPath.c_str());
    LOG(1, "Wrote %llu container items of extent table [%s] to [%s]", (unsigned long long)ullFiles,
        m_strDataFile.c_str(), strPath.c_str());
    bGenerated = true;
    return CZuError::Success();
}
