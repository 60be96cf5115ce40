/*
 * Writes, recognises and reads the identity and size fields of a dir-change record. AppendField
 * makes the text, and ReadValue and ReadSizeValue accept only that form, both through ReadNumber.
 * For a whole item-information text, LastBaseFields finds the last field of each tag; FromInfo
 * then parses what it found, while AppendFieldsOf copies it unparsed.
 */
#include "Platform/ScanEngine/CDirChangeItemIdentity.h"

#include <charconv>
#include <system_error>

namespace
{
// An unsigned decimal number as AppendField writes it: digits only, no leading zero (but "0").
bool ReadNumber(std::string_view text, uint64_t& value)
{
    // "0" passes, while "" and "007" are refused, so each number has one spelling.
    if (text.empty() || (text[0] == '0' && text.size() > 1))
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    // A number above 18446744073709551615 does not fit and fails here.
    const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The last identity field and the last size field of the text, each with its leading "|" (empty
// when none).
void LastBaseFields(std::string_view info, std::string_view& identity, std::string_view& size)
{
    identity = std::string_view();
    size = std::string_view();
    size_t pos = 0;
    while (pos < info.size())
    {
        // pos stands on a field's bar, or at the start of a text without a leading one. In
        // "|<ID>5:77|<SZ>10" the first turn takes 0 to 9 and the second 9 to 16; as the search
        // starts past the bar, pos moves on even over an empty field.
        const size_t start = info[pos] == '|' ? pos + 1 : pos;
        size_t end = info.find('|', start);
        if (end == std::string_view::npos)
            end = info.size();
        const std::string_view field = info.substr(start, end - start);
        if (CDirChangeItemIdentity::IsIdentityField(field))
            identity = info.substr(pos, end - pos);
        else if (CDirChangeItemIdentity::IsSizeField(field))
            size = info.substr(pos, end - pos);
        pos = end;
    }
}

// A field without its leading "|" and its tag.
std::string_view ValueOf(std::string_view field, size_t tagSize)
{
    if (!field.empty() && field[0] == '|')
        field.remove_prefix(1);
    // Needs a field that matched its tag: substr throws when the field is shorter than tagSize.
    return field.substr(tagSize);
}
} // namespace

void CDirChangeItemIdentity::AppendField(std::string& out) const
{
    if (!m_bSet)
        return;
    // "|<ID>", two numbers of at most 20 digits each and the colon: the buffer holds them all, and
    // each conversion's result is checked all the same.
    char text[2 * 20 + 8] = "|<ID>";
    char* const end = text + sizeof(text);
    // The end passed is one short to leave room for the colon; device 5 and inode 77 give
    // "|<ID>5:77".
    const std::to_chars_result device = std::to_chars(text + 5, end - 1, m_ullDevice);
    if (device.ec != std::errc() || device.ptr >= end - 1)
        return;
    *device.ptr = ':';
    const std::to_chars_result inode = std::to_chars(device.ptr + 1, end, m_ullInode);
    if (inode.ec != std::errc())
        return;
    out.append(text, size_t(inode.ptr - text));
    if (!m_bSize)
        return;
    char size[20 + 8] = "|<SZ>";
    const std::to_chars_result bytes = std::to_chars(size + 5, size + sizeof(size), m_ullSize);
    if (bytes.ec != std::errc())
        return;
    out.append(size, size_t(bytes.ptr - size));
}

bool CDirChangeItemIdentity::IsSizeField(std::string_view field)
{
    // The length test comes first because the characters are indexed after it; | 0x20 turns an
    // ASCII capital into its small letter.
    return field.size() >= kSizeTag.size() && field[0] == '<' && (field[1] | 0x20) == 's' && (field[2] | 0x20) == 'z' &&
           field[3] == '>';
}

bool CDirChangeItemIdentity::ReadSizeValue(std::string_view value, uint64_t& ullSize)
{
    return ReadNumber(value, ullSize);
}

bool CDirChangeItemIdentity::IsIdentityField(std::string_view field)
{
    return field.size() >= kTag.size() && field[0] == '<' && (field[1] | 0x20) == 'i' && (field[2] | 0x20) == 'd' &&
           field[3] == '>';
}

bool CDirChangeItemIdentity::ReadValue(std::string_view value, CDirChangeItemIdentity& identity)
{
    const size_t colon = value.find(':');
    uint64_t ullDevice = 0;
    uint64_t ullInode = 0;
    // The split is at the first colon, so "5:7:9" fails on its second part "7:9".
    if (colon == std::string_view::npos || !ReadNumber(value.substr(0, colon), ullDevice) ||
        !ReadNumber(value.substr(colon + 1), ullInode))
        return false;
    identity = CDirChangeItemIdentity(ullDevice, ullInode);
    return true;
}

void CDirChangeItemIdentity::AppendFieldsOf(std::string_view info, std::string& out)
{
    std::string_view identity;
    std::string_view size;
    LastBaseFields(info, identity, size);
    if (identity.empty())
        return;
    out.append(identity);
    out.append(size);
}

bool CDirChangeItemIdentity::FromInfo(std::string_view info, CDirChangeItemIdentity& identity)
{
    // Reset first, so a text without an identity field succeeds with an unset identity.
    identity = CDirChangeItemIdentity();
    std::string_view idField;
    std::string_view sizeField;
    LastBaseFields(info, idField, sizeField);
    if (idField.empty())
        return true;
    if (!ReadValue(ValueOf(idField, kTag.size()), identity))
        return false;
    if (sizeField.empty())
        return true;
    uint64_t ullSize = 0;
    if (!ReadSizeValue(ValueOf(sizeField, kSizeTag.size()), ullSize))
        return false;
    identity.SetSize(ullSize);
    return true;
}
