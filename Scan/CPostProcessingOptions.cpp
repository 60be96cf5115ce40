/*
 * Works out into how many parts a collect file is split, from a stream count, a multiple-reads
 * switch and a split factor. LoadConfiguration fills these from the subclient and the platform
 * settings, and SetMultipleReads can turn the switch on afterwards if the stream count is above
 * one. GetCollectFileSplitCount only combines the stored values, so it gives 1 until one of the
 * two has enabled multiple reads.
 */
#include "Scan/CPostProcessingOptions.h"

#include <climits>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/Subclient.h"

namespace
{
const char* const kSplitFactorSection = "FileSystemAgent";
const char* const kSplitFactorName = "For_Multiple_Reads_On_Disk_Collect_Split_Multiplication_Factor";
}  // namespace

// A stream count of 0 means not yet known, which makes LoadConfiguration ask the subclient.
CPostProcessingOptions::CPostProcessingOptions() : m_nNumberOfStreams(0), m_bMultipleReads(false), m_nSplitFactor(2) {}

CPostProcessingOptions::CPostProcessingOptions(int32_t nNumberOfStreams)
    : m_nNumberOfStreams(nNumberOfStreams), m_bMultipleReads(false), m_nSplitFactor(2)
{
}

CPostProcessingOptions::~CPostProcessingOptions() {}

CZuError CPostProcessingOptions::LoadConfiguration(const std::string& strInstance, const std::string& strApplicationId)
{
    // Both values go back to their defaults, so a repeated load keeps nothing from the last one.
    // The stream count is not reset: a count of 1 or more, given or loaded earlier, stays in
    // force.
    m_bMultipleReads = false;
    m_nSplitFactor = 2;

    std::shared_ptr<ApplicationId> ptrAppId = MakeNoThrow<ApplicationId>(strApplicationId);
    if (!ptrAppId)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate memory for ApplicationId");
    Subclient* pSubclient = ptrAppId->getSubclient(nullptr);
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getSubclient failed");

    if (m_nNumberOfStreams < 1)
    {
        int nStreams = 0;
        if (pSubclient->getNumberOfDataStreams(nStreams, nullptr) != 0)
        {
            // A failed query is not fatal: one stream is assumed, and the check below then ends
            // the load with success and no split.
            m_nNumberOfStreams = 1;
            LOG(-1, "Error in getting the number of subclient streams, defaulting to one");
        }
        else if (nStreams == -1)
        {
            LOG(0, "The number of subclient streams to use is MAX, will use the number of collect files.");
            m_nNumberOfStreams = -1;
        }
        else
        {
            LOG(0, "The number of subclient streams to use is [%d]", nStreams);
            m_nNumberOfStreams = nStreams;
        }
    }
    LOG(0, "The number of subclient streams to use is [%d]", m_nNumberOfStreams);
    // Also catches -1 (MAX). Multiple reads stay off on this path, so the split count is 1.
    if (m_nNumberOfStreams < 2)
    {
        LOG(0, "Collect files will not be split since number of streams is %d", m_nNumberOfStreams);
        return CZuError::Success();
    }

    bool bMultipleReads = false;
    // The getter returns 0 on success; on failure the switch keeps the false set at the start.
    if (pSubclient->isMultipleReadersPerDiskAllowed(bMultipleReads, nullptr) == 0)
        m_bMultipleReads = bMultipleReads;
    else
        LOG(-1, "Error in getting the option to read on the same physical disk.");
    if (!m_bMultipleReads)
    {
        LOG(0, "Defaulting to one read per physical disk, the collect files will not be divided further.");
        return CZuError::Success();
    }
    LOG(0, "User selected option to perform multiple reads on the disk, will be used to further divide the collect "
           "and do simultaneous reads on a single drive.");
    QDPlatformInfo settings;
    // The factor is read with the focus on this instance, whereas SetMultipleReads reads it
    // without setting a focus.
    settings.setFocus(strInstance);
    int32_t nFactor = 0;
    // A missing or zero setting keeps the factor of 2. A negative one is stored as it is, and
    // GetCollectFileSplitCount then answers 1.
    if (settings.getNumber(kSplitFactorSection, kSplitFactorName, nFactor) && nFactor != 0)
        m_nSplitFactor = nFactor;
    LOG(0, "%s=%d", kSplitFactorName, m_nSplitFactor);
    return CZuError::Success();
}

int CPostProcessingOptions::GetCollectFileSplitCount() const
{
    if (!m_bMultipleReads || m_nSplitFactor <= 0)
        return 1;
    // In 64 bits, so that a large factor or stream count can never wrap to zero or a negative
    // count (which would skip the split or cut a file into a senseless number of parts).
    const int64_t product = int64_t(m_nSplitFactor) * int64_t(m_nNumberOfStreams);
    // Factor 2 with 4 streams gives 8 and passes. Factor 65536 with 65536 streams gives
    // 4294967296, which is above INT_MAX and is cut down to it.
    if (product < 1 || product > INT_MAX)
    {
        const int clamped = product < 1 ? 1 : INT_MAX;
        LOG(0, "Collect-file split count %lld (factor %d, streams %d) is out of range, using %d", (long long)product,
            m_nSplitFactor, m_nNumberOfStreams, clamped);
        return clamped;
    }
    return int(product);
}

int CPostProcessingOptions::getNumberOfStreamsConfigured() const { return m_nNumberOfStreams; }

void CPostProcessingOptions::SetMultipleReads()
{
    // One stream, an unset count and MAX (-1) all return here. So does a switch that is already
    // on, which keeps the factor LoadConfiguration read for the instance.
    if (m_nNumberOfStreams <= 1 || m_bMultipleReads)
        return;
    int32_t nFactor = 0;
    if (QDPlatformInfo().getNumber(kSplitFactorSection, kSplitFactorName, nFactor) && nFactor != 0)
        m_nSplitFactor = nFactor;
    LOG(0, "Enabling splitting collect per physical disk. %s=%d", kSplitFactorName, m_nSplitFactor);
    m_bMultipleReads = true;
}
