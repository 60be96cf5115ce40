#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXCodeLocation.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CWorkFileDamage.h"
#include "Scan/Unix/HardLinkManager.h"
#include "Scan/Unix/HardLinkManagerBaseException.h"

namespace
{
const char* const kRecordFailed = "Could not insert entry in hard link collect file. Must skip entry in ctree table";

// The object of a number in a mode from one of the two file maps; a released entry counts as absent.
std::shared_ptr<HCollectFile> OpenByNumber(std::map<int, std::shared_ptr<HCollectFile>>& files, int nNumber,
                                           HCOLLECTFILEMODE eMode, const std::string& strDirectory,
                                           const std::string& strBaseName, const char* pszExtension)
{
    std::shared_ptr<HCollectFile>& entry = files[nNumber];
    if (entry && entry->fileMode() == eMode)
        return entry;
    // The object in the other mode is closed before the file is opened again: records that did
    // not reach the file must not go unnoticed by the reader.
    if (entry)
    {
        CZuError error = entry->Close();
        entry.reset();
        if (error.IsError())
        {
            LOG(-1, "%s", error.AsString().c_str());
            throw HardLinkManagerBaseException("Could not close the hard-link collect file");
        }
    }
    entry = std::make_shared<HCollectFile>(strDirectory, strBaseName, uint32_t(nNumber), eMode, std::string(pszExtension));
    return entry;
}
}  // namespace

bool HardLinkManager::InsertEntryInHCollectFile(unsigned int nCollectNumber, const std::string& strPath,
                                                const std::string& /*strUnused*/, const statBuffer_t& status)
{
    if (!HardLinkFeatureSupported())
        return false;
    try
    {
        LOG(2, "+++++++jobResultsDir %s ++++++++++++++ hColNum %d +++++ full path is %s .", m_sJobResultsDir.c_str(),
            int(nCollectNumber), strPath.c_str());
        if (strPath.compare(0, strlen(kPhonyPrefix), kPhonyPrefix) == 0)
            return true;
        // The row first: a path the table refused is never left recorded for the backup.
        if (!m_bHLTableOpened || !m_ptrHLTable)
        {
            DeleteCtreeFiles();
            closeHLTableClass();
            m_ptrHLTable = getHLTableClass(m_sJobResultsDir.c_str(), false);
            if (!m_ptrHLTable)
                throw HardLinkManagerBaseException(kRecordFailed);
            m_bHLTableOpened = true;
        }
        if (m_ptrHLTable->insert(uint64_t(status.st_dev), uint64_t(status.st_ino), int64_t(status.st_ctime), strPath,
                                 std::string()) != 0)
            throw HardLinkManagerBaseException(kRecordFailed);
        std::shared_ptr<HCollectFile> ptrFile;
        try
        {
            ptrFile = collectFile(int(nCollectNumber), HCOLLECT_APPEND);
        }
        catch (const HardLinkManagerBaseException& openFailure)
        {
            // Another kind of file in its place, or no room for it: every hard-link file of the
            // volume fails, and the job's cause names the file once.
            const std::string strFile =
                HCollectFile::GetHCollectFilePath(int(nCollectNumber), m_sJobResultsDir, m_sCollectBaseName, ".qdf");
            if (!m_bOpenFailureRaised)
            {
                m_bOpenFailureRaised = true;
                CWorkFileDamage::RaisePendingCause(strFile);
            }
            throw HardLinkManagerBaseException(std::string(kRecordFailed) + ": the hard-link collect file [" + strFile +
                                               "] cannot be opened (" + openFailure.what() + ")");
        }
        ptrFile->InsertEntryInHCollectFile(escapeFileName(strPath), status, false);
        m_setHCollectNumbers.insert(nCollectNumber);
        if (status.st_size > 0)
            m_ullHardLinkBytes += uint64_t(status.st_size);
        return true;
    }
    catch (const HardLinkManagerBaseException& exception)
    {
        LOG(0, "HardLinkManager DEBUG:Could not insert entry in hard link collect file. Must skip entry in ctree table Errno [%d]",
            errno);
        // A failure that names its file keeps its text; any other is the plain refusal.
        if (std::string(exception.what()).compare(0, strlen(kRecordFailed) + 1, std::string(kRecordFailed) + ":") == 0)
            throw;
        throw HardLinkManagerBaseException(kRecordFailed);
    }
    catch (...)
    {
        LOG(0, "HardLinkManager DEBUG:Could not insert entry in hard link collect file. Must skip entry in ctree table Errno [%d]",
            errno);
        throw HardLinkManagerBaseException(kRecordFailed);
    }
}

std::shared_ptr<HCollectFile> HardLinkManager::collectFile(int nNumber, HCOLLECTFILEMODE eMode)
{
    return OpenByNumber(m_mapHCollectFiles, nNumber, eMode, m_sJobResultsDir, m_sCollectBaseName, ".qdf");
}

std::shared_ptr<HCollectFile> HardLinkManager::tempCollectFile(int nNumber, HCOLLECTFILEMODE eMode, const char* pszExtension)
{
    return OpenByNumber(m_mapTempHCollectFiles, nNumber, eMode, m_sJobResultsDir, m_sCollectBaseName,
                        pszExtension ? pszExtension : "");
}

namespace
{
// Closes and forgets the file of a number (a released or absent entry closes nothing).
CZuError CloseByNumber(std::map<int, std::shared_ptr<HCollectFile>>& files, int nNumber)
{
    auto found = files.find(nNumber);
    if (found == files.end())
        return CZuError::Success();
    std::shared_ptr<HCollectFile> ptrFile = std::move(found->second);
    files.erase(found);
    CZuError error = ptrFile ? ptrFile->Close() : CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Closes every file of a map; a failure is logged (the caller already gives up on the files).
void CloseAll(std::map<int, std::shared_ptr<HCollectFile>>& files)
{
    for (auto& entry : files)
    {
        if (!entry.second)
            continue;
        CZuError error = entry.second->Close();
        if (error.IsError())
            LOG(-1, "%s", error.AsString().c_str());
        entry.second.reset();
    }
}
}  // namespace

CZuError HardLinkManager::closeCollectFile(int nNumber)
{
    return CloseByNumber(m_mapHCollectFiles, nNumber);
}

CZuError HardLinkManager::closeTempCollectFile(int nNumber)
{
    return CloseByNumber(m_mapTempHCollectFiles, nNumber);
}

void HardLinkManager::Cleanup()
{
    CloseAll(m_mapHCollectFiles);
    CloseAll(m_mapTempHCollectFiles);
    if (m_ptrHLTable)
    {
        m_ptrHLTable->close();
        m_ptrHLTable.reset();
    }
}
