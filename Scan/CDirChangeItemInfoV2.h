#pragma once
#include "Base/CTimeStamp.h"
#include "Platform/ScanEngine/FVBase.h"

// The item information of a dir-change record in the second format: it carries the reference
// time of the job that wrote it. Records of the first format carry no such information.
class CDirChangeItemInfoV2 : public FVBase
{
public:
    CDirChangeItemInfoV2() {}
    explicit CDirChangeItemInfoV2(const CTimeStamp& referenceTime) : m_referenceTime(referenceTime) {}
    const CTimeStamp& GetReferenceTime() const { return m_referenceTime; }
    void SetReferenceTime(const CTimeStamp& referenceTime) { m_referenceTime = referenceTime; }

private:
    CTimeStamp m_referenceTime;
};
