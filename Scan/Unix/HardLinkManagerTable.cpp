/*
 * Manages the hard-link table on disk and holds two helpers, a file copy and a check that the
 * table opens. One table is shared by the whole process: getHLTableClass returns it while folder
 * and mode match and otherwise closes it and opens another, with the pointer, folder and mode
 * changed together under g_tableLock. DeleteCtreeFiles works on the manager's own pointer and the
 * files in the job results folder, while QueryCtreeTable and hlDebug open a table of their own and
 * leave the shared one alone.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Base/CLogWriter.h"
#include "Base/FXFile.h"
#include "Base/auto_handle.h"
#include "Scan/Unix/HardLinkManager.h"
#include "Scan/Unix/HardLinkManagerBaseException.h"

namespace
{
const char* const kTableName = "hardLinks";

// Guards the process-wide table and its folder and mode.
std::mutex g_tableLock;

// The caller must hold g_tableLock. It is not recursive, so this helper does not lock, and
// getHLTableClass calls it instead of closeHLTableClass, which would lock a second time.
void CloseTableLocked(HardLinksTablePtr& ptrTable, std::string& strFolder, bool& bMode)
{
    if (!ptrTable)
        return;
    LOG(0, "close HLTable for [%s] mode:%d", strFolder.c_str(), bMode ? 1 : 0);
    ptrTable->close();
    ptrTable.reset();
    strFolder.clear();
    bMode = true;
}
}  // namespace

HardLinksTablePtr HardLinkManager::m_ptrHardLinksTable;
std::string HardLinkManager::m_sHardLinksTableDirectory;
bool HardLinkManager::m_bHardLinksTableMode = true;

// Changing folder or mode closes the table for earlier callers too: their pointer stays valid, but
// the table behind it is closed. A null folder closes the current table and returns an empty
// pointer. Folders are compared as text, so "/a" and "/a/" count as different.
HardLinksTablePtr HardLinkManager::getHLTableClass(const char* pszFolder, bool bMode)
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    if (m_ptrHardLinksTable && pszFolder && !m_sHardLinksTableDirectory.empty() &&
        m_sHardLinksTableDirectory == pszFolder && m_bHardLinksTableMode == bMode)
        return m_ptrHardLinksTable;
    CloseTableLocked(m_ptrHardLinksTable, m_sHardLinksTableDirectory, m_bHardLinksTableMode);
    if (!pszFolder)
    {
        LOG(-1, "Directory is not specified for HardLinksTable");
        return HardLinksTablePtr();
    }
    LOG(0, "open HLTable for [%s] mode:%d", pszFolder, bMode ? 1 : 0);
    HardLinksTablePtr ptrTable;
    try
    {
        ptrTable = std::make_shared<HardLinksTable>();
    }
    catch (const std::bad_alloc&)
    {
        LOG(-1, "Failed create instance of HardLinksTable");
        return HardLinksTablePtr();
    }
    if (ptrTable->setDirectory(pszFolder, bMode, kTableName) != 0)
    {
        LOG(-1, "Failed initialize HardLinksTable ([%s],%d)", pszFolder, bMode ? 1 : 0);
        return HardLinksTablePtr();
    }
    // Stored after setDirectory has succeeded, so a failed open leaves no shared table and the
    // next call tries again.
    m_ptrHardLinksTable = ptrTable;
    m_sHardLinksTableDirectory = pszFolder;
    m_bHardLinksTableMode = bMode;
    return ptrTable;
}

void HardLinkManager::closeHLTableClass()
{
    std::lock_guard<std::mutex> lock(g_tableLock);
    CloseTableLocked(m_ptrHardLinksTable, m_sHardLinksTableDirectory, m_bHardLinksTableMode);
}

// Leaves the folder without table files except for an empty one under the bare table name. The
// shared pointer is not reset here, so a caller that wants a new table calls closeHLTableClass
// before getHLTableClass, as InsertEntryInHCollectFile does; otherwise matching folder and mode
// would bring back the closed object.
void HardLinkManager::DeleteCtreeFiles()
{
    LOG(0, "+++++++Deleting hardlink table");
    if (m_ptrHLTable)
    {
        m_ptrHLTable->close();
        m_ptrHLTable->removeTable();
        m_ptrHLTable.reset();
    }
    const std::string strBase = m_sJobResultsDir + "/" + kTableName;
    for (const char* pszExtension : {".dat", ".idx", ""})
    {
        const std::string strPath = strBase + pszExtension;
        LOG(2, "+++++++Remving %s ++++++++++.", strPath.c_str());
        // A file that is already absent is the wanted result; other failures are logged and the
        // loop goes on.
        if (unlink(strPath.c_str()) != 0 && errno != ENOENT)
            LOG(-1, "Cannot remove [%s]: %s", strPath.c_str(), strerror(errno));
    }
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from waiting for
    // a reader if a pipe has this name.
    auto_handle fd(open(strBase.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640));
    if (fd.is_valid())
        LOG(2, "+++++++opened %s ++++++++++.", strBase.c_str());
    else
        LOG(2, "+++++++Failed to open  output stream for %s ++++++++++.", strBase.c_str());
}

void HardLinkManager::QueryCtreeTable(const std::string& strFolder)
{
    HardLinksTable table;
    const int rc = table.setDirectory(strFolder, true, kTableName);
    if (rc != 0)
    {
        LOG(2, "+++++++setDirectory during backup Failed %d++++++++++++++++++", rc);
        return;
    }
    // A result of 1 is a hit. An inode without one is passed over, and searchNext walks the
    // further names of the same file until it returns something else.
    for (uint64_t ullInode : {16023211ull, 16023215ull, 16023213ull, 16023212ull, 16023214ull, 16023217ull})
    {
        std::string strPath;
        std::string strGuid;
        int64_t llChangeTime = 0;
        if (table.searchFirst(0xfd00, ullInode, strPath, llChangeTime, strGuid) != 1)
            continue;
        LOG(2, "++++++++++++++++Sending optional header for %s", strPath.c_str());
        while (table.searchNext(strPath, llChangeTime) == 1)
            LOG(2, "++++++++++++++Sending optional header for %s", strPath.c_str());
    }
    table.close();
}

namespace
{
// The exception of a failed copy step: the text, the file and what the system answered.
HardLinkManagerBaseException CopyFailure(const char* pszWhat, const std::string& strPath, int nErrNo)
{
    // The error number comes in by value, so building the strings cannot change which error is
    // reported.
    return HardLinkManagerBaseException(std::string(pszWhat) + " [" + strPath + "]: " + strerror(nErrNo));
}
}  // namespace

void copy_file(const std::string& strSource, const std::string& strTarget, bool bOverwrite)
{
    if (!bOverwrite && FXFile::DoesFileExist(strTarget))
        throw HardLinkManagerBaseException("Output file already exists");
    auto_handle target(open(strTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640));
    struct stat targetStatus;
    if (!target.is_valid() || fstat(target.get(), &targetStatus) != 0)
        throw CopyFailure("Unable to open output file", strTarget, errno);
    // Opening for writing also succeeds on things such as devices, so the type is checked on the
    // open descriptor, before data is copied.
    if (!S_ISREG(targetStatus.st_mode))
        throw HardLinkManagerBaseException("Unable to open output file [" + strTarget + "]: not a regular file");
    auto_handle source;
    struct stat sourceStatus;
    CZuError error = FXFile::OpenForReading(strSource, FXFile::eReadCollectFile, source, sourceStatus);
    if (error.IsError())
        throw HardLinkManagerBaseException("Unable to open input file: " + error.AsString(eErrorOutputText));
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = read(source.get(), buffer, sizeof(buffer));
        if (n == 0)
            break;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            throw CopyFailure("Unable to read input file", strSource, errno);
        }
        // A write may be partial: if 40000 of 65536 bytes are taken, the next round offers the
        // remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < n;)
        {
            const ssize_t w = write(target.get(), buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                throw CopyFailure("Unable to write output file", strTarget, errno);
            if (w == 0)
                throw HardLinkManagerBaseException("Unable to write output file [" + strTarget + "]: nothing was written");
            done += w;
        }
    }
    // Errors of delayed writes can show up as late as here, so the copy counts as done after both
    // calls succeed.
    if (fsync(target.get()) != 0 || target.close() != 0)
        throw CopyFailure("Unable to write output file", strTarget, errno);
}

// The result is reversed from what one might expect: true means that the table could not be
// opened.
bool hlDebug(const std::string& strFolder)
{
    HardLinksTable table;
    if (table.setDirectory(strFolder, false, kTableName) != 0)
    {
        printf("Open ctree directory in '%s' failed\n", strFolder.c_str());
        return true;
    }
    table.close();
    return false;
}
