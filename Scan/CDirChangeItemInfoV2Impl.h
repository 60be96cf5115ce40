#pragma once
#include <string>
#include <vector>

#include "Scan/CDirChangeItemInfoV2.h"
#include "Scan/TDirChangeItemFields.h"

// A dir-change record's item information in the second form.
class CDirChangeItemInfoV2Impl : public TDirChangeItemFields<CDirChangeItemInfoV2>
{
public:
    CDirChangeItemInfoV2Impl(CTimeStamp refTime, bool bSelected, int nCollectFileId,
                             eDirChangeItemBackupFrequency eFrequency, bool bACLOnly);
    // All defaults, no reference time (a parser then reads the record's fields into it).
    CDirChangeItemInfoV2Impl();
    ~CDirChangeItemInfoV2Impl() override;

    CTimeStamp GetRefTime() const override { return m_refTime; }
    void SetRefTime(const CTimeStamp& refTime) override { m_refTime = refTime; }

private:
    CTimeStamp m_refTime;
};
