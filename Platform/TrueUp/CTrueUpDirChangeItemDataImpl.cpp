/*
 * Converts the values of a true-up item to and from the tagged text fields of a dir-change record.
 * FormatFields writes the fields in a fixed order and leaves out some that hold their default.
 * ParseFields lets the base class read the fields first, then matches each one against the same
 * tags, in whatever order they come. It does not reset the object beforehand, so a field left out
 * of the text yields its default only when the object is freshly made.
 */
#include "Platform/TrueUp/CTrueUpDirChangeItemDataImpl.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
// The tags are part of the stored format and are shared by writing and reading; changing one makes
// that value unreadable in images already written.
const char* const kSelected = "<IS>";
const char* const kCollectId = "<CI>";
const char* const kFrequency = "<BFQ>";
const char* const kACLOnly = "<ACL>";
const char* const kLastWrite = "<TUWT>";
const char* const kLastChange = "<TUCT>";
const char* const kSize = "<TUSZ>";
const char* const kOffline = "<TUOF>";
const char* const kDataVersion = "<TUDV>";
const char* const kReserved = "<TURV>";

// Splits a field into tag and value and sets the value only on a match. With the tag "<CI>", the
// field "<ci>7" gives "7", and a bare "<CI>" matches with an empty value.
bool Tagged(const std::string& field, const char* tag, std::string& value)
{
    if (!FXString::MatchLeftNoCase(field, tag))
        return false;
    value = field.substr(strlen(tag));
    return true;
}
} // namespace

CTrueUpDirChangeItemDataImpl::CTrueUpDirChangeItemDataImpl()
    : m_ullSize(0),
      m_bSelected(false),
      m_bDeleted(false),
      m_nCollectFileId(0),
      m_uBackupFrequency(0),
      m_ullReserved(0),
      m_bOffline(false),
      m_bACLOnly(false)
{
}

// The frequency is cut to its low four bits here as in the setter, so 18 (binary 10010) is stored
// as 2.
CTrueUpDirChangeItemDataImpl::CTrueUpDirChangeItemDataImpl(const CTimeStamp& tsLastWrite, const CTimeStamp& tsLastChange,
                                                           uint64_t ullSize, bool bSelected, bool bDeleted,
                                                           int nCollectFileId, uint32_t uBackupFrequency,
                                                           uint64_t ullReserved, const std::string& strDataVersion,
                                                           bool bOffline, bool bACLOnly)
    : m_tsLastWrite(tsLastWrite),
      m_tsLastChange(tsLastChange),
      m_ullSize(ullSize),
      m_bSelected(bSelected),
      m_bDeleted(bDeleted),
      m_nCollectFileId(nCollectFileId),
      m_uBackupFrequency(uBackupFrequency & 0xF),
      m_ullReserved(ullReserved),
      m_strDataVersion(strDataVersion),
      m_bOffline(bOffline),
      m_bACLOnly(bACLOnly)
{
}

CTrueUpDirChangeItemDataImpl::~CTrueUpDirChangeItemDataImpl() {}

std::string CTrueUpDirChangeItemDataImpl::FormatFields() const
{
    std::string text = FXErrorUtil::Format("|%s%d|%s%d", kSelected, m_bSelected ? 1 : 0, kCollectId, m_nCollectFileId);
    // Zero is the default of a fresh value, so leaving the field out loses nothing. A selected
    // item of collect file 3 with no frequency and no ACL-only mark starts "|<IS>1|<CI>3|<TUWT>".
    if (m_uBackupFrequency != 0)
        text += FXErrorUtil::Format("|%s%u", kFrequency, m_uBackupFrequency);
    if (m_bACLOnly)
        text += FXErrorUtil::Format("|%s1", kACLOnly);
    // These fields are written even when zero. The casts make the arguments match the widths that
    // the format text names, which a variable argument list does not do by itself.
    text += FXErrorUtil::Format("|%s%lld|%s%lld|%s%llu|%s%d", kLastWrite, (long long)m_tsLastWrite.AsSystemTime(),
                                kLastChange, (long long)m_tsLastChange.AsSystemTime(), kSize,
                                (unsigned long long)m_ullSize, kOffline, m_bOffline ? 1 : 0);
    // ParseFields undoes this encoding with decodeFileName, so the two calls must change together.
    if (!m_strDataVersion.empty())
        text += "|" + std::string(kDataVersion) + escapeFileName(m_strDataVersion);
    if (m_ullReserved != 0)
        text += FXErrorUtil::Format("|%s%llu", kReserved, (unsigned long long)m_ullReserved);
    return text;
}

CZuError CTrueUpDirChangeItemDataImpl::ParseFields(const std::vector<std::string>& fields)
{
    CZuError error = CDirChangeItemBaseInfo::ParseFields(fields);
    if (error.IsError())
        return error.Push(FXLOC);
    // Each field is tested against the tags until one matches. If a tag occurs twice, the later
    // readable value replaces the earlier one.
    for (const std::string& field : fields)
    {
        std::string value;
        int64_t number = 0;
        uint64_t unsignedNumber = 0;
        // Only the first character counts: "1" and "10" mean true, while "0", "yes" and an empty
        // value set the flag to false.
        if (Tagged(field, kSelected, value))
            m_bSelected = !value.empty() && value[0] == '1';
        else if (Tagged(field, kCollectId, value))
        {
            // The range is checked before narrowing to int, so 3000000000 is ignored and the id
            // keeps its earlier value instead of becoming a wrong number.
            if (FXString::ParseSignedDecimal(value, number) && number >= INT32_MIN && number <= INT32_MAX)
                m_nCollectFileId = int(number);
        }
        else if (Tagged(field, kFrequency, value))
        {
            // The same mask as in the constructor, so a stored 20 is read as 4.
            if (FXString::ParseDecimal(value, unsignedNumber))
                m_uBackupFrequency = uint32_t(unsignedNumber) & 0xF;
        }
        else if (Tagged(field, kACLOnly, value))
            m_bACLOnly = !value.empty() && value[0] == '1';
        else if (Tagged(field, kLastWrite, value))
        {
            if (FXString::ParseSignedDecimal(value, number))
                m_tsLastWrite = CTimeStamp(number);
        }
        else if (Tagged(field, kLastChange, value))
        {
            if (FXString::ParseSignedDecimal(value, number))
                m_tsLastChange = CTimeStamp(number);
        }
        else if (Tagged(field, kSize, value))
            FXString::ParseDecimal(value, m_ullSize);
        else if (Tagged(field, kOffline, value))
            m_bOffline = !value.empty() && value[0] == '1';
        else if (Tagged(field, kDataVersion, value))
            m_strDataVersion = decodeFileName(value);
        else if (Tagged(field, kReserved, value))
            FXString::ParseDecimal(value, m_ullReserved);
    }
    return CZuError::Success();
}
