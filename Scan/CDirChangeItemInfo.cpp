#include "Scan/CDirChangeItemInfo.h"

#include <climits>
#include <cstdint>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

namespace
{
enum EField
{
    eUnknown,
    eSelected,
    eCollectFile,
    eFrequency,
    eACLOnly,
    eRefTime,
    eIdentity,
    eSize
};

// One field's tag and value, read.
struct SField
{
    EField field = eUnknown;
    bool bFlag = false;
    int64_t llNumber = 0;
};

// Four bytes as one number, the first lowest (the order a little-endian load gives).
constexpr uint32_t Word(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}
constexpr uint32_t Word(const char* text)
{
    return Word(text[0], text[1], text[2], text[3]);
}

// The tag a field starts with (its letters in any case) and its length; eUnknown for any other.
// It runs for every field of every record of a loaded image: the first four bytes are compared
// as one number, with the case bit of the bytes that hold letters cleared.
EField TagOf(std::string_view text, size_t& size)
{
    if (text.size() < 4 || text[0] != '<')
        return eUnknown;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const uint32_t word = Word(p[0], p[1], p[2], p[3]);
    size = 4;
    switch (word & ~Word(0, 0x20, 0x20, 0))
    {
    case Word("<IS>"):
        return eSelected;
    case Word("<CI>"):
        return eCollectFile;
    case Word("<RT>"):
        return eRefTime;
    case Word("<ID>"):
        return eIdentity;
    case Word("<SZ>"):
        return eSize;
    default:
        break;
    }
    if (text.size() < 5 || text[4] != '>')
        return eUnknown;
    size = 5;
    switch (word & ~Word(0, 0x20, 0x20, 0x20))
    {
    case Word("<BFQ"):
        return eFrequency;
    case Word("<ACL"):
        return eACLOnly;
    default:
        return eUnknown;
    }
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

// What is wrong with a field's value (only when there is something wrong: kept apart from the
// reading, which runs for every field).
__attribute__((noinline)) std::string Damaged(std::string_view text, size_t tagSize, EField field)
{
    const char* pszWants = field == eSelected || field == eACLOnly ? "0 or 1"
                           : field == eCollectFile               ? "a collect-file number"
                           : field == eFrequency                 ? "a backup frequency (0 or 1)"
                           : field == eIdentity                  ? "a folder identity (<device>:<inode>)"
                           : field == eSize                      ? "a size in bytes"
                                                                 : "Unix seconds";
    // The tag as the formatter writes it, and the value cut short (a damaged field can be long).
    const std::string tag = field == eSelected       ? "<IS>"
                            : field == eCollectFile  ? "<CI>"
                            : field == eFrequency    ? "<BFQ>"
                            : field == eACLOnly      ? "<ACL>"
                            : field == eIdentity     ? "<ID>"
                            : field == eSize         ? "<SZ>"
                                                     : "<RT>";
    const std::string_view value = text.substr(tagSize);
    const std::string_view shown = value.substr(0, 32);
    return FXErrorUtil::Format("its field %s holds [%.*s%s], which is not %s", tag.c_str(), int(shown.size()),
                               shown.data(), shown.size() < value.size() ? "..." : "", pszWants);
}

// Reads one field (without its leading "|"). False, with what is wrong, when a known tag holds a
// value its field cannot take.
bool ReadField(std::string_view text, bool bWithRefTime, SField& out, std::string* pWhy)
{
    size_t tagSize = 0;
    out.field = TagOf(text, tagSize);
    if (out.field == eUnknown || (out.field == eRefTime && !bWithRefTime))
    {
        out.field = eUnknown;
        return true;
    }
    const std::string_view value = text.substr(tagSize);
    bool bGood = false;
    switch (out.field)
    {
    case eSelected:
    case eACLOnly:
        bGood = value.size() == 1 && (value[0] == '0' || value[0] == '1');
        out.bFlag = bGood && value[0] == '1';
        break;
    case eCollectFile:
        bGood = ReadDecimal(value, INT_MIN, INT_MAX, out.llNumber);
        break;
    case eFrequency:
        bGood = ReadDecimal(value, eDirChangeItemBackupFrequencyNormal, eDirChangeItemBackupFrequencyFullOnly,
                            out.llNumber);
        break;
    case eRefTime:
        bGood = ReadDecimal(value, INT64_MIN, INT64_MAX, out.llNumber);
        break;
    case eIdentity:
    {
        CDirChangeItemIdentity identity;
        bGood = CDirChangeItemIdentity::ReadValue(value, identity);
        break;
    }
    case eSize:
    {
        uint64_t ullSize = 0;
        bGood = CDirChangeItemIdentity::ReadSizeValue(value, ullSize);
        break;
    }
    case eUnknown:
        break;
    }
    if (!bGood && pWhy)
        *pWhy = Damaged(text, tagSize, out.field);
    return bGood;
}
} // namespace

CDirChangeItemInfo::~CDirChangeItemInfo() {}

bool CDirChangeItemInfo::CheckFields(std::string_view info, bool bWithRefTime, std::string& strWhy)
{
    // Fields are a few bytes each: a plain loop finds their ends faster than a search call.
    const size_t n = info.size();
    size_t pos = n != 0 && info[0] == '|' ? 1 : 0;
    while (true)
    {
        size_t end = pos;
        while (end < n && info[end] != '|')
            ++end;
        SField field;
        if (!ReadField(info.substr(pos, end - pos), bWithRefTime, field, &strWhy))
            return false;
        if (end == n)
            return true;
        pos = end + 1;
    }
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
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Damaged dir-change record: %s", strWhy.c_str());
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
        case eIdentity: // the base's fields, read above
        case eSize:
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
