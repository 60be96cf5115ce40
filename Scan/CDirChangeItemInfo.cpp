#include "Scan/CDirChangeItemInfo.h"

#include <climits>
#include <cstring>

#include "Base/FXErrorUtil.h"

namespace
{
enum EField
{
    eUnknown,
    eSelected,
    eCollectFile,
    eFrequency,
    eACLOnly,
    eRefTime
};

// One field's tag and value, read.
struct SField
{
    EField field = eUnknown;
    bool bFlag = false;
    int64_t llNumber = 0;
};

bool StartsWithNoCase(std::string_view text, const char* tag, size_t n)
{
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != tag[i])
            return false;
    }
    return true;
}

// A decimal number as the formatters write it: an optional "-", then digits without a leading
// zero (but "0"), within min and max.
bool ReadDecimal(std::string_view text, int64_t min, int64_t max, int64_t& value)
{
    const bool bNegative = !text.empty() && text[0] == '-';
    const std::string_view digits = text.substr(bNegative ? 1 : 0);
    if (digits.empty() || digits.size() > 19 || (digits[0] == '0' && (digits.size() > 1 || bNegative)))
        return false;
    uint64_t magnitude = 0;
    for (char c : digits)
    {
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + uint64_t(c - '0');
    }
    // Nineteen digits fit 64 bits unsigned; the sign's range is checked on the magnitude.
    const uint64_t limit = bNegative ? uint64_t(0) - uint64_t(min) : uint64_t(max);
    if ((bNegative && min >= 0) || magnitude > limit)
        return false;
    value = bNegative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}

// Reads one field (without its leading "|"). False, with what is wrong, when a known tag holds a
// value its field cannot take.
bool ReadField(std::string_view text, bool bWithRefTime, SField& out, std::string* pWhy)
{
    struct STag
    {
        const char* tag;
        size_t size;
        EField field;
    };
    static const STag kTags[] = {{"<IS>", 4, eSelected}, {"<CI>", 4, eCollectFile}, {"<BFQ>", 5, eFrequency},
                                 {"<ACL>", 5, eACLOnly}, {"<RT>", 4, eRefTime}};
    out.field = eUnknown;
    if (text.empty() || text[0] != '<')
        return true;
    const STag* pTag = nullptr;
    for (const STag& tag : kTags)
    {
        if (StartsWithNoCase(text, tag.tag, tag.size))
        {
            pTag = &tag;
            break;
        }
    }
    if (!pTag || (pTag->field == eRefTime && !bWithRefTime))
        return true;
    out.field = pTag->field;
    const std::string_view value = text.substr(pTag->size);
    bool bGood = false;
    const char* pszWants = "";
    switch (pTag->field)
    {
    case eSelected:
    case eACLOnly:
        bGood = value == "0" || value == "1";
        out.bFlag = value == "1";
        pszWants = "0 or 1";
        break;
    case eCollectFile:
        bGood = ReadDecimal(value, INT_MIN, INT_MAX, out.llNumber);
        pszWants = "a collect-file number";
        break;
    case eFrequency:
        bGood = ReadDecimal(value, eDirChangeItemBackupFrequencyNormal, eDirChangeItemBackupFrequencyFullOnly,
                            out.llNumber);
        pszWants = "a backup frequency (0 or 1)";
        break;
    case eRefTime:
        bGood = ReadDecimal(value, INT64_MIN, INT64_MAX, out.llNumber);
        pszWants = "Unix seconds";
        break;
    case eUnknown:
        break;
    }
    if (!bGood && pWhy)
    {
        // The value shown is cut short: a damaged field can be long.
        const std::string_view shown = value.substr(0, 32);
        *pWhy = FXErrorUtil::Format("its field %s holds [%.*s%s], which is not %s", pTag->tag, int(shown.size()),
                                    shown.data(), shown.size() < value.size() ? "..." : "", pszWants);
    }
    return bGood;
}
} // namespace

CDirChangeItemInfo::~CDirChangeItemInfo() {}

bool CDirChangeItemInfo::CheckFields(std::string_view info, bool bWithRefTime, std::string& strWhy)
{
    size_t pos = !info.empty() && info[0] == '|' ? 1 : 0;
    while (pos <= info.size())
    {
        const size_t bar = info.find('|', pos);
        const size_t end = bar == std::string_view::npos ? info.size() : bar;
        SField field;
        if (!ReadField(info.substr(pos, end - pos), bWithRefTime, field, &strWhy))
            return false;
        if (bar == std::string_view::npos)
            break;
        pos = bar + 1;
    }
    return true;
}

CZuError CDirChangeItemInfo::ReadFields(const std::vector<std::string>& fields, std::optional<int64_t>* pRefTime)
{
    CZuError error = CDirChangeItemBaseInfo::ParseFields(fields);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& strField : fields)
    {
        SField field;
        std::string strWhy;
        if (!ReadField(strField, pRefTime != nullptr, field, &strWhy))
            return FXErrorUtil::ErrorWin32(FXLOC, 13, "Damaged dir-change record: %s", strWhy.c_str());
        switch (field.field)
        {
        case eSelected:
            SetIsSelected(field.bFlag);
            break;
        case eCollectFile:
            SetCollectFileId(int(field.llNumber));
            break;
        case eFrequency:
            SetBackupFrequency(field.llNumber == eDirChangeItemBackupFrequencyFullOnly ? eDirChangeItemBackupFrequencyFullOnly
                                                                                      : eDirChangeItemBackupFrequencyNormal);
            break;
        case eACLOnly:
            SetACLOnly(field.bFlag);
            break;
        case eRefTime:
            *pRefTime = field.llNumber;
            break;
        case eUnknown:
            break;
        }
    }
    return CZuError::Success();
}

CZuError CDirChangeItemInfo::ParseFields(const std::vector<std::string>& fields)
{
    CZuError error = ReadFields(fields, nullptr);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
