/*
 * Regroups the records of the hard-link collect files so that the names of one file stand
 * together, either in place or cut into numbered parts by size, and appends a text configuration
 * that tells which parts came from which collect file. SplitHCollectFile drives it: leftover parts
 * are deleted first, SplitGroups reads the groups and writes ".tmp" parts, these are moved to
 * ".qdf" names, and the configuration comes last. The steps share the maps of open files and
 * m_setHCollectNumbers, which the inserts fill. A failure during the split ends in FailCritically,
 * which drops the table and the open files and raises the critical exception.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/auto_handle.h"
#include "Scan/Unix/HardLinkManager.h"
#include "Scan/Unix/HardLinkManagerCriticalException.h"

namespace
{
const char* const kSplitFailed = "Could not create hard link split config file.";

// A hard-link collect file or part that cannot be closed may not hold every record written to
// it: the split fails rather than hand on an incomplete file.
void CheckClosed(const CZuError& error, const char* pszWhat, int nNumber)
{
    if (!error.IsError())
        return;
    LOG(-1, "Cannot close the hard-link %s %d: %s", pszWhat, nNumber, error.AsString().c_str());
    throw HardLinkManagerBaseException(std::string(kSplitFailed) + " " + error.AsString());
}
}  // namespace

// Must be called from inside a catch block: the bare throw below picks up the exception being
// handled to get its text, and with none in flight the program would terminate. It leaves by
// throwing, so callers need no return value after it.
void HardLinkManager::FailCritically(const char* pszLogged, const char* pszRaised)
{
    // Taken before anything else, since logging and cleanup may change errno.
    const int nErrno = errno;
    try
    {
        throw;
    }
    catch (const std::exception& exception)
    {
        m_strFailureCause = exception.what();
        LOG(0, "HardLinkManager DEBUG:%s Errno [%d]: %s", pszLogged, nErrno, exception.what());
    }
    catch (...)
    {
        // No text to tell: an earlier failure's must not stand for this one.
        m_strFailureCause.clear();
        LOG(0, "HardLinkManager DEBUG:%s Errno [%d]", pszLogged, nErrno);
    }
    // The table goes before Cleanup, while m_ptrHLTable is still set: Cleanup resets that pointer,
    // and removeTable could no longer be called through it.
    DeleteCtreeFiles();
    Cleanup();
    throw HardLinkManagerCriticalException(pszRaised);
}

void HardLinkManager::RemoveStaleTempParts()
{
    // Parts are appended to while they are written: a part an interrupted split left behind
    // would carry its records into this job's collect set.
    m_mapTempHCollectFiles.clear();
    CZuError error = FXFile::DeleteMatchingFiles(m_sJobResultsDir, "H" + m_sCollectBaseName + "*.tmp");
    if (error.IsError())
    {
        LOG(-1, "Cannot remove the hard-link parts an earlier split left in [%s]: %s", m_sJobResultsDir.c_str(),
            error.AsString().c_str());
        throw HardLinkManagerBaseException(kSplitFailed);
    }
}

// The first close ends the append object, so that the reader sees the records written so far; the
// second lets go of the file before a part is moved over its name.
HLGroupsMap_t HardLinkManager::ReadGroups(unsigned int nNumber)
{
    CheckClosed(closeCollectFile(int(nNumber)), "collect file", int(nNumber));
    HLGroupsMap_t groups;
    collectFile(int(nNumber), HCOLLECT_READ)->GetHLGroupsMap(groups);
    CheckClosed(closeCollectFile(int(nNumber)), "collect file", int(nNumber));
    return groups;
}

// Returns the size of one record, not the sum, because the names of a group share the same data.
// Three names of a 4096-byte file return 4096, while ullRecords, the caller's running count, grows
// by 3, or by 1 when m_bPutAllFilesIntoCollect is off. An empty group returns 0.
uint64_t HardLinkManager::WriteGroup(int nPart, const std::vector<HLinkGroupElement>& records, uint64_t& ullRecords)
{
    uint64_t ullGroupBytes = 0;
    for (const HLinkGroupElement& element : records)
    {
        statBuffer_t status = {};
        status.st_ino = ino_t(element.ino);
        status.st_dev = dev_t(element.dev);
        status.st_ctime = time_t(element.ctime);
        status.st_size = off_t(element.size);
        // While number and mode stay the same, tempCollectFile hands back the object it already
        // has, so a part is opened once and then grows.
        tempCollectFile(nPart, HCOLLECT_APPEND, ".tmp")->InsertEntryInHCollectFile(element.path, status, true);
        ++ullRecords;
        ullGroupBytes = element.size;
        if (!m_bPutAllFilesIntoCollect)
            break;
    }
    return ullGroupBytes;
}

void HardLinkManager::ThrowSplitFailed(const CZuError& cause)
{
    LOG(-1, "%s %s", kSplitFailed, cause.AsString().c_str());
    throw HardLinkManagerBaseException(std::string(kSplitFailed) + " " + cause.AsString());
}

// One line per collect number, with a space after each number: {1: {1, 2}, 2: {3}} becomes "1 1 2
// " and "2 3 ". A number without parts gives "4 " when bEmptyLines is set and no line otherwise.
CZuError HardLinkManager::AppendSplitConfig(const std::map<unsigned int, std::set<unsigned int>>& splitMap, bool bEmptyLines)
{
    const std::string strPath = GenerateHCollectSplitConfigFileName(m_sJobResultsDir);
    auto_handle fd;
    CZuError error = FXFile::OpenForAppend(strPath, fd);
    if (error.IsError())
        return error;
    std::string strText;
    for (const auto& entry : splitMap)
    {
        if (entry.second.empty() && !bEmptyLines)
            continue;
        strText += std::to_string(entry.first) + " ";
        for (unsigned int nPart : entry.second)
            strText += std::to_string(nPart) + " ";
        strText += "\n";
    }
    for (size_t done = 0; done < strText.size();)
    {
        // write may take less than it was offered, so the loop goes on from the bytes already
        // done. A result of 0 sets no errno and is reported as EIO.
        const ssize_t n = write(fd.get(), strText.data() + done, strText.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, n < 0 ? errno : EIO, "Cannot write the split configuration [%s]", strPath.c_str());
        done += size_t(n);
    }
    if (fsync(fd.get()) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot flush the split configuration [%s]", strPath.c_str());
    if (fd.close() != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot close the split configuration [%s]", strPath.c_str());
    return CZuError::Success();
}

void HardLinkManager::MoveTempPart(int nNumber)
{
    const std::string strFrom = HCollectFile::GetHCollectFilePath(nNumber, m_sJobResultsDir, m_sCollectBaseName, ".tmp");
    const std::string strTo = HCollectFile::GetHCollectFilePath(nNumber, m_sJobResultsDir, m_sCollectBaseName, ".qdf");
    LOG(2, "++++++++++++++renaming file from %s  to  %s .", strFrom.c_str(), strTo.c_str());
    MoveFile(strFrom, strTo);
}

void HardLinkManager::MoveTempParts(unsigned int nLast)
{
    // Every hard-link collect file was read before: a part may take over such a file's name.
    for (unsigned int nNumber = 1; nNumber <= nLast; ++nNumber)
    {
        CheckClosed(closeTempCollectFile(int(nNumber)), "part", int(nNumber));
        CheckClosed(closeCollectFile(int(nNumber)), "collect file", int(nNumber));
        MoveTempPart(int(nNumber));
    }
}

// In place, part n is collect file n rewritten. By size, part numbers run on across the collect
// files, and a new collect file starts a new part, so no part mixes records of two collect files.
// pCounts, when given, receives the records of each part.
void HardLinkManager::SplitGroups(bool bBySize, unsigned long long ullLimit, std::map<int32_t, uint64_t>* pCounts,
                                  std::map<unsigned int, std::set<unsigned int>>& splitMap)
{
    const char* pszRecords = m_bPutAllFilesIntoCollect ? "all records" : "only first record";
    if (!bBySize)
    {
        for (unsigned int nNumber : m_setHCollectNumbers)
        {
            LOG(3, "Processing HCollectFileSet %d (will process %s)", int(nNumber), pszRecords);
            uint64_t ullRecords = 0;
            for (const auto& group : ReadGroups(nNumber))
            {
                const uint64_t ullGroupBytes = WriteGroup(int(nNumber), group.second, ullRecords);
                splitMap[nNumber].insert(nNumber);
                if (pCounts)
                    m_ullTotalSize += ullGroupBytes;
            }
            if (pCounts)
                (*pCounts)[int32_t(nNumber)] = ullRecords;
            // Moving at once is possible here because part n replaces just collect file n, which
            // ReadGroups has already read and closed.
            CheckClosed(closeTempCollectFile(int(nNumber)), "part", int(nNumber));
            MoveTempPart(int(nNumber));
        }
        return;
    }
    unsigned int nPart = 0;
    uint64_t ullRecords = 0;
    auto closePart = [&]() {
        if (pCounts)
        {
            (*pCounts)[int32_t(nPart)] = ullRecords;
            LOG(3, "Closing temporary hcollect %d with %llu items reported", int(nPart), (unsigned long long)ullRecords);
        }
        CheckClosed(closeTempCollectFile(int(nPart)), "part", int(nPart));
        ullRecords = 0;
    };
    auto nextPart = [&]() {
        ++nPart;
        if (pCounts)
            LOG(3, "Next temporary hcollect is %d", int(nPart));
    };
    for (unsigned int nNumber : m_setHCollectNumbers)
    {
        LOG(3, "Processing HCollectFileSet %d (will process %s)", int(nNumber), pszRecords);
        unsigned long long ullPartBytes = 0;
        nextPart();
        for (const auto& group : ReadGroups(nNumber))
        {
            // A part closes only before a file, once it holds more than the limit: a file is never cut.
            if (ullPartBytes > ullLimit)
            {
                // With a limit of 100 and files of 60, 50 and 30 bytes, part 1 takes 60 and 50
                // (110 in all) and the 30 opens part 2. A part holding exactly 100 would still
                // take another file.
                closePart();
                ullPartBytes = 0;
                nextPart();
            }
            const uint64_t ullGroupBytes = WriteGroup(int(nPart), group.second, ullRecords);
            splitMap[nNumber].insert(nPart);
            ullPartBytes += ullGroupBytes;
            m_ullTotalSize += ullGroupBytes;
        }
        closePart();
    }
    // The moves wait until the reading is over: if collect file 1 gives parts 1 and 2, moving part
    // 2 early would replace collect file 2 before its records were read.
    MoveTempParts(nPart);
}

bool HardLinkManager::SplitHCollectFile(unsigned int a_uiResourceCount, bool a_bSplit, unsigned int a_uiSplitCount)
{
    if (!HardLinkFeatureSupported())
        return false;
    // Integer division: 1000 bytes over 3 parts give 333, and fewer bytes than parts give 0, which
    // selects the regrouping in place. The total holds the size of each inserted name, while a
    // part counts a file's data once, so the cut can yield fewer parts than asked for.
    const unsigned long long ullLimit = a_uiSplitCount == 0 ? 0 : m_ullHardLinkBytes / a_uiSplitCount;
    LOG(0, "+++Size Limit For Hard Link Collect File Splitting is %llu.", ullLimit);
    try
    {
        RemoveStaleTempParts();
        std::map<unsigned int, std::set<unsigned int>> splitMap;
        SplitGroups(a_bSplit && ullLimit != 0, ullLimit, nullptr, splitMap);
        for (unsigned int nNumber = 1; nNumber <= a_uiResourceCount; ++nNumber)
            if (splitMap.find(nNumber) == splitMap.end())
            {
                // The lookup itself creates the empty set, which AppendSplitConfig then writes as
                // a line holding just the number.
                splitMap[nNumber];
                LOG(2, "+++NO HARD LINK FILES FOR COLLECT FILE %d +++++.", int(nNumber));
            }
        CZuError error = AppendSplitConfig(splitMap, true);
        if (error.IsError())
            ThrowSplitFailed(error);
        return true;
    }
    catch (...)
    {
        FailCritically(kSplitFailed, kSplitFailed);
    }
}
