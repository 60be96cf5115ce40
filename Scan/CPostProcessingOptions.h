#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"

// How many parts each volume's collect file is cut into after the scan: the subclient's number
// of data streams (-1 stands for MAX), whether several readers may read one physical disk at
// once, and the split factor applied to the stream count when they may. One per job; used from
// the job's thread only.
class CPostProcessingOptions
{
public:
    CPostProcessingOptions();
    explicit CPostProcessingOptions(int32_t nNumberOfStreams);
    virtual ~CPostProcessingOptions();

    // Reads the stream count and the multiple-reads choice of the subclient and the split factor.
    virtual CZuError LoadConfiguration(const std::string& strInstance, const std::string& strApplicationId);
    // The stream count times the split factor when multiple reads are on, else 1; computed in
    // 64 bits and kept within [1, INT_MAX].
    virtual int GetCollectFileSplitCount() const;
    virtual int getNumberOfStreamsConfigured() const;
    // Turns multiple reads on (once, for more than one stream), taking the agent's split factor.
    void SetMultipleReads();

protected:
    int32_t m_nNumberOfStreams;
    bool m_bMultipleReads;
    int32_t m_nSplitFactor;
};

typedef std::shared_ptr<CPostProcessingOptions> CPostProcessingOptionsPtr;
