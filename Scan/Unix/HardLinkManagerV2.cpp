#include "Scan/Unix/HardLinkManagerV2.h"

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXFile.h"
#include "Scan/Unix/HardLinkManagerCriticalException.h"

namespace
{
const char* const kSplitFailed = "Could not create hard link split config file.";
}  // namespace

HardLinkManagerV2::HardLinkManagerV2() {}

HardLinkManagerV2::~HardLinkManagerV2() {}

void HardLinkManagerV2::MoveTempPart(int nNumber)
{
    const std::string strFrom = HCollectFile::GetHCollectFilePath(nNumber, m_sJobResultsDir, m_sCollectBaseName, ".tmp");
    const std::string strTo = HCollectFile::GetHCollectFilePath(nNumber, m_sJobResultsDir, m_sCollectBaseName, ".qdf");
    LOG(3, "renaming file from %s  to  %s .", strFrom.c_str(), strTo.c_str());
    CZuError error = FXFile::QDMoveFileEx(strFrom, strTo, FXFile::kMoveReplaceExisting);
    if (error.IsError())
    {
        LOG(-1, "HCollectFile DEBUG:Could not rename the file %s to %s. Error: %s", strFrom.c_str(), strTo.c_str(),
            error.AsString().c_str());
        throw HardLinkManagerBaseException("Could not rename the file.");
    }
}

bool HardLinkManagerV2::SplitHCollectFile(unsigned int /*a_uiResourceCount*/, bool a_bSplit, unsigned int a_uiSplitCount)
{
    if (!HardLinkFeatureSupported())
        return false;
    std::map<unsigned int, std::set<unsigned int>> splitMap;
    unsigned long long ullLimit = 0;
    if (a_uiSplitCount == 0)
        a_bSplit = false;
    else
        ullLimit = m_ullHardLinkBytes / a_uiSplitCount;
    LOG(0, "Size Limit For Hard Link Collect File Splitting is %llu.", ullLimit);
    const char* pszRecords = m_bPutAllFilesIntoCollect ? "all records" : "only first record";
    try
    {
        RemoveStaleTempParts();
        if (!a_bSplit || ullLimit == 0)
        {
            // In place: part c is the hard-link collect file c itself, rewritten. Its record count
            // and data size are kept as the size split keeps them, so that the totals of the job
            // hold these files too.
            for (unsigned int nNumber : m_setHCollectNumbers)
            {
                LOG(3, "Processing HCollectFileSet %d (will process %s)", int(nNumber), pszRecords);
                uint64_t ullRecords = 0;
                for (const auto& group : ReadGroups(nNumber))
                {
                    m_ullTotalSize += WriteGroup(int(nNumber), group.second, ullRecords);
                    splitMap[nNumber].insert(nNumber);
                }
                m_mapTempItemCount[int32_t(nNumber)] = ullRecords;
                closeTempCollectFile(int(nNumber));
                MoveTempPart(int(nNumber));
            }
        }
        else
        {
            unsigned int nPart = 0;
            for (unsigned int nNumber : m_setHCollectNumbers)
            {
                LOG(3, "Processing HCollectFileSet %d (will process %s)", int(nNumber), pszRecords);
                unsigned long long ullPartBytes = 0;
                ++nPart;
                LOG(3, "Next temporary hcollect is %d", int(nPart));
                uint64_t ullRecords = 0;
                for (const auto& group : ReadGroups(nNumber))
                {
                    if (ullPartBytes > ullLimit)
                    {
                        m_mapTempItemCount[int32_t(nPart)] = ullRecords;
                        LOG(3, "Closing temporary hcollect %d with %llu items reported", int(nPart),
                            (unsigned long long)ullRecords);
                        closeTempCollectFile(int(nPart));
                        ullPartBytes = 0;
                        ullRecords = 0;
                        ++nPart;
                        LOG(3, "Next temporary hcollect is %d", int(nPart));
                    }
                    const uint64_t ullGroupBytes = WriteGroup(int(nPart), group.second, ullRecords);
                    splitMap[nNumber].insert(nPart);
                    ullPartBytes += ullGroupBytes;
                    m_ullTotalSize += ullGroupBytes;
                }
                m_mapTempItemCount[int32_t(nPart)] = ullRecords;
                LOG(3, "Closing temporary hcollect %d with %llu items reported", int(nPart), (unsigned long long)ullRecords);
                closeTempCollectFile(int(nPart));
            }
            MoveTempParts(nPart);
        }
        if (!AppendSplitConfig(splitMap, false))
        {
            LOG(-1, "Failed to open  output stream for hCollectSplitFileName %s.",
                GenerateHCollectSplitConfigFileName(m_sJobResultsDir).c_str());
            throw HardLinkManagerBaseException(kSplitFailed);
        }
        return true;
    }
    catch (...)
    {
        LOG(0, "HardLinkManager DEBUG:Could not create hard link split config file. Errno [%d]", errno);
        DeleteCtreeFiles();
        Cleanup();
        throw HardLinkManagerCriticalException(kSplitFailed);
    }
}
