#include "Scan/CPostProcessingOptions.h"

#include "Scan/CNotBuiltError.h"

CPostProcessingOptions::CPostProcessingOptions() : m_nNumberOfStreams(0), m_bMultipleReads(false), m_nSplitFactor(2) {}

CPostProcessingOptions::CPostProcessingOptions(int32_t nNumberOfStreams)
    : m_nNumberOfStreams(nNumberOfStreams), m_bMultipleReads(false), m_nSplitFactor(2)
{
}

CPostProcessingOptions::~CPostProcessingOptions() {}

CZuError CPostProcessingOptions::LoadConfiguration(const std::string& /*strInstance*/,
                                                   const std::string& /*strApplicationId*/)
{
    return CNotBuiltError::Make(FXLOC, "CPostProcessingOptions", 8);
}

int CPostProcessingOptions::GetCollectFileSplitCount() const
{
    if (m_bMultipleReads && m_nSplitFactor > 0)
        return int(int32_t(uint32_t(m_nSplitFactor) * uint32_t(m_nNumberOfStreams)));
    return 1;
}

int CPostProcessingOptions::getNumberOfStreamsConfigured() const { return m_nNumberOfStreams; }

void CPostProcessingOptions::SetMultipleReads()
{
    // Filled in with the post-processing steps; until then multiple reads stay off.
}
