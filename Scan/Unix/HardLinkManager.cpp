/*
 * Keeps one job's hard-link state and answers GUID queries from its table. The feature switch is
 * shared by the whole process: the agent setting is read at most once, and only while the switch
 * is off. Names are built from the arguments alone, so equal file status gives equal phony paths.
 * Joining two managers replaces this one's settings with the other's and adds up their records'
 * bookkeeping.
 */
#include "Scan/Unix/HardLinkManager.h"

#include <cinttypes>
#include <mutex>

#include "Base/CLogWriter.h"
#include "Base/FXString.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/CAgentSettingText.h"

namespace
{
// Guards the reading of the agent setting behind the feature switch.
std::mutex g_featureCheckLock;
}  // namespace

const char* const HardLinkManager::kPhonyPrefix = "/__QDHardLink@-@-Files__/";
// Atomic because the first test of the switch runs without the lock; bChecked is plain and read or
// set under it.
std::atomic<bool> HardLinkManager::bSupported(false);
bool HardLinkManager::bChecked = false;

HardLinkManager::HardLinkManager()
    : m_ullHardLinkBytes(0),
      m_bHLTableOpened(false),
      m_bPutAllFilesIntoCollect(false),
      m_nGuidHelper(-1),
      m_ullTotalSize(0)
{
}

HardLinkManager::~HardLinkManager() { Cleanup(); }

CZuError HardLinkManager::initHardLinkManager(const std::string& strJobResultsDir, const std::string& strCollectBaseName)
{
    m_sJobResultsDir = strJobResultsDir;
    m_sCollectBaseName = strCollectBaseName;
    return CZuError::Success();
}

bool HardLinkManager::initGuidHelper(int nHelper)
{
    m_nGuidHelper = nHelper;
    return true;
}

bool HardLinkManager::HardLinkFeatureSupported()
{
    if (bSupported.load())
        return true;
    std::lock_guard<std::mutex> lock(g_featureCheckLock);
    // Tested again under the lock, as another thread may have read the setting or enabled the
    // feature during the wait.
    if (!bChecked && !bSupported.load())
    {
        std::string strValue;
        QDPlatformInfo().getString("FileSystemAgent", "HLINK", strValue);
        if (CAgentSettingText::IsYes(strValue))
        {
            bSupported.store(true);
            LOG(2, "HardLink Backup And Restore Enabled by Registry Key");
        }
        else if (CAgentSettingText::IsNo(strValue))
        {
            bSupported.store(false);
            LOG(2, "HardLink Backup And Restore Disabled by Registry Key");
        }
        // Set for an unrecognised value too: the switch then stays as it was and the setting is
        // not read again.
        bChecked = true;
    }
    return bSupported.load();
}

CZuError HardLinkManager::EnableHardLinkFeature()
{
    bSupported.store(true);
    return CZuError::Success();
}

void HardLinkManager::DisableHardLinkFeature()
{
    // With the switch off and the setting unread, this query reads it now, so a later one cannot
    // turn the feature on from it.
    if (HardLinkFeatureSupported())
        bSupported.store(false);
}

std::string HardLinkManager::GeneratePhonyFileName(const statBuffer_t& status)
{
    // Inode 12 on device 5 with change time 100 ends in "12_5_100".
    return FXString::Format("%s%" PRIu64 "_%" PRIu64 "_%" PRId64, kPhonyPrefix, uint64_t(status.st_ino),
                            uint64_t(status.st_dev), int64_t(status.st_ctime));
}

std::string HardLinkManager::GeneratePhonyFileNameUsingStat(const statBuffer_t& status)
{
    return GeneratePhonyFileName(status);
}

std::string HardLinkManager::GenerateHCollectSplitConfigFileName(const std::string& strFolder)
{
    return strFolder + "/HCollect_split_config";
}

std::string HardLinkManager::GenerateCollectSplitConfigFileName(const std::string& strFolder)
{
    return strFolder + "/split_config";
}

std::string HardLinkManager::GenerateMergedSplitConfigFileName(const std::string& strFolder)
{
    return strFolder + "/Merged_split_config";
}

std::string HardLinkManager::getFileGUID(u_longlong_t ullDevice, u_longlong_t ullInode, u_longlong_t ullChangeTime)
{
    if (!m_bHLTableOpened || !m_ptrHLTable)
        return std::string();
    std::string strPath;
    std::string strGuid;
    int64_t llChangeTime = 0;
    if (m_ptrHLTable->searchFirst(ullDevice, ullInode, strPath, llChangeTime, strGuid) != 1)
        return std::string();
    // An inode number can be reused, so a row with another change time may describe an earlier
    // file and its GUID is withheld.
    if (uint64_t(llChangeTime) != uint64_t(ullChangeTime))
    {
        LOG(-1, "the record in c-tree table exist but does not match our file.");
        return std::string();
    }
    return strGuid;
}

HardLinkManager& HardLinkManager::operator+=(const HardLinkManager& other)
{
    m_nGuidHelper = other.m_nGuidHelper;
    m_sJobResultsDir = other.m_sJobResultsDir;
    m_sCollectBaseName = other.m_sCollectBaseName;
    m_bPutAllFilesIntoCollect = other.m_bPutAllFilesIntoCollect;
    // A manager with a zero byte count passes on its settings only, not its table, collect numbers
    // or files.
    if (other.m_ullHardLinkBytes != 0)
    {
        if (!m_ptrHLTable)
            m_ptrHLTable = other.m_ptrHLTable;
        m_ullHardLinkBytes += other.m_ullHardLinkBytes;
        m_setHCollectNumbers.insert(other.m_setHCollectNumbers.begin(), other.m_setHCollectNumbers.end());
        // An entry already held for the same number stays, as insert does not replace; the copied
        // pointers share their file objects with the other manager.
        for (const auto& entry : other.m_mapHCollectFiles)
            m_mapHCollectFiles.insert(entry);
    }
    return *this;
}
