#pragma once
#include "Base/CTimeStamp.h"
#include "Scan/CDirChangeItemInfo.h"

// The item information of a dir-change record in the second form: the first form's fields and,
// in front of them, the reference time ("|<RT>", Unix seconds; 0 or absent: no time recorded),
// the item's change time when the job recorded it.
class CDirChangeItemInfoV2 : public CDirChangeItemInfo
{
public:
    ~CDirChangeItemInfoV2() override;

    // The first form's fields and the reference time (see CDirChangeItemInfo).
    CZuError ParseFields(const std::vector<std::string>& fields) override;

    virtual CTimeStamp GetRefTime() const = 0;
    virtual void SetRefTime(const CTimeStamp& refTime) = 0;
};
