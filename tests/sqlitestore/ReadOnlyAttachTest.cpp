// The earlier change store is attached by the name CSQLiteDatabase::ReadOnlyName gives: whatever
// characters its path holds, it is found and read, never written, and a journal found beside it
// is never played back into it.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Storage/CSQLiteDatabase.h"
#include "Platform/Storage/CSQLiteStatement.h"

namespace
{
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool Run(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// A store of 200 rows, and, when asked, a writer that dies in the middle of rewriting them: its
// journal beside the file is hot, and the file holds some of the rewritten pages.
bool MakeStore(const std::string& path, bool bHotJournal)
{
    sqlite3* db = nullptr;
    bool bMade = sqlite3_open(path.c_str(), &db) == SQLITE_OK && Run(db, "PRAGMA journal_mode=DELETE") &&
                 Run(db, "CREATE TABLE t(v BLOB)") &&
                 Run(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200) "
                         "INSERT INTO t SELECT zeroblob(2000) FROM n");
    sqlite3_close(db);
    if (!bMade || !bHotJournal)
        return bMade;
    const pid_t child = fork();
    if (child == 0)
    {
        sqlite3* writer = nullptr;
        const bool bSpilled = sqlite3_open(path.c_str(), &writer) == SQLITE_OK && Run(writer, "PRAGMA cache_size=2") &&
                              Run(writer, "BEGIN") && Run(writer, "UPDATE t SET v=randomblob(2000)");
        _exit(bSpilled ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           access((path + "-journal").c_str(), F_OK) == 0;
}

// Attaches the store by this name to a connection of its own and reads its rows; false when
// SQLite refuses either.
bool AttachAndRead(const std::string& folder, const std::string& name, int& nRows)
{
    CSQLiteDatabase main;
    if (main.Open(folder + "/main.db", CSQLiteDatabase::eCreateOrOpen, 0).IsError())
        return false;
    CSQLiteStatement attach;
    int nChanged = 0;
    if (attach.Prepare(main, "ATTACH DATABASE ?1 AS prev").IsError())
        return false;
    attach.BindText(1, name);
    if (attach.Run(nChanged).IsError())
        return false;
    CSQLiteStatement count;
    bool bRow = false;
    if (count.Prepare(main, "SELECT count(*) FROM prev.t").IsError() || count.Step(bRow).IsError() || !bRow)
        return false;
    nRows = std::atoi(count.ColumnText(0).c_str());
    return true;
}

TEST(ReadOnlyAttachTest, TheEarlierStoreIsReadWhateverItsNameAndNeverWritten)
{
    const std::string base = std::filesystem::temp_directory_path().string() + "/skerro-attach-XXXXXX";
    std::string root(base);
    ASSERT_NE(nullptr, mkdtemp(&root[0]));
    for (const char* odd : {"plain", "with space", "q?mark", "hash#mark", "per%25cent", "ümlaut"})
    {
        SCOPED_TRACE(odd);
        const std::string folder = root + "/" + odd;
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        const std::string store = folder + "/prev.db";

        // Whole: read by the name, all rows there; the name refuses a write.
        ASSERT_TRUE(MakeStore(store, false));
        int nRows = 0;
        ASSERT_TRUE(AttachAndRead(folder, CSQLiteDatabase::ReadOnlyName(store), nRows));
        EXPECT_EQ(200, nRows);
        {
            CSQLiteDatabase main;
            ASSERT_FALSE(main.Open(folder + "/main.db", CSQLiteDatabase::eReadWrite, 0).IsError());
            CSQLiteStatement attach;
            int nChanged = 0;
            ASSERT_FALSE(attach.Prepare(main, "ATTACH DATABASE ?1 AS prev").IsError());
            attach.BindText(1, CSQLiteDatabase::ReadOnlyName(store));
            ASSERT_FALSE(attach.Run(nChanged).IsError());
            EXPECT_TRUE(main.Execute("DELETE FROM prev.t").IsError());
        }

        // With a hot journal beside it: the file stays as it is, the journal too.
        ASSERT_EQ(0, unlink(store.c_str()));
        ASSERT_TRUE(MakeStore(store, true));
        const std::string before = Bytes(store);
        AttachAndRead(folder, CSQLiteDatabase::ReadOnlyName(store), nRows);
        EXPECT_EQ(before, Bytes(store));
        EXPECT_EQ(0, access((store + "-journal").c_str(), F_OK));
        // The control: attached by its plain path, the journal is played back into the file.
        AttachAndRead(folder, store, nRows);
        EXPECT_NE(before, Bytes(store));
    }
    std::filesystem::remove_all(root);
}
}  // namespace
