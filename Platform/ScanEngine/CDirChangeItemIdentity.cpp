#include "Platform/ScanEngine/CDirChangeItemIdentity.h"

#include <charconv>
#include <system_error>

namespace
{
// An unsigned decimal number as AppendField writes it: digits only, no leading zero (but "0").
bool ReadNumber(std::string_view text, uint64_t& value)
{
    if (text.empty() || (text[0] == '0' && text.size() > 1))
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The last field of the text led by the tag, with its leading "|" (empty when none).
std::string_view LastIdentityField(std::string_view info)
{
    std::string_view found;
    size_t pos = 0;
    while (pos < info.size())
    {
        const size_t start = info[pos] == '|' ? pos + 1 : pos;
        size_t end = info.find('|', start);
        if (end == std::string_view::npos)
            end = info.size();
        if (CDirChangeItemIdentity::IsIdentityField(info.substr(start, end - start)))
            found = info.substr(pos, end - pos);
        pos = end;
    }
    return found;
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
    const std::to_chars_result device = std::to_chars(text + 5, end - 1, m_ullDevice);
    if (device.ec != std::errc() || device.ptr >= end - 1)
        return;
    *device.ptr = ':';
    const std::to_chars_result inode = std::to_chars(device.ptr + 1, end, m_ullInode);
    if (inode.ec != std::errc())
        return;
    out.append(text, size_t(inode.ptr - text));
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
    if (colon == std::string_view::npos || !ReadNumber(value.substr(0, colon), ullDevice) ||
        !ReadNumber(value.substr(colon + 1), ullInode))
        return false;
    identity = CDirChangeItemIdentity(ullDevice, ullInode);
    return true;
}

std::string_view CDirChangeItemIdentity::FieldOf(std::string_view info)
{
    return LastIdentityField(info);
}

bool CDirChangeItemIdentity::FromInfo(std::string_view info, CDirChangeItemIdentity& identity)
{
    identity = CDirChangeItemIdentity();
    std::string_view field = FieldOf(info);
    if (field.empty())
        return true;
    if (field[0] == '|')
        field.remove_prefix(1);
    return ReadValue(field.substr(kTag.size()), identity);
}
