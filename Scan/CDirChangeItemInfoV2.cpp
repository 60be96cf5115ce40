/*
 * Reads a record in two passes: the base sets the first form's fields, then the loop picks out the
 * reference time, a later tag replacing an earlier one.
 */
#include "Scan/CDirChangeItemInfoV2.h"

#include "Base/FXPortability.h"
#include "Base/FXString.h"

CDirChangeItemInfoV2::~CDirChangeItemInfoV2() {}

CZuError CDirChangeItemInfoV2::ParseFields(const std::vector<std::string>& fields)
{
    CZuError error = CDirChangeItemInfo::ParseFields(fields);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& strField : fields)
    {
        if (!ApplyField(strField) && FXString::MatchLeftNoCase(strField, "<RT>"))
            SetRefTime(CTimeStamp::FromUnixTime(_strtoi64(strField.c_str() + 4, nullptr, 0)));
    }
    return CZuError::Success();
}
