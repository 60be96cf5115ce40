#include "Scan/CDirChangeItemInfoV2.h"

CDirChangeItemInfoV2::~CDirChangeItemInfoV2() {}

CZuError CDirChangeItemInfoV2::ParseFields(const std::vector<std::string>& fields)
{
    std::optional<int64_t> refTime;
    CZuError error = ReadFields(fields, &refTime);
    if (error.IsError())
        return error.Push(FXLOC);
    if (refTime)
        SetRefTime(CTimeStamp::FromUnixTime(*refTime));
    return CZuError::Success();
}
