#include "Platform/Storage/CFileExtentTable.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"

namespace
{
const char kFormatLine[] = "FileExtentTable 1\n";

const char kCreate[] =
    "CREATE TABLE IF NOT EXISTS FileExtentRecords (guid BLOB NOT NULL, page_id INTEGER NOT NULL, "
    "reserved1 INTEGER NOT NULL, bitmap BLOB NOT NULL, extent_number INTEGER NOT NULL, reserved2 INTEGER NOT NULL, "
    "reserved3 INTEGER NOT NULL, path BLOB NOT NULL, PRIMARY KEY (guid, page_id))";
const char kInsert[] =
    "INSERT OR REPLACE INTO FileExtentRecords (guid, page_id, reserved1, bitmap, extent_number, reserved2, reserved3, "
    "path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
const char kSelectAll[] =
    "SELECT guid, page_id, bitmap, extent_number, path FROM FileExtentRecords ORDER BY path, guid, page_id";
const char kSelect[] =
    "SELECT page_id, reserved1, bitmap, extent_number, reserved2, reserved3, path FROM FileExtentRecords "
    "WHERE guid = ?1 ORDER BY page_id";

// Bytes of a fixed text field up to its first zero byte.
size_t FieldLength(const char* field, size_t size)
{
    const void* end = memchr(field, 0, size);
    return end ? size_t(static_cast<const char*>(end) - field) : size;
}

// A prepared statement, finalised on every way out.
class CStatement
{
public:
    CStatement(sqlite3* db, const char* sql) : m_pStmt(nullptr) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_pStmt, nullptr); }
    ~CStatement() { sqlite3_finalize(m_pStmt); }
    int Prepared() const { return m_rc; }
    sqlite3_stmt* Get() const { return m_pStmt; }

private:
    sqlite3_stmt* m_pStmt;
    int m_rc;
};

// Creates the database file with our mode when it is missing; never follows a link.
CZuError CreateDataFile(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd >= 0)
    {
        close(fd);
        return CZuError::Success();
    }
    if (errno == EEXIST)
        return CZuError::Success();
    return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot create extent table [%s]", path.c_str());
}
}  // namespace

CFileExtentTable::CFileExtentTable() : m_pDb(nullptr), m_bInTransaction(false) {}

CFileExtentTable::~CFileExtentTable()
{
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

CZuError CFileExtentTable::SqlError(const FXCodeLocation& location, const char* what) const
{
    return FXErrorUtil::ErrorWin32(location, 1359, "%s failed for extent table [%s]: %s", what, m_strDataFile.c_str(),
                                   m_pDb ? sqlite3_errmsg(m_pDb) : "no database");
}

CZuError CFileExtentTable::Execute(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_pDb, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return CZuError::Success();
    CZuError error = FXErrorUtil::ErrorWin32(FXLOC, 1359, "SQL failed for extent table [%s]: %s", m_strDataFile.c_str(),
                                             message ? message : "unknown error");
    sqlite3_free(message);
    return error;
}

CZuError CFileExtentTable::Initialize(const std::string& strFolder, bool bReadOnly, const std::string& strTableName)
{
    CZuError error = CloseTable();
    if (error.IsError())
        return error.Push(FXLOC);
    if (strTableName.empty() || strTableName.find('/') != std::string::npos)
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "Invalid extent table name [%s]", strTableName.c_str());
    m_strDataFile = DataFileOf(strFolder, strTableName);
    const std::string strIndex = IndexFileOf(strFolder, strTableName);
    if (!bReadOnly)
    {
        error = CreateDataFile(m_strDataFile);
        if (error.IsError())
            return error.Push(FXLOC);
        if (!FXPath::DoesPathExist(strIndex))
        {
            error = CAtomicFileWriter::WriteWholeFile(strIndex, kFormatLine);
            if (error.IsError())
                return error.Push(FXLOC, "Cannot write extent table format file [%s]", strIndex.c_str());
        }
    }
    // The format file is the table's mark: a table without it whole, or with another one, is not
    // this format's and is not read (its records would be taken for what they are not).
    if (bReadOnly || FXPath::DoesPathExist(strIndex))
    {
        std::string text;
        error = FXFile::ReadWholeFile(strIndex, text, FXFile::eReadSmallFile);
        if (error.IsError() || text != kFormatLine)
            return FXErrorUtil::ErrorWin32(FXLOC, 13,
                                           "The extent table format file [%s] is incomplete or damaged: it does not hold "
                                           "the line \"FileExtentTable 1\"%s%s",
                                           strIndex.c_str(), error.IsError() ? ": " : "",
                                           error.IsError() ? error.AsString(eErrorOutputText).c_str() : "");
    }
    const int flags = (bReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(m_strDataFile.c_str(), &m_pDb, flags, nullptr) != SQLITE_OK)
    {
        error = SqlError(FXLOC, "Open");
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        return error;
    }
    sqlite3_extended_result_codes(m_pDb, 1);
    if (!bReadOnly)
    {
        error = Execute(kCreate);
        if (error.IsError())
        {
            sqlite3_close(m_pDb);
            m_pDb = nullptr;
            return error.Push(FXLOC);
        }
    }
    return CZuError::Success();
}

CZuError CFileExtentTable::SearchRecords(const std::string& strGuid, std::list<FileExtentRecord>& records, int)
{
    records.clear();
    if (!m_pDb)
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "Extent table is not open");
    CStatement select(m_pDb, kSelect);
    if (select.Prepared() != SQLITE_OK)
        return SqlError(FXLOC, "Prepare search");
    const size_t guidLength = std::min(strGuid.size(), FileExtentRecord::kGuidBytes);
    sqlite3_bind_blob(select.Get(), 1, strGuid.data(), int(guidLength), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(select.Get())) == SQLITE_ROW)
    {
        records.emplace_back();
        FileExtentRecord& record = records.back();
        memcpy(record.m_szGuid, strGuid.data(), guidLength);
        record.m_ullPageId = uint64_t(sqlite3_column_int64(select.Get(), 0));
        record.m_ullReserved1 = uint64_t(sqlite3_column_int64(select.Get(), 1));
        const void* bitmap = sqlite3_column_blob(select.Get(), 2);
        const int bitmapBytes = sqlite3_column_bytes(select.Get(), 2);
        if (bitmap)
            memcpy(record.m_bitmap, bitmap, std::min(size_t(bitmapBytes), sizeof(record.m_bitmap)));
        record.m_ullExtentNumber = uint64_t(sqlite3_column_int64(select.Get(), 3));
        record.m_ullReserved2 = uint64_t(sqlite3_column_int64(select.Get(), 4));
        record.m_ullReserved3 = uint64_t(sqlite3_column_int64(select.Get(), 5));
        const void* path = sqlite3_column_blob(select.Get(), 6);
        const int pathBytes = sqlite3_column_bytes(select.Get(), 6);
        if (path)
            memcpy(record.m_szPath, path, std::min(size_t(pathBytes), sizeof(record.m_szPath)));
    }
    if (rc != SQLITE_DONE)
        return SqlError(FXLOC, "Search");
    return CZuError::Success();
}

CZuError CFileExtentTable::UpdateOrInsertRecord(const FileExtentRecord& record, bool)
{
    if (!m_pDb)
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "Extent table is not open");
    if (!m_bInTransaction)
    {
        CZuError error = Execute("BEGIN IMMEDIATE");
        if (error.IsError())
            return error.Push(FXLOC);
        m_bInTransaction = true;
    }
    CStatement insert(m_pDb, kInsert);
    if (insert.Prepared() != SQLITE_OK)
        return SqlError(FXLOC, "Prepare insert");
    sqlite3_stmt* stmt = insert.Get();
    sqlite3_bind_blob(stmt, 1, record.m_szGuid, int(FieldLength(record.m_szGuid, sizeof(record.m_szGuid))),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, sqlite3_int64(record.m_ullPageId));
    sqlite3_bind_int64(stmt, 3, sqlite3_int64(record.m_ullReserved1));
    sqlite3_bind_blob(stmt, 4, record.m_bitmap, int(sizeof(record.m_bitmap)), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 5, sqlite3_int64(record.m_ullExtentNumber));
    sqlite3_bind_int64(stmt, 6, sqlite3_int64(record.m_ullReserved2));
    sqlite3_bind_int64(stmt, 7, sqlite3_int64(record.m_ullReserved3));
    sqlite3_bind_blob(stmt, 8, record.m_szPath, int(FieldLength(record.m_szPath, sizeof(record.m_szPath))),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_DONE)
        return SqlError(FXLOC, "Insert");
    return CZuError::Success();
}

CZuError CFileExtentTable::Commit()
{
    if (!m_pDb || !m_bInTransaction)
        return CZuError::Success();
    m_bInTransaction = false;
    CZuError error = Execute("COMMIT");
    if (error.IsError())
    {
        sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CFileExtentTable::CloseTable()
{
    if (!m_pDb)
        return CZuError::Success();
    CZuError error = Commit();
    if (sqlite3_close(m_pDb) != SQLITE_OK && !error.IsError())
        error = SqlError(FXLOC, "Close");
    m_pDb = nullptr;
    return error;
}

bool CFileExtentTable::HasUncommittedExtent(const FileExtentRecord& record)
{
    const uint64_t ullPerPage = uint64_t(FileExtentRecord::GetBitMapPageSize()) * 8;
    const uint64_t ullFirst = record.m_ullPageId * ullPerPage;
    if (record.m_ullExtentNumber <= ullFirst)
        return false;
    const uint64_t ullCount = std::min(ullPerPage, record.m_ullExtentNumber - ullFirst);
    for (uint64_t i = 0; i < ullCount; ++i)
        if ((record.m_bitmap[i / 8] & (1u << (i % 8))) == 0)
            return true;
    return false;
}

CZuError CFileExtentTable::GenerateCollectFile(const std::string& strPath, uint64_t ullVersion, bool& bGenerated,
                                               bool bUncommittedOnly, bool bAppend)
{
    bGenerated = false;
    if (!m_pDb)
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "Extent table is not open");
    if (ullVersion != 1)
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "Unknown container collect version %llu", (unsigned long long)ullVersion);
    if (bAppend)
        return FXErrorUtil::ErrorWin32(FXLOC, 50, "Appending to a container collect file is not offered");
    CStatement select(m_pDb, kSelectAll);
    if (select.Prepared() != SQLITE_OK)
        return SqlError(FXLOC, "Prepare container listing");
    // Lines are written as they come (a table may list millions of files), into a file that
    // takes its name only once complete; it is opened with the first qualifying file.
    CAtomicFileWriter writer(strPath);
    std::string strText;
    std::string strGuid, strLine;
    bool bQualified = false;
    uint64_t ullFiles = 0;
    CZuError writeError;
    auto flush = [&](size_t minimum) {
        if (!writeError.IsError() && !strText.empty() && strText.size() >= minimum)
        {
            writeError = writer.Write(strText);
            strText.clear();
        }
    };
    auto endFile = [&] {
        if (bQualified)
        {
            if (ullFiles == 0 && !writeError.IsError())
                writeError = writer.Open();
            if (!writeError.IsError())
                strText += strLine + "\n";
            ++ullFiles;
            flush(size_t(256) << 10);
        }
        bQualified = false;
    };
    std::unique_ptr<FileExtentRecord> ptrRecord(new FileExtentRecord());
    int rc = SQLITE_DONE;
    // A failed write ends the listing: the rest of the table is not read for nothing.
    while (!writeError.IsError() && (rc = sqlite3_step(select.Get())) == SQLITE_ROW)
    {
        const void* guid = sqlite3_column_blob(select.Get(), 0);
        const std::string strRowGuid(guid ? static_cast<const char*>(guid) : "", size_t(sqlite3_column_bytes(select.Get(), 0)));
        const void* path = sqlite3_column_blob(select.Get(), 4);
        const std::string strRowPath(path ? static_cast<const char*>(path) : "", size_t(sqlite3_column_bytes(select.Get(), 4)));
        if (strRowGuid != strGuid || strRowPath != strLine)
        {
            endFile();
            strGuid = strRowGuid;
            strLine = strRowPath;
            if (strLine.find_first_of("\r\n") != std::string::npos)
                return FXErrorUtil::ErrorWin32(FXLOC, 13, "A container text of extent table [%s] holds a line break",
                                               m_strDataFile.c_str());
        }
        if (bQualified)
            continue;
        ptrRecord->initialize();
        ptrRecord->m_ullPageId = uint64_t(sqlite3_column_int64(select.Get(), 1));
        const void* bitmap = sqlite3_column_blob(select.Get(), 2);
        if (bitmap)
            memcpy(ptrRecord->m_bitmap, bitmap,
                   std::min(size_t(sqlite3_column_bytes(select.Get(), 2)), sizeof(ptrRecord->m_bitmap)));
        ptrRecord->m_ullExtentNumber = uint64_t(sqlite3_column_int64(select.Get(), 3));
        bQualified = !bUncommittedOnly || HasUncommittedExtent(*ptrRecord);
    }
    if (writeError.IsError())
        return writeError.Push(FXLOC, "Cannot write the container collect file [%s]", strPath.c_str());
    if (rc != SQLITE_DONE)
        return SqlError(FXLOC, "Container listing");
    endFile();
    if (ullFiles == 0)
    {
        LOG(1, "Extent table [%s] holds no %scontainer items", m_strDataFile.c_str(), bUncommittedOnly ? "uncommitted " : "");
        return CZuError::Success();
    }
    flush(0);
    CZuError error = writeError.IsError() ? writeError : writer.Commit(true);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot write the container collect file [%s]", strPath.c_str());
    LOG(1, "Wrote %llu container items of extent table [%s] to [%s]", (unsigned long long)ullFiles,
        m_strDataFile.c_str(), strPath.c_str());
    bGenerated = true;
    return CZuError::Success();
}
