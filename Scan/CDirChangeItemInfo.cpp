#include "Scan/CDirChangeItemInfo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Base/FXPortability.h"
#include "Base/FXString.h"

namespace
{
// A decimal number as atoi reads it (leading blanks and a sign, up to the first non-digit, 0
// without digits), held to the int range instead of overflowing.
int ReadDecimal(const char* text)
{
    const long long value = strtoll(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}
} // namespace

CDirChangeItemInfo::~CDirChangeItemInfo() {}

bool CDirChangeItemInfo::ApplyField(const std::string& strField)
{
    if (FXString::MatchLeftNoCase(strField, "<IS>"))
        SetIsSelected(strField.size() > 4 && strField[4] == '1');
    else if (FXString::MatchLeftNoCase(strField, "<CI>"))
        SetCollectFileId(ReadDecimal(strField.c_str() + 4));
    else if (FXString::MatchLeftNoCase(strField, "<BFQ>"))
        SetBackupFrequency(static_cast<eDirChangeItemBackupFrequency>(
            int32_t(uint32_t(uint64_t(_strtoi64(strField.c_str() + 5, nullptr, 0))))));
    else if (FXString::MatchLeftNoCase(strField, "<ACL>"))
        SetACLOnly(strField.size() > 5 && strField[5] == '1');
    else
        return false;
    return true;
}

CZuError CDirChangeItemInfo::ParseFields(const std::vector<std::string>& fields)
{
    CZuError error = CDirChangeItemBaseInfo::ParseFields(fields);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& strField : fields)
        ApplyField(strField);
    return CZuError::Success();
}
